#pragma once
// What a command-language line sent over the network (the socket server, the
// web panel, the Tango server) may do. Keywords that open, read or write files
// on the host are refused unless the server has a data folder, and then
// confined to it; keywords that change a module for good (EEPROM, identity,
// signature and firmware writes) are refused unless the server allows them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <kavex/export.h>

namespace DOZ {

struct Remote_Policy {
    // File keywords are allowed only with a data folder, and their names are
    // resolved inside it (a name that leaves it is refused).
    std::optional<std::filesystem::path> data_folder;
    bool allow_permanent = false;  // EEPROM, identity, signature and firmware writes
};

enum class Command_Refusal { none, file_access, outside_data_folder, permanent_change };

struct Command_Check {
    Command_Refusal refusal = Command_Refusal::none;
    std::string keyword;  // the keyword that decided it
    std::string message;  // one line for the client when refused
    std::string line;     // the line to run when allowed (file names made absolute inside the data folder)
};

// Checks one command-language line from a remote client.
KAVEX_API Command_Check check_remote_command(const std::string& line, const Remote_Policy& policy);

// The longest command line a front end hands on: the interpreter's buffer
// (Common_API::INTERPRETER_BUFFER) less its NUL.
constexpr std::size_t MAX_COMMAND_LINE = 255;
// The most triggers one "!trigger N" may ask for (each waits 10 ms).
constexpr int32_t MAX_TRIGGER_COUNT = 1000;

// What is wrong with one command-language line a program or a person gives a
// module, as one line of text naming the limit ("" when nothing is): a line
// end or NUL inside (the interpreter would cut the line there), more than
// MAX_COMMAND_LINE bytes (it would be cut short), bytes that are not UTF-8
// text, or a "!trigger" count outside 0..MAX_TRIGGER_COUNT (the interpreter
// would trigger once for a count it cannot read, and not at all for a
// negative one). The family classes take any line, as the command language
// does; front ends check here first.
KAVEX_API std::string command_line_problem(std::string_view line);

}  // namespace DOZ
