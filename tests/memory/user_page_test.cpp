// User pages on a simulated module: the word distribution over uPages, the
// words and INTNP marks that land in each uPage, the page loads and waits at
// the boundaries, and the state table.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "common/temp_dir.h"
#include "memory/user_page.h"
#include "memory_fixture.h"

using namespace kavex_test;
using DOZ::User_Page;
using DOZ::distribute_upage_words;

namespace {

using Lengths = std::vector<uint32_t>;

// One call and its result: expected holds one length per uPage in run order, and is empty when
// pages is zero or negative.
struct Split_Case {
    uint32_t words;
    int pages;
    uint32_t size;
    Lengths expected;
};

// The last two uPages share what is left so that the last is not nearly empty. For 70000 words on
// two uPages of 65520, filling the first would leave 4480, less than half a uPage, so the last
// gets 32760 and the first 37240. Once the rest exceeds one and a half uPages, as with 98281, the
// earlier one is filled instead.
TEST(Upage_Distribution, SplitsAsStated) {
    const Split_Case cases[] = {
        {70000, 2, 0xFFF0, {37240, 32760}},
        {100000, 2, 0xFFF0, {65520, 34480}},
        {140000, 3, 0xFFF0, {65520, 41720, 32760}},
        {131040, 2, 0xFFF0, {0xFFF0, 0xFFF0}},
        {98280, 2, 0xFFF0, {65520, 32760}},  // r = size + half: still the half split
        {98281, 2, 0xFFF0, {65520, 32761}},
        {0xFFF0, 1, 0xFFF0, {0xFFF0}},
        {100, 1, 0xFFF0, {100}},
        {23, 3, 10, {10, 8, 5}},
        {11, 2, 10, {6, 5}},
        {0, 1, 0xFFF0, {0}},
        {0, 0, 0xFFF0, {}},
        {100, -1, 0xFFF0, {}},
        // Runs that do not match the words: extra uPages stay empty, too few
        // are filled up to their size.
        {1000, 3, 0xFFF0, {1000, 0, 0}},
        {25, 2, 10, {10, 10}},
        {5, 2, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.words << " words on " << c.pages << " x " << c.size);
        EXPECT_EQ(distribute_upage_words(c.words, c.pages, c.size), c.expected);
    }
}

TEST(Upage_Distribution, EveryRunHoldsAllWordsAndEndsWithAtLeastHalfAUpage) {
    // The odd size 11 checks the rounding of the half: the last uPage must then hold at least 5
    // words.
    for (uint32_t size : {10u, 11u, 0xFFCu}) {
        for (uint32_t words = 1; words <= 6 * size; ++words) {
            // Rounding up gives the smallest run that can hold the words, for example 2 uPages for
            // 11 words of size 10. With fewer uPages the sum below could not reach the word count.
            const int pages = static_cast<int>((words + size - 1) / size);
            const Lengths l = distribute_upage_words(words, pages, size);
            ASSERT_EQ(l.size(), static_cast<size_t>(pages));
            uint64_t sum = 0;
            for (uint32_t v : l) {
                EXPECT_LE(v, size);
                sum += v;
            }
            EXPECT_EQ(sum, words) << words << " / " << size;
            // A single uPage is exempt because it simply holds all the words, even if there is
            // just one.
            if (pages > 1) {
                EXPECT_GE(l.back(), size / 2) << words << " / " << size;
            }
        }
    }
}

class User_Page_Test : public Memory_Test {
protected:
    // A page of `words` on `pages` uPages of `size` words starting at `start`.
    void allocate(uint32_t words, int16_t pages, uint32_t size, int16_t start) {
        // The size must be set before ini(), which splits the words into page_lengths by it.
        page.upage_size = size;
        // The simulated memory gets the same size, so both sides agree on where a uPage ends.
        memory().upage_words = size;
        page.ini(words, pages);
        page.start_page = start;
        page.connect(chan);
    }
    // Writes words 0x100 + i for i < n, collecting the page lengths reported.
    std::vector<uint32_t> write_words(uint32_t n, uint32_t first = 0x100) {
        std::vector<uint32_t> lengths;
        uint32_t len = 0xDEAD;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t before = len;
            page.write(first + i, len);
            // A length is recorded for the first word and then only when it changes, so equal
            // neighbours appear once: lengths 10, 10, 5 would come back as 10, 5.
            if (len != before || i == 0) lengths.push_back(len);
        }
        return lengths;
    }
    User_Page page{chan};
};

