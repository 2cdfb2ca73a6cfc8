// The EP2 packets of the SRAM port, read from the simulated bus's transcript,
// and the words the simulated module stores from them.
#include <gtest/gtest.h>

#include <vector>

#include "common/sim_fixture.h"
#include "memory_fixture.h"
#include "memory/sram_port.h"
#include "sim/sim_memory.h"
#include "support/common.h"
#include "usb/uidc2.h"

using namespace kavex_test;
using DOZ::SRAM_PORT;
using DOZ::Sim::Ep2_Fault;
using DOZ::Sim::Sim_Memory;

namespace {

// Adds page loading to the memory fixture. Tests that skip load_page() write to page 0.
class Sram_Port_Test : public Memory_Test {
protected:
    // What the ASIC's ip(page) sends: name the page, then a reset pulse.
    void load_page(uint32_t page) {
        chan.cpu_command1(71, page);
        chan.cpu_command1(40, true);
        chan.cpu_command1(40, false);
    }
};

// Needs a packet of at least three bytes, which holds for whatever the port sends, since even an
// empty packet has its header.
std::vector<uint8_t> head(const std::vector<uint8_t>& p) { return {p.begin(), p.begin() + 3}; }

// A packet is a 3-byte header and up to 340 words of 3 bytes. In the first byte, bits 0-1 give the
// kind: 0 opens a stream, 1 continues it, 2 ends it, 3 is a stream in one packet. The RAM number
// is split: its low two bits sit in bits 6-7, the next two in bits 4-5. RAM 5 (binary 0101) thus
// gives 0x40 + 0x10, and with kind 3 the byte is 0x53. The other two bytes are the payload length,
// low byte first.
struct Stream_Case {
    uint32_t ram;
    uint32_t words;
    // (header, total bytes) of each packet, in order
    std::vector<std::pair<std::vector<uint8_t>, size_t>> packets;
};

TEST_F(Sram_Port_Test, StreamsSplitIntoHeadedPackets) {
    // 700 words make two full packets of 340 and one of 20: the full ones carry 1020 bytes
    // (0x03FC), the last 60 (0x3C). Exactly 340 words still need a second, empty packet, because
    // the full one left before the port knew that the stream was over. Zero words give a lone
    // header.
    const Stream_Case cases[] = {
        {5, 2, {{{0x53, 6, 0}, 9}}},
        {0, 340, {{{0x00, 0xFC, 0x03}, 1023}, {{0x02, 0, 0}, 3}}},
        {2, 700, {{{0x80, 0xFC, 0x03}, 1023}, {{0x81, 0xFC, 0x03}, 1023}, {{0x82, 0x3C, 0x00}, 63}}},
        {15, 1, {{{0xF3, 3, 0}, 6}}},
        {16, 1, {{{0x03, 3, 0}, 6}}},  // only ports 0-15 can be named
        {1, 0, {{{0x43, 0, 0}, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ram " << c.ram << ", " << c.words << " words");
        bus->clear_transcript();
        SRAM_PORT port(chan);
        port.assign_ram(c.ram);
        for (uint32_t i = 0; i < c.words; ++i) port.write_ram_port(0xA00000 + i);
        port.flush_ram_port();
        auto got = ep2();
        // Must be an ASSERT: the loop below indexes c.packets with the count of received packets.
        ASSERT_EQ(got.size(), c.packets.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(hex(head(got[k])), hex(c.packets[k].first)) << "packet " << k;
            EXPECT_EQ(got[k].size(), c.packets[k].second) << "packet " << k;
        }
    }
}

// After 339 words the buffer holds 3 + 339 * 3 = 1020 bytes. The next word brings it to 1023, and
// write_ram_port() sends it at once, without a flush.
TEST_F(Sram_Port_Test, FullPacketGoesOutAtThe340thWord) {
    SRAM_PORT port(chan);
    for (int i = 0; i < 339; ++i) port.write_ram_port(i);
    EXPECT_TRUE(ep2().empty());
    port.write_ram_port(339);
    ASSERT_EQ(ep2().size(), 1u);
    EXPECT_EQ(ep2()[0].size(), 1023u);
}

// From 0x12345678 the bytes 78 56 34 are sent and 0x12 is lost. No RAM was assigned, so the header
// names RAM 0.
TEST_F(Sram_Port_Test, WordBytesLowFirstAndTop8BitsDropped) {
    SRAM_PORT port(chan);
    port.write_ram_port(0x12345678);
    port.write_ram_port(0xFFABCDEF);
    port.flush_ram_port();
    ASSERT_EQ(ep2().size(), 1u);
    EXPECT_EQ(hex(ep2()[0]), "03 06 00 78 56 34 EF CD AB");
}

TEST_F(Sram_Port_Test, SecondFlushSendsEmptyClosingPacket) {
    SRAM_PORT port(chan);
    port.assign_ram(3);
    port.write_ram_port(1);
    port.flush_ram_port();
    port.flush_ram_port();  // no assign_ram: still the same stream
    auto got = ep2();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(hex(got[0]), "C3 03 00 01 00 00");
    // Bit 0 of stream_flags was never set (no full packet), so this is kind 3 again.
    EXPECT_EQ(hex(got[1]), "C3 00 00");

    // The 340 words leave as one full packet inside the loop, and each flush then adds an empty
    // one. Both are kind 2, because a flush does not forget that the stream has already sent a
    // full packet; assign_ram() is what begins a new stream.
    bus->clear_transcript();
    for (int i = 0; i < 340; ++i) port.write_ram_port(i);
    port.flush_ram_port();
    port.flush_ram_port();
    got = ep2();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(hex(got[1]), "C2 00 00");
    EXPECT_EQ(hex(got[2]), "C2 00 00");
}

TEST_F(Sram_Port_Test, AssignRamDropsUnsentWordsAndKillSilencesThePort) {
    SRAM_PORT port(chan);
    // Never sent: assign_ram() starts over with an empty buffer, so the packet below holds the
    // second word alone.
    port.write_ram_port(0x111111);
    port.assign_ram(1);
    port.write_ram_port(0x222222);
    port.flush_ram_port();
    ASSERT_EQ(ep2().size(), 1u);
    EXPECT_EQ(hex(ep2()[0]), "43 03 00 22 22 22");

    bus->clear_transcript();
    port.kill();
    EXPECT_EQ(port.packet_size, 0u);
    EXPECT_EQ(port.data(), nullptr);
    // 400 words are more than the 340 that make a live port send, so this covers the automatic
    // send as well as the flush.
    for (int i = 0; i < 400; ++i) port.write_ram_port(i);
    port.flush_ram_port();
    EXPECT_TRUE(ep2().empty());
    // ini() brings a killed port back, here on RAM 2, which the header shows as 0x83.
    port.ini(2);
    port.write_ram_port(5);
    port.flush_ram_port();
    ASSERT_EQ(ep2().size(), 1u);
    EXPECT_EQ(hex(ep2()[0]), "83 03 00 05 00 00");
}

// --- the simulated module's side

TEST_F(Sram_Port_Test, ModuleStoresStreamAtLoadedPageAndStaysBusy) {
    // The page is loaded before the stream, since the module stores words at the page loaded last.
    load_page(5);
    SRAM_PORT port(chan);
    port.assign_ram(2);
    std::vector<uint32_t> sent;
    for (uint32_t i = 0; i < 700; ++i) {
        // The multiplication scatters the values over 24 bits, so a swapped byte or a shifted word
        // would not go unnoticed.
        sent.push_back((i * 0x9E3779u) & 0xFFFFFF);
        port.write_ram_port(sent.back() | 0x5A000000);  // top byte is never sent
    }
    port.flush_ram_port();

    EXPECT_EQ(memory().page_words(2, 5), sent);
    EXPECT_TRUE(memory().page_words(2, 0).empty());
    EXPECT_TRUE(memory().errors.empty());
    // 700 words travel in three packets, yet they count as one stream and fill one page without a
    // gap.
    EXPECT_EQ(memory().streams, 1u);

    // The memory is done once the firmware has drained its EP2 buffers: by
    // the next status read.
    EXPECT_EQ(chan.status() & 1, 0u);

    // A slower memory (2 us a word) is still writing 700 words 1.4 ms after
    // the stream; 2 ms later it is done.
    memory().us_per_word = 2.0;
    port.assign_ram(3);
    for (uint32_t w : sent) port.write_ram_port(w);
    port.flush_ram_port();
    // Bit 0 of the status reads 1 while the memory is still writing.
    EXPECT_EQ(chan.status() & 1, 1u);
    bus->clock().advance(2);
    EXPECT_EQ(chan.status() & 1, 0u);
}

// Page 9 is named but not pulsed, so the word lands in page 3, and page_loads stays at the one
// real load.
TEST_F(Sram_Port_Test, PageNamedWithoutResetPulseIsNotLoaded) {
    load_page(3);
    chan.cpu_command1(71, 9u);
    SRAM_PORT port(chan);
    port.write_ram_port(0x42);
    port.flush_ram_port();
    EXPECT_EQ(memory().word(0, 3, 0), 0x42u);
    EXPECT_FALSE(memory().word(0, 9, 0).has_value());
    EXPECT_EQ(memory().page_loads, 1u);
}

// The page is loaded once, and the second pass replaces the first instead of following it: three
// words remain, from 0x100 on, not six.
TEST_F(Sram_Port_Test, EachStreamStartsAtTheFirstWordOfItsPage) {
    load_page(1);
    SRAM_PORT port(chan);
    for (uint32_t pass = 0; pass < 2; ++pass) {
        port.assign_ram(0);
        for (uint32_t i = 0; i < 3; ++i) port.write_ram_port(pass * 0x100 + i);
        port.flush_ram_port();
    }
    EXPECT_EQ(memory().page_words(0, 1), (std::vector<uint32_t>{0x100, 0x101, 0x102}));
}

// These are the commands behind the page manager's selection and auxiliary page. The count is kept
// as one byte, so 0x103 is stored as 3.
TEST_F(Sram_Port_Test, ModuleKeepsPageCountStartAndAuxPage) {
    chan.cpu_command1(26, 0x103u);
    chan.cpu_command1(72, 11u);
    chan.cpu_command2(73, 13, 64);
    EXPECT_EQ(memory().upage_count, 3);
    EXPECT_EQ(memory().upage_start, 11);
    EXPECT_EQ(memory().aux_delay, 13);
    EXPECT_EQ(memory().aux_guard, 64);
    EXPECT_EQ(memory().aux_writes, 1u);
}

// Words 11 and 12 are counted as dropped and do not spill into page 5. The overrun is reported as
// one error, not one for each lost word.
TEST_F(Sram_Port_Test, StreamLongerThanAUpageIsCutAtItsEnd) {
    memory().upage_words = 10;
    load_page(4);
    SRAM_PORT port(chan);
    for (uint32_t i = 0; i < 12; ++i) port.write_ram_port(i + 1);
    port.flush_ram_port();
    EXPECT_EQ(memory().page_words(0, 4), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(memory().page_words(0, 5).empty());
    EXPECT_EQ(memory().dropped_words, 2u);
    ASSERT_EQ(memory().errors.size(), 1u);
    EXPECT_EQ(memory().errors[0].fault, Ep2_Fault::past_upage_end);
}

// A raw EP2 packet, header included, with the fault the module has to report for it.
struct Bad_Packet {
    const char* what;
    std::vector<uint8_t> bytes;
    Ep2_Fault fault;
};

// A packet is judged before any of its words is stored. The declared length must equal the bytes
// after the header: 3, 1 declares 259 where 3 came. It must also be a multiple of 3, so 4 is
// refused even when it matches. 0x07 is kind 3 with bit 2 set, which no valid header uses.
TEST_F(Sram_Port_Test, MalformedPacketsAreRefusedWhole) {
    const Bad_Packet cases[] = {
        {"header says 6 bytes, 3 came", {0x03, 6, 0, 1, 2, 3}, Ep2_Fault::length_mismatch},
        {"header says 3 bytes, 6 came", {0x03, 3, 0, 1, 2, 3, 4, 5, 6}, Ep2_Fault::length_mismatch},
        {"length high byte wrong", {0x03, 3, 1, 1, 2, 3}, Ep2_Fault::length_mismatch},
        {"two header bytes", {0x03, 0}, Ep2_Fault::short_packet},
        {"reserved bits", {0x07, 3, 0, 1, 2, 3}, Ep2_Fault::reserved_bits},
        {"half a word", {0x03, 4, 0, 1, 2, 3, 4}, Ep2_Fault::partial_word},
        {"continuation, nothing open", {0x01, 3, 0, 1, 2, 3}, Ep2_Fault::no_open_stream},
        {"last, nothing open", {0x02, 3, 0, 1, 2, 3}, Ep2_Fault::no_open_stream},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The memory outlives the case, so old errors and pages would spoil the counts below. The
        // last two cases also rely on the refused packets before them not having opened a stream.
        memory().errors.clear();
        memory().pages.clear();
        chan.write_EP2(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        ASSERT_EQ(memory().errors.size(), 1u);
        EXPECT_EQ(memory().errors[0].fault, c.fault);
        EXPECT_TRUE(memory().pages.empty());
        EXPECT_EQ(chan.status() & 1, 0u);
    }
}

// The packets are kind 0 for RAM 1, kind 1 for RAM 2 and kind 2 for RAM 1. The middle one is
// refused without closing the stream, so the last is still accepted and its word 3 follows word 1
// directly.
TEST_F(Sram_Port_Test, ContinuationToAnotherRamIsRefused) {
    const std::vector<uint8_t> open_ram1 = {0x40, 3, 0, 1, 0, 0};
    const std::vector<uint8_t> more_ram2 = {0x81, 3, 0, 2, 0, 0};
    const std::vector<uint8_t> last_ram1 = {0x42, 3, 0, 3, 0, 0};
    for (const auto* p : {&open_ram1, &more_ram2, &last_ram1})
        chan.write_EP2(p->data(), static_cast<uint32_t>(p->size()));
    ASSERT_EQ(memory().errors.size(), 1u);
    EXPECT_EQ(memory().errors[0].fault, Ep2_Fault::ram_changed);
    EXPECT_EQ(memory().page_words(1, 0), (std::vector<uint32_t>{1, 3}));
    EXPECT_TRUE(memory().page_words(2, 0).empty());
}

}  // namespace

namespace {

// A download's closing wait: sleep 100 ms, read the status, until bit 0 clears.
int polls_until_written(USB::UIDC2& chan) {
    // Sleeps before it reads, so the smallest result is 1. After 100 busy reads it gives up with
    // -1, which keeps a memory that never finishes from hanging the test.
    for (int polls = 1; polls <= 100; ++polls) {
        DOZ::my_delay(100);
        if ((chan.status() & 1) == 0) return polls;
    }
    return -1;
}

TEST_F(Sram_Port_Test, FullUpageKeepsADownloadPolling) {
    SRAM_PORT port(chan);
    // 0xFFF0 words at 3 us each keep a slow memory busy for 197 ms, past the
    // first poll.
    memory().us_per_word = 3.0;
    // 0xFFF0 is 65520 words: 192 full packets and a last one of 240 words. The memory is still
    // busy at 100 ms and done at 200 ms, hence two polls.
    for (uint32_t i = 0; i < 0xFFF0; ++i) port.write_ram_port(i);
    port.flush_ram_port();
    EXPECT_EQ(memory().page_words(0, 0).size(), 0xFFF0u);
    EXPECT_EQ(polls_until_written(chan), 2);

    // Short streams are done by the first poll.
    port.assign_ram(1);
    // At the same 3 us a word, 100 words take 0.3 ms, long over when the first poll reads the
    // status.
    for (uint32_t i = 0; i < 100; ++i) port.write_ram_port(i);
    port.flush_ram_port();
    EXPECT_EQ(polls_until_written(chan), 1);
}

}  // namespace
