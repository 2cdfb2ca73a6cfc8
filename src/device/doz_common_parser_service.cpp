// The service table (tried before everything else), the FPGA table and the
// general '%' table.
#include <array>
#include <cstring>
#include <string>

#include "device/doz_common_parser.h"
#include "device/doz_common_parser_args.h"
#include "support/format.h"

namespace DOZ {

namespace {

using P = DOZ_Common_Parser;

// A text argument: everything after the keyword and one separator, without
// the line end a command line may carry.
std::string rest_of_line(const char* a) {
    // Skips the one separator only when there is text, since stepping past the terminator of an
    // empty argument would read beyond the string. For " abc\r\n" the result is "abc"; for "" it
    // stays empty.
    if (*a != '\0') ++a;
    std::string s(a);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The number is narrowed to 16 bits, so 70000 reaches the waveform calls as 4464.
int16_t id_arg(const char* a) { return static_cast<int16_t>(Command_Args(a).d()); }

// Each row holds a keyword, a number and an action that gets the parser and the argument text.
// parser_common0 steps over the leading '%' before it searches here, so the keywords are listed
// without it.
const P::Keyword_Row SERVICE_PERCENT_ROWS[] = {
    {"eprom_id_set", 0, [](P& p, const char*) { p.common.eprom_id_set(); }},
    {"eprom_exist", 0,
     [](P& p, const char*) {
         p.log.report(sformat("EPROM Eixst: %s\n", p.common.eprom_does_exist() ? "true" : "false"));
     }},
    {"eprom_id_get", 0, [](P& p, const char*) { p.common.eprom_id_get(); }},
    {"eprom_id_file", 0, [](P& p, const char* a) { p.common.eprom_id_file(rest_of_line(a)); }},
    {"eprom_id_model", 0, [](P& p, const char* a) { p.common.set_eprom_id_model(rest_of_line(a)); }},
    {"eprom_id_company", 0, [](P& p, const char* a) { p.common.set_eprom_id_company(rest_of_line(a)); }},
    {"eprom_set", 0, [](P& p, const char* a) { p.eprom_waveform_set(id_arg(a)); }},
    {"eprom_get", 0, [](P& p, const char* a) { p.eprom_waveform_get(id_arg(a)); }},
    {"eprom_load", 0, [](P& p, const char* a) { p.eprom_waveform_load(id_arg(a)); }},
    {"fw_data", 0, [](P& p, const char*) { p.fw_data(); }},
    {"eprom_signature_update", 0,
     [](P& p, const char* a) { p.common.eprom_signature_update(static_cast<uint8_t>(Command_Args(a).d())); }},
};

void debug_dump(P& p, const char* a, bool ram) {
    // One Command_Args object carries the read position from call to call, so start has to be read
    // before length. Separate statements fix that order, which two x() calls inside one argument
    // list would not.
    Command_Args args(a);
    const uint32_t start = args.x();
    const uint32_t length = args.x();
    if (ram) {
        p.log.report("\nDOZ_Common_Parser -- Debug Dump RAM\n");
        p.common.module_debug_dump_ram(start, length);
    } else {
        p.log.report("\nDOZ_Common_Parser -- Debug Dump ROM\n");
        p.common.module_debug_dump_rom(start, length);
    }
}

// debug_dump_ram and debug_dump_rom stand ahead of debug, which is a prefix of both. Keep the
// longer keywords first, so that a search by prefix from the top cannot stop at the short one.
const P::Keyword_Row SERVICE_BANG_ROWS[] = {
    {"test", 0,
     [](P& p, const char*) {
         p.log.report("DOZ_Common_Parser -- Tset\n");
         p.api_log_write("DOZ_Common_Parser -- Test\n");
         p.tmp_word_generator();
     }},
    {"debug_dump_ram", 0, [](P& p, const char* a) { debug_dump(p, a, true); }},
    {"debug_dump_rom", 0, [](P& p, const char* a) { debug_dump(p, a, false); }},
    {"debug", 0,
     [](P& p, const char*) {
         p.log.report("DOZ_Common_Parser -- Debug\n");
         p.common.module_debug();
     }},
    {"bootup", 0, [](P& p, const char*) { p.common.module_bootup(); }},
    {"logon", 0, [](P& p, const char*) { p.log.log_on(); }},
    {"logpurge", 0, [](P& p, const char*) { p.log.log_purge(); }},
    {"logoff", 0, [](P& p, const char*) { p.log.log_off(); }},
    {"usb_purge", 0, [](P& p, const char*) { p.common.usb_purge(); }},
    {"logcomment", 0, [](P& p, const char* a) { p.log.report(*a ? a + 1 : a); }},
};

// The caller evaluates the register read as an argument, so the access is over before either log
// line is written. SFR, 0x1F and 0xA5 give "SFR[1F] = A5"; two digits are a minimum width, not a
// limit.
void log_register(P& p, const char* name, uint32_t a, uint32_t v) {
    p.log.report(sformat("%s[%02X] = ", name, a));
    p.log.report(sformat("%02X\n", v));
}

// Reads the DNA bytes with fpga_exist forced on, whatever it was before, and sends the same text
// to the messages and the log. The earlier flag value comes back only on the last line, so a
// return added in between would leave the flag on.
void fpga_dna(P& p) {
    const bool had_fpga = p.fpga.fpga_exist;
    p.fpga.fpga_exist = true;
    // The array starts at zero, so bytes that the read does not fill print as 00.
    std::array<uint8_t, 8> dna{};
    p.fpga.fpga_dna_get(dna);
    std::string text = "\n";
    for (uint8_t b : dna) text += sformat(" %02X", b);
    text += "\n";
    p.messages.Message_function_send(text);
    p.log.report(text);
    p.fpga.fpga_exist = had_fpga;
}

// Searched by parser_fpga for text that begins with a single '!'. As in the service table, the
// longer cpu_e_oe stands before its prefix cpu_e.
const P::Keyword_Row FPGA_BANG_ROWS[] = {
    {"sfrmap_set", 0, [](P& p, const char*) { p.fpga.fpga_sfr_map_set(); }},
    {"hsrmap_read", 10, [](P& p, const char*) { p.fpga.fpga_hsr_map_read(); }},
    {"sfrmap_read", 10, [](P& p, const char*) { p.fpga.fpga_sfr_map_read(); }},
    {"cpu_sfrmap_read", 14, [](P& p, const char*) { p.fpga.cpu_sfr_map_read(); }},
    {"sfr_read", 0,
     [](P& p, const char* a) {
         const uint32_t address = Command_Args(a).x();
         log_register(p, "SFR", address, p.fpga.fpga_sfr_read(static_cast<uint8_t>(address)));
     }},
    {"hsr_read", 0,
     [](P& p, const char* a) {
         const uint32_t address = Command_Args(a).x();
         log_register(p, "HSR", address, p.fpga.fpga_hsr_read(static_cast<uint8_t>(address)));
     }},
    {"fpga_status", 0,
     [](P& p, const char*) { p.log.report(sformat("FPGA Status: %02X\n", p.fpga.fpga_status())); }},
    {"sfr_write", 0,
     [](P& p, const char* a) {
         Command_Args args(a);
         // The address comes first and the value second; the casts below keep the low eight bits
         // of each, so a value of 0x1A5 is written as A5.
         const uint32_t address = args.x();
         const uint32_t v = args.x();
         p.fpga.fpga_sfr_write(static_cast<uint8_t>(address), static_cast<uint8_t>(v));
     }},
    {"sfr_set", 0,
     [](P& p, const char* a) {
         Command_Args args(a);
         const uint32_t address = args.x();
         const uint32_t v = args.x();
         p.fpga.fpga_sfr_set(static_cast<uint8_t>(address), static_cast<uint8_t>(v));
     }},
    {"sfrmap_report", 0,
     [](P& p, const char*) {
         p.log.report("In parser_fpga ...\n");
         p.fpga.fpga_sfr_map_report();
     }},
    {"cpu_c", 0, [](P& p, const char* a) { p.fpga.module_cpu_c(Command_Args(a).x()); }},
    {"cpu_d", 0, [](P& p, const char* a) { p.fpga.module_cpu_d(Command_Args(a).x()); }},
    {"cpu_e_oe", 0, [](P& p, const char* a) { p.fpga.module_cpu_e_oe(Command_Args(a).x()); }},
    {"cpu_e", 0, [](P& p, const char* a) { p.fpga.module_cpu_e(Command_Args(a).x()); }},
    {"clock_freq_detect_enable", 0,
     [](P& p, const char* a) { p.fpga.module_clock_freq_detect_enable(Command_Args(a).x()); }},
    {"fpga_dna", 0, [](P& p, const char*) { fpga_dna(p); }},
};

// For sgn_auto, 0 switches the automatic choice off and any other number switches it on.
const P::Keyword_Row FPGA_PERCENT_ROWS[] = {
    {"sgn_auto", 0, [](P& p, const char* a) { p.fpga.auto_sgn_set(Command_Args(a).x() != 0); }},
    {"eprom_sgn_report", 0, [](P& p, const char*) { p.common.eprom_signature_report(); }},
};

const P::Keyword_Row GENERAL_ROWS[] = {
    {"aux_upage", 0,
     [](P& p, const char* a) {
         Command_Args args(a);
         const int32_t first = args.d();
         const int32_t second = args.d();
         p.log.report(sformat("AUX uPage: %d ", first));
         p.log.report(sformat("%d\n", second));
         // The log shows the signed numbers while the dump receives them as unsigned: -1 is logged
         // as -1 and passed on as 4294967295.
         p.dump_data_aux(static_cast<uint32_t>(first), static_cast<uint32_t>(second));
     }},
    {"jtag_tms", 0, [](P& p, const char* a) { p.module.module_gal_tms(static_cast<uint32_t>(Command_Args(a).d())); }},
    {"jtag_tck", 0, [](P& p, const char* a) { p.module.module_gal_tck(static_cast<uint32_t>(Command_Args(a).d())); }},
    {"jtag_tdo", 0, [](P& p, const char* a) { p.module.module_gal_tdo(static_cast<uint32_t>(Command_Args(a).d())); }},
    {"jtag_tdi", 0, [](P& p, const char* a) { p.module.module_gal_tdi(static_cast<uint32_t>(Command_Args(a).d())); }},
};

}  // namespace

// Lists the keywords of all five tables with their lead character, as in "%eprom_get". A new table
// has to be added here as well. The "!!" and "!!!" forms of parser_fpga are absent because they
// have no row.
std::vector<std::string> service_keywords() {
    std::vector<std::string> out;
    // The rows parameter is a reference to the array itself, so each table keeps its own length
    // and the range loop can walk it.
    auto add = [&out](char c, const auto& rows) {
        for (const auto& r : rows) out.push_back(std::string(1, c) + r.keyword);
    };
    add('%', SERVICE_PERCENT_ROWS);
    add('!', SERVICE_BANG_ROWS);
    add('!', FPGA_BANG_ROWS);
    add('%', FPGA_PERCENT_ROWS);
    add('%', GENERAL_ROWS);
    return out;
}

// Returns 1 when a row took the text and 0 otherwise. Null, empty or unmatched text leaves no
// trace in the log, unlike in the other two parsers.
int DOZ_Common_Parser::parser_common0(const char* text) {
    if (text == nullptr) return 0;
    const char* args = nullptr;
    const Keyword_Row* row = nullptr;
    if (text[0] == '%') row = match_row(SERVICE_PERCENT_ROWS, text + 1, args);
    else if (text[0] == '!') row = match_row(SERVICE_BANG_ROWS, text + 1, args);
    if (!row) return 0;
    row->action(*this, args);
    // Written after the action, so whatever the action reports stands above this line. The lead
    // character is left out of the logged text.
    log.report(sformat("DOZ_Common_Parser::parser_common0( %s )\n", text + 1));
    return 1;
}

int DOZ_Common_Parser::parser_fpga(const char* text) {
    if (text == nullptr) text = "";
    log.report(sformat("DOZ_Common_Parser::parser_fpga( %s )\n", text));
    bool found = false;
    // The double mark is tested before the tables, and whatever follows it is ignored. A third '!'
    // purges the log before the maps are read, so the purge cannot remove the new report. The
    // left-to-right tests never look past the terminator of a short text.
    if (text[0] == '!' && text[1] == '!') {
        if (text[2] == '!') log.log_purge();
        fpga.fpga_sfr_map_read();
        fpga.cpu_sfr_map_read();
        fpga.fpga_hsr_map_read();
        fpga.full_report();
        found = true;
    } else {
        const char* args = nullptr;
        const Keyword_Row* row = nullptr;
        if (text[0] == '!') row = match_row(FPGA_BANG_ROWS, text + 1, args);
        else if (text[0] == '%') row = match_row(FPGA_PERCENT_ROWS, text + 1, args);
        if (row) {
            row->action(*this, args);
            found = true;
        }
    }
    if (!found) return 0;
    // A command that was caught is logged twice: on entry and here, after its action has run.
    log.report(sformat("DOZ_Common_Parser::parser_fpga catches: ( %s )\n", text));
    return 1;
}

int DOZ_Common_Parser::parser_general(const char* text) {
    if (text == nullptr) text = "";
    const char* args = nullptr;
    // Only '%' text is looked up; anything else takes the same "NULL Command" path as an unknown
    // keyword and returns 0.
    const Keyword_Row* row = text[0] == '%' ? match_row(GENERAL_ROWS, text + 1, args) : nullptr;
    if (!row) {
        log.report(sformat("DOZ_Common_Parser::parser_general( %s ) NULL Command\n", text));
        return 0;
    }
    row->action(*this, args);
    log.report(sformat("DOZ_Common_Parser::parser_general( %s )\n", text));
    return 1;
}

}  // namespace DOZ
