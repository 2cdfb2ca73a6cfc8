/*
 * Turns one text command into a DSM action through a table of keyword rows, each with a handler
 * that acts on the parser object. A line is first trimmed to its bare command, then offered to the
 * DSM table and after that to the common parser. The common parser sees the line even when a DSM
 * row has taken it, so a new keyword must suit both.
 */
#include "families/dsm/dsm_parser.h"

#include "families/kit/clr_steps.h"
#include "families/kit/keyword_table.h"

namespace DOZ::DSM {

namespace {

using Kit::Keyword_Values;
using Kit::Match;
using Kit::Parse;
using Row = Kit::Keyword_Row<DSM_Parser>;

// Negative arguments wrap: -1 becomes 0xFFFFFFFF.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// Keywords include their first character; values are read at the command's
// character index given in the row. "!" rows are tried in this order.
const Row DSM_ROWS[] = {
    {"!dds_reset_memory", Match::prefix, 18, Parse::one_int,
     [](DSM_Parser& p, const Keyword_Values& v) { p.dds_reset_memory(u(v.a)); }},
    {"!ddssel", Match::prefix, 7, Parse::one_int,
     [](DSM_Parser& p, const Keyword_Values& v) { p.module.ddssel(u(v.a)); }},
    {"!iqsync", Match::prefix, 7, Parse::one_int,
     [](DSM_Parser& p, const Keyword_Values& v) { p.usb.cpu_command2(202, 0, u(v.a)); }},
    {"!iqsela", Match::prefix, 7, Parse::one_int,
     [](DSM_Parser& p, const Keyword_Values& v) { p.usb.cpu_command2(202, 1, u(v.a)); }},
    {"!iqselb", Match::prefix, 7, Parse::one_int,
     [](DSM_Parser& p, const Keyword_Values& v) { p.usb.cpu_command2(202, 2, u(v.a)); }},
    {"!iqsel1a", Match::prefix, 8, Parse::one_int,
     [](DSM_Parser& p, const Keyword_Values& v) { p.usb.cpu_command2(202, 3, u(v.a)); }},
    {"!iqsel1b", Match::prefix, 8, Parse::one_int,
     [](DSM_Parser& p, const Keyword_Values& v) { p.usb.cpu_command2(202, 4, u(v.a)); }},
    {"R", Match::prefix, 1, Parse::one_int,
     [](DSM_Parser& p, const Keyword_Values& v) { p.dds.phase_reset(u(v.a)); }},
    {"..", Match::prefix, Kit::AFTER_KEYWORD, Parse::none,
     [](DSM_Parser& p, const Keyword_Values&) { p.asic.reset(false); }},
    {".", Match::prefix, Kit::AFTER_KEYWORD, Parse::none,
     [](DSM_Parser& p, const Keyword_Values&) { p.module.ready_for_restart(); }},
    {"xdlen", Match::prefix, 5, Parse::one_hex,
     [](DSM_Parser& p, const Keyword_Values& v) { p.wave.wf->data_length = v.hex; }},
    {"xmdep", Match::prefix, 5, Parse::one_hex,
     [](DSM_Parser& p, const Keyword_Values& v) { p.wave.wf->memory_depth = v.hex; }},
};

}  // namespace

DSM_Parser::DSM_Parser() {
    Kit::open_api_log(*this, "DSM_module_API.log", "DSM generic API log file initiated\n");
    log.report("DSM_Parser ini done\n");
}

// Accepts null as an empty command. The length limit is applied before the search for a line end,
// and the text is cut at the first one, so "R1\r\nR0" yields "R1" and the second command is
// dropped.
std::string DSM_Parser::command_text(const char* command) {
    std::string cmd = command ? command : "";
    if (cmd.size() > COMMAND_BUFFER - 1) cmd.resize(COMMAND_BUFFER - 1);
    const std::size_t end = cmd.find_first_of("\r\n");
    if (end != std::string::npos) cmd.resize(end);
    return cmd;
}

int32_t DSM_Parser::parser(const char* command) {
    log.report(command ? command : "", "DSM_Parser::parser( %s )\n");
    const std::string cmd = command_text(command);
    const bool caught = dsm_keyword(cmd);
    const int32_t common_result = DOZ_Common_Parser::parser(cmd.c_str());
    // Set when either parser took the line. The return value is 1 for a DSM keyword, whatever the
    // common parser answered, and otherwise the common parser's own result.
    line_taken = caught || common_result != 0;
    if (!caught) return common_result;
    log.report(cmd, "DSM_Parser catches: ( %s )\n");
    return 1;
}

// Matching is by prefix, so a line starting with ".." fits the "." row as well; the longer keyword
// stands first in the table.
bool DSM_Parser::dsm_keyword(const std::string& cmd) { return Kit::run_keyword_row(DSM_ROWS, *this, cmd.c_str()); }

}  // namespace DOZ::DSM
