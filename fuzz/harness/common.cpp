// The scratch folder and the stdout switch shared by every entry point (of
// either harness: this file uses the public API only).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "harness.h"
#include <kavex/output_dir.h>

namespace kavex_fuzz {

namespace {

constexpr const char* PREFIX = "kavex-fuzz-";

// Folders of earlier runs whose process is gone (a fuzzer that stopped on a
// finding leaves its folder behind).
void remove_stale(const std::filesystem::path& base) {
    // The error_code overloads report a failed listing or removal in ec instead of throwing, so a
    // base that can't be opened just gives an empty loop.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(PREFIX, 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + std::strlen(PREFIX), nullptr, 10);
        // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone proves
        // it gone; EPERM means it runs under another user, so its folder stays. A name without
        // digits gives pid 0 and is skipped.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(e.path(), ec);
    }
}

std::filesystem::path make_scratch() {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
    remove_stale(base);
    const std::filesystem::path dir = base / (PREFIX + std::to_string(::getpid()));
    // A leftover folder can carry this process's own reused pid, which remove_stale() takes for a
    // live one, so it is emptied here.
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    DOZ::set_output_dir(dir);
    return dir;
}

void remove_scratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratch_dir(), ec);
}

}  // namespace

const std::filesystem::path& scratch_dir() {
    // Never destroyed, so the exit handler still finds it.
    static const std::filesystem::path* dir = [] {
        auto* d = new std::filesystem::path(make_scratch());
        // Registered only after the folder exists. The handler calls scratch_dir() again, which by
        // then returns the stored pointer. The abort() in check() runs no exit handlers, so a
        // finding keeps its folder.
        std::atexit(remove_scratch);
        return d;
    }();
    return *dir;
}

std::string scratch_file(const std::string& name, const uint8_t* data, size_t size) {
    const std::filesystem::path p = scratch_dir() / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return p.string();
}

void silence_stdout() {
    // Text still buffered goes to the old output before descriptor 1 is redirected.
    std::fflush(stdout);
    const int fd = ::open("/dev/null", O_WRONLY);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::close(fd);
    }
}

void check(bool ok, const char* what, const char* file, int line) {
    if (ok) return;
    std::fprintf(stderr, "kavex fuzz: broken promise at %s:%d: %s\n", file, line, what);
    std::abort();
}

}  // namespace kavex_fuzz
