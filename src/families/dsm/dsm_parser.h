#pragma once
// DSM_Parser: the DSM command keywords in front of the common command
// language. A command is cut at its first line end and at 1023 characters
// (the command buffer holds 1024 bytes); the keyword row is chosen by the
// first character, values are read at the fixed character indexes of the
// row (an index past the end of the command reads 0). Every command is then
// also handed to the common interpreter.
#include <cstdint>
#include <string>

#include "families/dsm/dsm730.h"

namespace DOZ::DSM {

class DSM_Parser : public DSM730 {
public:
    static constexpr std::size_t COMMAND_BUFFER = 1024;

    // Opens the API log "DSM_module_API.log" (below the output directory,
    // replacing it) with its first line.
    DSM_Parser();

    // 1 when a DSM keyword matched (after logging "DSM_Parser catches: ...");
    // otherwise the common interpreter's result.
    int32_t parser(const char* command);
    int32_t parser(const std::string& command) { return parser(command.c_str()); }

    // The command as the keyword rows and the common interpreter see it.
    static std::string command_text(const char* command);

private:
    bool dsm_keyword(const std::string& cmd);
};

}  // namespace DOZ::DSM
