// The row reader of the keyword tables: match rules, value positions and the
// order of rows.
#include <gtest/gtest.h>

#include <string>

#include "families/kit/keyword_table.h"

namespace {

using DOZ::Kit::AFTER_KEYWORD;
using DOZ::Kit::Keyword_Row;
using DOZ::Kit::Keyword_Values;
using DOZ::Kit::Match;
using DOZ::Kit::Parse;

struct Calls {
    std::string last;
    Keyword_Values v;
};

void record(Calls& c, const char* name, const Keyword_Values& v) {
    c.last = name;
    c.v = v;
}

// A longer keyword ahead of the shorter one it begins with, a fixed value
// position, an exact row and a row without a value.
const Keyword_Row<Calls> ROWS[] = {
    {"!mux_selx", Match::prefix, AFTER_KEYWORD, Parse::two_ints,
     [](Calls& c, const Keyword_Values& v) { record(c, "mux_selx", v); }},
    {"!mux_sel", Match::prefix, AFTER_KEYWORD, Parse::one_int,
     [](Calls& c, const Keyword_Values& v) { record(c, "mux_sel", v); }},
    {"!reset_memory", Match::prefix, 14, Parse::one_int,
     [](Calls& c, const Keyword_Values& v) { record(c, "reset_memory", v); }},
    {"xdlen", Match::prefix, 5, Parse::one_hex, [](Calls& c, const Keyword_Values& v) { record(c, "xdlen", v); }},
    {"!go", Match::exact, AFTER_KEYWORD, Parse::none, [](Calls& c, const Keyword_Values& v) { record(c, "go", v); }},
    {"!gain", Match::prefix, AFTER_KEYWORD, Parse::one_real,
     [](Calls& c, const Keyword_Values& v) { record(c, "gain", v); }},
};

struct Case {
    const char* command;
    const char* row;  // "" when no row matches
    int32_t a, b;
    uint32_t hex;
    double real;
};

TEST(KeywordTable, ReadsTheRowTheCommandMatches) {
    const Case cases[] = {
        {"!mux_selx 3 1", "mux_selx", 3, 1, 0, 0.0},
        {"!mux_sel 2", "mux_sel", 2, 0, 0, 0.0},
        {"!mux_sel", "mux_sel", 0, 0, 0, 0.0},           // value right at the end
        {"!mux_selection 7", "mux_sel", 0, 0, 0, 0.0},   // prefix: "ection 7" is no number
        {"!mux_selx", "mux_selx", 0, 0, 0, 0.0},
        {"!mux_selx 4", "mux_selx", 4, 0, 0, 0.0},       // second value missing
        {"!reset_memory 12", "reset_memory", 12, 0, 0, 0.0},  // value from index 14
        {"!reset_memory 1", "reset_memory", 1, 0, 0, 0.0},
        {"!reset_memory ", "reset_memory", 0, 0, 0, 0.0},     // index 14 is the end
        {"!reset_memory", "reset_memory", 0, 0, 0, 0.0},
        {"xdlen1F", "xdlen", 0, 0, 0x1F, 0.0},
        {"xdlen", "xdlen", 0, 0, 0, 0.0},
        {"!go", "go", 0, 0, 0, 0.0},
        {"!gone", "", 0, 0, 0, 0.0},                      // exact: a longer word does not match
        {"!gain 2.5", "gain", 0, 0, 0, 2.5},
        {"", "", 0, 0, 0, 0.0},
        {"!", "", 0, 0, 0, 0.0},
        {"mux_sel 2", "", 0, 0, 0, 0.0},                  // the class character is part of the keyword
    };
    for (const Case& c : cases) {
        Calls calls;
        const bool ran = DOZ::Kit::run_keyword_row(ROWS, calls, c.command);
        EXPECT_EQ(ran, c.row[0] != '\0') << c.command;
        EXPECT_EQ(calls.last, c.row) << c.command;
        EXPECT_EQ(calls.v.a, c.a) << c.command;
        EXPECT_EQ(calls.v.b, c.b) << c.command;
        EXPECT_EQ(calls.v.hex, c.hex) << c.command;
        EXPECT_DOUBLE_EQ(calls.v.real, c.real) << c.command;
    }
}

TEST(KeywordTable, TheOrderOfRowsDecidesBetweenAKeywordAndItsLongerForm) {
    const Keyword_Row<Calls> short_first[] = {
        {"!mux_sel", Match::prefix, AFTER_KEYWORD, Parse::one_int,
         [](Calls& c, const Keyword_Values& v) { record(c, "mux_sel", v); }},
        {"!mux_selx", Match::prefix, AFTER_KEYWORD, Parse::two_ints,
         [](Calls& c, const Keyword_Values& v) { record(c, "mux_selx", v); }},
    };
    Calls calls;
    ASSERT_TRUE(DOZ::Kit::run_keyword_row(short_first, calls, "!mux_selx 3 1"));
    EXPECT_EQ(calls.last, "mux_sel");
    EXPECT_EQ(calls.v.a, 0);  // "x 3 1" is no number
}

TEST(KeywordTable, AValuePositionPastTheEndReadsZeroWithoutReadingOn) {
    // The text ends inside a larger buffer that holds digits after its NUL.
    const char buffer[] = {'x', 'd', 'l', 'e', 'n', '\0', '7', '7', '\0'};
    EXPECT_EQ(DOZ::Kit::read_keyword_values(buffer, "xdlen", 5, Parse::one_hex).hex, 0u);
    EXPECT_EQ(DOZ::Kit::read_keyword_values(buffer, "xdlen", 6, Parse::one_hex).hex, 0u);
    EXPECT_EQ(DOZ::Kit::read_keyword_values(buffer, "xdlen", 1000, Parse::one_int).a, 0);
    EXPECT_EQ(DOZ::Kit::read_keyword_values(nullptr, "xdlen", 0, Parse::one_int).a, 0);
    EXPECT_FALSE(DOZ::Kit::keyword_matches(nullptr, "!go", Match::prefix));
    EXPECT_FALSE(DOZ::Kit::keyword_matches("", "!go", Match::exact));
}

}  // namespace
