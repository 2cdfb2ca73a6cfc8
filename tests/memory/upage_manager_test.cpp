// The page manager on a simulated module: allocation of uPage runs, page
// selection, the auxiliary page, the direct word stream, the page log and the
// words that land in module memory.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/sim_fixture.h"
#include "hardware/fw_asic.h"
#include "hardware/module.h"
#include "hardware/module_fpga.h"
#include "memory/sram_port.h"
#include "memory/upage_manager.h"
#include "sim/sim_hardware.h"
#include "sim/sim_memory.h"
#include "support/my_log.h"
#include "usb/uidc2.h"
#include "wavefiles/wf.h"

using namespace kavex_test;
using DOZ::uPage_Manager;
using DOZ::User_Page;

namespace {

// The parts the manager is built from, in the aggregate's order.
struct Parts {
    // Members are built in declaration order and destroyed in reverse, and the later ones are
    // constructed from the earlier ones. Moving a line up could hand a constructor an object that
    // does not exist yet.
    DOZ::MY_LOG log;
    USB::UIDC2 usb;
    DOZ::SRAM_PORT port{usb};
    DOZ::FW_ASIC asic{usb};
    DOZ::Module_FPGA fpga{usb, log};
    DOZ::Module module{usb, log, fpga};
    uPage_Manager pages{usb, port, asic, module, log};
};

// Builds the parts on a simulated module and gives access to both sides: the manager's own
// bookkeeping and logs, and the memory, commands and page state that the module ends up with.
class Manager_Test : public Sim_Bus_Test {
protected:
    // The module joins the bus before ini_sn() looks for it, while the parts are constructed still
    // unconnected. Clearing the transcript and the wait counts last keeps the traffic of opening
    // out of the tests' comparisons.
    void SetUp() override {
        Sim_Bus_Test::SetUp();
        sim = &add_module(awg_config(7));
        parts = std::make_unique<Parts>();
        parts->log.ini("function");
        parts->usb.ini_sn(0x100, 7);
        ASSERT_TRUE(parts->usb.is_device_exist());
        bus->clear_transcript();
        bus->clock().reset_counts();
    }
    // The parts hold the connection to the simulated module, so they go before the base class
    // takes down the bus.
    void TearDown() override {
        parts.reset();
        Sim_Bus_Test::TearDown();
    }
    uPage_Manager& pages() { return parts->pages; }
    DOZ::Sim::Sim_Memory& memory() { return sim->state<DOZ::Sim::Sim_Memory>(); }
    std::string page_log() const { return read_file(dir / "uPage_Manager.log"); }
    std::string function_log() const { return read_file(dir / "function.log"); }
    // 16 uPages numbered 0..15 of `size` words, in the manager and the module.
    void geometry(uint32_t total, uint32_t size) {
        // Numbering starts at UPAGE_NUMBER minus the total, so giving both the same value makes it
        // start at 0. purge() comes last because total_pn_set() resets the free count but leaves
        // allocated user pages in place.
        pages().total_pn_set(total);
        pages().UPAGE_NUMBER_set(total);
        pages().upage_size_set(size);
        pages().purge();
        // The module cuts a stream at its own page size, so it has to agree with the manager's.
        memory().upage_words = size;
    }
    // Allocates user page n for `words`; returns ini_user_page's result.
    bool allocate(int16_t n, uint32_t words) {
        // The result is ignored on purpose: selecting a page that is still empty returns false,
        // which is normal before its first allocation. Mind that ini_user_page() returns true on
        // failure.
        pages().select_user_page(n);
        return pages().ini_user_page(words);
    }
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& p : ep1_out()) out.push_back(hex(p));
        return out;
    }

    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<Parts> parts;
};

// One allocation and the state expected after it. The start and count are compared for successful
// steps alone, the number of free uPages after failed ones too.
struct Alloc_Step {
    int16_t page;
    uint32_t words;
    bool fails;
    int16_t start;
    int16_t count;
    int16_t available;
};

