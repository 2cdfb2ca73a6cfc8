/*
 * Finds waveform files in two folders and loads them into one record list whose slot 0 is a
 * built-in default. FU walks a folder twice, counting matches first and filling cells second, then
 * sorts them by lower-case name. WF_Manager::walk runs one FU per folder, sizes the records from
 * both counts and turns each cell into a record. A folder that cannot be found comes back as text,
 * goes to the log and counts as zero files. The manager owns the log and shares the pointer with
 * finders and records.
 */
#include "wavefiles/wf_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "support/format.h"
#include "support/paths.h"
#include "wavefiles/name_case.h"

namespace fs = std::filesystem;

namespace DOZ {

namespace {

// '*' and '?' wildcards, letters compared without case as the reference file system does.
bool matches(const char* pat, const char* name) {
    for (; *pat != '\0'; ++pat, ++name) {
        // A star is tried against each remaining tail of the name, shortest skip first. For
        // "*.dev" and "a.b.dev" the tails "a.b.dev", ".b.dev" and others fail until ".dev" fits.
        if (*pat == '*') {
            for (const char* rest = name;; ++rest) {
                if (matches(pat + 1, rest)) return true;
                // Tested after the recursive call so that the empty tail is tried too; this is how
                // "a*" matches "a".
                if (*rest == '\0') return false;
            }
        }
        if (*name == '\0') return false;
        if (*pat != '?' && lower_ascii(*pat) != lower_ascii(*name)) return false;
    }
    // The pattern is used up, so the name must be as well: "*.dev" rejects "a.dev2".
    return *name == '\0';
}

// Gives whole seconds, or 0 when the time cannot be read, so a failure here never stops the
// listing.
int64_t write_time(const fs::directory_entry& e) {
    std::error_code ec;
    const auto t = e.last_write_time(ec);
    if (ec) return 0;
    // The epoch of file_clock depends on the library; converting to the system clock makes the
    // count start at 1970.
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

// The null test sits here so that callers can log without checking. The text goes through fputs,
// so a percent sign in a file name is not taken as a format.
void put(std::FILE* log, const std::string& text) {
    if (log != nullptr) std::fputs(text.c_str(), log);
}

}  // namespace

void FU::set_ext(const std::string& ext) { pattern = "*." + ext; }

std::optional<std::string> FU::find_cell(const std::string& dir) {
    root = dir;
    const std::string base = cwd.empty() ? fs::current_path().string() : cwd;
    cells.clear();
    index = 0;
    pass = 0;
    walked_.clear();
    // Counting pass: cells is still empty, and walk_dir advances index alone.
    if (auto failed = walk_dir(base, root)) {
        count = 0;
        return failed;
    }
    count = index;
    cells.assign(static_cast<std::size_t>(count), Cell{});
    pass = 1;
    index = 0;
    // Without this second clear the start folder would count as already walked, and the collecting
    // pass would return with no cells.
    walked_.clear();
    if (auto failed = walk_dir(base, root)) {
        cells.clear();
        count = 0;
        return failed;
    }
    // Files removed between the passes leave cells unfilled: drop them.
    if (index < count) {
        cells.resize(static_cast<std::size_t>(index));
        count = index;
    }
    sort();
    return std::nullopt;
}

// Takes the folder by path where the reference walk changes into it; the results are
// the same and the process's current directory stays as it is.
std::optional<std::string> FU::walk_dir(const std::string& base, const std::string& path) {
    std::error_code ec;
    fs::path p = normalize_path(path);
    // A recursive call passes the parent's resolved path as base and the bare subfolder name as
    // path, so they are joined here.
    if (p.is_relative()) p = fs::path(base) / p;
    if (!fs::is_directory(p, ec)) return sformat("No such directory %s", path.c_str());
    // Resolving links and dots gives one spelling per folder, which the lookup in walked_ depends
    // on.
    const fs::path here = fs::canonical(p, ec);
    if (ec) return sformat("No such directory %s", path.c_str());
    const std::string here_text = here.string();
    // A folder seen before counts as success with nothing to add; this is what ends a loop of
    // links.
    if (!walked_.insert(here_text).second) return std::nullopt;
    if (pass != 0) put(log, sformat("DIR: %s\n", here_text.c_str()));

    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(here, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    // Directory iterators promise no order. Sorting by name gives both passes the same sequence
    // and makes the order of equal names repeatable.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename().string() < b.path().filename().string();
    });

