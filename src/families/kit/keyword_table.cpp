/*
 * Tests a command against one table keyword and reads the numbers behind it; a null command is
 * treated as empty in both steps.
 */
#include "families/kit/keyword_table.h"

#include <cstring>

#include "device/doz_common_parser_args.h"

namespace DOZ::Kit {

bool keyword_matches(const char* command, const char* keyword, Match match) {
    const char* c = command ? command : "";
    const std::size_t n = std::strlen(keyword);
    if (std::strncmp(c, keyword, n) != 0) return false;
    // c[n] lies within the command or is its end mark, because the comparison above has matched n
    // characters.
    return match == Match::prefix || c[n] == '\0';
}

Keyword_Values read_keyword_values(const char* command, const char* keyword, int value_at, Parse parse) {
    Keyword_Values v;
    const char* c = command ? command : "";
    const std::size_t len = std::strlen(c);
    const std::size_t at = value_at == AFTER_KEYWORD ? std::strlen(keyword) : static_cast<std::size_t>(value_at);
    if (value_at < AFTER_KEYWORD || at >= len) return v;
    Command_Args args(c + at);
    switch (parse) {
    case Parse::none: break;
    case Parse::one_int: v.a = args.d(); break;
    case Parse::one_hex: v.hex = args.x(); break;
    case Parse::one_real: v.real = args.lf(); break;
    case Parse::two_ints:
        // Separate statements fix the reading order: "3 4" gives a = 3 and b = 4.
        v.a = args.d();
        v.b = args.d();
        break;
    }
    return v;
}

}  // namespace DOZ::Kit
