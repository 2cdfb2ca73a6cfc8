/*
 * Starts the kavex binary in a child process with its output and errors sent to files in the
 * test's folder, then reads those files into a Tool_Result and deletes them. One runner builds a
 * shell line; the other forks and execs, so it can limit the child's memory and read its resource
 * usage. Both use the same fixed file names, so two runs in one folder must not overlap. A
 * separate helper reads the size out of PNG bytes.
 */
#include "common/tool_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kavex_test {

namespace {

// A file that cannot be opened gives an empty string, not an error.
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
        // The inner block closes the stream, so the input is on disk before the shell opens it.
        std::ofstream f(in, std::ios::binary);
        f << input;
    }
    // `env` comes after the -u options, so a test can set a cleared variable again. The shell
    // splits `args` into words.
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

bool address_sanitizer() {
#ifdef __SANITIZE_ADDRESS__
    return true;
#else
    return false;
#endif
}

Tool_Result run_kavex_limited(const std::filesystem::path& dir, const std::vector<std::string>& args,
                              uint64_t address_space) {
    const std::string tool = std::string(KAVEX_BINARY_DIR) + "/tools/kavex/kavex";
    const std::filesystem::path out = dir / "kavex_stdout.txt", err = dir / "kavex_stderr.txt";
    std::vector<std::string> words = {"kavex"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into `words`, which must not change until execv.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string home = (dir / "home").string();
    const pid_t child = ::fork();
    if (child == 0) {
        // The child leaves through _exit, so the parent's exit handlers and buffered output don't
        // run twice. 126 means the setup failed, 127 that execv did.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        for (const char* v : {"KAVEX_BACKEND", "KAVEX_SIM_BUS", "KAVEX_LOG_DIR", "XDG_STATE_HOME"}) ::unsetenv(v);
        ::setenv("HOME", home.c_str(), 1);
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // The limit survives execv and leaves the test process untouched.
        if (address_space != 0 && !address_sanitizer()) {
            const rlimit as{address_space, address_space};
            ::setrlimit(RLIMIT_AS, &as);
        }
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    Tool_Result r;
    if (child < 0) return r;
    int st = 0;
    rusage usage{};
    if (::wait4(child, &st, 0, &usage) != child) return r;
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
    r.max_rss_kb = usage.ru_maxrss;
    r.out = slurp(out);
    r.err = slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

std::pair<uint32_t, uint32_t> png_size(const std::string& png) {
    static const std::string sig("\x89PNG\r\n\x1a\n", 8);
    // 33 bytes are the signature (8) and the whole IHDR chunk: length 4, type 4, data 13, CRC 4.
    if (png.size() < 33 || png.compare(0, 8, sig) != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
    auto be32 = [&](std::size_t at) {
        uint32_t v = 0;
        // The cast stops bytes from 0x80 up being sign-extended; 00 00 01 40 gives 320.
        for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + static_cast<std::size_t>(i)]);
        return v;
    };
    return {be32(16), be32(20)};
}

}  // namespace kavex_test