// The 23 words split into 10, 8 and 5. A mark starts np_delay words before the end of each uPage,
// so with a delay of 2 and a width of 1 it falls on words 8, 6 and 3, counted from the start of
// each uPage.
TEST_F(User_Page_Test, WritesEachUpageAsItsOwnStreamWithMarksNearItsEnd) {
    allocate(23, 3, 10, 4);
    page.is_control(true);
    page.np_bit = 22;
    page.np_delay = 2;
    page.np_width = 1;
    page.assign_ram(3);
    EXPECT_EQ(write_words(23), (std::vector<uint32_t>{10, 8, 5}));
    EXPECT_EQ(page.state, User_Page::COMPLETE);

    const uint32_t m = 1u << 22;
    // Builds the expected content of one uPage: n consecutive values with the mark bit added to
    // the one at marked_at. The values run on across uPages, so the second starts at 0x100 + 10 =
    // 0x10A and the third at 0x10A + 8 = 0x112.
    auto run = [](uint32_t from, uint32_t n, uint32_t marked_at, uint32_t mark) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < n; ++i) v.push_back((from + i) | (i == marked_at ? mark : 0));
        return v;
    };
    EXPECT_EQ(memory().page_words(3, 4), run(0x100, 10, 8, m));
    EXPECT_EQ(memory().page_words(3, 5), run(0x10A, 8, 6, m));
    EXPECT_EQ(memory().page_words(3, 6), run(0x112, 5, 3, m));
    EXPECT_TRUE(memory().errors.empty());
    // Each uPage has its own page load and its own stream; a stream that ran on over a boundary
    // would lower this count.
    EXPECT_EQ(memory().streams, 3u);
    EXPECT_EQ(memory().page_loads, 3u);

    // Two boundaries, each a 100 ms wait on the time source.
    EXPECT_EQ(bus->clock().wait_count(), 2u);
    EXPECT_EQ(bus->clock().waited_ms(), 200u);

    // Each page load: 71 with the uPage, then a reset pulse with PE off.
    std::vector<std::string> loads;
    for (const auto& p : ep1_out())
        if (!p.empty() && p[0] == 71) loads.push_back(hex(p));
    // The second byte is the uPage number, counting up from start_page 4.
    EXPECT_EQ(loads, (std::vector<std::string>{"47 04 00", "47 05 00", "47 06 00"}));
    EXPECT_EQ(asic().line[52], 0);
    EXPECT_FALSE(page.asic.pe_state);
}

// A block write is word writes without the calls: the same transfers, in the
// same order, the same waits and the same final state, whatever the block
// sizes, across uPage boundaries and INTNP windows (one wider than its
// uPage's start, so the unsigned window wraps), and past the page's length.
TEST_F(User_Page_Test, BlockWritesPutTheSameTransfersOnTheWireAsWordWrites) {
    struct Case {
        uint32_t words, extra, size;
        int16_t pages;
        bool control;
        uint8_t delay, width;
        std::vector<uint32_t> blocks;  // repeated
    } cases[] = {
        {2500, 0, 1000, 3, true, 10, 3, {4096}},
        {2500, 0, 1000, 3, true, 10, 3, {1, 339, 340, 341, 700}},
        {2500, 7, 1000, 3, false, 0, 1, {333}},
        {700, 0, 1000, 1, true, 200, 250, {64}},  // marks run past the uPage's end
        {30, 0, 10, 3, true, 12, 1, {7}},         // delay longer than the uPage
    };
    // Reduces the transcript to endpoint and bytes in sending order, so two passes can be compared
    // with a plain ==.
    auto wire = [&] {
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
        for (const auto& t : bus->transcript()) out.emplace_back(t.endpoint, t.bytes);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.words << " words, blocks of " << c.blocks[0] << "...");
        std::vector<uint32_t> words(c.words + c.extra);
        // The product wraps at 32 bits and is cut to 24, so word 1 is 0x3779B1. Neighbouring words
        // differ widely, which makes a swapped, lost or repeated word show up in the transfers.
        for (uint32_t i = 0; i < words.size(); ++i) words[i] = (i * 2654435761u) & 0xFFFFFF;
        // Puts the same page back to the same starting point for either pass. The transcript and
        // the clock counts are cleared last, so that nothing done by the setup enters the
        // comparison.
        auto start = [&] {
            allocate(c.words, c.pages, c.size, 2);
            page.is_control(c.control);
            page.np_bit = 20;
            page.np_delay = c.delay;
            page.np_width = c.width;
            page.assign_ram(1);
            bus->clear_transcript();
            bus->clock().reset_counts();
        };
        start();
        uint32_t len_words = 0;
        for (uint32_t w : words) page.write(w, len_words);
        // The transfers, state and waits have to be copied here, because the second start() clears
        // the transcript and the counts and allocates the page anew.
        const auto by_word = wire();
        const auto state = std::make_tuple(page.state, page.error_code, page.word_count, page.index, page.filling_page);
        const uint64_t waits = bus->clock().waited_ms();

        start();
        uint32_t len_blocks = 0;
        for (std::size_t at = 0, b = 0; at < words.size(); ++b) {
            // The last block is cut to the words that remain. With blocks of 333 and 2507 words,
            // the eighth call gets 176 words, of which 169 still fit the page length of 2500 and 7
            // lie past it, so the end of the page falls inside a block.
            const uint32_t n = std::min<uint32_t>(c.blocks[b % c.blocks.size()], static_cast<uint32_t>(words.size() - at));
            page.write(words.data() + at, n, len_blocks);
            at += n;
        }
        // Comparing inside EXPECT_TRUE keeps a failure message to the two transfer counts instead
        // of a dump of all the bytes.
        EXPECT_TRUE(wire() == by_word) << wire().size() << " transfers, " << by_word.size() << " word by word";
        EXPECT_EQ(std::make_tuple(page.state, page.error_code, page.word_count, page.index, page.filling_page), state);
        EXPECT_EQ(bus->clock().waited_ms(), waits);
        EXPECT_EQ(len_blocks, len_words);
    }
}