// The steps build on one another, so a wrong start or count early in a list tends to show up again
// further down. SCOPED_TRACE names the step.
void run_steps(uPage_Manager& m, const std::vector<Alloc_Step>& steps,
               const std::function<bool(int16_t, uint32_t)>& allocate) {
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "user page " << s.page << ", " << s.words << " words");
        EXPECT_EQ(allocate(s.page, s.words), s.fails);
        if (!s.fails) {
            EXPECT_EQ(m.get_user_page_start(), s.start);
            EXPECT_EQ(m.get_user_page_used_count(), s.count);
        }
        EXPECT_EQ(m.get_upage_available(), s.available);
    }
}

// The count is the word number divided by 65520, rounded up: 100000 takes 2 uPages, 300000 takes
// 5, 0xFFF1 takes 2. A page starts at 16 minus the free count. For the third step the 2 old uPages
// are returned first, so 14 are free, the start is 2 again, and 14 - 5 = 9 remain.
TEST_F(Manager_Test, AllocationBumpsAndRecyclesTheReplacedPage) {
    geometry(16, 0xFFF0);
    auto alloc = [this](int16_t n, uint32_t w) { return allocate(n, w); };
    run_steps(pages(),
              {
                  {0, 100000, false, 0, 2, 14},
                  {1, 70000, false, 2, 2, 12},
                  {1, 300000, false, 2, 5, 9},  // its 2 uPages come back first
                  {2, 0xFFF0, false, 7, 1, 8},
                  {3, 0xFFF1, false, 8, 2, 6},
              },
              alloc);
    EXPECT_EQ(pages().used, 4);
    // The log follows the order of the work: the request, the check whether the page exists, then
    // the recycling. User page 0 had nothing to give back at its first allocation, which is logged
    // as well.
    const std::string log = page_log();
    EXPECT_NE(log.find("uPage_Manager::ini_user_page for 300000 (493E0) words\n"
                       "User_Page::exist() State=1\n"
                       "User_Page::exist() error_code=0\n"
                       "Recycle user page 1\n"
                       "Recycle upage (2)\n"),
              std::string::npos);
    EXPECT_NE(log.find("Can Not Recycle 0 user page\n"), std::string::npos);
    EXPECT_NE(log.find("End of uPage_Manager::ini_user_page( )\n\n"), std::string::npos);
}

// With 10-word uPages, 20 words take 2 and 30 take 3. The start that follows from the free count
// is used only if that run is really free; otherwise the lowest free run that is long enough is
// taken. In the fifth step 12 uPages are free, so 16 - 12 = 4 would be the start, but page 2 holds
// 4-5 and 3-5 would not do either; 6-8 is the first run of three.
TEST_F(Manager_Test, ReplacedPageNeverOverlapsALaterOne) {
    geometry(16, 10);
    auto alloc = [this](int16_t n, uint32_t w) { return allocate(n, w); };
    run_steps(pages(),
              {
                  {0, 20, false, 0, 2, 14},
                  {1, 20, false, 2, 2, 12},
                  {2, 20, false, 4, 2, 10},
                  {0, 20, false, 0, 2, 10},  // bump order would give 4: taken by page 2
                  {0, 30, false, 6, 3, 9},   // 0..2 would cover page 1
                  {3, 10, false, 0, 1, 8},   // 16 - 9 = 7 lies in page 0: lowest free uPage
              },
              alloc);
}

// Having enough free uPages is not sufficient, they must be adjacent. The last step gives back 0-1
// before it searches, and the failure does not restore them: user page 0 is empty afterwards, 3
// uPages are free and 2 user pages are in use.
TEST_F(Manager_Test, NoFreeRunLongEnoughFailsAndLeavesThePagePurged) {
    geometry(6, 10);
    auto alloc = [this](int16_t n, uint32_t w) { return allocate(n, w); };
    run_steps(pages(),
              {
                  {0, 20, false, 0, 2, 4},
                  {1, 20, false, 2, 2, 2},
                  {2, 10, false, 4, 1, 1},
                  {0, 30, true, 0, 0, 3},  // 3 free uPages, but as 0-1 and 5
              },
              alloc);
    pages().select_user_page(0);
    EXPECT_FALSE(pages().user_page(0).exist());
    EXPECT_EQ(pages().used, 2);
    EXPECT_TRUE(pages().user_page(1).exist());
}

