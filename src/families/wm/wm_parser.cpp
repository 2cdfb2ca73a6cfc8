// The WM command keywords and the command entry.
#include <string>

#include "families/kit/clr_steps.h"
#include "families/kit/keyword_table.h"
#include "families/wm/wm_clr.h"

namespace DOZ::WM {

namespace {

using Kit::Keyword_Values;
using Kit::Match;
using Kit::Parse;
using Row = Kit::Keyword_Row<WM_CLR>;

// The values start at index 2, right after "!A" and "!B".
const Row WM_ROWS[] = {
    {"!D", Match::prefix, Kit::AFTER_KEYWORD, Parse::none, [](WM_CLR& w, const Keyword_Values&) { w.dump_data(); }},
    {"!A", Match::prefix, 2, Parse::one_hex, [](WM_CLR& w, const Keyword_Values& v) { w.freq_A = v.hex; }},
    {"!B", Match::prefix, 2, Parse::one_hex, [](WM_CLR& w, const Keyword_Values& v) { w.set_freq_B(v.hex); }},
    {"!ramp", Match::prefix, Kit::AFTER_KEYWORD, Parse::none, [](WM_CLR& w, const Keyword_Values&) { w.ramp_mode = 1; }},
    {"!sine", Match::prefix, Kit::AFTER_KEYWORD, Parse::none, [](WM_CLR& w, const Keyword_Values&) { w.ramp_mode = 0; }},
};

constexpr std::size_t COMMAND_BUFFER = 1024;

}  // namespace

bool WM_CLR::wm_keyword(const char* cmd) { return Kit::run_keyword_row(WM_ROWS, *this, cmd); }

void WM_CLR::parser(const char* command) {
    Kit::begin_command(*this);
    Kit::log_command(*this, "WM_Parser::parser( %s )\n", command);
    // The 1024-byte buffer: a line end ends the text, and so does its 1023rd character.
    std::string cmd(command ? command : "");
    if (const std::size_t end = cmd.find_first_of("\r\n"); end != std::string::npos) cmd.resize(end);
    if (cmd.size() > COMMAND_BUFFER - 1) cmd.resize(COMMAND_BUFFER - 1);
    const bool caught = wm_keyword(cmd.c_str());
    line_taken = DOZ_Common_Parser::parser(cmd.c_str()) != 0 || caught;
    log.report(cmd, "WM_CLR::parser catches: ( %s )\n");
}

}  // namespace DOZ::WM
