// Where a Python process puts the library's log files, as the kavex tool
// does: one folder per process below the per-user state folder, in it one
// per module; or every file directly in a folder the user named
// (KAVEX_LOG_DIR, kavex.set_output_dir); or, when the state folder cannot be
// written, the current folder with one warning.
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <system_error>

#include <kavex/log_folders.h>
#include <kavex/output_dir.h>

#include "binding.h"

namespace kavex_py {

namespace fs = std::filesystem;

namespace {

enum class Layout { runs, named, current };

struct Log_State {
    std::mutex m;
    Layout layout = Layout::current;
    fs::path root;       // runs: the logs root
    fs::path run;        // runs: this process's folder
    bool linked = false;  // runs: "latest" points at run
    unsigned unopened = 0;
};

Log_State& state() {
    static Log_State* s = new Log_State;  // used until the interpreter's last moment
    return *s;
}

void warn(const std::string& text) {
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw py::error_already_set();
}

// With the state's lock: makes the run folder, points "latest" at it and
// prunes the oldest runs, once.
void use_run(Log_State& s) {
    if (s.linked) return;
    std::error_code ec;
    fs::create_directories(s.run, ec);
    if (ec) return;
    s.linked = true;
    DOZ::link_latest_log_run(s.root, s.run);
    DOZ::prune_log_runs(s.root, DOZ::KEEP_LOG_RUNS);
}

}  // namespace

void start_logs() {
    Log_State& s = state();
    const std::lock_guard<std::mutex> lock(s.m);
    std::string why;
    const char* env = std::getenv("KAVEX_LOG_DIR");
    if (env && *env) {
        // The library reads it itself: every file directly there.
        s.layout = Layout::named;
        if (!DOZ::log_folder_writable(env, why))
            warn(std::string("kavex: the log folder ") + env + " cannot be written (" + why + ")");
        return;
    }
    const std::optional<fs::path> root = DOZ::state_log_root();
    if (!root || !DOZ::log_folder_writable(*root, why)) {
        s.layout = Layout::current;
        if (root)
            warn("kavex: the log folder " + root->string() + " cannot be written (" + why +
                 "); logs go to the current folder");
        return;
    }
    s.layout = Layout::runs;
    s.root = *root;
    s.run = *root / DOZ::log_run_name(std::time(nullptr), static_cast<long>(::getpid()));
    DOZ::set_output_dir(s.run);
}

void finish_logs() {
    Log_State& s = state();
    const std::lock_guard<std::mutex> lock(s.m);
    std::error_code ec;
    if (s.layout == Layout::runs && fs::is_directory(s.run, ec)) use_run(s);
}

void name_output_dir(const fs::path& dir) {
    Log_State& s = state();
    const std::lock_guard<std::mutex> lock(s.m);
    s.layout = Layout::named;
    DOZ::set_output_dir(dir);
}

fs::path log_dir() {
    Log_State& s = state();
    const std::lock_guard<std::mutex> lock(s.m);
    std::error_code ec;
    if (s.layout == Layout::runs) return s.run;
    const fs::path dir = DOZ::output_dir();
    const fs::path abs = fs::absolute(dir, ec);
    return ec ? dir : abs;
}

std::optional<fs::path> object_log_folder(const char* family, std::optional<uint32_t> sn) {
    Log_State& s = state();
    const std::lock_guard<std::mutex> lock(s.m);
    if (s.layout != Layout::runs) return std::nullopt;
    use_run(s);
    if (sn) return s.run / DOZ::module_log_name(family, *sn);
    return s.run / (std::string(family) + "-unopened-" + std::to_string(++s.unopened));
}

std::optional<fs::path> module_log_folder(const char* family, uint32_t sn) {
    Log_State& s = state();
    const std::lock_guard<std::mutex> lock(s.m);
    if (s.layout != Layout::runs) return std::nullopt;
    return s.run / DOZ::module_log_name(family, sn);
}

}  // namespace kavex_py
