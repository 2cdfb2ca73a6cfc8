#include "families/dsm2/dsm2_clr.h"

#include <cctype>
#include <string>

#include "device/doz_common_parser_args.h"
#include "families/kit/clr_steps.h"
#include "families/kit/search_outcome.h"
#include "support/format.h"

namespace DOZ::DSM2 {

namespace {

// One unsigned decimal value as "%u" reads it: blanks skipped, an optional
// sign ("-1" is 0xFFFFFFFF); false when no digit follows or the digits do not
// fit in 32 bits.
bool read_unsigned(const char*& p, uint32_t& v) {
    while (is_blank(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    uint64_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        n = n * 10 + static_cast<uint64_t>(*p++ - '0');
        // Checked after each digit, so n is below 2^32 before the next step and the 64-bit product
        // cannot wrap: 4294967296 stops at its last digit with v untouched.
        if (n > 0xFFFFFFFFull) return false;
    }
    v = static_cast<uint32_t>(negative ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n));
    return true;
}

// The value from character `at` of `cmd` on; 0 when none can be read.
uint32_t decimal_at(const char* cmd, std::size_t at) {
    if (at >= std::char_traits<char>::length(cmd)) return 0;
    const char* p = cmd + at;
    uint32_t v = 0;
    return read_unsigned(p, v) ? v : 0;
}

struct Row {
    const char* keyword;  // after the "!"
    void (*action)(DSM2_CLR& d, const char* cmd, std::size_t at);
};

// The first matching prefix wins, so longer keywords stand before the shorter ones they begin
// with. With "clock" first, "!clock_div 3" would run that row, find "_" where a digit belongs,
// read 0 and switch the clock off.
const Row DSM2_ROWS[] = {
    {"chirp1", [](DSM2_CLR& d, const char* c, std::size_t at) { d.chirp1_set(decimal_at(c, at)); }},
    {"chirp2", [](DSM2_CLR& d, const char* c, std::size_t at) { d.chirp2_set(decimal_at(c, at)); }},
    {"chirp3", [](DSM2_CLR& d, const char* c, std::size_t at) { d.chirp3_set(decimal_at(c, at)); }},
    {"chirp",
     [](DSM2_CLR& d, const char* c, std::size_t at) {
         // Only the words given are written: a missing one leaves its registers alone.
         uint32_t v[3] = {};
         int n = 0;
         if (at < std::char_traits<char>::length(c)) {
             Command_Args args(c + at);
             while (n < 3 && args.read_hex(v[n])) ++n;
         }
         if (n > 0) d.chirp1_set(v[0]);
         if (n > 1) d.chirp2_set(v[1]);
         if (n > 2) d.chirp3_set(v[2]);
     }},
    {"acc", [](DSM2_CLR& d, const char* c, std::size_t at) { d.acc(decimal_at(c, at) != 0); }},
    {"clock_div",
     [](DSM2_CLR& d, const char* c, std::size_t at) { d.clock_div_set(static_cast<uint8_t>(decimal_at(c, at))); }},
    {"clock_pol", [](DSM2_CLR& d, const char* c, std::size_t at) { d.clock_pol_set(decimal_at(c, at) != 0); }},
    {"clock", [](DSM2_CLR& d, const char* c, std::size_t at) { d.clock(decimal_at(c, at) != 0); }},
    {"freq",
     [](DSM2_CLR& d, const char*, std::size_t) {
         d.log.report(static_cast<int32_t>(d.clock_freq()), "Detected Clock Freq: %d\n");
     }},
    {"datan",
     [](DSM2_CLR& d, const char* c, std::size_t at) {
         // Module id 0x3100 skips the call, yet the keyword still counts as caught.
         if (d.common.module_id != 0x3100) d.module.module_datan(decimal_at(c, at));
     }},
    {"triangle", [](DSM2_CLR& d, const char* c, std::size_t at) { d.triangle_chirp(decimal_at(c, at) != 0); }},
};

}  // namespace

DSM2_CLR::DSM2_CLR() {
    Kit::open_api_log(*this, "DSM520.log", "DSM Default Log File initiated!!\n");
    log.report("DSM_Parser ini done\n");
    log.report("DSM2_CLR ini done\n");
}

DSM2_CLR::~DSM2_CLR() { Kit::close_connection(*this); }

void DSM2_CLR::device_ini(uint32_t sn) { device_ini(PID_DSM2, sn); }

void DSM2_CLR::device_ini(uint32_t p, uint32_t sn) {
    pid = p;
    usb.ini_sn(p, sn);
    Kit::note_search(outcome, usb, p, sn);
    dds.phase_reset(0);
}

bool DSM2_CLR::dsm2_keyword(const char* cmd) {
    if (cmd[0] != '!') return false;
    const std::string_view text(cmd + 1);
    for (const Row& r : DSM2_ROWS) {
        const std::string_view k(r.keyword);
        if (text.substr(0, k.size()) != k) continue;
        // The +1 counts the "!": in "!chirp1 500" reading starts at index 7, the blank. No
        // separator is required, so "!chirp12" gives chirp1 the value 2.
        r.action(*this, cmd, k.size() + 1);
        return true;
    }
    return false;
}

int DSM2_CLR::parser(const char* command) {
    Kit::begin_command(*this);
    Kit::log_command(*this, "DSM_Parser::parser( %s )\n", command);
    std::string cmd(command ? command : "");
    if (const std::size_t end = cmd.find_first_of("\r\n"); end != std::string::npos) cmd.resize(end);
    if (cmd.size() > COMMAND_BUFFER - 1) cmd.resize(COMMAND_BUFFER - 1);
    const bool caught = dsm2_keyword(cmd.c_str());
    const int common_result = DOZ_Common_Parser::parser(cmd.c_str());
    line_taken = caught || common_result != 0;
    if (caught || cmd[0] != '!') {
        log.report(cmd, "DSM2_CLR::parser catches: ( %s )\n");
    } else if (common_result == 0) {
        log.report(cmd, "Null Command: ( %s )\n");
    }
    return caught ? 1 : common_result;
}

}  // namespace DOZ::DSM2
