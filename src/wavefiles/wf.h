// The waveform record and its file.
//
// A WF describes one waveform: style code and parameters, length and delay, three
// markers, the file it came from, and the DSM chirp and reset values. It is held by the
// generator, the waveform library, the memory pages and the EEPROM store, and is written
// to / read from a waveform file of KEY=value lines.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <kavex/wave_file.h>

namespace DOZ {
namespace Waveform {

// One marker: covers the sample addresses start .. start + width - 1.
class WFU_Marker {
public:
    uint32_t start = 0;
    uint32_t width = 8;
    bool enabled = true;
    bool polarity = false;

    // Writes "\t\tStart:    %8X\n", "\t\tEnabled:  %s\n", "\t\tPolarity: %s\n" to f
    // (nothing for a null f).
    void report(std::FILE* f) const;
};

// The record base: everything but the parameters, the DSM values and the log.
class WFU {
public:
    static constexpr int MARKER_COUNT = 3;

    WFU() = default;
    WFU(const WFU&) = default;
    WFU& operator=(const WFU&) = default;
    virtual ~WFU() = default;

    // Texts that may be none; none and empty differ.
    int32_t code = 0;                      // waveform code (WAVEFORM_CODE)
    std::optional<std::string> name;       // display name
    std::optional<std::string> filename;   // file name without directory
    std::optional<std::string> dir;        // directory of the file
    uint32_t memory_depth = 16;
    uint32_t data_length = 16;             // samples in the data window
    uint32_t data_length_offset = 0x146;   // not stored in files
    uint32_t delay = 0;                    // samples before the data window
    uint32_t marker1 = 0;
    uint32_t marker2 = 10;
    WFU_Marker marker[MARKER_COUNT];
    // The file's name as the folder listing spelled it, when the record came from a
    // library walk (`filename` is kept in lower case). Cleared by set_filename.
    std::optional<std::string> found_name;

    virtual void report(const char* text) = 0;

    // Stores a copy of text as the name; a null text changes nothing.
    void set_name(const char* text);
    void set_name(const std::string& text) { set_name(text.c_str()); }

    // Splits path at its last separator ('\' or '/'): the part after it becomes
    // `filename`, the part before it `dir`. With no separator, or one only in the first
    // position, `filename` = the whole path and `dir` is unchanged. Null: nothing.
    void set_filename(const char* path);
    void set_filename(const std::string& path) { set_filename(path.c_str()); }

    // Copies the WFU part of src (texts as copies; a none source text gives none).
    void copy(const WFU& src);

    // Releases name, filename and dir (none afterwards); code and delay = 0.
    void kill();

    // Path of the record's file: `dir` joined with `filename` (either may use '\' or
    // '/'). Only the file name when `dir` is none; empty when `filename` is none.
    std::string path() const;

    // The file the record reads and writes: dir joined with `found_name` when that
    // spells `filename` in another letter case and names an entry; otherwise path(), or,
    // when that names no entry, the entry of its folder whose name differs from it only
    // in letter case, if there is one.
    std::string file_path() const;

    // Deletes the file at file_path(); a missing file is no error, and a directory of
    // that name is left alone.
    void delete_file();
};

}  // namespace Waveform

class WF : public Waveform::WFU {
public:
    static constexpr int PARA_MAX = 8;

    WF();
    WF(const WF&) = default;
    WF& operator=(const WF&) = default;
    ~WF() override = default;

    // Where reading and writing report; not owned; nothing is written while it is null.
    std::FILE* log = nullptr;
    int32_t para_n_u = 8;                  // count of integer parameters (may exceed 8)
    int32_t para_n_d = 8;                  // count of real parameters (may exceed 8)
    std::array<uint32_t, PARA_MAX> para_u; // every use covers at most these 8 entries
    std::array<double, PARA_MAX> para_d;
    std::optional<std::string> user_filename;  // data file of a user-defined waveform
    uint32_t chirp1 = 0x1000000;
    uint32_t chirp2 = 0x1000000u << 1;
    uint32_t chirp3 = 0x1000000;
    uint32_t reset_t1 = 0;
    uint32_t reset_t2 = 5;
    uint32_t reset_t3 = 3;
    uint8_t channel = 0;                   // 0 = channel A, 1 = channel B; not stored in files

    // Sets dir and filename; forgets found_name.
    void ini(const std::string& dir_text, const std::string& filename_text);
    // Counts nu and nd; every integer parameter 1, every real parameter 1.0. The arrays
    // always keep 8 entries, so counts above 8 are kept as counts only.
    void ini(uint32_t nu, uint32_t nd);

    // Copies everything but the log and the channel; parameters up to min(count, 8).
    void copy(const WF& src);
    using WFU::copy;

    // WFU::kill, then counts 0, parameters back to 1 / 1.0, user file name none, log
    // forgotten.
    void kill();

    // Reads the record's file (file_path()). Missing keys take their defaults and write warnings to
    // `log`; a value that is not a number leaves its field unchanged (with a warning).
    // A file that cannot be opened ends the process through fatal() (the reader's
    // open error).
    void analyze();
    // Reads the record's file as analyze does and notes in `check` what the
    // file does not give and what it gives that cannot be read (nothing goes
    // to the log or the warning sink). The file must be readable.
    void check_file(Wave_File_Check& check);

    // Writes the record to file_path(), replacing any content. A file that cannot be
    // created leaves "Error in open file: %s\n" in `log` and nothing else happens.
    void save_file();

    // The text save_file writes.
    std::string file_text() const;

    // Writes "WF report: %s\n" to `log`.
    void report(const char* text) override;
    // The record's full report to f.
    void report(std::FILE* f) const;
    // Writes "File_name= %s\n" with `filename` to `log`.
    void print() const;
};

// The value of `key` in the waveform file at `path` as WF::analyze looks it
// up (none when the file does not give the key).
std::optional<std::string> wave_file_value(const std::string& path, const char* key);

}  // namespace DOZ
