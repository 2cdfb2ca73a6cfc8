#pragma once
// Where the tool puts the library's log files (the layout is the library's,
// kavex/log_folders.h).
//
// --log-dir DIR or KAVEX_LOG_DIR: every file directly in DIR (as named).
// Otherwise below the per-user state folder, $XDG_STATE_HOME/kavex/logs
// (default ~/.local/state/kavex/logs): one folder per run, "<UTC time>-<pid>",
// and in it one folder per module, "<family>-SN<sn>", so runs at the same time
// never share a file. "latest" links the newest run; the oldest runs beyond
// KEEP_RUNS are removed. A folder that cannot be written gives one warning on
// stderr and the files go to the current folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <kavex/log_folders.h>

#include "cli.h"

namespace kavex_tool {

constexpr std::size_t KEEP_RUNS = DOZ::KEEP_LOG_RUNS;

// Chooses the log folder for this run and makes it the library's output
// directory. Nothing is created below the root until a file is written.
void setup_log_dir(const Global_Options& g);
// The folder for the files of one module of this run, when runs have folders.
std::optional<std::filesystem::path> module_log_dir(const std::string& family, uint32_t sn);
// Makes `dir` this run's folder instead (demo --out keeps its logs with its
// pictures), unless the user named a log folder.
void use_run_dir(const std::filesystem::path& dir);
// After the command: when the run wrote into its folder, points "latest" at
// it and removes the oldest runs.
void finish_log_dir();
// For doctor: how the folders are laid out ("" when the user named one).
std::string log_dir_note();

// The run folder name for a time and process: "20261225T035201Z-1234".
std::string run_folder_name(std::time_t t, long pid);
// Removes the oldest run folders of `root` so that `keep` remain (names of
// that form only; anything else stays). Returns how many were removed.
std::size_t prune_runs(const std::filesystem::path& root, std::size_t keep);

}  // namespace kavex_tool
