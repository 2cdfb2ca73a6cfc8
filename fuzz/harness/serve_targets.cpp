// The socket server's protocol: framing, units, parameters and headers, and
// the check of the command-language lines a client hands over.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <kavex/command_policy.h>

#include "harness.h"
#include "serve/scpi_protocol.h"

namespace {

using namespace kavex_serve;

// One framer takes all the chunks, so a message cut by a chunk border has to be joined from its
// kept state. The last chunk is trimmed: 10 bytes at step 4 arrive as 4, 4 and 2. A step of 0
// would never end the loop.
std::vector<Frame> frame(const uint8_t* data, size_t size, size_t step, const Framer_Limits& limits) {
    Message_Framer f(limits);
    std::vector<Frame> out;
    for (size_t i = 0; i < size; i += step)
        f.feed(reinterpret_cast<const char*>(data) + i, std::min(step, size - i), out);
    return out;
}

}  // namespace

// Byte 0 picks the chunk size of a second framing; the rest is the stream.
extern "C" int kavex_fuzz_scpi(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The step lies between 1 and 13; a first byte of 27 gives 2.
    const size_t step = 1 + data[0] % 13;
    ++data;
    --size;
    Framer_Limits limits;
    // With limits this low, an input of a few hundred bytes can already exceed them.
    limits.max_line = 512;
    limits.max_block = 1024;
    const std::vector<Frame> whole = frame(data, size, size ? size : 1, limits);
    const std::vector<Frame> pieces = frame(data, size, step, limits);
    // The messages do not depend on how the bytes arrive.
    KAVEX_FUZZ_CHECK(whole.size() == pieces.size());
    size_t bytes = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        KAVEX_FUZZ_CHECK(whole[i].message == pieces[i].message && whole[i].error == pieces[i].error);
        KAVEX_FUZZ_CHECK(whole[i].error == 0 || whole[i].message.empty());
        bytes += whole[i].message.size() + 1;
    }
    // Each frame counts as its message plus one byte, so two 2-byte messages need at least 6 bytes
    // of input. The framer may drop bytes but not invent them.
    KAVEX_FUZZ_CHECK(bytes <= size);

    static const Header_Pattern patterns[] = {Header_Pattern("[SOURce:]FUNCtion[:SHAPe]"),
                                              Header_Pattern("MARKer#:STARt"), Header_Pattern("SYSTem:ERRor[:NEXT]")};
    DOZ::Remote_Policy policy;
    policy.data_folder = kavex_fuzz::scratch_dir() / "data";
    for (const Frame& f : whole) {
        std::vector<std::string_view> units;
        int error = 0;
        std::string detail;
        // A refused message must come with a nonzero error code, and the remaining frames are
        // still tried.
        if (!split_units(f.message, units, error, detail)) {
            KAVEX_FUZZ_CHECK(error != 0);
            continue;
        }
        for (std::string_view u : units) {
            // Units are views into the frame's message, not copies, so they must lie inside its
            // buffer and are usable only while the frame lives.
            KAVEX_FUZZ_CHECK(u.data() >= f.message.data() && u.data() + u.size() <= f.message.data() + f.message.size());
            Program_Unit pu;
            if (!parse_unit(u, pu, error, detail)) {
                KAVEX_FUZZ_CHECK(error != 0);
                continue;
            }
            int suffix = 0;
            // The match result is ignored: this only runs the matcher on arbitrary header paths.
            for (const Header_Pattern& p : patterns) (void)p.match(pu.path, suffix);
            for (const Param& p : pu.params) {
                KAVEX_FUZZ_CHECK(p.value.size() <= u.size());
                double v = 0;
                (void)parse_number(p.value, v, true);
                // Number parsing is tried on every parameter, but only string parameters go on to
                // the command check.
                if (p.kind != Param_Kind::string) continue;
                // What the check lets through is one line of the folder's files.
                const DOZ::Command_Check c = DOZ::check_remote_command(p.value, policy);
                // The explicit length 3 keeps the leading NUL in the set; without it the literal
                // would end there and the search would look for nothing.
                if (c.refusal == DOZ::Command_Refusal::none)
                    KAVEX_FUZZ_CHECK(c.line.find_first_of(std::string("\0\r\n", 3)) == std::string::npos);
            }
        }
    }
    return 0;
}
