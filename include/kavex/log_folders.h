#pragma once
// The per-user folder of log files that the kavex tool and the Python module
// share: $XDG_STATE_HOME/kavex/logs (default ~/.local/state/kavex/logs), in it
// one folder per run (one process), "<UTC time>-<pid>", and in that one per
// module, "<family>-SN<sn>", so runs at the same time never share a file.
// "latest" links the newest run; only the newest KEEP_LOG_RUNS runs are kept.
// These are the pieces of that layout; the program decides when to use them
// (and what to say when a folder cannot be written).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <kavex/export.h>

namespace DOZ {

constexpr std::size_t KEEP_LOG_RUNS = 20;

// The logs root below the per-user state folder: $XDG_STATE_HOME/kavex/logs
// when XDG_STATE_HOME is an absolute path, else $HOME/.local/state/kavex/logs;
// none when neither is set.
KAVEX_API std::optional<std::filesystem::path> state_log_root();

// The run folder name for a time and process: "20261225T035201Z-1234".
KAVEX_API std::string log_run_name(std::time_t t, long pid);
// True for a name of that form (8 digits, 'T', 6 digits, 'Z', '-', digits).
KAVEX_API bool is_log_run_name(std::string_view name);

// The folder name of one module's files in a run: "AWG-SN1".
KAVEX_API std::string module_log_name(std::string_view family, uint32_t sn);

// True when a file can be created in `dir` (made first when missing); else
// false with `why` saying what failed. Leaves no file behind.
KAVEX_API bool log_folder_writable(const std::filesystem::path& dir, std::string& why);

// Points root/"latest" at the run folder `run` (a folder of root), replacing
// the link in one step: a reader sees the old run or the new. False when the
// link could not be made.
KAVEX_API bool link_latest_log_run(const std::filesystem::path& root, const std::filesystem::path& run);

// Removes the oldest run folders of `root` (by name, which sorts by time) so
// that `keep` remain; anything not named as a run stays. Returns how many
// were removed.
KAVEX_API std::size_t prune_log_runs(const std::filesystem::path& root, std::size_t keep);

}  // namespace DOZ
