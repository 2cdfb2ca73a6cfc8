// The readers of the simulated bus state file, the user sample files (text,
// CSV, .npy) and the memo file of the buffer downloaders.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/downloader_memo_file.h"
#include "harness.h"
#include "memory/user_samples.h"
#include <kavex/sample_file.h>
#include "sim/sim_bus.h"
#include "sim/sim_bus_file.h"
#include "sim/sim_state_file.h"
#include "support/fatal.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

// A state file read into the built-in bus; what it kept writes back, and the
// written file reads into a fresh bus and writes back the same bytes.
extern "C" int kavex_fuzz_sim_state(const uint8_t* data, size_t size) {
    kavex_fuzz::scratch_dir();
    const std::string in = kavex_fuzz::scratch_file("in.state", data, size);
    std::string error;
    auto file = DOZ::Sim::Sim_State_File::open(in, error);
    if (!file) return 0;
    auto bus = DOZ::Sim::make_bus(DOZ::Sim::default_bus_configs());
    if (!file->load(*bus, error)) return 0;
    const std::string once = kavex_fuzz::scratch_file("once.state", nullptr, 0);
    auto first = DOZ::Sim::Sim_State_File::open(once, error);
    KAVEX_FUZZ_CHECK(first && first->save(*bus, error));
    auto again = DOZ::Sim::make_bus(DOZ::Sim::default_bus_configs());
    KAVEX_FUZZ_CHECK(first->load(*again, error));
    const std::string twice = kavex_fuzz::scratch_file("twice.state", nullptr, 0);
    auto second = DOZ::Sim::Sim_State_File::open(twice, error);
    KAVEX_FUZZ_CHECK(second && second->save(*again, error));
    KAVEX_FUZZ_CHECK(read_all(once) == read_all(twice));
    return 0;
}

// A sample file (first byte: bit 0 picks text/CSV or .npy, the other bits a
// sample limit, 0 for none; the rest its bytes): what the reader accepts has
// at most the limit's samples, one marker entry per sample or none, and the
// library's checks either take every sample as a 12-bit code or say why not.
extern "C" int kavex_fuzz_sample_file(const uint8_t* data, size_t size) {
    kavex_fuzz::scratch_dir();
    if (size < 1) return 0;
    const std::string path =
        kavex_fuzz::scratch_file((data[0] & 1) ? "samples.npy" : "samples.csv", data + 1, size - 1);
    const size_t limit = (data[0] >> 1) == 0 ? SIZE_MAX : (data[0] >> 1);
    DOZ::Sample_File f;
    std::string error;
    try {
        if (!DOZ::read_sample_file(path, f, error, limit)) return 0;
    } catch (const DOZ::Fatal_Error&) {
        return 0;
    }
    KAVEX_FUZZ_CHECK(f.size() <= limit);
    KAVEX_FUZZ_CHECK(f.markers.empty() || f.markers.size() == f.size());
    std::vector<uint32_t> codes;
    const std::string problem =
        f.real ? DOZ::user_codes(std::span<const double>(f.reals), codes)
               : DOZ::user_codes(std::span<const int16_t>(f.codes), codes);
    if (problem.empty()) {
        KAVEX_FUZZ_CHECK(codes.size() == f.size());
        for (uint32_t c : codes) KAVEX_FUZZ_CHECK(c <= DOZ::USER_CODE_MAX);
    }
    return 0;
}

// A memo file of buffer downloaders: what it holds is at most the bound, one
// entry per module, each line writing back as it read; a file that is not
// the memo is never written; rewritten, it reads back the same entries and
// writes back the same bytes.
extern "C" int kavex_fuzz_downloader_memo(const uint8_t* data, size_t size) {
    kavex_fuzz::scratch_dir();
    const std::string path = kavex_fuzz::scratch_file("downloaders", data, size);
    const DOZ::Downloader_Memo_Read r = DOZ::read_downloader_memo(path);
    KAVEX_FUZZ_CHECK(r.entries.size() <= DOZ::MAX_DOWNLOADER_ENTRIES);
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        const DOZ::Downloader_Entry& e = r.entries[i];
        KAVEX_FUZZ_CHECK(DOZ::parse_downloader_line(DOZ::downloader_line(e)) == e);
        for (std::size_t k = 0; k < i; ++k) {
            const DOZ::Downloader_Entry& o = r.entries[k];
            KAVEX_FUZZ_CHECK(!(o.backend == e.backend && o.pid == e.pid && o.sn == e.sn));
        }
    }
    const bool written = DOZ::change_downloader_memo(path, [](std::vector<DOZ::Downloader_Entry>&) { return true; });
    KAVEX_FUZZ_CHECK(written == r.usable);
    if (!written) {
        KAVEX_FUZZ_CHECK(read_all(path) == std::string(reinterpret_cast<const char*>(data), size));
        return 0;
    }
    const std::string once = read_all(path);
    KAVEX_FUZZ_CHECK(DOZ::read_downloader_memo(path).entries == r.entries);
    KAVEX_FUZZ_CHECK(DOZ::change_downloader_memo(path, [](std::vector<DOZ::Downloader_Entry>&) { return true; }));
    KAVEX_FUZZ_CHECK(read_all(path) == once);
    return 0;
}
