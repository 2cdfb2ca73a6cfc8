#pragma once
// A waveform file checked before it is read into a record. Common_API::wf_load
// reads a file as the reader always has: a key the file does not give takes
// its default, and a value that is not a number leaves its field as it was
// (each with a warning, kavex/warning_sink.h). check_wave_file says the same
// as data, for a front end that wants to tell its user or refuse the file:
// which keys the file does not give and the default each then takes, and
// which keys it gives that cannot be read as written, each with its line.
// No module is needed; nothing is changed.
#include <cstddef>
#include <string>
#include <vector>

#include <kavex/export.h>

namespace DOZ {

// A key the file does not give, and the default the reader uses for it.
struct Wave_File_Default {
    std::string key;    // "DATALENGTH", "MARKER[0].start", "PARA_D3"
    std::string value;  // the default as the reader writes it: "0x10", "1"
};

// A key the file gives that cannot be read as written (or a fault of the
// file around it).
struct Wave_File_Problem {
    std::size_t line = 0;  // 1 for the first line
    std::string key;       // "" where the line holds no key
    std::string text;      // what is wrong: "DATALENGTH=zz is not a hexadecimal number"
};

struct Wave_File_Check {
    // Why the file cannot be read at all, as wf_load says it ("cannot read
    // the waveform file F", "F is a folder, not a waveform file", a file of
    // more than Common_API::WAVE_FILE_MAX bytes); "" otherwise.
    std::string error;
    std::vector<Wave_File_Default> not_given;  // in the reader's order
    // In line order: a value that is not wholly a number of its key's kind
    // (decimal, hexadecimal without 0x, or real), a '{' never closed (which
    // hides the rest of the file), a NUL byte, a last line without its line
    // end (a file cut short).
    std::vector<Wave_File_Problem> problems;
    bool clean() const { return error.empty() && problems.empty(); }
};

KAVEX_API Wave_File_Check check_wave_file(const std::string& path);

}  // namespace DOZ
