/*
 * Keeps a waveform record in memory and finds its file on disk. The directory and file name, set
 * together or split from one path, are joined again as text, and file_path then picks the spelling
 * the folder really has, which deletion uses too. Parameter counts may lie outside 0 to 8, so
 * copying and reporting limit them before touching the arrays. The log is borrowed, and output to
 * a null log or file is skipped.
 */
#include "wavefiles/wf.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "support/paths.h"
#include "wavefiles/name_case.h"

namespace DOZ {
namespace Waveform {

namespace {

const char* tf(bool b) { return b ? "true" : "false"; }

std::string record_path(const std::optional<std::string>& dir, const std::string& filename) {
    if (!dir || dir->empty()) return normalize_path(filename).string();
    // Joined as text, so that a file name that starts with a separator stays below dir.
    return normalize_path(*dir + "/" + filename).string();
}

}  // namespace

void WFU_Marker::report(std::FILE* f) const {
    if (f == nullptr) return;
    std::fprintf(f, "\t\tStart:    %8X\n", static_cast<unsigned>(start));
    std::fprintf(f, "\t\tEnabled:  %s\n", tf(enabled));
    std::fprintf(f, "\t\tPolarity: %s\n", tf(polarity));
}

void WFU::set_name(const char* text) {
    if (text != nullptr) name = std::string(text);
}

void WFU::set_filename(const char* path_text) {
    if (path_text == nullptr) return;
    // Copied before any field changes, so path_text may point into this record's own texts.
    const std::string p(path_text);
    const std::size_t cut = p.find_last_of("\\/");
    // The listed spelling belonged to the previous filename.
    found_name.reset();
    // For lib\a.wf the cut is 3, giving dir lib and filename a.wf; /a.wf has its cut at 0 and
    // stays whole, with dir kept.
    if (cut == std::string::npos || cut == 0) {
        filename = p;
        return;
    }
    filename = p.substr(cut + 1);
    dir = p.substr(0, cut);
}

void WFU::copy(const WFU& src) {
    if (&src == this) return;
    code = src.code;
    name = src.name;
    filename = src.filename;
    found_name = src.found_name;
    dir = src.dir;
    data_length = src.data_length;
    memory_depth = src.memory_depth;
    data_length_offset = src.data_length_offset;
    marker1 = src.marker1;
    marker2 = src.marker2;
    delay = src.delay;
    for (int n = 0; n < MARKER_COUNT; ++n) marker[n] = src.marker[n];
}

void WFU::kill() {
    name.reset();
    filename.reset();
    found_name.reset();
    dir.reset();
    code = 0;
    delay = 0;
}

std::string WFU::path() const {
    return filename ? record_path(dir, *filename) : std::string();
}

std::string WFU::file_path() const {
    std::error_code ec;
    // filename is public and can change without set_filename, so found_name counts only while it
    // still matches apart from case. Trying it first picks the right entry when several differ
    // only in case.
    if (found_name && filename && lower_ascii(*found_name) == lower_ascii(*filename)) {
        const std::string p = record_path(dir, *found_name);
        if (std::filesystem::exists(std::filesystem::symlink_status(p, ec))) return p;
    }
    return resolve_name_case(path());
}

void WFU::delete_file() {
    const std::string p = file_path();
    if (p.empty()) return;
    std::error_code ec;
    // remove would also delete an empty directory, hence this check; errors land in ec and are
    // dropped.
    if (std::filesystem::is_directory(p, ec)) return;
    std::filesystem::remove(p, ec);
}

}  // namespace Waveform

namespace {

const char* text_or_null(const std::optional<std::string>& t) {
    return t ? t->c_str() : "(null)";
}

}  // namespace

// para_u and para_d have no initialisers of their own, so this call gives them their first values.
WF::WF() { ini(PARA_MAX, PARA_MAX); }

void WF::ini(const std::string& dir_text, const std::string& filename_text) {
    dir = dir_text;
    filename = filename_text;
    found_name.reset();
}

void WF::ini(uint32_t nu, uint32_t nd) {
    // The arrays stay 8 entries long whatever the counts say, so no later use of the
    // first 8 entries can run past them.
    para_n_u = static_cast<int32_t>(std::min<uint32_t>(nu, INT32_MAX));
    // Without the cap a count such as 0x80000000 would turn negative in the signed field; it is
    // stored as 0x7FFFFFFF.
    para_n_d = static_cast<int32_t>(std::min<uint32_t>(nd, INT32_MAX));
    para_u.fill(1);
    para_d.fill(1.0);
}

void WF::copy(const WF& src) {
    if (&src == this) return;
    WFU::copy(src);
    user_filename = src.user_filename;
    para_n_u = src.para_n_u;
    para_n_d = src.para_n_d;
    // A count of 12 copies 8 entries and a negative one none. With a count of 3, entries 3 to 7
    // here keep their old values.
    const int nu = std::clamp<int32_t>(src.para_n_u, 0, PARA_MAX);
    const int nd = std::clamp<int32_t>(src.para_n_d, 0, PARA_MAX);
    std::copy_n(src.para_u.begin(), nu, para_u.begin());
    std::copy_n(src.para_d.begin(), nd, para_d.begin());
    chirp1 = src.chirp1;
    chirp2 = src.chirp2;
    chirp3 = src.chirp3;
    reset_t1 = src.reset_t1;
    reset_t2 = src.reset_t2;
    reset_t3 = src.reset_t3;
}

void WF::kill() {
    WFU::kill();
    para_n_u = 0;
    para_n_d = 0;
    para_u.fill(1);
    para_d.fill(1.0);
    user_filename.reset();
    // Only the pointer is dropped; closing the file is left to its owner.
    log = nullptr;
}

void WF::report(const char* text) {
    if (log == nullptr) return;
    std::fprintf(log, "WF report: %s\n", text != nullptr ? text : "(null)");
}

void WF::report(std::FILE* f) const {
    if (f == nullptr) return;
    // The address as the record's identity; only its low 32 bits fit the line.
    std::fprintf(f, "\tthis:        %d\n",
                 static_cast<int>(static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(this))));
    std::fprintf(f, "\tcode:        %d\n", code);
    std::fprintf(f, "\tcahnnel:     %c\n", static_cast<char>('A' + channel));
    std::fprintf(f, "\tdir:         %s\n", text_or_null(dir));
    std::fprintf(f, "\tname:        %s\n", text_or_null(name));
    std::fprintf(f, "\tdelay:       %d\n", static_cast<int>(delay));
    std::fprintf(f, "\tdatalength:  %d\n", static_cast<int>(data_length));
    std::fprintf(f, "\tuser-defined filename: %s\n", text_or_null(user_filename));
    for (int n = 0; n < MARKER_COUNT; ++n) {
        std::fprintf(f, "\tMarker %d:\n", n);
        marker[n].report(f);
    }
    // A count of 12 prints 8 entries; a negative one prints none.
    for (int i = 0; i < std::min<int32_t>(para_n_u, PARA_MAX); ++i)
        std::fprintf(f, "\tpara_u[%d]: %2x\n", i, static_cast<unsigned>(para_u[i]));
    for (int i = 0; i < std::min<int32_t>(para_n_d, PARA_MAX); ++i)
        std::fprintf(f, "\tpara_d[%d]: %12.5E\n", i, para_d[i]);
}

void WF::print() const {
    if (log == nullptr) return;
    std::fprintf(log, "File_name= %s\n", text_or_null(filename));
}

}  // namespace DOZ
