/*
 * Picks the folder that receives the library's log files and looks after the run folders below the
 * per-user state folder. setup_log_dir fills one process-wide record, and the other steps read it,
 * so setup has to come first. use_run_dir may then swap the run folder and drop the root. After
 * the command, finish_log_dir moves the "latest" link and prunes old runs, provided that root and
 * run are both set and the run folder exists on disk.
 */
#include "log_dirs.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

#include <kavex/output_dir.h>

#include "text_format.h"

namespace kavex_tool {

namespace fs = std::filesystem;

namespace {

struct Log_State {
    // When this is set, root and run stay empty, so module folders, the link and pruning are all
    // switched off.
    bool named = false;            // the user named the folder
    std::optional<fs::path> root;  // the state folder's logs root
    std::optional<fs::path> run;   // this run's folder
};

Log_State& state() {
    static Log_State s;
    return s;
}

// The size test comes first and makes the fixed indexes 8, 15 and 16 valid. 18 is the 17 fixed
// characters plus at least one digit of the process id.
bool is_run_name(const std::string& n) {
    // 8 digits, 'T', 6 digits, 'Z', '-', digits.
    if (n.size() < 18 || n[8] != 'T' || n[15] != 'Z' || n[16] != '-') return false;
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (i == 8 || i == 15 || i == 16) continue;
        if (n[i] < '0' || n[i] > '9') return false;
    }
    return true;
}

// True when a file can be created in dir (made first if missing).
bool writable(const fs::path& dir, std::string& why) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    const fs::path probe = dir / sformat(".kavex_probe_%ld", static_cast<long>(::getpid()));
    bool ok = false;
    {
        // The inner scope closes the stream before the probe is removed. The flush forces the byte
        // out of the stream's buffer, so a full disk shows up here and not later.
        std::ofstream f(probe);
        ok = static_cast<bool>(f << "x") && static_cast<bool>(f.flush());
    }
    fs::remove(probe, ec);
    if (!ok) why = "a file cannot be created there";
    return ok;
}

// A relative XDG_STATE_HOME is ignored and HOME is tried next. With neither usable the result is
// empty, and setup_log_dir then takes the current folder without a warning.
std::optional<fs::path> state_root() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/') return fs::path(xdg) / "kavex" / "logs";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".local" / "state" / "kavex" / "logs";
    return std::nullopt;
}

void warn_unwritable(const fs::path& dir, const std::string& why) {
    std::fprintf(stderr, "kavex: warning: the log folder %s cannot be written (%s); logs go to the current folder\n",
                 dir.string().c_str(), why.c_str());
}

}  // namespace

std::string run_folder_name(std::time_t t, long pid) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return sformat("%s-%ld", buf, pid);
}

void setup_log_dir(const Global_Options& g) {
    Log_State& s = state();
    s = Log_State{};
    std::optional<std::string> named = g.log_dir;
    if (!named) {
        const char* env = std::getenv("KAVEX_LOG_DIR");
        if (env && *env) named = env;
    }
    std::string why;
    if (named) {
        s.named = true;
        DOZ::set_output_dir(*named);
        if (!writable(*named, why))
            std::fprintf(stderr, "kavex: warning: the log folder %s cannot be written (%s)\n", named->c_str(),
                         why.c_str());
        return;
    }
    s.root = state_root();
    if (!s.root || !writable(*s.root, why)) {
        if (s.root) warn_unwritable(*s.root, why);
        s.root.reset();
        DOZ::set_output_dir(".");
        return;
    }
    // This fixes the name without creating the folder, which is why finish_log_dir tests for its
    // existence.
    s.run = *s.root / run_folder_name(std::time(nullptr), static_cast<long>(::getpid()));
    DOZ::set_output_dir(*s.run);
}

std::optional<fs::path> module_log_dir(const std::string& family, uint32_t sn) {
    const Log_State& s = state();
    if (!s.run) return std::nullopt;
    return *s.run / sformat("%s-SN%u", family.c_str(), sn);
}

void use_run_dir(const fs::path& dir) {
    Log_State& s = state();
    if (s.named) return;
    s.root.reset();  // not a run of the state folder: no link, no pruning
    s.run = dir;
    DOZ::set_output_dir(dir);
}

std::size_t prune_runs(const fs::path& root, std::size_t keep) {
    std::vector<std::string> runs;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (is_run_name(n) && it->is_directory(ec)) runs.push_back(n);
    }
    // The names start with a fixed-width UTC time, largest unit first, so text order is age order
    // and the front is the oldest run.
    std::sort(runs.begin(), runs.end());
    std::size_t removed = 0;
    while (runs.size() > keep) {
        fs::remove_all(root / runs.front(), ec);
        runs.erase(runs.begin());
        ++removed;
    }
    return removed;
}

void finish_log_dir() {
    const Log_State& s = state();
    std::error_code ec;
    if (!s.root || !s.run || !fs::is_directory(*s.run, ec)) return;
    // The link is replaced in one step: a reader sees the old run or the new.
    const fs::path tmp = *s.root / sformat(".latest-%ld", static_cast<long>(::getpid()));
    // A leftover link of the same name would make the creation below fail.
    fs::remove(tmp, ec);
    // The link target is the bare folder name, resolved relative to the root, so the link still
    // works if the whole root is moved.
    fs::create_directory_symlink(s.run->filename(), tmp, ec);
    if (!ec) fs::rename(tmp, *s.root / "latest", ec);
    if (ec) fs::remove(tmp, ec);
    prune_runs(*s.root, KEEP_RUNS);
}

std::string log_dir_note() {
    const Log_State& s = state();
    if (s.named || !s.run) return "";
    if (!s.root) return " (this run's folder)";
    return " (one folder per run and module below " + s.root->string() + "; " + (*s.root / "latest").string() +
           " is the newest run)";
}

}  // namespace kavex_tool
