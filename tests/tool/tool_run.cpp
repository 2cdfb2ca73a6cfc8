/*
 * Runs the kavex binary through the shell and hands back its exit status and both output streams.
 * Input, output and errors pass through files in the caller's directory, which are removed before
 * returning.
 */
#include "tool_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kavex_test {

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

Tool_Result run_kavex(const std::filesystem::path& dir, const std::string& args, const std::string& input,
                      const std::string& env) {
    const std::filesystem::path in = dir / "kavex_stdin.txt", out = dir / "kavex_stdout.txt",
                                err = dir / "kavex_stderr.txt";
    {
        // The enclosing block closes the stream, so the input is on disk before the shell opens
        // it.
        std::ofstream f(in, std::ios::binary);
        f << input;
    }
    // The redirections are opened after the cd, so dir must be absolute. env follows the -u
    // options, so a caller can still set either variable.
    const std::string cmd = "cd '" + dir.string() + "' && env -u KAVEX_BACKEND -u KAVEX_SIM_BUS " + env + " " + KAVEX_BINARY_DIR +
                            "/tools/kavex/kavex " + args + " <" + in.string() + " >" + out.string() + " 2>" +
                            err.string();
    const int st = std::system(cmd.c_str());
    Tool_Result r;
    // -1 means the shell did not start or did not exit normally.
    r.status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

}  // namespace kavex_test
