/*
 * Logs one command line, runs it through the AWG keywords and then the common parser, and keeps in
 * line_taken whether either of them accepted it.
 */
#include "families/awg/awg_parser.h"

#include <cstdint>

namespace DOZ::AWG {

int32_t AWG_Parser::parser(const char* command) {
    std::string cmd = command ? command : "";
    const std::size_t end = cmd.find_first_of("\r\n");
    if (end != std::string::npos) cmd.resize(end);
    log.report(cmd, "AWG_Parser::parser( %s )\n");

    const bool caught = awg_keyword(cmd);
    const int common_result = DOZ_Common_Parser::parser(cmd.c_str());
    line_taken = caught || common_result != 0;
    if (!caught) return common_result;
    log.report(cmd, "AWG_Parser catches: ( %s )\n");
    return 1;
}

}  // namespace DOZ::AWG
