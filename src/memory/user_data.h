// USER_DATA: a table of user-supplied sample words, which the waveform
// generator plays for its user-data waveform code while the table is loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DOZ {

class USER_DATA {
public:
    // user_flags bit 0: the table is empty.
    static constexpr uint32_t EMPTY = 0x1;

    // Loads the table from a text file: entries of an index (ignored) and a
    // hexadecimal sample word, separated by blanks, commas or line ends;
    // '%' starts a line comment, '{' .. '}' is a comment. Writes every entry
    // as "%05X %03X\n" to "USER_DATA.log" (below the output directory). A file
    // that cannot be opened ends through fatal() (the reader's open error).
    void prepare_data(const std::string& file);

    bool is_empty() const { return (user_flags & EMPTY) != 0; }
    // Entry i, or 0 while the table is empty or i is past its end.
    uint32_t get(uint32_t i) const { return (!is_empty() && i < data.size()) ? data[i] : 0; }

    std::vector<uint32_t> data;
    uint32_t count = 0;
    uint32_t user_flags = EMPTY;
};

}  // namespace DOZ
