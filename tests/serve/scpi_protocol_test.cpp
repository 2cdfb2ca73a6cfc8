// The server's protocol functions: framing with blocks, units, headers,
// numbers, the error queue and the HTTP check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serve/scpi_protocol.h"

namespace kavex_serve {
namespace {

// Feeds one framer step bytes at a time and returns the frames it collected. The framer lives
// across the pieces, so a header, a length digit or a block may be split anywhere; the last piece
// is just what remains. A step of 0 would never advance the loop.
std::vector<Frame> frames_of(const std::string& bytes, std::size_t step, Framer_Limits limits = {}) {
    Message_Framer f(limits);
    std::vector<Frame> out;
    for (std::size_t i = 0; i < bytes.size(); i += step)
        f.feed(bytes.data() + i, std::min(step, bytes.size() - i), out);
    return out;
}

TEST(Scpi_Framer, MessagesEndAtLfOutsideBlocksWhateverTheChunks) {
    // A block holding LF, CR LF and '#', then a string holding ';' and '#'.
    const std::string block("\n\r\n#;a", 6);
    // #16 reads as one length digit, 6, so the next six bytes are data and neither LF among them
    // ends the message. The CR before the first LF is not part of the message the framer hands
    // out.
    const std::string stream = "*IDN?\r\nDATA #16" + block + ";*OPC?\nSYST:COMM \"a;#1\"\n";
    // A step of 1 breaks the stream at each byte, 2 and 7 cut it at shifting places, and
    // stream.size() hands it over in one call. The three frames must be the same each time.
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{7}, stream.size()}) {
        SCOPED_TRACE(step);
        const auto f = frames_of(stream, step);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[0].message, "*IDN?");
        EXPECT_EQ(f[1].message, "DATA #16" + block + ";*OPC?");
        EXPECT_EQ(f[2].message, "SYST:COMM \"a;#1\"");
        for (const Frame& x : f) EXPECT_EQ(x.error, 0);
    }
}

TEST(Scpi_Framer, BadBlocksAndLongLinesDropTheirMessageOnly) {
    struct Case {
        std::string stream;
        int error;
    };
    // Limits low enough for short samples to pass them: the long header has 23 characters against
    // 16, the counted block declares 10 bytes against 8. The *OPC? that follows fits both.
    Framer_Limits small;
    small.max_line = 16;
    small.max_block = 8;
    // #0, the form without a length, is refused here, as is a length holding a letter. #210
    // declares ten bytes, and those are ten LFs: if the framer stopped counting once the block
    // proved too big, each LF would end a message and more than two frames would come out.
    const Case cases[] = {
        {"DATA #0abc\n*OPC?\n", ERR_INVALID_BLOCK},
        {"DATA #3x12\n*OPC?\n", ERR_INVALID_BLOCK},
        {"DATA #3\n*OPC?\n", ERR_INVALID_BLOCK},  // the LF ends the dropped message
        {"DATA #210" + std::string(10, '\n') + "\n*OPC?\n", ERR_BLOCK_DATA},  // counted out, then dropped
        {"THIS:HEADER:IS:TOO:LONG\n*OPC?\n", ERR_TOO_MUCH_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        const auto f = frames_of(c.stream, 1, small);
        // One frame carries the error with an empty message, the other is the intact *OPC?. This
        // shows that the framer finds the next message start after a failure.
        ASSERT_EQ(f.size(), 2u);
        EXPECT_EQ(f[0].error, c.error);
        EXPECT_TRUE(f[0].message.empty());
        EXPECT_EQ(f[1].error, 0);
        EXPECT_EQ(f[1].message, "*OPC?");
    }
}

TEST(Scpi_Framer, ReportsAnUnfinishedBlock) {
    Message_Framer f;
    std::vector<Frame> out;
    // The block declares four bytes and two have arrived, so the framer is inside a block and
    // inside a message. The next feed brings the other two and the LF, which clears both states
    // and yields a single frame.
    f.feed("DATA #14ab", 10, out);
    EXPECT_TRUE(f.in_block());
    EXPECT_TRUE(f.mid_message());
    f.feed("cd\n", 3, out);
    EXPECT_FALSE(f.in_block());
    EXPECT_FALSE(f.mid_message());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message, "DATA #14abcd");
}

