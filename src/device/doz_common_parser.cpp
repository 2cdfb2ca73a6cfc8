/*
 * Routes a command line through the keyword tables and keeps the module's log files. parser()
 * tries the service table first, then the table chosen by the first character, then the FPGA
 * table, and reports what nobody took. redirect_by_sn() opens the API log and renames the others
 * once model and serial number are known; until then API log writes are dropped.
 */
#include "device/doz_common_parser.h"

#include <cstring>

#include "support/format.h"
#include "support/paths.h"

namespace DOZ {

// Replaces the 0 set by DEVICE, so a module that has not downloaded yet reads as complete.
DOZ_Common_Parser::DOZ_Common_Parser() { progress = 100; }

DOZ_Common_Parser::~DOZ_Common_Parser() {
    if (api_log) std::fclose(api_log);
    api_log = nullptr;
    progress = 100;
}

// The first matching row wins, so a keyword that begins another must stand after it in the table.
// With keyword "restart" and match 4, the text "resta 5" matches and leaves " 5" as the arguments.
const DOZ_Common_Parser::Keyword_Row* DOZ_Common_Parser::match_row(const Keyword_Row* rows, std::size_t n,
                                                                   const char* text, const char*& args) {
    for (std::size_t i = 0; i < n; ++i) {
        const char* kw = rows[i].keyword;
        const std::size_t len = std::strlen(kw);
        const std::size_t need = rows[i].match ? rows[i].match : len;
        // The comparison stops at the terminating NUL, so a text shorter than the needed part
        // fails here and is not read past its end.
        if (std::strncmp(text, kw, need) != 0) continue;
        // A row matched on fewer characters than its keyword takes its
        // arguments after the part of the keyword the text really holds.
        std::size_t k = need;
        while (k < len && text[k] == kw[k]) ++k;
        args = text + k;
        return &rows[i];
    }
    return nullptr;
}

int DOZ_Common_Parser::parser(const char* text) {
    if (text == nullptr) text = "";
    if (parser_common0(text)) return 1;
    // Without an ASIC the FPGA table has the last word, and an unknown command returns 0 with no
    // null-command report.
    if (common.version_asic == 0) return parser_fpga(text);
    log.report(sformat("DOZ_Common_Parser::parser( %s )\n", text));
    int found = 0;
    switch (text[0]) {
        case '!': found = parser_main(text); break;
        case '@': found = parser_asic(text); break;
        case '%': found = parser_general(text); break;
        case 'a':
        case 'd':
        case 'i':
        case 'k':
        case 'm':
        case 'r': found = parser_letter(text); break;
        default: break;
    }
    if (found) {
        log.report(sformat("DOZ_Common_Parser::parser catches: ( %s )\n", text));
        return 1;
    }
    // Commands that their own table refused, and those starting with another character, get a last
    // chance here.
    if (parser_fpga(text)) return 1;
    report_null_command(text);
    return 0;
}

void DOZ_Common_Parser::api_log_write(const std::string& text) {
    if (!api_log) return;
    std::fputs(text.c_str(), api_log);
    // Flushing after each write hands the text to the system at once, so it is not lost in the
    // buffer if the program dies.
    std::fflush(api_log);
}

void DOZ_Common_Parser::report_null_command(const char* text) {
    if (text == nullptr) text = "";
    api_log_write(sformat("NULL Command %s\n", text));
    // The message is built in a 256-character buffer: a longer one is cut.
    char buffer[256];
    // The cut applies only to this message; the API log line above holds the whole command.
    std::snprintf(buffer, sizeof buffer, "\nNULL command: %s", text);
    messages.Message_function_send(buffer);
}

void DOZ_Common_Parser::update_usb_message() { messages.Message_usb_send(usb.message()); }

// The model name comes from the module; a separator in it must not lead the
// log files out of the output directory.
static std::string file_safe(std::string name) {
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    return name;
}

// Needs the module name and serial number already set: name "A/B" with number 7 gives the base
// "A_B_SN007".
void DOZ_Common_Parser::redirect_by_sn() {
    const std::string base =
        file_safe(sformat("%s_SN%03d", common.module_name.c_str(), static_cast<int>(usb.di.sn)));
    const std::string api_name = base + "_API.log";
    if (api_log) {
        // Written before the close, so the old log ends by naming its successor.
        api_log_write(sformat("Log has been redirected to %s\n", api_name.c_str()));
        std::fclose(api_log);
        api_log = nullptr;
    }
    // If the file cannot be opened, api_log is null and later writes are skipped.
    api_log = std::fopen(output_path(api_name).string().c_str(), "w");
    pages.redirect_filename(base);
    usb.assign_log_file(base + "_usb_phy.log");
    update_usb_message();
    const std::string function_name = base + "_function";
    log.log_on();
    // Goes to the log still open under its old name; the log is then closed before it starts again
    // under the new one.
    log.report(sformat("Redirect to %s\n", function_name.c_str()));
    log.close();
    log.ini(function_name);
    api_log_write(sformat("USB Initialization Report:\n%s\n", usb.message().c_str()));
    api_log_write(sformat("Module Name: %s\nSN:%d\n", common.module_name.c_str(), static_cast<int>(usb.di.sn)));
    clock_module.assign_usb(usb);
}

// Scales 0..32 to 0..4095 and drops the fraction: 16 gives 2047, and 31, the largest value used
// below, gives 3967.
uint32_t DOZ_Common_Parser::tmp_word_generator_get_value(uint32_t x) {
    return static_cast<uint32_t>(x / 32.0 * 4095.0);
}

void DOZ_Common_Parser::tmp_word_generator() {
    std::FILE* f = std::fopen(output_path("tmp_word_generator.dat").string().c_str(), "w");
    if (!f) return;
    for (uint32_t lane = 0; lane < 4; ++lane) {
        const char letter = static_cast<char>('a' + lane);
        for (int b = 0; b < 12; ++b) {
            uint32_t v = 0;
            // Each lane takes every fourth ramp step, so lane 1 uses 1, 5, up to 29. Bit b of its
            // eight samples is gathered into one byte, with the earliest sample in bit 0.
            for (uint32_t j = 0; j < 8; ++j) v |= bit(tmp_word_generator_get_value(4 * j + lane), b) << j;
            std::fprintf(f, "ddrmux_8\tdm%c%d\t( ckd, ck_e, ddrmux_rst, 8'h%02X, q%c[%d] );\n", letter, b, v,
                         letter, b);
        }
        std::fputc('\n', f);
    }
    std::fclose(f);
}

}  // namespace DOZ