TEST_F(Manager_Test, TooFewUpagesFailsWithoutAllocating) {
    // Default geometry: 8 uPages, numbered from 16 - 8 = 8.
    EXPECT_FALSE(pages().ini_user_page(0xFFF0));
    EXPECT_EQ(pages().get_user_page_start(), 8);
    EXPECT_EQ(pages().get_upage_available(), 7);
    pages().select_user_page(1);
    // Remembers the log up to here, so that the last check looks at the failed call's text alone
    // and not at the closing line of the successful one.
    const std::string before = page_log();
    // Needs 8 uPages where 7 are free. User page 1 was empty before, so nothing is recycled and
    // the free count stays at 7.
    EXPECT_TRUE(pages().ini_user_page(8 * 0xFFF0));
    EXPECT_EQ(pages().get_upage_available(), 7);
    EXPECT_EQ(pages().used, 1);
    EXPECT_FALSE(pages().user_page(1).exist());
    EXPECT_EQ(page_log().substr(before.size()).find("End of"), std::string::npos);
}

// The check for zero words comes before the recycling, so the existing page keeps its uPage and
// the free count stays at 8 - 1 = 7. Contrast this with a failed search for a free run, which does
// lose the old page.
TEST_F(Manager_Test, ZeroWordsFailBeforeAnythingChanges) {
    EXPECT_FALSE(pages().ini_user_page(100));
    EXPECT_TRUE(pages().ini_user_page(0));
    EXPECT_TRUE(pages().user_page(0).exist());
    EXPECT_EQ(pages().get_upage_available(), 7);
    EXPECT_NE(page_log().find("No user page for 0 words\n"), std::string::npos);
}

// After purge() the numbering begins again at 0, whichever user page is allocated first.
TEST_F(Manager_Test, PurgeRestartsTheBumpOrder) {
    geometry(16, 10);
    allocate(0, 30);
    allocate(1, 30);
    pages().purge();
    EXPECT_EQ(pages().get_upage_available(), 16);
    EXPECT_EQ(pages().used, 0);
    EXPECT_FALSE(allocate(1, 10));
    EXPECT_EQ(pages().get_user_page_start(), 0);
}

// User page 0 takes uPages 0-1 and user page 1 takes 2-4. Selecting page 1 therefore sends its
// count, 3, with command 0x1A and then its start, 2, with command 0x48.
TEST_F(Manager_Test, SelectTellsTheModuleCountAndStart) {
    geometry(16, 10);
    allocate(0, 20);
    allocate(1, 30);
    bus->clear_transcript();
    EXPECT_TRUE(pages().select_user_page(1));
    EXPECT_EQ(sent(), (std::vector<std::string>{"1A 03 00", "48 02 00"}));
    EXPECT_EQ(memory().upage_count, 3);
    EXPECT_EQ(memory().upage_start, 2);
    EXPECT_NE(page_log().find("Select uPage 1\nStart uPage: 2\nTotal used uPage: 3\n"), std::string::npos);
    EXPECT_NE(function_log().find("upage_count <= 3\n"), std::string::npos);

    bus->clear_transcript();
    // False here means that the page holds nothing; the selection itself has taken effect, as
    // current shows.
    EXPECT_FALSE(pages().select_user_page(5));  // empty, but the module is told
    EXPECT_EQ(sent(), (std::vector<std::string>{"1A 00 00", "48 00 00"}));
    EXPECT_EQ(pages().current, 5);

    bus->clear_transcript();
    // Numbers outside 0..15 are turned away before anything is sent, and the earlier selection
    // stays.
    EXPECT_FALSE(pages().select_user_page(16));
    EXPECT_FALSE(pages().select_user_page(-1));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(pages().current, 5);
}

// The default numbering runs from 0 to 15. 15 is kept, while 16, 20 and -3 are stored as 0, and
// the log shows the stored value.
TEST_F(Manager_Test, UserPageStartOutsideTheNumberingIsZero) {
    const std::pair<int16_t, int16_t> cases[] = {{5, 5}, {15, 15}, {16, 0}, {20, 0}, {-3, 0}};
    for (const auto& [given, stored] : cases) {
        pages().set_user_page_start(given);
        EXPECT_EQ(pages().get_user_page_start(), stored) << given;
    }
    EXPECT_NE(page_log().find("User_Page[ 0]: uPage Start= 0\n"), std::string::npos);
    EXPECT_NE(page_log().find("User_Page[ 0]: uPage Start= 15\n"), std::string::npos);
}

