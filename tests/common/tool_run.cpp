/*
 * Builds one shell command that runs the binary with its three standard streams redirected to
 * files in the test's folder, then reads the two outputs back and deletes the files.
 */
#include "common/tool_run.h"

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
        // The inner block closes the file, so the input is flushed before the shell opens it.
        std::ofstream f(in, std::ios::binary);
        f << input;
    }
    // The caller's `env` follows the -u options and HOME, so its settings win. Redirections open
    // after the cd, so `dir` must be absolute.
    const std::string cmd = "cd '" + dir.string() + "' && env -u KAVEX_BACKEND -u KAVEX_SIM_BUS -u KAVEX_LOG_DIR -u XDG_STATE_HOME HOME='" + (dir / "home").string() + "' " + env + " " + KAVEX_BINARY_DIR +
                            "/tools/kavex/kavex " + args + " <" + in.string() + " >" + out.string() + " 2>" +
                            err.string();
    const int st = std::system(cmd.c_str());
    Tool_Result r;
    r.status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

std::pair<uint32_t, uint32_t> png_size(const std::string& png) {
    static const std::string sig("\x89PNG\r\n\x1a\n", 8);
    // 33 bytes = signature 8, length 4, type 4, IHDR data 13, CRC 4.
    if (png.size() < 33 || png.compare(0, 8, sig) != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
    auto be32 = [&](std::size_t at) {
        // Big-endian: 00 00 02 80 gives 0x280 = 640.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + static_cast<std::size_t>(i)]);
        return v;
    };
    return {be32(16), be32(20)};
}

}  // namespace kavex_test
