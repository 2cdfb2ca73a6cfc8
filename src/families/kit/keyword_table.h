#pragma once
// Keyword tables as rows. Each row holds its keyword, how the keyword is
// matched against the command, where the value starts and how it is read,
// and the action. Rows are tried in table order and the first match wins, so
// a longer keyword that begins with a shorter one ("mux_selx", "mux_sel")
// must come first.
//
// Keywords include the class character: "!mux_sel" is tried against the
// whole command "!mux_sel 2". Values are read as the common interpreter reads
// "%d", "%x" and "%lf": blanks skipped, a missing, unreadable or out-of-range
// number reads as 0. A value position at or past the end of the command reads
// as 0 and nothing past the end is read.
#include <cstddef>
#include <cstdint>

namespace DOZ::Kit {

enum class Match : uint8_t {
    prefix,  // the command begins with the keyword (longer words match too)
    exact,   // the command is the keyword and nothing more
};

enum class Parse : uint8_t {
    none,      // no value
    one_int,   // "%d" into a
    one_hex,   // "%x" into hex
    one_real,  // "%lf" into real
    two_ints,  // "%d %d" into a, b (b only when a was read)
};

// Where the value starts: this constant for "right after the keyword",
// otherwise a character index of the command (0 is the class character).
inline constexpr int AFTER_KEYWORD = -1;

// The values a row read; whatever its parse rule does not fill stays 0.
struct Keyword_Values {
    int32_t a = 0;
    int32_t b = 0;
    uint32_t hex = 0;
    double real = 0.0;
};

// True when `command` (NUL-terminated; null reads as empty) matches `keyword`.
bool keyword_matches(const char* command, const char* keyword, Match match);

// Reads the values of `parse` from character `value_at` of `command` on (or
// right after `keyword` for AFTER_KEYWORD).
Keyword_Values read_keyword_values(const char* command, const char* keyword, int value_at, Parse parse);

template <class Owner>
struct Keyword_Row {
    const char* keyword;
    Match match;
    int value_at;
    Parse parse;
    void (*action)(Owner& owner, const Keyword_Values& v);
};

// The first row of `rows` that matches `command`, or null.
template <class Owner, std::size_t N>
const Keyword_Row<Owner>* find_keyword_row(const Keyword_Row<Owner> (&rows)[N], const char* command) {
    for (const Keyword_Row<Owner>& r : rows)
        if (keyword_matches(command, r.keyword, r.match)) return &r;
    return nullptr;
}

// Runs the action of the first matching row with its values; false when no
// row matched.
template <class Owner, std::size_t N>
bool run_keyword_row(const Keyword_Row<Owner> (&rows)[N], Owner& owner, const char* command) {
    const Keyword_Row<Owner>* r = find_keyword_row(rows, command);
    if (r == nullptr) return false;
    r->action(owner, read_keyword_values(command, r->keyword, r->value_at, r->parse));
    return true;
}

}  // namespace DOZ::Kit
