/*
 * Turns free text into a single file name, places it below the dump directory and opens it with a
 * handle that closes itself.
 */
#include "families/kit/dump_file.h"

#include <algorithm>

#include "support/paths.h"

namespace DOZ::Kit {

// Separators go first, so "../x" becomes ".._x" and is left at that, while ".." becomes "__".
std::string safe_file_name(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    // "." and ".." name folders, not files.
    if (std::all_of(s.begin(), s.end(), [](char c) { return c == '.'; })) s.assign(std::max<std::size_t>(s.size(), 1), '_');
    return s;
}

std::filesystem::path dump_file_path(std::string_view dir, std::string_view name) {
    return output_path(join_path(dir, safe_file_name(name)).string());
}

Dump_File open_dump_file(std::string_view dir, std::string_view name) {
    return Dump_File(std::fopen(dump_file_path(dir, name).string().c_str(), "w+"), &std::fclose);
}

}  // namespace DOZ::Kit
