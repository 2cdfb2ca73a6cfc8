#pragma once
// The memo file of the downloaders (format and rules in
// kavex/downloader_memo.h): read under a shared lock, changed under an
// exclusive one and replaced in one step.
#include <filesystem>
#include <functional>
#include <vector>

#include "firmware/downloader_memo.h"

namespace DOZ {

constexpr std::size_t DOWNLOADER_MEMO_MAX_BYTES = 64 * 1024;  // read at most

struct Downloader_Memo_Read {
    std::vector<Downloader_Entry> entries;  // oldest first, one per module
    bool usable = true;                     // false: not a memo file, or it cannot be read
};
// The entries of the file (none when it does not exist).
Downloader_Memo_Read read_downloader_memo(const std::filesystem::path& file);
// Under the exclusive lock: the entries as they are, given to `change`,
// which says whether it changed them; then, if it did, the file rewritten
// with the newest MAX_DOWNLOADER_ENTRIES of them. False when the file could
// not be read or written (the warning sink says why).
bool change_downloader_memo(const std::filesystem::path& file,
                            const std::function<bool(std::vector<Downloader_Entry>&)>& change);

// The entries a memo file's text gives, oldest first, the later line of a
// module winning; `usable` false when the first line is not the memo's. A
// line that is no entry is reported to `refused` (its number, from 1) and
// left out. `cut`: the text is the start of a longer file, so its last
// line, which may be cut short, is left out too.
Downloader_Memo_Read parse_downloader_memo(std::string_view text, bool cut,
                                           const std::function<void(std::size_t line)>& refused);

}  // namespace DOZ
