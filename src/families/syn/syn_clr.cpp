/*
 * Opens a SYN module and interprets its command lines. A line is trimmed and tried against the
 * keyword rows, whose member pointers lead to the code take-overs of SYN_840; then it goes to the
 * common interpreter whether or not a row matched. Both results decide line_taken, the log line
 * and the return value.
 */
#include "families/syn/syn_clr.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "device/doz_common_parser_args.h"
#include "families/kit/clr_steps.h"
#include "families/kit/search_outcome.h"

namespace DOZ::SYN {

namespace {

struct Row {
    const char* keyword;  // after the "!"
    void (SYN_840::*take_over)(uint32_t);
};

const Row SYN_ROWS[] = {
    {"freqa", &SYN_840::vina_set},
    {"freqb", &SYN_840::vinb_set},
    {"phasea", &SYN_840::pina_set},
    {"phaseb", &SYN_840::pinb_set},
};

}  // namespace

SYN_CLR::SYN_CLR() {
    Kit::open_api_log(*this, "SYN840.log", "SYN Default Log File initiated!!\n");
    log.report("SYN_CLR ini done\n");
}

SYN_CLR::~SYN_CLR() {
    if (api_log) std::fclose(api_log);
    // Nulled so that the steps after it find no log instead of a closed stream.
    api_log = nullptr;
    Kit::close_connection(*this);
}

void SYN_CLR::device_ini(uint32_t sn) { device_ini(PID_SYN, sn); }

void SYN_CLR::device_ini(uint32_t p, uint32_t sn) {
    pid = p;
    usb.ini_sn(p, sn);
    Kit::note_search(outcome, usb, p, sn);
    reset_quiet(false);
}

bool SYN_CLR::syn_keyword(const char* cmd) {
    if (cmd[0] != '!') return false;
    const std::string_view text(cmd + 1);
    for (const Row& r : SYN_ROWS) {
        const std::string_view k(r.keyword);
        if (text.substr(0, k.size()) != k) continue;
        // One more than the keyword length, for the "!": in "!freqa 1F" the value text starts at 6
        // and gives 0x1F. A bare "!freqa" has length 6, so nothing is read and code 0 is sent.
        const std::size_t at = k.size() + 1;
        uint32_t v = 0;
        if (at < std::char_traits<char>::length(cmd)) v = Command_Args(cmd + at).x();
        (this->*r.take_over)(v);
        return true;
    }
    return false;
}

int SYN_CLR::parser(const char* command) {
    Kit::begin_command(*this);
    Kit::log_command(*this, "SYN_Parser::parser( %s )\n", command);
    std::string cmd(command ? command : "");
    if (const std::size_t end = cmd.find_first_of("\r\n"); end != std::string::npos) cmd.resize(end);
    if (cmd.size() > COMMAND_BUFFER - 1) cmd.resize(COMMAND_BUFFER - 1);
    const bool caught = syn_keyword(cmd.c_str());
    const int common_result = DOZ_Common_Parser::parser(cmd.c_str());
    // Set after the common interpreter has run, so that a line only the family took still counts
    // as taken.
    line_taken = caught || common_result != 0;
    if (caught || cmd[0] != '!') {
        log.report(cmd, "SYN_CLR::parser catches: ( %s )\n");
    } else if (common_result == 0) {
        log.report(cmd, "Null Command: ( %s )\n");
    }
    return caught ? 1 : common_result;
}

}  // namespace DOZ::SYN