// With 256 selectable pages the table has to reach index 255. 255 is empty but valid, so it
// becomes current; 256 is refused and leaves it there. A start of 250, outside the default
// numbering, is now kept.
TEST_F(Manager_Test, TableGrowsWithTheSelectableCount) {
    geometry(256, 0xFFC);
    EXPECT_EQ(pages().table_size(), 256u);
    EXPECT_FALSE(allocate(200, 0xFFC * 3));
    EXPECT_EQ(pages().get_user_page_start(), 0);
    EXPECT_TRUE(pages().select_user_page(200));
    EXPECT_FALSE(pages().select_user_page(255));
    EXPECT_FALSE(pages().select_user_page(256));
    EXPECT_EQ(pages().current, 255);
    pages().set_user_page_start(250);
    EXPECT_EQ(pages().get_user_page_start(), 250);
}

TEST_F(Manager_Test, DownloadThroughTheManagerLandsInMemory) {
    geometry(16, 10);
    // The marker settings and the mux factor are set before the allocation, since that is when the
    // user page takes them over; the checks below read them back from the page.
    parts->module.intnp_bit = 22;
    parts->asic.intnp_delay = 2;
    parts->asic.intnp_width = 1;
    parts->module.mux_factor = 4;
    allocate(0, 20);
    ASSERT_FALSE(allocate(1, 23));
    EXPECT_EQ(pages().page_length, 10u);
    const User_Page& p = pages().user_page(1);
    EXPECT_EQ(p.np_delay, 2);
    EXPECT_EQ(p.np_width, 1);
    EXPECT_EQ(p.np_bit, 22);
    EXPECT_EQ(p.mux_factor, 4);
    // 23 words in uPages of 10 would leave 3 for the last one. It gets 5 instead, two of them at
    // the expense of the uPage before: 10 + 8 + 5 = 23.
    EXPECT_EQ(p.page_lengths, (std::vector<uint32_t>{10, 8, 5}));

    // Two RAM passes, as a download makes them: the control RAM marked. The
    // memory is slow: 200 us a word.
    memory().us_per_word = 200.0;
    // The first pass ends on the last uPage, so rewind_user_page() has to take the second back to
    // the first one. is_control() limits the marks to RAM 2. The words are 0x2000 + i for RAM 2
    // and plain i for RAM 0, which would expose data stored in the wrong RAM.
    for (int16_t r : {2, 0}) {
        pages().assign_ram(r);
        pages().rewind_user_page();
        pages().is_control(r == 2);
        for (uint32_t i = 0; i < 23; ++i) pages().write_word_stream(0x1000 * r + i);
        pages().flush();
    }
    // page_length follows the uPage being written: 10 after the allocation, 5 once the last one is
    // reached.
    EXPECT_EQ(pages().page_length, 5u);
    const uint32_t m = 1u << 22;
    for (int16_t r : {2, 0}) {
        SCOPED_TRACE(testing::Message() << "RAM " << r);
        // The data counts on across the uPages, so w is not reset. In RAM 2 the word two before
        // the end of each uPage, as the delay of 2 asks, also has bit 22 set: indexes 8, 6 and 3.
        std::vector<uint32_t> expected[3];
        const uint32_t lengths[3] = {10, 8, 5};
        uint32_t w = 0;
        for (int u = 0; u < 3; ++u)
            for (uint32_t i = 0; i < lengths[u]; ++i, ++w)
                expected[u].push_back((0x1000 * r + w) | (r == 2 && i == lengths[u] - 2 ? m : 0));
        // User page 1 begins at uPage 2, because user page 0 took 0 and 1.
        for (int u = 0; u < 3; ++u) EXPECT_EQ(memory().page_words(r, 2 + u), expected[u]) << "uPage " << 2 + u;
    }
    EXPECT_TRUE(memory().errors.empty());
    EXPECT_EQ(bus->clock().wait_count(), 4u);  // two boundaries per pass
    // Each boundary between uPages costs one wait of 100 ms, time for the slow memory to finish
    // before the next page is loaded.
    EXPECT_EQ(bus->clock().waited_ms(), 400u);
    EXPECT_FALSE(parts->asic.pe_state);
    EXPECT_EQ(sim->state<DOZ::Sim::Sim_Asic_State>().line[52], 0);
    // The closing wait of a download finds a slow memory still busy, then done.
    EXPECT_EQ(parts->usb.status() & 1, 1u);
    // The last 5 words at 200 us each take 1 ms, so this step is just long enough.
    bus->clock().advance(1);
    EXPECT_EQ(parts->usb.status() & 1, 0u);
}

