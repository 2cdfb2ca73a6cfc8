#pragma once
// The modules a two-stage boot left on their buffer downloader. A boot that
// fails after its first stage leaves the module running the downloader until
// it is power-cycled, and the downloader answers its identity requests and
// nothing else: a later open that sent the family's commands would wait for
// answers that never come. So the library remembers each such module (the
// USB backend, product id and serial number, and the firmware identity the
// downloader answered); a later open that finds the module answering that
// identity loads the module firmware through the downloader (the second stage
// only). A boot that ends on the module firmware forgets the module, and an
// entry whose module now answers otherwise is dropped.
//
// By default the memo lives in this process only. With a memo file it is
// shared by the processes that name the same file (the kavex tool and the
// Python module name state_downloader_memo_file()), so a boot that failed in
// one process is finished by the next open in another.
//
// The file is text: the line "kavex-downloaders 1", then one line per module,
//   downloader backend=libusb pid=0x0101 sn=20 version=1 subversion=0 cat=3 aux=0 name="Buffer Downloader" alias="BDL"
// (texts in printable ASCII, any other byte as \xNN, a quote as \" and a
// backslash as \\), at most MAX_DOWNLOADER_ENTRIES lines, the oldest dropped
// first. A line that does not read so is ignored (and is gone at the next
// write); a file whose first line is another is left alone and not used. It
// is read under a shared flock on "<file>.lock" and rewritten under an
// exclusive one, through a temporary file renamed over it, so a reader sees
// the old memo or the new one. A file that cannot be read or written leaves
// the memo of this process; the problem goes to the warning sink
// (kavex/warning_sink.h).
#include <cstddef>
#include <filesystem>
#include <optional>

#include <kavex/export.h>

namespace DOZ {

constexpr std::size_t MAX_DOWNLOADER_ENTRIES = 64;

// $XDG_STATE_HOME/kavex/downloaders when XDG_STATE_HOME is an absolute path,
// else $HOME/.local/state/kavex/downloaders; none when neither is set.
KAVEX_API std::optional<std::filesystem::path> state_downloader_memo_file();

// Shares the memo through `file` from now on (none: this process only, the
// default). Its folder is made when an entry is first written. Thread-safe.
KAVEX_API void set_downloader_memo_file(std::optional<std::filesystem::path> file);
KAVEX_API std::optional<std::filesystem::path> downloader_memo_file();

}  // namespace DOZ
