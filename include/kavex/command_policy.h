#pragma once
// What a command-language line sent over the network (the socket server, the
// web panel, the Tango server) may do. Keywords that open, read or write files
// on the host are refused unless the server has a data folder, and then
// confined to it; keywords that change a module for good (EEPROM, identity,
// signature and firmware writes) are refused unless the server allows them.
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace DOZ
