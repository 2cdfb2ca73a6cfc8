#pragma once
// User data files: sample words a client supplies for a channel.
//
// The file is read with ';' line comments, '{' '}' brace comments, line-end
// runs folded into one newline and letters folded to lower case. Header lines
// begin (after blanks) with '#': "#type=N" and "#hex=N" set the header
// values, other '#' lines are skipped; the first other line ends the header.
// Every following line is one entry: a first number and an optional second.
//   type bit 2 (value 4): the second number is the control word. The rest of
//   type: 1 = the first number is the data word; 2 = it is a frequency in Hz,
//   stored as the 32-bit phase increment freq / clock * 2^32; anything else
//   stores 0.
//   hex 1: both numbers hexadecimal; else decimal (a type-2 frequency may
//   have a fraction).
// An unreadable number reads as 0.
#include <cstdint>
#include <string>
#include <vector>

namespace DOZ {

// Number of data lines of a user data file; 0 when it cannot be opened.
uint32_t user_data_line_count(const std::string& file);

struct User_Data_Table {
    std::vector<uint32_t> data;
    std::vector<uint32_t> control;  // empty: the file has no control column
};

// Reads `count` entries (the line count above) of a user data file that can
// be opened. Lines missing at the end read as 0.
User_Data_Table read_user_data(const std::string& file, uint32_t count, double clock_hz);

// The phase increment of a frequency: (freq / clock) * 2^32 truncated and
// taken modulo 2^32; a result that is not finite gives 0.
uint32_t phase_increment(double freq_hz, double clock_hz);

}  // namespace DOZ
