// The waveform library: a default record followed by the waveform files of two folders,
// and the file finder that lists a folder.
//
// Nothing here changes the process's current directory: folders are walked by path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "wavefiles/wf.h"

namespace DOZ {

// Lists the files of a folder whose names match a pattern ("*.ext", letter case ignored).
class FU {
public:
    struct Cell {
        std::string name;   // the file name in lower case (A-Z only)
        std::string found;  // the file name as the folder listing spells it
        std::string dir;    // the folder in which the file was found
        int64_t time = 0;   // last-write time of the file, seconds since 1970 (UTC)
    };

    FU() = default;

    int32_t count = 0;
    std::vector<Cell> cells;
    std::FILE* log = nullptr;  // not owned; nothing is written while it is null
    int32_t drive = 2;         // kept for callers; folders here are paths, not drives
    int32_t index = 0;
    uint32_t flags = 0;        // bit 0: also walk subfolders
    int32_t pass = 0;          // 0 = counting pass, 1 = collecting pass
    std::string root = "c:\\";
    std::string pattern = "*.DEV";
    std::string cwd;           // folder the library walk starts from

    // pattern = "*." + ext.
    void set_ext(const std::string& ext);

    // Collects the matching files of dir (relative to `cwd`, or to the current
    // directory when `cwd` is empty) into `cells`, sorted by name; with subfolders,
    // each folder is walked once however many links lead to it. Returns the failure
    // text "No such directory %s" when dir is not a folder (cells are then empty).
    std::optional<std::string> find_cell(const std::string& dir);

    // Ascending byte order of the names.
    void sort();

    // Releases the cells; count = 0.
    void kill();

private:
    std::optional<std::string> walk_dir(const std::string& base, const std::string& path);
    // Folders walked in the current pass: a link back up the tree is walked once.
    std::set<std::string> walked_;
};

class WF_Manager {
public:
    // Opens the log "<name>_WF_Manager.log" below the output directory.
    explicit WF_Manager(const std::string& name);
    ~WF_Manager();
    WF_Manager(const WF_Manager&) = delete;
    WF_Manager& operator=(const WF_Manager&) = delete;

    int32_t count = 0;
    std::FILE* log = nullptr;              // owned
    std::vector<WF> records;               // [0] the default record, then one per file
    std::string extra_dir = ".\\__WF";     // the user-defined folder
    std::optional<std::string> program_folder;  // searched first; set before each walk

    void set_file_directory(const std::string& dir) { extra_dir = dir; }

    // Rebuilds the library from the program folder (or the current directory when it is
    // none) and the user-defined folder (relative to the program folder), for files with
    // extension ext. Every step is written to the log. Only regular files (or links to
    // them) are listed; a record whose file cannot be read keeps its construction values
    // besides its file name and folder (see analyze_record).
    void walk(const std::string& ext);

    // Reads record r from its file (WF::analyze). A file that cannot be read (missing,
    // a directory, no permission) leaves the record as it is and writes
    // "Exception -- Cannot read %s\n" to the log instead of ending the process.
    // Returns whether the file was read.
    bool analyze_record(WF& r);

    // Record 0: the default sine of one cycle per 64 samples over 0x4000 samples.
    void ini_default();

    // "File_name= %s\n" for each record.
    void report();
    void flush();

    // Releases the records and program_folder.
    void kill();
};

}  // namespace DOZ
