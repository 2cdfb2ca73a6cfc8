#pragma once
// Paths as the library sees them: input paths may use '\' or '/'; every file
// the library creates under a relative name goes below one output directory
// (kavex/output_dir.h).
#include <filesystem>
#include <string>
#include <string_view>

#include <kavex/output_dir.h>

namespace DOZ {

// Turns every '\' into '/', so "dir\\file" and "dir/file" name the same file.
std::filesystem::path normalize_path(std::string_view text);

// Directory join on every platform (the "%s\\%s" pattern).
std::filesystem::path join_path(std::string_view dir, std::string_view name);

// True when `name` (with '\' or '/') is a regular file that opens for reading.
bool is_readable_file(std::string_view name);

// Where a file the library creates under `name` goes: an absolute name stays
// as it is, a relative one is placed below output_dir() (created if missing).
std::filesystem::path output_path(std::string_view name);

}  // namespace DOZ