TEST_F(Manager_Test, PageWritesOnAModuleOpenedAfterConstruction) {
    // The manager (and its pages) were built before the module was opened;
    // allocation gives the page the module's connection.
    EXPECT_FALSE(pages().ini_user_page(3));
    EXPECT_TRUE(pages().user_page(0).usb.device_exist());
    // No flush() follows: the third word completes the user page and sends the packet by itself.
    // The words arrive in uPage 8, the first one in the default numbering.
    for (uint32_t w : {7u, 8u, 9u}) pages().write_word_stream(w);
    EXPECT_EQ(memory().page_words(0, 8), (std::vector<uint32_t>{7, 8, 9}));
}

TEST_F(Manager_Test, DirectStreamMarksAndRefusesExtraWords) {
    pages().assign_ram(1);
    memory().upage_words = 0xFFF0;
    pages().write_word_stream_to_upage_ini();
    // The count of 100 closes the stream at the hundredth word without a flush. The extra word is
    // refused, logged and not stored.
    for (uint32_t i = 0; i < 101; ++i) pages().write_word_stream_to_upage(i, 100, true);
    const auto words = memory().page_words(1, 0);
    ASSERT_EQ(words.size(), 100u);
    // The mark sits 12 words before the end, as the logged delay says: 100 - 12 = 88, or 0x58,
    // which is the line the log shows with QNP=1.
    for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(words[i], i | (i == 88 ? 1u << 22 : 0)) << i;
    EXPECT_EQ(memory().streams, 1u);

    const std::string log = function_log();
    EXPECT_NE(log.find("\twrite word_stream_to_uPage assign RAM 1\nINTNP Bit: 22\nINTNP Delay: 12\nINTNP Width: 1\n"
                       "000000 X:000000\n"),
              std::string::npos);
    EXPECT_NE(log.find("000058 X:400058\t QNP=1\n000059 X:000059\n"), std::string::npos);
    EXPECT_NE(log.find("in write_word_stream_to_upage, Word Count larger than DL\n"), std::string::npos);

    // Unmarked without control; a new stream after write_word_stream_to_upage_ini.
    pages().write_word_stream_to_upage_ini();
    for (uint32_t i = 0; i < 100; ++i) pages().write_word_stream_to_upage(0x100 + i, 100, false);
    for (uint32_t w : memory().page_words(1, 0)) EXPECT_EQ(w & (1u << 22), 0u);
    EXPECT_EQ(memory().streams, 2u);
}

TEST_F(Manager_Test, DirectStreamBlocksWriteWhatWordsWrite) {
    // The same 101 words (one beyond the count) word by word, then in uneven blocks
    // with the function log off: the same transfers, marks and refusal.
    pages().assign_ram(1);
    memory().upage_words = 0xFFF0;
    std::vector<uint32_t> words(101);
    for (uint32_t i = 0; i < 101; ++i) words[i] = 0x1000 + i;
    parts->log.log_off();
    // Returns the EP2 transfers one by one, so the comparison covers where the packets are split
    // as well as their bytes.
    const auto ep2 = [&] {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& t : bus->transcript())
            if (t.endpoint == 0x02) out.push_back(t.bytes);
        return out;
    };
    bus->keep_bulk_record(true);
    bus->clear_transcript();
    pages().write_word_stream_to_upage_ini();
    for (uint32_t w : words) pages().write_word_stream_to_upage(w, 100, true);
    const auto by_word = ep2();
    const auto memory_by_word = memory().page_words(1, 0);
    // Leaves the second run alone in the transcript. The memory was copied beforehand, since that
    // run writes to the same page.
    bus->clear_transcript();
    pages().write_word_stream_to_upage_ini();
    uint32_t at = 0;
    // The sizes add up to 101 and include an empty block, which must change nothing. The last
    // block runs from word 57 to word 100, so it contains both the marked word and the one beyond
    // the count.
    for (uint32_t n : {7u, 0u, 50u, 44u}) {
        pages().write_word_stream_to_upage(words.data() + at, n, 100, true);
        at += n;
    }
    ASSERT_EQ(at, 101u);
    EXPECT_EQ(ep2(), by_word);
    EXPECT_EQ(memory().page_words(1, 0), memory_by_word);
    ASSERT_EQ(memory_by_word.size(), 100u);
    // Adding the mark equals setting it here, because bit 22 is clear in the data.
    EXPECT_EQ(memory_by_word[88], 0x1000u + 88 + (1u << 22));
    EXPECT_EQ(memory().streams, 2u);
}

