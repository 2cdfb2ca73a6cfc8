// Common_API: the waveform library, the current record's file and names, the dump
// directory and the user data of the selected channel.
#include <memory>
#include <string>

#include <kavex/common_api.h>
#include <kavex/wave_file.h>
#include <kavex/waveform_codes.h>
#include "device/doz_common_parser.h"
#include <filesystem>

#include "support/format.h"
#include "support/paths.h"
#include "wavefiles/wf_manager.h"

namespace DOZ {

namespace {

// Stands for a bad index or no library. A record that exists but has no text gives an empty string
// instead, so callers can tell the two apart.
const char* const NO_ENTRY = " ";
const char* const NO_LIBRARY = "NULL--WF_manager not exist";

std::string text_of(const std::optional<std::string>& t) { return t.value_or(std::string()); }

}  // namespace

// The one gate to the library's records: bit 0 of op must be set, a manager must be there, and the
// index must lie below both count and the size of records. The negative test comes before the
// cast, since -1 as a size_t would be a huge index. The pointer leads into the manager's own
// records, so use it at once and do not keep it over a refresh.
WF* Common_API::library_entry(int32_t i) const {
    if ((op & 1u) == 0 || manager == nullptr) return nullptr;
    if (i < 0 || i >= manager->count || static_cast<std::size_t>(i) >= manager->records.size()) return nullptr;
    return &manager->records[static_cast<std::size_t>(i)];
}

// Builds the library under a name made of the module name and the serial number, padded to three
// digits: 7 gives "_SN007", 1234 gives "_SN1234". It ends by making entry 0 the current record;
// with an empty library update_wf notes a bad argument and the record stays as it was.
void Common_API::ini_WF_manager() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    const std::string name =
        api_text(sformat("%s_SN%03u", d.common.module_name.c_str(), get_device_sn()), PATH_BUFFER);
    // library_ owns the object and manager is a plain pointer to it, so the two must be set
    // together.
    library_ = std::make_shared<WF_Manager>(name);
    manager = library_.get();
    // Must come before manager_refresh, which returns at once while this bit is clear.
    op |= 1u;
    manager_refresh();
    update_wf(0);
}

// Fills the library afresh. Indices a caller got earlier may name other entries afterwards, and
// neither current_n nor the current record is updated here.
void Common_API::manager_refresh() {
    const Operation scope(*this);
    if ((op & 1u) == 0 || manager == nullptr) return;
    manager->kill();
    // Read again at each refresh, so a change of the device's current directory counts from the
    // next walk on.
    manager->program_folder = dev().env.current_directory.string();
    manager->walk(waveform_ext.value_or(std::string()));
    manager->report();
    manager->flush();
}

int16_t Common_API::get_N() const { return static_cast<int16_t>(get_WF_number()); }

// Gives 0 without a library, so a loop over the entries simply does not run.
int32_t Common_API::get_WF_number() const {
    return ((op & 1u) != 0 && manager != nullptr) ? manager->count : 0;
}

std::string Common_API::get_name(int32_t i) const {
    const WF* r = library_entry(i);
    return r ? text_of(r->name) : NO_ENTRY;
}

std::string Common_API::get_filename(int32_t i) const {
    const WF* r = library_entry(i);
    return r ? text_of(r->filename) : NO_ENTRY;
}

// The get_WF_ getters look up the same records as get_name and get_filename but answer a failed
// lookup with NO_LIBRARY. That text also comes back for an index out of range while the manager
// exists.
std::string Common_API::get_WF_name(int32_t i) const {
    const WF* r = library_entry(i);
    return r ? text_of(r->name) : NO_LIBRARY;
}

std::string Common_API::get_WF_filename(int32_t i) const {
    const WF* r = library_entry(i);
    return r ? text_of(r->filename) : NO_LIBRARY;
}

std::string Common_API::get_WF_directory(int32_t i) const {
    const WF* r = library_entry(i);
    return r ? text_of(r->dir) : NO_LIBRARY;
}

std::string Common_API::get_File_Directory() const {
    return ((op & 1u) != 0 && manager != nullptr) ? manager->extra_dir : NO_ENTRY;
}

void Common_API::set_File_Directory(const std::string& dir) {
    const Operation scope(*this);
    if ((op & 1u) == 0 || manager == nullptr) return;
    manager->set_file_directory(api_text(dir, PATH_BUFFER));
}

void Common_API::analyze_WF(int32_t i) {
    const Operation scope(*this);
    // A non-null entry proves that manager is set, which is why the call on manager below needs no
    // test of its own.
    WF* r = library_entry(i);
    if (!r) {
        note(Outcome_Code::bad_argument, sformat("no waveform library entry %d", static_cast<int>(i)));
    } else if (!manager->analyze_record(*r)) {
        note(Outcome_Code::file_error, "cannot read the waveform file " + r->file_path());
    }
}

// Works on the record alone. The library is not walked again here, so call manager_refresh when
// the list has to match the folder.
void Common_API::delete_WF(int32_t i) {
    const Operation scope(*this);
    if (WF* r = library_entry(i))
        r->delete_file();
    else
        note(Outcome_Code::bad_argument, sformat("no waveform library entry %d", static_cast<int>(i)));
}

// Makes entry i current by copying it into the device's record, so later edits through the setters
// reach the copy and not the library entry. A bad index returns before the copy, leaving both the
// record and current_n unchanged.
void Common_API::update_wf(int32_t i) {
    const Operation scope(*this);
    const WF* r = library_entry(i);
    if (r == nullptr) {
        note(Outcome_Code::bad_argument, sformat("no waveform library entry %d", static_cast<int>(i)));
        return;
    }
    DOZ_Common_Parser& d = dev();
    d.wave.wf->copy(*r);
    d.api_log_write(sformat("update_wf, i=%d\n", static_cast<int>(i)));
    current_n = i;
}

