// Letter case of file names. The waveform library keeps file names in lower case; on a
// file system where case matters, such a name must still lead to the file it came from.
#pragma once

#include <string>

namespace DOZ {

// A-Z become a-z; nothing else changes.
inline char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lower_ascii(std::string text);

// `path` when it names an existing entry or its folder does not exist; otherwise the
// entry of that folder whose name equals the last component without regard to A-Z case
// (the first in byte order when there are several); otherwise `path`.
std::string resolve_name_case(const std::string& path);

}  // namespace DOZ
