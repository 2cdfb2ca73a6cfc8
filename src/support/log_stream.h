#pragma once
// One stream per log file per process. Every writer that opens a log file
// (MY_LOG, a connection's physical-layer log) shares the stream the first of
// them opened with mode "w+" (which emptied the file); the file is closed
// when the last writer lets it go, and the next open empties it again. Two
// streams on one file would each write from their own position, over each
// other's lines. Guarded: writers in different threads may open and close.
#include <cstdio>
#include <filesystem>
#include <memory>

namespace DOZ {

using Log_Stream = std::shared_ptr<std::FILE>;

// The stream of the file at `path`: the one open in this process, or a new
// one (mode "w+"); null when the file cannot be opened.
Log_Stream open_log_stream(const std::filesystem::path& path);

}  // namespace DOZ