TEST_F(User_Page_Test, PageLoadKeepsPeOffAroundTheResetPulse) {
    allocate(2, 1, 10, 9);
    uint32_t len = 0;
    page.write(1, len);
    std::vector<std::string> got;
    for (const auto& p : ep1_out()) got.push_back(hex(p));
    EXPECT_EQ(got, (std::vector<std::string>{"47 09 00", "34 00 00", "28 01 00", "28 00 00", "34 00 00"}));
}

// The entries of marked are word positions within a uPage of 100 words.
struct Mark_Case {
    bool control;
    uint8_t delay;
    uint8_t width;
    std::vector<uint32_t> marked;
};

// The mark covers width words from position 100 - delay, cut at the end of the uPage: delay 2 and
// width 3 would cover 98 to 100, and only 98 and 99 exist. Without is_control(true) no word is
// marked.
TEST_F(User_Page_Test, IntnpMarkFallsOnTheStatedWords) {
    const Mark_Case cases[] = {
        {true, 10, 1, {90}},
        {true, 2, 3, {98, 99}},  // the mark would run past the uPage: cut at its end
        {true, 0, 1, {}},        // starts at the end: no word left to carry it
        {true, 1, 1, {99}},
        {false, 10, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << int(c.delay) << " width " << int(c.width));
        // Each case writes RAM 0, uPage 0 again, so what the previous case stored is dropped
        // first.
        memory().pages.clear();
        allocate(100, 1, 0xFFF0, 0);
        page.is_control(c.control);
        page.np_bit = 22;
        page.np_delay = c.delay;
        page.np_width = c.width;
        // Starting at 0 makes each word equal to its position. The values stay below 100 and never
        // reach bit 22, so the mark can be separated from the data below.
        write_words(100, 0);
        const auto words = memory().page_words(0, 0);
        // This has to stop the test on a mismatch, since the loop indexes 100 words.
        ASSERT_EQ(words.size(), 100u);
        std::vector<uint32_t> marked;
        for (uint32_t i = 0; i < 100; ++i) {
            EXPECT_EQ(words[i] & ~(1u << 22), i);
            if (words[i] & (1u << 22)) marked.push_back(i);
        }
        EXPECT_EQ(marked, c.marked);
    }
}

// The act function drives a freshly allocated page through its calls, and state and error_code are
// what it must leave behind. The states are 0 EMPTY, 1 READY, 2 while writing, 3 COMPLETE and 4
// ERROR; the codes are 1 ERR_PAST_LENGTH, 2 ERR_NOT_WRITING and 3 ERR_CONCLUDE.
struct State_Case {
    const char* what;
    std::function<void(User_Page&, uint32_t&)> act;
    int16_t state;
    int16_t error_code;
};

