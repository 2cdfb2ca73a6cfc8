#pragma once
// Runs the built kavex binary as a user does: arguments, standard input, and
// the environment of the test (KAVEX_BACKEND / KAVEX_SIM_BUS / KAVEX_LOG_DIR /
// XDG_STATE_HOME cleared first, HOME set to dir/home so that the per-user log
// folder lies in the test's folder).
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kavex_test {

struct Tool_Result {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
    int signal = 0;          // the signal that ended it (run_kavex_limited only)
    long max_rss_kb = 0;     // its peak resident size (run_kavex_limited only)
};

// Runs in folder `dir` (where the library's own files land); `env` is
// prepended as "A=b C=d"; `input` is fed to standard input.
Tool_Result run_kavex(const std::filesystem::path& dir, const std::string& args, const std::string& input = "",
                      const std::string& env = "");

// Runs kavex with these argument words (no shell) as run_kavex does, its
// address space limited to `address_space` bytes (0: none). Under
// AddressSanitizer, whose shadow memory needs far more address space, no
// limit is set: check max_rss_kb there.
Tool_Result run_kavex_limited(const std::filesystem::path& dir, const std::vector<std::string>& args,
                              uint64_t address_space);
// True in a build with AddressSanitizer.
bool address_sanitizer();

// Width and height from the IHDR chunk of a PNG; {0, 0} when it is none.
std::pair<uint32_t, uint32_t> png_size(const std::string& png);

}  // namespace kavex_test
