#include "device/doz_common_parser.h"

namespace DOZ {

DOZ_Common_Parser::DOZ_Common_Parser() { progress = 100; }

DOZ_Common_Parser::~DOZ_Common_Parser() {
    if (api_log) std::fclose(api_log);
    api_log = nullptr;
    progress = 100;
}

// The command tables are being built; until then nothing is recognised.
int DOZ_Common_Parser::parser(const char*) { return 0; }
int DOZ_Common_Parser::parser_common0(const char*) { return 0; }
int DOZ_Common_Parser::parser_fpga(const char*) { return 0; }
int DOZ_Common_Parser::parser_general(const char*) { return 0; }
void DOZ_Common_Parser::report_null_command(const char*) {}
void DOZ_Common_Parser::update_usb_message() {}
void DOZ_Common_Parser::redirect_by_sn() {}
void DOZ_Common_Parser::tmp_word_generator() {}
uint32_t DOZ_Common_Parser::tmp_word_generator_get_value(uint32_t x) {
    return static_cast<uint32_t>(x / 32.0 * 4095.0);
}

}  // namespace DOZ
