/*
 * Picks the folder that receives the library's log files and keeps the choice in one process-wide
 * record. setup_log_dir has to come first, since it resets that record and fills it from the
 * option, the environment or the state folder. use_run_dir may then move the run elsewhere, and
 * finish_log_dir acts on the root and run that are left at the end. An empty root or run tells the
 * later functions that there is nothing to link, prune or describe.
 */
#include "log_dirs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <kavex/log_folders.h>
#include <kavex/output_dir.h>

namespace kavex_tool {

namespace fs = std::filesystem;

namespace {

struct Log_State {
    bool named = false;            // the user named the folder
    std::optional<fs::path> root;  // the state folder's logs root
    std::optional<fs::path> run;   // this run's folder
};

Log_State& state() {
    static Log_State s;
    return s;
}

void warn_unwritable(const fs::path& dir, const std::string& why) {
    std::fprintf(stderr, "kavex: warning: the log folder %s cannot be written (%s); logs go to the current folder\n",
                 dir.string().c_str(), why.c_str());
}

}  // namespace

std::string run_folder_name(std::time_t t, long pid) { return DOZ::log_run_name(t, pid); }

void setup_log_dir(const Global_Options& g) {
    Log_State& s = state();
    // A second call in the same process must not inherit a folder or the named flag from the
    // first.
    s = Log_State{};
    std::optional<std::string> named = g.log_dir;
    if (!named) {
        const char* env = std::getenv("KAVEX_LOG_DIR");
        // A variable that is set but empty counts as not set.
        if (env && *env) named = env;
    }
    std::string why;
    if (named) {
        s.named = true;
        DOZ::set_output_dir(*named);
        if (!DOZ::log_folder_writable(*named, why))
            std::fprintf(stderr, "kavex: warning: the log folder %s cannot be written (%s)\n", named->c_str(),
                         why.c_str());
        // Root and run stay empty here, so finish_log_dir neither links nor prunes inside a folder
        // the user chose.
        return;
    }
    s.root = DOZ::state_log_root();
    if (!s.root || !DOZ::log_folder_writable(*s.root, why)) {
        if (s.root) warn_unwritable(*s.root, why);
        // Dropping the root also leaves the run unset, which turns off module folders and the
        // final cleanup.
        s.root.reset();
        DOZ::set_output_dir(".");
        return;
    }
    s.run = *s.root / run_folder_name(std::time(nullptr), static_cast<long>(::getpid()));
    DOZ::set_output_dir(*s.run);
}

std::optional<fs::path> module_log_dir(const std::string& family, uint32_t sn) {
    const Log_State& s = state();
    if (!s.run) return std::nullopt;
    return *s.run / DOZ::module_log_name(family, sn);
}

void use_run_dir(const fs::path& dir) {
    Log_State& s = state();
    if (s.named) return;
    s.root.reset();  // not a run of the state folder: no link, no pruning
    s.run = dir;
    DOZ::set_output_dir(dir);
}

std::size_t prune_runs(const fs::path& root, std::size_t keep) { return DOZ::prune_log_runs(root, keep); }

void finish_log_dir() {
    const Log_State& s = state();
    std::error_code ec;
    // A run that wrote no file has no folder, and "latest" then stays as it was. The error_code
    // overload reports a failed lookup as false instead of throwing.
    if (!s.root || !s.run || !fs::is_directory(*s.run, ec)) return;
    DOZ::link_latest_log_run(*s.root, *s.run);
    DOZ::prune_log_runs(*s.root, KEEP_RUNS);
}

std::string log_dir_note() {
    const Log_State& s = state();
    if (s.named || !s.run) return "";
    if (!s.root) return " (this run's folder)";
    return " (one folder per run and module below " + s.root->string() + "; " + (*s.root / "latest").string() +
           " is the newest run)";
}

}  // namespace kavex_tool