// A rewind ends in READY in all of these cases, but only a page that was being written comes out
// without an error code; from the other states it leaves ERR_CONCLUDE, which also replaces an
// earlier code. A purge clears both the state and the code.
TEST_F(User_Page_Test, StateTable) {
    const State_Case cases[] = {
        {"fresh allocation", [](User_Page&, uint32_t&) {}, 1, 0},
        {"first word", [](User_Page& p, uint32_t& l) { p.write(1, l); }, 2, 0},
        {"last word", [](User_Page& p, uint32_t& l) { for (int i = 0; i < 5; ++i) p.write(1, l); }, 3, 0},
        {"word after the last",
         [](User_Page& p, uint32_t& l) { for (int i = 0; i < 6; ++i) p.write(1, l); }, 4, 1},
        {"word after conclude",
         [](User_Page& p, uint32_t& l) { p.write(1, l); p.conclude(); p.write(2, l); }, 4, 2},
        {"conclude while ready", [](User_Page& p, uint32_t&) { p.conclude(); }, 4, 3},
        {"rewind while ready", [](User_Page& p, uint32_t&) { p.rewind(); }, 1, 3},
        {"rewind while writing", [](User_Page& p, uint32_t& l) { p.write(1, l); p.rewind(); }, 1, 0},
        {"rewind when complete",
         [](User_Page& p, uint32_t& l) { for (int i = 0; i < 5; ++i) p.write(1, l); p.rewind(); }, 1, 3},
        {"rewind after an error",
         [](User_Page& p, uint32_t& l) { p.write(1, l); p.conclude(); p.write(2, l); p.rewind(); }, 1, 3},
        {"purge while writing", [](User_Page& p, uint32_t& l) { p.write(1, l); p.purge(); }, 0, 0},
        {"purge after an error", [](User_Page& p, uint32_t&) { p.conclude(); p.purge(); }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The purge removes the state and error code left by the previous case before the page is
        // allocated again.
        page.purge();
        // Five words on one uPage, so the fifth write completes the page and the sixth is the
        // first one past its length.
        allocate(5, 1, 10, 0);
        uint32_t len = 0;
        c.act(page, len);
        EXPECT_EQ(page.state, c.state);
        EXPECT_EQ(page.error_code, c.error_code);
    }
}

TEST_F(User_Page_Test, RefusedWordsSendNothing) {
    uint32_t len = 0;
    // Empty page: data_length 0, so the first word is already past it.
    page.write(1, len);
    EXPECT_EQ(page.state, User_Page::ERROR);
    EXPECT_EQ(page.error_code, User_Page::ERR_PAST_LENGTH);
    EXPECT_TRUE(bus->transcript().empty());

    allocate(2, 1, 10, 0);
    page.write(1, len);
    page.write(2, len);
    const auto sent = bus->transcript().size();
    page.write(3, len);
    EXPECT_EQ(page.error_code, User_Page::ERR_PAST_LENGTH);
    // The refused third word must not cause a transfer of any kind, so the whole transcript is
    // counted and not just the data endpoint.
    EXPECT_EQ(bus->transcript().size(), sent);
    EXPECT_EQ(memory().page_words(0, 0), (std::vector<uint32_t>{1, 2}));
}

TEST_F(User_Page_Test, WordsAfterConcludeNeverReachMemory) {
    // The length is 6 and only three words are written before conclude(), so words 4 to 6 would
    // still fit. They are refused because the pass has ended, which is why the code is
    // ERR_NOT_WRITING and not ERR_PAST_LENGTH.
    allocate(6, 1, 10, 2);
    uint32_t len = 0;
    for (uint32_t w : {1u, 2u, 3u}) page.write(w, len);
    page.conclude();
    const auto sent = ep2().size();
    for (uint32_t w : {4u, 5u, 6u}) page.write(w, len);
    EXPECT_EQ(page.error_code, User_Page::ERR_NOT_WRITING);
    EXPECT_EQ(ep2().size(), sent);
    EXPECT_EQ(memory().page_words(0, 2), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(memory().errors.empty());
}

// An EMPTY page differs from a READY one here: it keeps its state and gets no ERR_CONCLUDE.
TEST_F(User_Page_Test, RewindOfEmptyPageDoesNothing) {
    page.rewind();
    EXPECT_EQ(page.state, User_Page::EMPTY);
    EXPECT_EQ(page.error_code, 0);
    EXPECT_TRUE(bus->transcript().empty());
}

TEST_F(User_Page_Test, RewoundPageStartsAgainAtItsFirstUpageWithANewStream) {
    allocate(15, 2, 10, 6);
    page.assign_ram(1);
    write_words(15, 0x100);
    page.rewind();
    // Rewinding a complete page records ERR_CONCLUDE, yet the page is READY and takes a full
    // second pass. A caller must not read this code as a failed rewind.
    EXPECT_EQ(page.error_code, User_Page::ERR_CONCLUDE);
    EXPECT_EQ(page.state, User_Page::READY);
    // Without this, the first packet examined below would be the page load of the first pass.
    bus->clear_transcript();
    EXPECT_EQ(write_words(15, 0x200), (std::vector<uint32_t>{10, 5}));
    // First load of the second pass is the run's first uPage.
    const auto p = ep1_out();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(hex(p[0]), "47 06 00");
    const auto first = memory().page_words(1, 6);
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(first[0], 0x200u);
    EXPECT_EQ(memory().page_words(1, 7).size(), 5u);
    EXPECT_TRUE(memory().errors.empty());
}

// Two of eight words are written, so the stream is still open when rewind() is called. It has to
// be closed there, and the words already sent stay in memory.
TEST_F(User_Page_Test, RewindWhileWritingClosesTheStream) {
    allocate(8, 1, 10, 0);
    uint32_t len = 0;
    page.write(1, len);
    page.write(2, len);
    page.rewind();
    EXPECT_FALSE(memory().stream_open);
    EXPECT_EQ(memory().page_words(0, 0), (std::vector<uint32_t>{1, 2}));
}

// The page asks for 25 words but its two uPages hold 20. Word 21 is therefore refused with
// ERR_PAST_LENGTH although it is within the data length, and uPage 2, which is not part of the
// run, stays untouched.
TEST_F(User_Page_Test, RunTooShortForItsWordsStopsAtItsLastUpage) {
    allocate(25, 2, 10, 0);
    write_words(21, 1);
    EXPECT_EQ(page.state, User_Page::ERROR);
    EXPECT_EQ(page.error_code, User_Page::ERR_PAST_LENGTH);
    write_words(4, 22);  // the pass is over: refused as mid-pass words
    EXPECT_EQ(page.error_code, User_Page::ERR_NOT_WRITING);
    EXPECT_EQ(memory().page_words(0, 0).size(), 10u);
    EXPECT_EQ(memory().page_words(0, 1).size(), 10u);
    EXPECT_TRUE(memory().page_words(0, 2).empty());
    EXPECT_FALSE(memory().stream_open);
    EXPECT_TRUE(memory().errors.empty());
}

TEST_F(User_Page_Test, AllocationOfAUsedPageKeepsItsUpageSize) {
    allocate(5, 1, 10, 0);
    // Here ini() is called directly, without setting upage_size first as allocate() does, so the
    // split into 10, 10 and 5 can only come from the size kept from before.
    page.ini(25, 3);
    EXPECT_EQ(page.upage_size, 10u);
    EXPECT_EQ(page.page_lengths, (std::vector<uint32_t>{10, 10, 5}));
}

TEST_F(User_Page_Test, ReportAndExistLines) {
    allocate(23, 3, 10, 4);
    page.assign_ram(2);
    uint32_t len = 0;
    // Twelve words fill uPage 0 with 10 and put 2 into uPage 1, which gives the filling uPage 1,
    // index 2 and word count 12 in the report.
    for (int i = 0; i < 12; ++i) page.write(i, len);
    const auto path = dir / "report.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // exist() writes the first two lines of the file itself, so it has to run before report() for
    // the text to match. The labels are compared letter by letter as they stand.
    EXPECT_TRUE(page.exist(f));
    page.report(f);
    // Closing flushes the buffered text; the file is read back only after that.
    std::fclose(f);
    EXPECT_EQ(read_file(path),
              "User_Page::exist() State=2\n"
              "User_Page::exist() error_code=0\n"
              "\tTotal uPages:   3\n"
              "\tStrating uPage: 4\n"
              "\tFilling uPage:  1\n"
              "\tWord Coount:    12\n"
              "\tIndex:          2\n"
              "\tData Length :   23\n"
              "\tuPage Size:     10\n"
              "\tRAM ID:         2\n"
              "\tState:          2\n"
              "\tUSB exist:      true\n"
              "\tNP Delay:       10\n"
              "\tNP width:       1\n"
              "\tNP bit:         0\n"
              "\t\tuPage[ 0] Length: 10\n"
              "\t\tuPage[ 1] Length: 8\n"
              "\t\tuPage[ 2] Length: 5\n");
}

TEST_F(User_Page_Test, ReportOfPageWithoutModule) {
    USB::UIDC2 closed;
    User_Page lone(closed);
    const auto path = dir / "lone.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(lone.exist(f));
    lone.report(f);
    std::fclose(f);
    const std::string text = read_file(path);
    EXPECT_NE(text.find("User_Page::exist() State=0\n"), std::string::npos);
    EXPECT_NE(text.find("\tUSB exist:      false\n"), std::string::npos);
    // A page that was never allocated has no uPages, so the report has no length lines.
    EXPECT_EQ(text.find("uPage[ 0]"), std::string::npos);
}

}  // namespace
