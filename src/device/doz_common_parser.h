#pragma once
// DOZ_Common_Parser: the interpreter of the command language every module
// family shares ("!arm", "@div 2", "k1", "%eprom_set 0", ...), and the object
// that owns one open module (it is the module's DEVICE). Family parsers derive
// from it and hand every command on to parser() after their own keywords.
//
// Commands are single-byte text lines; keywords are case-sensitive prefixes
// tried in table order; missing or unreadable numbers count as 0. Nothing a
// command line holds is ever read or written past its end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "device/device.h"

namespace DOZ {

class DOZ_Common_Parser : public DEVICE {
public:
    // Sets progress to 100; api_log is none.
    DOZ_Common_Parser();
    // Closes api_log; progress 100.
    ~DOZ_Common_Parser() override;

    // 1 when some table handled the command, 0 when none did (then reported
    // as a null command, except on modules without an ASIC).
    int parser(const char* text);
    int parser(const std::string& text) { return parser(text.c_str()); }
    int parser_common0(const char* text);  // the service table
    int parser_fpga(const char* text);     // FPGA registers, signature switches
    int parser_general(const char* text);  // '%': auxiliary page, JTAG lines
    void report_null_command(const char* text);
    // The connection's initialisation report becomes the USB message.
    void update_usb_message();
    // Renames the module's logs after "<model>_SN<sn>".
    void redirect_by_sn();

    // "!test": writes "tmp_word_generator.dat" below the output directory.
    void tmp_word_generator();
    static uint32_t tmp_word_generator_get_value(uint32_t x);

    std::FILE* api_log = nullptr;  // the API log; none until redirect_by_sn

    // One row of a keyword table: the keyword, how many of its characters
    // must match (0: all of them), and the action, given the text right
    // after the keyword.
    struct Keyword_Row {
        const char* keyword;
        unsigned match;
        void (*action)(DOZ_Common_Parser& p, const char* args);
    };
    // The first row whose keyword begins `text` (null when none); `args` is
    // set to the text after the whole keyword.
    template <std::size_t N>
    static const Keyword_Row* match_row(const Keyword_Row (&rows)[N], const char* text, const char*& args) {
        return match_row(rows, N, text, args);
    }
    static const Keyword_Row* match_row(const Keyword_Row* rows, std::size_t n, const char* text,
                                        const char*& args);

    // The common command language's keywords with their class character
    // ("!arm", "@div", "%eprom_set", ...), for completion and help.
    static std::vector<std::string> keywords();

    // Writes to api_log when it is open, and flushes.
    void api_log_write(const std::string& text);
    // "!flush": the memory flush sequence of the module's model.
    void memory_flush();

private:
    int parser_main(const char* text);     // '!' actions
    int parser_asic(const char* text);     // '@' ASIC lines
    int parser_letter(const char* text);   // a d i k m r
};

}  // namespace DOZ
