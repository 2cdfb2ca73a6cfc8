#pragma once
// Dump files of the downloads. A dump file's name is built from a record
// name or a serial number; whatever that text holds, the file stays in the
// dump directory: separators ('/', '\') and names that are only dots ("..")
// are made into plain characters before the name is joined to the folder.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace DOZ::Kit {

using Dump_File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// `name` as one plain file name: '/', '\' and NUL become '_'; an empty name,
// or one of only dots, has each character replaced by '_' ("" gives "_").
std::string safe_file_name(std::string_view name);

// The dump file `name` (made safe) in the dump directory `dir`; a relative
// directory lies below the output directory.
std::filesystem::path dump_file_path(std::string_view dir, std::string_view name);

// Creates the dump file, or empties it, for writing ("w+"); null when it
// cannot be created.
Dump_File open_dump_file(std::string_view dir, std::string_view name);

// No dump file (the memory-dump flag is off).
inline Dump_File no_dump_file() { return Dump_File(nullptr, &std::fclose); }

}  // namespace DOZ::Kit