TEST(Scpi_Units, SplitAndParse) {
    std::vector<std::string_view> units;
    int error = 0;
    std::string detail;
    // Six units come out: the empty one between the two semicolons is dropped, the semicolon in
    // the string does not split, and #13 takes three of the four semicolons as data, leaving the
    // fourth as separator. The units are string views, so the message is kept in a named string
    // that outlives them.
    const std::string m = std::string("FREQ 1e6;:SOUR:DEL 5 ; MARK2:STAR? ;;SYST:COMM \"a;\"\"b\";DATA #13;;;;*OPC?");
    ASSERT_TRUE(split_units(m, units, error, detail));
    ASSERT_EQ(units.size(), 6u);
    // The same Program_Unit takes each parse in turn, so the checks also prove that parse_unit
    // clears what the unit before left behind. Otherwise the second path would still begin with
    // FREQ.
    Program_Unit u;
    ASSERT_TRUE(parse_unit(units[0], u, error, detail));
    EXPECT_EQ(u.path, (std::vector<std::string>{"FREQ"}));
    ASSERT_EQ(u.params.size(), 1u);
    EXPECT_EQ(u.params[0].value, "1e6");
    ASSERT_TRUE(parse_unit(units[1], u, error, detail));
    EXPECT_TRUE(u.absolute);
    EXPECT_EQ(u.path, (std::vector<std::string>{"SOUR", "DEL"}));
    ASSERT_TRUE(parse_unit(units[2], u, error, detail));
    EXPECT_TRUE(u.query);
    EXPECT_EQ(u.path, (std::vector<std::string>{"MARK2", "STAR"}));
    ASSERT_TRUE(parse_unit(units[3], u, error, detail));
    ASSERT_EQ(u.params.size(), 1u);
    EXPECT_EQ(u.params[0].kind, Param_Kind::string);
    // Inside a quoted string a doubled quote stands for one, so a;""b is read as a;"b.
    EXPECT_EQ(u.params[0].value, "a;\"b");
    ASSERT_TRUE(parse_unit(units[4], u, error, detail));
    ASSERT_EQ(u.params.size(), 1u);
    EXPECT_EQ(u.params[0].kind, Param_Kind::block);
    EXPECT_EQ(u.params[0].value, ";;;");
    ASSERT_TRUE(parse_unit(units[5], u, error, detail));
    EXPECT_TRUE(u.common);
    EXPECT_TRUE(u.query);
}

TEST(Scpi_Units, ABlockEndingInBlanksKeepsThem) {
    Program_Unit u;
    int error = 0;
    std::string detail;
    // The explicit length 12 covers the eight characters up to the 4 and four data bytes. Blanks
    // at the end of a unit normally mean nothing, but here they are counted data and trimming them
    // would leave the block short.
    ASSERT_TRUE(parse_unit(std::string("DATA #14a\t \n", 12), u, error, detail));
    ASSERT_EQ(u.params.size(), 1u);
    EXPECT_EQ(u.params[0].value, std::string("a\t \n"));
}