void Common_API::save_WF() {
    const Operation scope(*this);
    if ((op & 1u) == 0 || manager == nullptr) return;
    DOZ_Common_Parser& d = dev();
    // The record gets the device's log file before the save, so that save_file finds it set.
    d.wave.wf->log = d.log.file;
    d.wave.wf->save_file();
}

// Does nothing, and notes nothing, without a library; wf_set_name makes the same change with no
// such condition.
void Common_API::set_WF_name(const std::string& text) {
    const Operation scope(*this);
    if ((op & 1u) == 0 || manager == nullptr) return;
    dev().wave.wf->set_name(api_text(text, PATH_BUFFER));
}

void Common_API::set_WF_filename(const std::string& text) {
    const Operation scope(*this);
    if ((op & 1u) == 0 || manager == nullptr) return;
    dev().wave.wf->set_filename(api_text(text, PATH_BUFFER));
}

namespace {

// Why a waveform file cannot be read at all ("" when it can).
std::string wave_file_refusal(const std::string& file) {
    // The calls take an error code, so a bad path gives a refusal text and no exception. Folders
    // are tested first because some platforms let a folder be opened for reading. A file of
    // exactly WAVE_FILE_MAX bytes still passes, and a size that cannot be read is no ground for
    // refusal.
    std::error_code ec;
    if (std::filesystem::is_directory(normalize_path(file), ec)) return file + " is a folder, not a waveform file";
    if (!is_readable_file(file)) return "cannot read the waveform file " + file;
    // What this library writes is a few kB; the reader holds the file whole.
    if (const auto size = std::filesystem::file_size(normalize_path(file), ec); !ec && size > Common_API::WAVE_FILE_MAX)
        return sformat("%s is no waveform file: it has %llu bytes (at most %zu)", file.c_str(),
                       static_cast<unsigned long long>(size), Common_API::WAVE_FILE_MAX);
    return "";
}

// A record that reads `file` as wf_load points the current one at it.
void point_at(WF& r, const std::string& file) {
    r.set_filename(file);
    // A bare name is read from the current folder, not the record's old one.
    if (file.find_first_of("/\\") == std::string::npos) r.dir.reset();
}

}  // namespace

// Checks a file on a scratch record, so neither a device nor the current record is involved. The
// later checks run only when the file can be read.
Wave_File_Check check_wave_file(const std::string& path) {
    Wave_File_Check c;
    c.error = wave_file_refusal(path);
    if (!c.error.empty()) return c;
    WF r;
    point_at(r, path);
    r.check_file(c);
    return c;
}

// Loads all or nothing: on false the current record is as it was before the call, and the reason
// is in the outcome.
bool Common_API::wf_load(const std::string& file) {
    const Operation scope(*this);
    WF& r = *dev().wave.wf;
    if (const std::string why = wave_file_refusal(file); !why.empty()) {
        note(Outcome_Code::file_error, why);
        return false;
    }
    // Taken before point_at, which already changes the file name and perhaps the folder; a copy
    // made later could not bring those back.
    const WF before = r;
    point_at(r, file);
    r.analyze();
    // The reader's default for a missing key is -1: no style to generate. A
    // code the file does give is checked as a front end checks one.
    std::string why;
    // Tells a missing key from a bad value. Without the key the code is -1 and the first message
    // applies; with -1 written in the file the key is found, and waveform_code_problem judges the
    // value.
    if (r.code < 0 && !wave_file_value(r.file_path(), "WAVEFORM_CODE"))
        why = file + " is no waveform file: it names no WAVEFORM_CODE";
    else if (const std::string p = waveform_code_problem(r.code); !p.empty())
        why = file + ": WAVEFORM_CODE " + p;
    if (!why.empty()) {
        r = before;
        note(Outcome_Code::file_error, why);
        return false;
    }
    return true;
}

void Common_API::wf_set_filename(const std::string& text) { const Operation scope(*this); dev().wave.wf->set_filename(api_text(text, PATH_BUFFER)); }
void Common_API::wf_set_name(const std::string& text) { const Operation scope(*this); dev().wave.wf->set_name(api_text(text, PATH_BUFFER)); }
void Common_API::wf_save() { const Operation scope(*this); dev().wave.wf->save_file(); }

// "Unknown" stands only for a name never set; an empty name that was set comes back empty.
std::string Common_API::get_user_filename() const {
    const auto& t = dev().wave.wf->user_filename;
    return t ? *t : std::string("Unknown");
}

void Common_API::set_user_filename(const std::string& text) {
    const Operation scope(*this);
    dev().wave.wf->user_filename = api_text(text, USER_FILENAME_BUFFER);
}

std::string Common_API::get_Dump_Directory() const { return dev().common.dump_directory; }
void Common_API::set_Dump_Directory(const std::string& dir) {
    const Operation scope(*this);
    dev().common.set_dump_directory(api_text(dir, PATH_BUFFER));
}

uint32_t Common_API::user_define_file(const std::string& file, double clock) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    const int32_t n = d.common.import_user_data(d.channel_select, api_text(file, PATH_BUFFER), clock);
    // A negative result becomes 0, so the caller cannot tell a failed import from one that took
    // nothing.
    return n > 0 ? static_cast<uint32_t>(n) : 0u;
}

// The data goes to the channel selected at the time of the call, so select the channel first.
void Common_API::user_define_bulk(const uint32_t* data, uint32_t size) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.common.bulk_dump(d.channel_select, data, size);
}

void Common_API::user_define_bulk(const uint32_t* data, const uint32_t* control, uint32_t size) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.common.bulk_dump(d.channel_select, data, control, size);
}

}  // namespace DOZ
