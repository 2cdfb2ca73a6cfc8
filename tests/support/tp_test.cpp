/*
 * Exercises the buffered text reader and writer, on files and in memory. The reader runs one
 * character ahead: when getcc returns a character the following one is already in next, so eof
 * turns true together with the last character. Words, lines, numbers and searches all move that
 * one position, so the order of calls within a test matters. The writer gathers output in a buffer
 * that close_write or the destructor empties. Among the options, 0x2 drops comments, adding 0x20
 * folds line ends, and 0x8 hands the text through unfiltered.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "common/temp_dir.h"
#include "support/fatal.h"
#include "support/tp.h"

using DOZ::TP;
using kavex_test::read_file;
using kavex_test::write_file;

namespace {

class TP_Test : public kavex_test::Temp_Dir_Test {
protected:
    // The default name is the same for each call, so a second call in one test overwrites the
    // first input. Finish with the earlier reader before that, or pass another name.
    std::string file(const std::string& bytes, const std::string& name = "in.txt") {
        write_file(dir / name, bytes);
        return (dir / name).string();
    }
};

// Every character a getcc loop returns while eof is false before the call.
std::string drain(TP& r) {
    // An empty input has eof set from construction, so the loop body never runs and the result is
    // empty.
    std::string out;
    while (!r.eof) out.push_back(r.getcc());
    return out;
}

}  // namespace

TEST_F(TP_Test, LastByteComesWithEof) {
    TP r(file("AB").c_str(), TP::TP_R, 0x8, 16384);
    EXPECT_EQ(r.getcc(), 'A');
    EXPECT_FALSE(r.eof);
    EXPECT_EQ(r.getcc(), 'B');
    EXPECT_TRUE(r.eof);
}

TEST_F(TP_Test, RawModeReturnsEveryByteOnceAcrossRefills) {
    std::string bytes;
    // 7 and 256 share no factor, so the bytes run through all 256 values, line ends and NUL
    // included. With a 64-byte buffer the 1000 bytes need 16 fills.
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7));
    TP r(file(bytes).c_str(), TP::TP_R, 0x8, 64);
    EXPECT_EQ(drain(r), bytes);  // NUL bytes included
}

TEST_F(TP_Test, FilteringTable) {
    // In the first row the comment goes but the space before it stays, and the two line ends after
    // it fold into one, giving "x = 5 \ny". A lone CR, a lone LF and a CR LF pair each count as a
    // line end.
    struct Case {
        const char* input;
        uint32_t options;
        char comment;
        const char* expected;
    } cases[] = {
        {"x = 5 ; note\r\n\r\ny", 0x22, ';', "x = 5 \ny"},
        {"a{skip}b", 0x22, ';', "ab"},
        {"a\rb\nc\r\n\r\rd", 0x22, ';', "a\nb\nc\nd"},
        {"a\r\nb", 0x2, ';', "a\r\nb"},                 // no folding
        {"a ;x\nb", 0x8, ';', "a ;x\nb"},             // comments kept
        {"; head\nv", 0x22, ';', "v"},                // comment on the first line
        {"v\n\n; c\n;d\nw", 0x22, ';', "v\nw"},        // comment lines inside a run of line ends
        {"a;tail", 0x22, ';', "a"},                    // comment at the very end
        {"a{never closed", 0x22, ';', "a"},            // brace comment to the end
        {"a{", 0x22, ';', "a"},
        {"", 0x22, ';', ""},
    };
    for (const auto& c : cases) {
        TP r(file(c.input).c_str(), TP::TP_R, c.options, 16384, c.comment, '{', '}');
        EXPECT_EQ(drain(r), c.expected) << "input: " << c.input;
    }
}

TEST_F(TP_Test, NulBytesAreOrdinaryCharacters) {
    // The explicit length is needed: built from the literal alone, the string would stop at the
    // NUL after k.
    std::string bytes("k\0v\n", 4);
    TP r(file(bytes).c_str(), TP::TP_R, 0x22, 16384);
    EXPECT_EQ(drain(r), bytes);
    TP w(file(std::string("ab\0cd e", 7)).c_str(), TP::TP_R, 0x22, 16384);
    std::string word = w.read_word(64);
    EXPECT_EQ(word, std::string("ab\0cd", 5));  // a NUL never counts as a delimiter
}

TEST_F(TP_Test, BraceCommentTextAndCap) {
    TP r(file("a{skip}b{" + std::string(300, 'z') + "}c").c_str(), TP::TP_R, 0x22, 16384);
    EXPECT_EQ(r.getcc(), 'a');
    // The text is there before b is returned, because fetching the character after a had to pass
    // over the comment.
    EXPECT_EQ(r.comment_text, "skip");
    EXPECT_EQ(r.getcc(), 'b');
    // Only the first 255 of the 300 characters are kept, but the whole comment is skipped, so c
    // comes next.
    EXPECT_EQ(r.comment_text, std::string(255, 'z'));
    EXPECT_EQ(r.getcc(), 'c');
}

TEST_F(TP_Test, SkipTabAfterComma) {
    {
        TP r(file(",\tx").c_str(), TP::TP_R, 0x8, 16384);
        r.getcc();  // comma current, tab ahead
        r.skip_tab();
        // A tab directly after a comma is left in place; in the second case a space comes between
        // them, and both space and tab are skipped.
        EXPECT_EQ(r.next, '\t');
    }
    {
        TP r(file(", \tx").c_str(), TP::TP_R, 0x8, 16384);
        r.getcc();
        r.skip_tab();
        EXPECT_EQ(r.next, 'x');
    }
}

TEST_F(TP_Test, WordsLinesAndNumbers) {
    TP r(file("  key, value text\r\nnext  -1.5e3,abc\n").c_str(), TP::TP_R, 0x22, 16384);
    EXPECT_EQ(r.read_word(64), "key");
    EXPECT_EQ(r.read_line(64), "value text");
    EXPECT_EQ(r.read_word(64), "");  // a word never crosses a line end
    r.trash();
    EXPECT_EQ(r.read_word(64), "next");
    EXPECT_DOUBLE_EQ(r.number(), -1500.0);
    // The number ends at the comma without consuming it. The next call therefore starts on the
    // comma, finds no number and sets bit 0 of case_mode, which the successful call had left
    // clear.
    EXPECT_EQ(r.next, ',');
    EXPECT_EQ(r.case_mode & 1u, 0u);
    EXPECT_EQ(r.number(), TP::NO_NUMBER);
    EXPECT_EQ(r.case_mode & 1u, 1u);
}

TEST_F(TP_Test, MalformedNumbersAndEndOfInput) {
    TP r(file("1e 2 --3 +").c_str(), TP::TP_R, 0x22, 16384);
    // An exponent without digits is ignored and its e consumed, so the next call starts at 2.
    EXPECT_DOUBLE_EQ(r.number(), 1.0);
    EXPECT_DOUBLE_EQ(r.number(), 2.0);
    EXPECT_DOUBLE_EQ(r.number(), 0.0);  // a doubled sign converts as far as it reads
    // A lone sign gives 0, not NO_NUMBER; that value comes back only at the end of the input here.
    EXPECT_DOUBLE_EQ(r.number(), 0.0);
    EXPECT_EQ(r.number(), TP::NO_NUMBER);
    EXPECT_EQ(r.case_mode & 1u, 1u);
}

TEST_F(TP_Test, LongWordsLinesAndNumbersAreCutAndConsumed) {
    std::string big(100000, 'w');
    std::string digits(5000, '7');
    TP r(file(big + " tail\n" + big + "\n" + digits + " 42").c_str(), TP::TP_R, 0x22, 16384);
    char word[16];
    // The size includes the terminating NUL, so 15 characters fit. The rest of the word is
    // consumed too, otherwise the next read would return more w's in place of tail.
    EXPECT_EQ(r.read_word(word, sizeof word), 15u);
    EXPECT_EQ(std::string(word), std::string(15, 'w'));
    EXPECT_EQ(r.read_word(64), "tail");
    EXPECT_EQ(r.read_line(1024).size(), 1023u);
    // 5000 digits exceed the range of a double and give infinity; reading 42 next shows that no
    // digit was left behind.
    EXPECT_TRUE(std::isinf(r.number()));
    EXPECT_DOUBLE_EQ(r.number(), 42.0);
}

TEST_F(TP_Test, CaseFolding) {
    TP r(file("MiXed").c_str(), TP::TP_R, 0x22, 16384);
    // The mode is set after construction, when the first character has already been looked at, yet
    // the M is folded as well.
    r.case_mode = TP::FOLD_LOWER;
    EXPECT_EQ(r.read_word(64), "mixed");
    TP u(file("MiXed").c_str(), TP::TP_R, 0x22, 16384);
    u.case_mode = TP::FOLD_UPPER;
    EXPECT_EQ(u.read_word(64), "MIXED");
}

TEST_F(TP_Test, FindAndCopyUntil) {
    // With a 4-byte buffer the word at offsets 2 to 6 straddles a refill, so the match must
    // survive it.
    TP r(file("xxPiLoTyy").c_str(), TP::TP_R, 0x8, 4);
    EXPECT_TRUE(r.find("PiLoT"));
    EXPECT_EQ(r.cur, 'T');
    EXPECT_FALSE(r.find("PiLoT"));
    EXPECT_TRUE(r.eof);

    TP src(file("head;MARK tail").c_str(), TP::TP_R, 0x8, 16384);
    auto w = TP::to_text(8);
    // The marker is consumed but not copied. The second call finds no other marker, copies the
    // remaining text up to the end and returns false.
    EXPECT_TRUE(src.copy_until("MARK", *w));
    EXPECT_FALSE(src.copy_until("MARK", *w));
    w->close_write();
    EXPECT_EQ(w->text(), "head; tail");
}

TEST_F(TP_Test, FindInShortOrEmptyInput) {
    TP a(file("Pi").c_str(), TP::TP_R, 0x8, 16384);
    EXPECT_FALSE(a.find("PiLoT"));
    TP b(file("").c_str(), TP::TP_R, 0x8, 16384);
    EXPECT_TRUE(b.eof);
    EXPECT_FALSE(b.find("PiLoT"));
    EXPECT_EQ(b.read_word(8), "");
    EXPECT_EQ(b.number(), TP::NO_NUMBER);
}

TEST_F(TP_Test, LineCount) {
    TP r(file("a\nb\r\n\r\nc").c_str(), TP::TP_R, 0x22, 16384);
    drain(r);
    EXPECT_EQ(r.line, 3);
}

TEST_F(TP_Test, RewindStartsAgain) {
    TP r(file("abc").c_str(), TP::TP_R, 0x8, 2);
    drain(r);
    // The 2-byte buffer no longer holds the start of the input, so rewind has to read the file
    // again; it must also clear eof, or drain would return nothing.
    r.rewind();
    EXPECT_EQ(drain(r), "abc");
}

TEST_F(TP_Test, WriterBuffersColumnsAndFile) {
    {
        TP w("out.txt", TP::TP_W, 0x28, 4);
        EXPECT_EQ(w.puts("ab\tc\r"), 5);
        // Columns count from 1: a and b lead to 3, the tab jumps to 9, c makes 10, and the CR does
        // not move the column.
        EXPECT_EQ(w.out_column, 10);
        w.puts("\nxyz");
        EXPECT_EQ(w.out_line, 2);
        EXPECT_EQ(w.out_column, 4);
        w.close_write();
    }
    EXPECT_EQ(read_file(dir / "out.txt"), "ab\tc\r\nxyz");
    {
        TP w("kept.txt", TP::TP_W, 0x28, 1024);
        w.puts("unflushed");  // the destructor writes what is buffered
    }
    EXPECT_EQ(read_file(dir / "kept.txt"), "unflushed");
}

TEST_F(TP_Test, InMemoryModes) {
    // The 3-byte buffer is shorter than the text, so reading from memory goes through refills as a
    // file does.
    auto r = TP::from_text("one ; c\ntwo", 0x22, 3);
    EXPECT_EQ(r->read_word(16), "one");
    r->trash();
    EXPECT_EQ(r->read_word(16), "two");
    auto w = TP::to_text(2);
    w->puts("hello");
    // Call this before text(), since characters may still sit in the 2-byte buffer.
    w->close_write();
    EXPECT_EQ(w->text(), "hello");
}

TEST_F(TP_Test, MissingFileAndBadWritersTakeTheFatalPath) {
    std::string missing = (dir / "none.txt").string();
    testing::internal::CaptureStderr();
    try {
        TP r(missing.c_str(), TP::TP_R, 0x22, 16384);
        FAIL();
    } catch (const DOZ::Fatal_Error& e) {
        EXPECT_EQ(e.status, 0);
    }
    // Ends the capture as well as returning its text; googletest allows one stderr capture at a
    // time, so this must come before the next one starts.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR in open TP_R mode file: " + missing + " \n\n");

    testing::internal::CaptureStderr();
    try {
        TP w((dir / "no/such/dir.txt").string().c_str(), TP::TP_W, 0x28, 16);
        FAIL();
    } catch (const DOZ::Fatal_Error& e) {
        EXPECT_EQ(e.status, 0);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("ERROR in open TP_W mode file: ", 0), 0u);
    EXPECT_NE(err.find("TP failed with error 2: No such file or directory"), std::string::npos);

    TP w("w.txt", TP::TP_W, 0x28, 16);
    testing::internal::CaptureStderr();
    try {
        w.rewind();
        FAIL();
    } catch (const DOZ::Fatal_Error& e) {
        // Misuse of an open writer carries status 1, whereas the two failed opens above carry 0.
        EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "TP ERROR: rewind --- Read file only \n\n\a");
}

TEST_F(TP_Test, UnreadableFile) {
    if (geteuid() == 0) {
        // root reads any file; a directory stands in for an unreadable file
        testing::internal::CaptureStderr();
        EXPECT_THROW(TP r(dir.path().string().c_str(), TP::TP_R, 0x22, 16), DOZ::Fatal_Error);
        testing::internal::GetCapturedStderr();
        return;
    }
    std::string p = file("secret");
    chmod(p.c_str(), 0);
    testing::internal::CaptureStderr();
    EXPECT_THROW(TP r(p.c_str(), TP::TP_R, 0x22, 16), DOZ::Fatal_Error);
    testing::internal::GetCapturedStderr();
}

TEST_F(TP_Test, ConsoleTrace) {
    testing::internal::CaptureStdout();
    {
        TP r(file("AB").c_str(), TP::TP_R, 0x8 | 0x4, 16384);
        drain(r);
        // Reading past the end returns B again and leaves the count at 2, as the last reader line
        // of the expected trace shows.
        r.getcc();
        TP w("t.txt", TP::TP_W, 0x4, 16384);
        w.puts("xy");
        // The two characters fit in the buffer, so the write is traced only here, just before the
        // close line.
        w.close_write();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "read          2 byte\n"
              "i:     1 c:41 A\t n:42 B\n"
              "read          0 byte\n"
              "i:     2 c:42 B\t n:42 B\n"
              "\nEnd of EOF 1\n"
              "i:     2 c:42 B\t n:42 B\n"
              "write 2 byte!!\n"
              "close write 2 byte!!\n");
}
