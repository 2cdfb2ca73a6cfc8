// The memory reader on hand-made module memory: words laid out as the 3-RAM
// layout's documentation gives them, decoded back to codes and markers.
#include <gtest/gtest.h>

#include "sim/sim_awg_readback.h"
#include "sim/sim_memory.h"

namespace {

using DOZ::Sim::Sim_Memory;

void put(Sim_Memory& m, int ram, int page, std::vector<uint32_t> words) {
    auto& p = m.pages[{static_cast<uint8_t>(ram), static_cast<uint8_t>(page), 0}];
    p.filled = static_cast<uint32_t>(words.size());
    p.words = std::move(words);
}

// uPage 0: samples 0x123 0x456 0x789 0xABC with markers 1 and 3 in word 0, a
// zero word 1; uPage 1: one word whose sample 0 is 0xFFF. Stream words carry
// bits 16-17 of the memory word in bits 22-23.
Sim_Memory three_ram_memory() {
    Sim_Memory m;
    // RAM 0: S1 bits 5-0 | S0  -> 0x16123; RAM 1: S1 bits 11-6 | S2 -> 0x11789;
    // RAM 2: M2, the INTNP mark (bit 15) and the I1 bit, M0 | S3 -> 0x2EABC.
    put(m, 0, 0, {0x406123, 0});
    put(m, 1, 0, {0x401789, 0});
    put(m, 2, 0, {0x80EABC, 0});
    put(m, 0, 1, {0x000FFF});
    put(m, 1, 1, {0});
    put(m, 2, 1, {0});
    return m;
}

TEST(Readback_Test, ThreeRamLayoutDecodesCodesMarkersAndPages) {
    const Sim_Memory m = three_ram_memory();
    DOZ::Sim::Memory_Readback rb;
    std::string error;
    ASSERT_TRUE(DOZ::Sim::read_awg_memory(m, 0x1000, 0, 2, rb, error)) << error;
    EXPECT_EQ(rb.words, 3u);
    EXPECT_EQ(rb.samples_per_word, 4u);
    EXPECT_FALSE(rb.two_channel);
    const std::vector<uint16_t> codes = {0x123, 0x456, 0x789, 0xABC, 0, 0, 0, 0, 0xFFF, 0, 0, 0};
    EXPECT_EQ(rb.codes[0], codes);
    // Markers 1 and 3 over the four samples of word 0; the control bits are not markers.
    const std::vector<uint8_t> markers = {5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(rb.markers, markers);
    EXPECT_EQ(rb.page_starts, (std::vector<uint32_t>{0, 8}));
}

TEST(Readback_Test, GarbledOrEmptyMemoryIsAnError) {
    Sim_Memory m = three_ram_memory();
    put(m, 1, 1, {0, 0});  // RAM 1 got a word more than the others in uPage 1
    DOZ::Sim::Memory_Readback rb;
    std::string error;
    EXPECT_FALSE(DOZ::Sim::read_awg_memory(m, 0x1000, 0, 2, rb, error));
    EXPECT_EQ(error, "uPage 1: RAM 1 holds 2 words where another RAM holds 1");

    EXPECT_FALSE(DOZ::Sim::read_awg_memory(m, 0x1000, 5, 1, rb, error));
    EXPECT_EQ(error, "the module memory holds no waveform");
    EXPECT_FALSE(DOZ::Sim::read_awg_memory(m, 0x4000, 0, 1, rb, error));
    EXPECT_EQ(error, "module id 0x4000 has no memory layout that can be read back");
}

}  // namespace
