#pragma once
// Runs the built kavex binary as a user does: arguments, standard input, and
// the environment of the test (KAVEX_BACKEND / KAVEX_SIM_BUS / KAVEX_LOG_DIR /
// XDG_STATE_HOME cleared first, HOME set to dir/home so that the per-user log
// folder lies in the test's folder).
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace kavex_test {

struct Tool_Result {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs in folder `dir` (where the library's own files land); `env` is
// prepended as "A=b C=d"; `input` is fed to standard input.
Tool_Result run_kavex(const std::filesystem::path& dir, const std::string& args, const std::string& input = "",
                      const std::string& env = "");

// Width and height from the IHDR chunk of a PNG; {0, 0} when it is none.
std::pair<uint32_t, uint32_t> png_size(const std::string& png);

}  // namespace kavex_test
