// Codes and packed bytes of long waveforms against an independent numpy computation
// (tools/wave_ref.py). Equality is exact because the reference takes sin from the C
// library (Python's math.sin), as the generator does; numpy's own SIMD sin would not be.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "support/my_log.h"
#include "waveform/wave_stream.h"

using namespace DOZ;

namespace {

std::string script() { return std::string(KAVEX_SOURCE_DIR) + "/tests/waveform/tools/wave_ref.py"; }

// A Python with numpy: Debian's python3 first (other interpreters on PATH may lack it).
std::string python() {
    // Each candidate runs a one-line numpy import with its output discarded. An exit status of 0
    // means that both the interpreter and the module were found, and the first to pass is taken.
    for (const char* p : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(p) + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0) return p;
    return "";
}

// Runs the reference script with the output path as its last argument and returns the bytes it
// wrote. The checks in here are non-fatal, so a failed run still returns. If no file was written
// the vector is empty, and the size assertion in each test then stops it before any indexing.
std::vector<uint8_t> run_ref(const std::string& args, const std::filesystem::path& out) {
    const std::string py = python();
    EXPECT_FALSE(py.empty()) << "python3 with numpy (Debian python3-numpy) is needed";
    // The two paths are quoted so that a space in them does not split them, while args stays
    // unquoted because the shell has to break it into separate arguments.
    const std::string cmd = py + " '" + script() + "' " + args + " '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class Numpy_Check_Test : public kavex_test::Temp_Dir_Test {
protected:
    void SetUp() override {
        Temp_Dir_Test::SetUp();
        log.log_off();
    }
    Module_Values module;
    MY_LOG log;
};

}  // namespace

TEST_F(Numpy_Check_Test, SineAndRampCodesOfALongWaveform) {
    struct Case {
        uint32_t code;
        std::string args;
        std::array<uint32_t, 2> u;
        double hz;
    };
    constexpr uint32_t n = 1u << 20;
    // Each case states its parameters twice, as text for the script and as fields for the
    // generator, and the two must stay equal. The ramp's 2654435761 is above 2^31, so it needs
    // unsigned arithmetic.
    const Case cases[] = {{SINE, "sine " + std::to_string(n) + " 123456789", {1, 1}, 123456789.0},
                          {SINE, "sine " + std::to_string(n) + " 999999937.5", {1, 1}, 999999937.5},
                          {RAMP, "ramp " + std::to_string(n) + " 2654435761 7", {2654435761u, 7}, 1.0}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = run_ref("codes " + c.args, dir / "codes.bin");
        ASSERT_EQ(bytes.size(), 2u * n);
        WAVEFORM g(module, log);
        g.wf0.code = static_cast<int32_t>(c.code);
        g.wf0.data_length = n;
        g.wf0.para_d[0] = c.hz;
        g.wf0.para_u[0] = c.u[0];
        g.wf0.para_u[1] = c.u[1];
        size_t bad = 0;
        for (uint32_t a = 0; a < n; ++a) {
            // The reference stores each code low byte first: bytes 0x34 0x02 give 0x0234.
            const uint32_t want = bytes[2 * a] | (bytes[2 * a + 1] << 8);
            // Every mismatch is counted but only the first three are printed, so a wholly wrong
            // waveform does not flood the output with a million lines.
            if (g.fc(a) != want && bad++ < 3) ADD_FAILURE() << c.args << " address " << a << " code " << g.fc(a) << " numpy " << want;
        }
        EXPECT_EQ(bad, 0u) << c.args;
    }
}

TEST_F(Numpy_Check_Test, ThreeRamPackedBytesOfALongSine) {
    constexpr uint32_t W = 1u << 18;  // 1 M samples
    const std::vector<uint8_t> want = run_ref("ram3 sine " + std::to_string(W) + " 123456789", dir / "ram3.bin");
    // Three RAMs of W words at 3 bytes each, RAM after RAM: RAM 1 starts at byte 3 * 262144 =
    // 786432.
    ASSERT_EQ(want.size(), 9u * W);
    module.id = 0x1000;
    WAVEFORM g(module, log);
    g.wf0.code = SINE;
    g.wf0.data_length = 4 * W;
    g.wf0.para_d[0] = 123456789.0;
    // Fast path.
    std::vector<uint8_t> got(9u * W);
    Wave_Stream s(g, W);
    for (uint32_t ram = 0; ram < 3; ++ram) s.stream_bytes(ram, 0, W, SINE, got.data() + 3u * W * ram);
    EXPECT_TRUE(got == want) << "fast path differs from numpy";
    // Literal generator, word by word.
    size_t bad = 0;
    for (uint32_t ram = 0; ram < 3; ++ram)
        for (uint32_t w = 0; w < W; ++w) {
            const uint32_t v = g.wave_function(ram, w);
            // The 18-bit word is spread over 24 bits: bits 17..16 move to 23..22 and the low 16
            // stay. 0x3ABCD becomes 0xC0ABCD, stored as CD AB C0.
            const uint32_t p = ((v & 0x30000u) << 6) | (v & 0xFFFFu);
            const uint8_t* q = want.data() + 3u * (W * ram + w);
            if ((q[0] != (p & 0xFF) || q[1] != ((p >> 8) & 0xFF) || q[2] != (p >> 16)) && bad++ < 3)
                ADD_FAILURE() << "ram " << ram << " word " << w;
        }
    EXPECT_EQ(bad, 0u);
}