// ini_aux_upage() already sends the command once, with 0x10D cut to 0x0D and 40 as 0x28. Changing
// the two fields sends nothing until aux_upage_write() is called, so the module counts two writes
// and keeps the later values.
TEST_F(Manager_Test, AuxiliaryPageCommand) {
    pages().ini_aux_upage(0x10D, 40);
    pages().aux_delay = 20;
    pages().guard_length = 64;
    pages().aux_upage_write();
    EXPECT_EQ(sent(), (std::vector<std::string>{"49 0D 28 00", "49 14 40 00"}));
    EXPECT_EQ(memory().aux_delay, 20);
    EXPECT_EQ(memory().aux_guard, 64);
    EXPECT_EQ(memory().aux_writes, 2u);
    EXPECT_TRUE(pages().aux_pending);
}

// 100000 words fill one uPage of 65520 and leave 34480 for the second. The expected text has to
// match the log letter for letter, spelling included.
TEST_F(Manager_Test, ReportListsTheUsedPages) {
    geometry(16, 0xFFF0);
    allocate(0, 100000);
    pages().report();
    const std::string log = page_log();
    EXPECT_NE(log.find("Total uPgaes: 16\nAvailable uPgaes: 14\nuPage Size: FFF0\nRam ID: 0\n"
                       "User Page[ 0]:\n\tTotal uPages:   2\n\tStrating uPage: 0\n"),
              std::string::npos);
    EXPECT_NE(log.find("\t\tuPage[ 0] Length: 65520\n\t\tuPage[ 1] Length: 34480\n\n"), std::string::npos);
}

// The notice about the move goes to the old file. The new one starts with the next entry, which is
// why it can be compared whole.
TEST_F(Manager_Test, RedirectMovesThePageLog) {
    pages().redirect_filename("AWG620_7");
    EXPECT_NE(page_log().find("Log file has been redirected to AWG620_7_uPage_Manager.log\n"), std::string::npos);
    pages().select_user_page(2);
    EXPECT_EQ(read_file(dir / "AWG620_7_uPage_Manager.log"), "Select uPage 2\nStart uPage: 0\nTotal used uPage: 0\n");
}

// The description belongs to the selected user page, and selecting an empty page is enough to
// store or read one. Page 4, which was given none, returns no name.
TEST_F(Manager_Test, WaveformDescriptionIsKeptPerUserPage) {
    DOZ::WF wf;
    wf.set_name("ramp");
    wf.data_length = 4096;
    pages().select_user_page(3);
    pages().user_page_set_wf(wf);
    DOZ::WF out;
    pages().select_user_page(4);
    pages().user_page_get_wf(out);
    EXPECT_FALSE(out.name.has_value());
    pages().select_user_page(3);
    pages().user_page_get_wf(out);
    EXPECT_EQ(out.name, "ramp");
    EXPECT_EQ(out.data_length, 4096u);
}

// One uPage is in use, yet the free count becomes the full 12 and not 11, while user page 0 still
// exists. Call purge() afterwards where both have to agree, as geometry() does.
TEST_F(Manager_Test, TotalSetResetsOnlyTheCount) {
    EXPECT_FALSE(pages().ini_user_page(10));
    pages().total_pn_set(12);
    EXPECT_EQ(pages().get_upage_available(), 12);
    EXPECT_EQ(pages().total_pn_get(), 12u);
    EXPECT_TRUE(pages().user_page(0).exist());
}

}  // namespace
