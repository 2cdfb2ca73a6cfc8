#pragma once
// AWG_Parser: the AWG command keywords in front of the common command
// language. A command is cut at its first line end; the keyword is compared
// with the characters after the class character (so a longer word that
// starts with a keyword matches it); missing numbers count as 0. Every
// command is then also handed to the common interpreter.
#include <cstdint>
#include <string>
#include <vector>

#include "families/awg/awg610.h"

namespace DOZ::AWG {

// Set by "!aaa x"; nothing reads it. One for the whole process.
extern double aliasing_factor;

class AWG_Parser : public AWG610 {
public:
    // The family's command keywords with their class character ("!mux_sel", ...).
    static std::vector<std::string> keywords();
    AWG_Parser() = default;

    // 1 when an AWG keyword matched (after logging "AWG_Parser catches: ...");
    // otherwise the common interpreter's result.
    int32_t parser(const char* command);
    int32_t parser(const std::string& command) { return parser(command.c_str()); }

    // Set by "WS x"; nothing reads it.
    double wave_setting_s = 0.0;

private:
    // Runs the AWG keyword row the command matches; true when one did.
    bool awg_keyword(const std::string& cmd);
};

}  // namespace DOZ::AWG