    // Subfolders come before the folder's own files, so among equal names the deeper file stays
    // first after the stable sort. A failure below ends the whole walk.
    if ((flags & 1u) != 0) {
        for (const auto& e : entries) {
            if (!e.is_directory(ec)) continue;
            if (auto failed = walk_dir(here_text, e.path().filename().string())) return failed;
        }
    }
    for (const auto& e : entries) {
        if (!e.is_regular_file(ec)) continue;
        const std::string name = e.path().filename().string();
        if (!matches(pattern.c_str(), name.c_str())) continue;
        if (pass == 0) {
            put(log, name + "\n");
            ++index;
        } else if (index < count) {
            Cell& c = cells[static_cast<std::size_t>(index)];
            c.time = write_time(e);
            c.name = lower_ascii(name);
            c.found = name;
            c.dir = here_text;
            ++index;
        }
    }
    return std::nullopt;
}

void FU::sort() {
    // Byte order, as strcmp; a stable sort keeps equal names in listing order.
    std::stable_sort(cells.begin(), cells.end(),
                     [](const Cell& a, const Cell& b) { return a.name < b.name; });
}

void FU::kill() {
    cells.clear();
    count = 0;
}

// If the log cannot be opened, the pointer stays null and the manager works on without logging.
WF_Manager::WF_Manager(const std::string& name) {
    const fs::path p = output_path(sformat("%s_WF_Manager.log", name.c_str()));
    log = std::fopen(p.c_str(), "w");
    put(log, "Waveform Manager Initialization done.\n");
    flush();
}

WF_Manager::~WF_Manager() {
    // The records hold copies of the log pointer, so they go before the file is closed.
    kill();
    if (log != nullptr) std::fclose(log);
}

void WF_Manager::walk(const std::string& ext) {
    const std::string remembered = fs::current_path().string();
    std::string folder = remembered;
    std::error_code ec;
    if (program_folder && fs::is_directory(normalize_path(*program_folder), ec))
        folder = fs::canonical(normalize_path(*program_folder), ec).string();
    // On an error canonical returns an empty path, so the current directory is put back as the
    // start folder.
    if (ec) folder = remembered;
    put(log, sformat("Program Folder: %s\n", program_folder ? program_folder->c_str() : "(null)"));
    put(log, sformat("Current Folder: %s\n", remembered.c_str()));
    flush();

    FU first;
    first.cwd = folder;
    put(log, sformat("FU::CWD= %s\n", first.cwd.c_str()));
    first.log = log;
    first.set_ext(ext);
    // A failure leaves first.count at 0, and the walk goes on with the user-defined folder.
    if (auto failed = first.find_cell(first.cwd)) {
        put(log, sformat("Exception -- %s\n", failed->c_str()));
        first.kill();
    } else {
        put(log, sformat("%d Waveforms found in Program Folder\n", first.count));
    }

    FU second;
    second.cwd = folder;
    second.log = log;
    put(log, sformat("Looking for the Extra directory: %s\n", extra_dir.c_str()));
    second.set_ext(ext);
    if (auto failed = second.find_cell(extra_dir)) {
        put(log, sformat("Exception -- %s\n", failed->c_str()));
        put(log, sformat("There is no user-defined directory %s\n", extra_dir.c_str()));
        second.kill();
    } else {
        second.sort();
        put(log, sformat("%d Waveforms found in user-defined directory\n", second.count));
    }

    const int32_t n1 = first.count;
    const int32_t n2 = second.count;
    // The extra one is the default record. With 3 program files and 2 user files, count is 6: the
    // program files take records 1 to 3, the user files 4 and 5.
    count = n1 + n2 + 1;
    // Sized once before loading, so the references handed to load stay valid, and nothing from an
    // earlier walk survives. ini_default must follow, as it fills slot 0.
    records.assign(static_cast<std::size_t>(count), WF());
    ini_default();
    const auto load = [this](const FU::Cell& cell, int32_t number, WF& record) {
        put(log, sformat("%2d  --- %24s ", number, cell.name.c_str()));
        put(log, sformat("%64s\n", cell.dir.c_str()));
        // Flushed before the file is read, so the log already names it should the read end the
        // process.
        flush();
        record.ini(cell.dir, cell.name);
        record.found_name = cell.found;
        record.log = log;
        // The result is not needed: an unreadable file keeps its slot, so count and the numbering
        // hold.
        analyze_record(record);
    };
    for (int32_t i = 0; i < n1; ++i)
        load(first.cells[static_cast<std::size_t>(i)], i, records[static_cast<std::size_t>(i + 1)]);
    // Logged numbers start at 0 and run on across both folders, one below the record index: with
    // n1 = 3, the first user file is logged as 3 and stored in records[4].
    for (int32_t j = 0; j < n2; ++j)
        load(second.cells[static_cast<std::size_t>(j)], n1 + j,
             records[static_cast<std::size_t>(n1 + j + 1)]);
    first.kill();
    second.kill();
    flush();
}

bool WF_Manager::analyze_record(WF& r) {
    const std::string p = r.file_path();
    if (!is_readable_file(p)) {
        put(log, sformat("Exception -- Cannot read %s\n", p.c_str()));
        flush();
        return false;
    }
    r.analyze();
    return true;
}

void WF_Manager::ini_default() {
    // Lets this be called before a walk or after kill, when there is no slot 0 yet.
    if (records.empty()) {
        records.emplace_back();
        count = std::max<int32_t>(count, 1);
    }
    WF& wf = records[0];
    // Resets the whole record first, so fields not set below return to their construction values;
    // the log has to be attached again afterwards.
    wf = WF();
    wf.log = log;
    wf.set_name("Default");
    wf.set_filename("Default");
    wf.dir = std::string(".//");
    wf.code = 2;  // SIN_AB
    wf.data_length = 0x4000;
    wf.memory_depth = 0x4000;
    // At 64 samples per cycle, the 0x4000 = 16384 samples hold 256 whole cycles.
    wf.para_u[0] = 1;
    wf.para_u[1] = 64;
    wf.marker1 = 16;
    wf.marker2 = 64;
}

void WF_Manager::report() {
    for (const WF& wf : records)
        put(log, sformat("File_name= %s\n", wf.filename ? wf.filename->c_str() : "(null)"));
}

void WF_Manager::flush() {
    if (log != nullptr) std::fflush(log);
}

// Since program_folder is dropped too, the next walk starts from the current directory unless it
// is set again. The log stays open and extra_dir is kept.
void WF_Manager::kill() {
    records.clear();
    count = 0;
    program_folder.reset();
}

}  // namespace DOZ