TEST(Scpi_Units, MalformedUnitsAreRefused) {
    const struct {
        const char* unit;
        int error;
    } cases[] = {
        {"SOUR::FREQ 1", ERR_SYNTAX}, {"FREQ 1,", ERR_SYNTAX},        {"FREQ ,1", ERR_SYNTAX},
        {"SYST:COMM \"ab", ERR_SYNTAX}, {"DATA #15ab", ERR_INVALID_BLOCK}, {"*", ERR_SYNTAX},
        {"*ID1?", ERR_SYNTAX},          {"DATA #0", ERR_INVALID_BLOCK},   {"1FREQ", ERR_SYNTAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        Program_Unit u;
        int error = 0;
        std::string detail;
        std::vector<std::string_view> units;
        // Either stage may refuse a unit: the splitter, which has to follow strings and blocks to
        // find the separators, or the parser. The expected code is the same whichever one does, so
        // the table need not say which.
        if (!split_units(c.unit, units, error, detail)) {
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_EQ(units.size(), 1u);
        EXPECT_FALSE(parse_unit(units[0], u, error, detail));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Scpi_Headers, ShortAndLongFormsOptionalNodesAndSuffixes) {
    // Capitals spell the short form, brackets mark nodes that may be left out, and # marks where a
    // numeric suffix may stand.
    const Header_Pattern func("[SOURce:]FUNCtion[:SHAPe]");
    const Header_Pattern mark("MARKer#:STARt");
    const struct {
        const Header_Pattern& p;
        std::vector<std::string> path;
        bool match;
        int suffix;
    } cases[] = {
        {func, {"FUNC"}, true, 0},
        {func, {"source", "function", "shape"}, true, 0},
        {func, {"SOUR", "FUNC", "SHAP"}, true, 0},
        {func, {"FUNCT"}, false, 0},  // neither the short nor the long form
        {func, {"SHAP"}, false, 0},
        {func, {"SOUR"}, false, 0},
        {mark, {"MARK", "STAR"}, true, 0},
        {mark, {"marker3", "start"}, true, 3},
        {mark, {"MARK0", "STAR"}, false, 0},
        {mark, {"MARK2"}, false, 0},
    };
    for (const auto& c : cases) {
        // Starts at -1, a value no case expects, so a match that forgot to write the suffix would
        // show. A match without a suffix gives 0, and a written 0 is refused, so 0 can only mean
        // that none was given.
        int suffix = -1;
        EXPECT_EQ(c.p.match(c.path, suffix), c.match) << c.path[0];
        if (c.match) {
            EXPECT_EQ(suffix, c.suffix) << c.path[0];
        }
    }
}

TEST(Scpi_Values, Numbers) {
    // The hz flag decides whether a frequency unit may follow: 2.5MHZ is 2.5e6 with it and refused
    // without it. #H1F is 16 + 15 = 31, #B101 is 4 + 1 = 5 and #Q17 is 8 + 7 = 15. Text that
    // overflows a double, nan and a signed hex number are refused.
    const struct {
        const char* text;
        bool hz;
        bool ok;
        double value;
    } cases[] = {
        {"1e6", false, true, 1e6},     {"-2.5", false, true, -2.5},  {"#H1F", false, true, 31},
        {"#B101", false, true, 5},     {"#Q17", false, true, 15},    {"2.5MHZ", true, true, 2.5e6},
        {"10 kHz", true, true, 1e4},   {"2.5MHZ", false, false, 0},  {"abc", false, false, 0},
        {"1e999", false, false, 0},    {"#HZZ", false, false, 0},    {"", false, false, 0},
        {"nan", false, false, 0},      {"#H-1", false, false, 0},
    };
    for (const auto& c : cases) {
        double v = 0;
        EXPECT_EQ(parse_number(c.text, v, c.hz), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    bool b = false;
    EXPECT_TRUE(parse_bool("on", b) && b);
    EXPECT_TRUE(parse_bool("0", b) && !b);
    EXPECT_FALSE(parse_bool("2", b));
}

TEST(Scpi_Values, BlocksAndCodes) {
    // The digit after # says how many length digits follow: 3 bytes need one, giving #13, and
    // 12345 bytes need five, giving #512345.
    EXPECT_EQ(definite_block("abc"), "#13abc");
    EXPECT_EQ(definite_block(std::string(12345, 'x')).substr(0, 7), "#512345");
    std::vector<int16_t> codes;
    // Codes are signed 16-bit words, low byte first: ff 0f is 0x0FFF and 00 80 is 0x8000, which is
    // -32768. An odd number of bytes, as in abc, cannot be split into words and is refused.
    ASSERT_TRUE(block_codes(std::string("\x0a\x0a\xff\x0f\x00\x80", 6), codes));
    EXPECT_EQ(codes, (std::vector<int16_t>{0x0A0A, 0x0FFF, -32768}));
    EXPECT_FALSE(block_codes("abc", codes));
    EXPECT_EQ(codes_block({0x0A0A, 0x0FFF}), std::string("#14\x0a\x0a\xff\x0f", 7));
}

TEST(Scpi_Errors, QueueKeepsOrderAndMarksOverflow) {
    Error_Queue q(4);
    EXPECT_EQ(format_error(q.pop()), "0,\"No error\"");
    // Ten errors go into four places. X0 to X2 keep theirs, the last place turns into the overflow
    // entry and the later errors are lost, so a client reads the oldest ones first and then learns
    // that some are missing.
    for (int i = 0; i < 10; ++i) q.push(ERR_UNDEFINED_HEADER, "X" + std::to_string(i));
    EXPECT_EQ(q.size(), 4u);
    EXPECT_EQ(format_error(q.pop()), "-113,\"Undefined header;X0\"");
    EXPECT_EQ(q.pop().text, "Undefined header;X1");
    EXPECT_EQ(q.pop().text, "Undefined header;X2");
    EXPECT_EQ(format_error(q.pop()), "-350,\"Queue overflow\"");
    EXPECT_EQ(q.pop().code, 0);
    q.push(ERR_EXECUTION, "say \"hi\"");
    EXPECT_EQ(format_error(q.pop()), "-200,\"Execution error;say \"\"hi\"\"\"");
    // The class of the code picks the event status bit: -1xx command, -2xx execution, -3xx and the
    // positive device codes device-dependent, -4xx query.
    EXPECT_EQ(esr_bit_for(-113), ESR_CME);
    EXPECT_EQ(esr_bit_for(-222), ESR_EXE);
    EXPECT_EQ(esr_bit_for(-350), ESR_DDE);
    EXPECT_EQ(esr_bit_for(105), ESR_DDE);
    EXPECT_EQ(esr_bit_for(-410), ESR_QYE);
}

// Client bytes in an error text: printable ASCII as sent, the rest as \xNN,
// so every client's decoder reads what another client's bytes caused.
TEST(Scpi_Errors, ClientBytesAreQuotedAsPrintableAscii) {
    // The first literal is written in two parts because a hex escape takes as many hex digits as
    // follow it, and the F of FOO is one. The explicit length 3 keeps the zero byte inside the
    // second.
    const struct {
        std::string detail, text;
    } cases[] = {
        {"\xd3\xb3" "FOO", "\\xD3\\xB3FOO"},
        {std::string("A\0B", 3), "A\\x00B"},
        {"tab\there\r\n\x7f", "tab\\x09here\\x0D\\x0A\\x7F"},
        {"C:\\data", "C:\\\\data"},  // a backslash of its own is doubled: \xNN stays unambiguous
        {" ~\"", " ~\""},             // the quote is doubled by the answer's form, not here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Error_Queue q;
        q.push(ERR_UNDEFINED_HEADER, c.detail);
        const Error_Entry e = q.pop();
        EXPECT_EQ(e.text, "Undefined header;" + c.text);
        for (unsigned char ch : e.text) EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E) << int(ch);
    }
    // A long detail is cut, never past the limit, never inside an escape.
    EXPECT_EQ(printable_text(std::string(600, 'a')), std::string(DETAIL_MAX, 'a') + "...");
    // The limit counts the escaped text: ab and \xFF make 6 characters. With a limit of 4 the
    // escape does not fit, so it is left out whole; with 6 it just fits. The dots come on top of
    // the limit.
    EXPECT_EQ(printable_text("ab\xff", 4), "ab...");
    EXPECT_EQ(printable_text("ab\xff", 6), "ab\\xFF");
}

TEST(Scpi_Http, RequestLinesAndHostHeaders) {
    // complete says whether the line has ended. An unfinished GE or OPT may still become a method,
    // so it stays undecided, while GETX or *ID can no longer become one and is settled at once.
    const struct {
        const char* first;
        bool complete;
        Http_Verdict v;
    } cases[] = {
        {"GET / HTTP/1.1", true, Http_Verdict::yes},   {"POST /x", false, Http_Verdict::yes},
        {"PUT ", false, Http_Verdict::yes},            {"OPTIONS * HTTP/1.1", true, Http_Verdict::yes},
        {"HEAD /", false, Http_Verdict::yes},          {"DELETE /x HTTP/1.1", true, Http_Verdict::yes},
        {"host: example", true, Http_Verdict::yes},    {"GE", false, Http_Verdict::undecided},
        {"OPT", false, Http_Verdict::undecided},       {"*IDN?", true, Http_Verdict::no},
        {"GETX", false, Http_Verdict::no},             {"get / HTTP/1.0", true, Http_Verdict::yes},
        {"*ID", false, Http_Verdict::no},
    };
    for (const auto& c : cases) EXPECT_EQ(http_start(c.first, c.complete), c.v) << c.first;
    EXPECT_TRUE(is_host_line("Host: 127.0.0.1"));
    EXPECT_TRUE(is_host_line("HOST:x"));
    EXPECT_FALSE(is_host_line("HOSTS x"));
}

}  // namespace
}  // namespace kavex_serve
