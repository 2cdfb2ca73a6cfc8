#pragma once
// The numpy reference of the benchmarks: tests/waveform/tools/wave_ref.py timing
// the SINE 3-RAM work with numpy's own (SIMD) sin, for the ratio to numpy.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kavex_bench {

// Debian's interpreter when it has numpy, else the first python3 on PATH that has it.
inline std::string python_with_numpy() {
    for (const char* p : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(p) + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0) return p;
    return "";
}

// Samples per second of the numpy reference on the SINE 3-RAM work of W words
// (0 when numpy is not available).
inline double numpy_rate(uint32_t W) {
    const std::string py = python_with_numpy();
    if (py.empty()) return 0.0;
    const std::filesystem::path script =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/waveform/tools/wave_ref.py";
    const std::string cmd = py + " '" + script.string() + "' time sine " + std::to_string(W) + " 123456789 5";
    std::FILE* f = popen(cmd.c_str(), "r");
    if (!f) return 0.0;
    double seconds = 0.0;
    const int got = std::fscanf(f, "%lf", &seconds);
    pclose(f);
    return (got == 1 && seconds > 0.0) ? 4.0 * W / seconds : 0.0;
}

}  // namespace kavex_bench
