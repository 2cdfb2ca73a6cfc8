// Each DSM model row end to end: the API opens the simulated module,
// identifies it, applies the DSM defaults, downloads a chirp, and both memory
// halves read back from the simulated module hold the words that
// tools/dsm_ref.py writes out from the family's rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <kavex/dsm_api.h>
#include "common/sim_fixture.h"
#include "families/dsm/dsm_clr.h"
#include "sim/sim_memory.h"

namespace kavex_test {
namespace {

// Chirp of the reference: D 2, L 12, T1 2, T2 2, T3 1, C1 0x1234567,
// C2 0x1300000, C3 0x54321, code 0, marker 2 at 1 for 3 (the falling one:
// C1 and C2 swapped, code 253).
const std::vector<uint32_t> LOW_V4 = {0x000000, 0x000000, 0xC04567, 0xC04567, 0x000000, 0x000000, 0x000000, 0xC04567, 0x008888, 0x40CBA9, 0xC04567, 0x008888, 0x40CBA9, 0xC04567};
const std::vector<uint32_t> HIGH_V4 = {0x00C000, 0x00C000, 0x408048, 0x808048, 0x80C000, 0x80C000, 0x008000, 0x008048, 0x00804A, 0x00804B, 0x008048, 0x00804A, 0x00804B, 0x008048};
const std::vector<uint32_t> LOW_V4_SHIFT_6000 = {0x000000, 0x000000, 0x402345, 0x402345, 0x000000, 0x000000, 0x000000, 0x402345, 0x402888, 0x402DCB, 0x402345, 0x402888, 0x402DCB, 0x402345};
const std::vector<uint32_t> HIGH_V4_SHIFT_6000 = {0x00E000, 0x00E000, 0x408000, 0x808000, 0x80E000, 0x80E000, 0x008000, 0x008000, 0x008000, 0x008000, 0x008000, 0x008000, 0x008000, 0x008000};
const std::vector<uint32_t> LOW_V0 = {0x000000, 0x000000, 0xC04567, 0xC04567, 0x008888, 0x40CBA9, 0xC04567, 0xC04567, 0x008888, 0x40CBA9, 0xC04567, 0x008888, 0x40CBA9, 0xC04567};
const std::vector<uint32_t> HIGH_V0 = {0x00C000, 0x00C000, 0x408048, 0x808048, 0x80C04A, 0x80C04B, 0x008048, 0x008048, 0x00804A, 0x00804B, 0x008048, 0x00804A, 0x00804B, 0x008048};
const std::vector<uint32_t> LOW_V0_SHIFT = {0x000000, 0x000000, 0x402345, 0x402345, 0x402888, 0x402DCB, 0x402345, 0x402345, 0x402888, 0x402DCB, 0x402345, 0x402888, 0x402DCB, 0x402345};
const std::vector<uint32_t> HIGH_V0_SHIFT = {0x00C000, 0x00C000, 0x408000, 0x808000, 0x80C000, 0x80C000, 0x008000, 0x008000, 0x008000, 0x008000, 0x008000, 0x008000, 0x008000, 0x008000};
const std::vector<uint32_t> LOW_DIRECT = {0x000000, 0x000000, 0x000000, 0x000000, 0x80BCDE, 0x4079BC, 0x000000, 0x000000, 0x80BCDE, 0x4079BC, 0x000000, 0x80BCDE};
const std::vector<uint32_t> HIGH_DIRECT = {0x40C000, 0x00C000, 0x00804C, 0x80804C, 0x80C04A, 0x80C049, 0x00804C, 0x00804C, 0x00804A, 0x008049, 0x00804C, 0x00804A};

struct Row {
    const char* what;
    uint8_t cat, subcat;
    uint32_t module_id;
    const char* name;
    const std::vector<uint32_t>* low;
    const std::vector<uint32_t>* high;
    uint32_t total_pages, upage_size;
};

class Dsm_E2E_Test : public Sim_Bus_Test, public ::testing::WithParamInterface<Row> {
protected:
    static constexpr uint8_t SN = 21;
    void open(uint8_t cat, uint8_t subcat) {
        DOZ::Sim::Sim_Module_Config c = dsm_config(SN);
        c.cat = cat;
        c.subcat = subcat;
        c.transfer_us = 125;
        sim = &add_module(c);
        api = std::make_unique<DOZ::DSM::DSMX>();
        api->ini(SN);
    }
    void set_chirp(bool falling) {
        api->set_delay(2);
        api->set_data_length(12);
        api->set_RESET_T1(2);
        api->set_RESET_T2(2);
        api->set_RESET_T3(1);
        api->set_chirp1(falling ? 0x1300000 : 0x1234567);
        api->set_chirp2(falling ? 0x1234567 : 0x1300000);
        api->set_chirp3(0x54321);
        api->set_code(falling ? 253 : 0);
        api->set_marker_start(1);
        api->set_marker_width(3);
    }
    std::vector<uint32_t> half(int h) {
        auto& mem = sim->state<DOZ::Sim::Sim_Memory>();
        return mem.page_words(0, mem.write_page, h);
    }
    void TearDown() override {
        api.reset();
        Sim_Bus_Test::TearDown();
    }
    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<DOZ::DSM::DSMX> api;
};

TEST_P(Dsm_E2E_Test, OpenDefaultsDownloadReadBack) {
    const Row& r = GetParam();
    open(r.cat, r.subcat);
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
    EXPECT_EQ(api->dsm->common.module_id, r.module_id);
    EXPECT_EQ(api->dsm->common.module_name, r.name);
    EXPECT_EQ(api->get_memory_depth(), 16u);
    EXPECT_EQ(api->get_loop_count(), 10u);
    EXPECT_EQ(api->get_marker2(), 7u);
    EXPECT_EQ(api->get_over_sampling_rate(), 1);
    EXPECT_EQ(api->get_chirp1(), 0x1000000u);
    EXPECT_EQ(api->get_intnp_delay(), 12);
    EXPECT_EQ(api->get_intnp_width(), 1);
    if (r.total_pages) {
        EXPECT_EQ(api->dsm->pages.total_pn_get(), r.total_pages);
        EXPECT_EQ(api->dsm->pages.UPAGE_NUMBER_get(), r.total_pages);
        EXPECT_EQ(api->dsm->pages.upage_size_get(), r.upage_size);
    }

    set_chirp(false);
    api->download();
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
    EXPECT_EQ(api->dsm->progress, 100u);
    EXPECT_TRUE(sim->state<DOZ::Sim::Sim_Memory>().errors.empty());
    EXPECT_EQ(half(0), *r.low);
    EXPECT_EQ(half(1), *r.high);
    // The public preview of those words gives the reference's too, but for
    // the INTNP mark (bit 22 of the high half) the page manager sets.
    const DOZ::DSM::Chirp_Words w = api->chirp_half_words(static_cast<uint32_t>(r.low->size()));
    EXPECT_EQ(w.low, *r.low);
    std::vector<uint32_t> high = *r.high;
    for (uint32_t& x : high) x &= ~0x400000u;
    EXPECT_EQ(w.high, high);
}

const Row ROWS[] = {
    {"DSM737", 3, 1, 0x3300, "DSM737", &LOW_V4, &HIGH_V4, 0, 0},
    {"DSM776", 3, 2, 0x3700, "DSM776", &LOW_V4_SHIFT_6000, &HIGH_V4_SHIFT_6000, 0, 0},
    {"DSM737_4", 3, 3, 0x3301, "DSM737-4", &LOW_V4, &HIGH_V4, 0x100, 0xFFC},
    {"DSM736", 3, 9, 0x3001, "DSM736", &LOW_V0, &HIGH_V0, 0, 0},
    {"DST590", 5, 1, 0x5001, "DST590", &LOW_V0_SHIFT, &HIGH_V0_SHIFT, 0, 0},
    {"DSM_Unknown", 5, 4, 0, "DSM_Unknown", &LOW_V0, &HIGH_V0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, Dsm_E2E_Test, ::testing::ValuesIn(ROWS),
                         [](const auto& info) { return std::string(info.param.what); });

class Dsm_E2E_Other_Test : public Dsm_E2E_Test {};

// A category outside the table: "DSM_730" on the other ASIC; code 0 sends no
// data, code 253 writes straight into the SRAM port.
TEST_F(Dsm_E2E_Other_Test, OtherCategoryWritesOnlyTheDirectPage) {
    open(8, 0);
    EXPECT_EQ(api->dsm->common.module_id, 0x3000u);
    EXPECT_EQ(api->dsm->common.module_name, "DSM_730");
    set_chirp(false);
    bus->clear_transcript();
    api->download();
    EXPECT_EQ(api->get_outcome().code, DOZ::Outcome_Code::not_supported);
    EXPECT_EQ(api->dsm->progress, 100u);
    for (const auto& t : bus->transcript()) EXPECT_NE(t.endpoint, 0x02);

    set_chirp(true);
    api->download();
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
    EXPECT_EQ(half(0), LOW_DIRECT);
    EXPECT_EQ(half(1), HIGH_DIRECT);
    EXPECT_TRUE(sim->state<DOZ::Sim::Sim_Memory>().errors.empty());
}

TEST_F(Dsm_E2E_Other_Test, ChirpWordsKeepTheirLow32BitsAndResetTimesLog) {
    open(3, 1);
    api->set_chirp1(0x123456789ull);
    EXPECT_EQ(api->get_chirp1(), 0x23456789u);
    api->set_RESET_T2(26);
    EXPECT_NE(read_file(api->dsm->log.file_name()).find("RESET_T2: 1A\n"), std::string::npos);
    api->set_marker_width(9);
    EXPECT_EQ(api->get_marker2_width(), 9u);
}

// A slow memory (1.5 ms a word here) is still busy after the 1000 ms wait
// that follows each pass; the 10 000 polls, with no wait between them, let it
// finish only because each transfer costs time on the wire. On a wire that
// cost nothing the polls give up and the outcome says so.
TEST_F(Dsm_E2E_Other_Test, PollsWithoutWaitsNeedTheWireTime) {
    struct Case {
        uint32_t transfer_us;
        DOZ::Outcome_Code code;
    } cases[] = {{125, DOZ::Outcome_Code::ok}, {0, DOZ::Outcome_Code::ram_not_written}};
    uint8_t sn = 60;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.transfer_us);
        DOZ::Sim::Sim_Module_Config c = dsm_config(sn);
        c.transfer_us = k.transfer_us;
        sim = &add_module(c);
        sim->state<DOZ::Sim::Sim_Memory>().us_per_word = 1500.0;
        api = std::make_unique<DOZ::DSM::DSMX>();
        api->ini(sn++);
        api->set_delay(0);
        api->set_data_length(1000);
        api->download();
        EXPECT_EQ(api->get_outcome().code, k.code) << api->get_outcome().message;
        EXPECT_EQ(api->dsm->progress, 100u);
    }
}

TEST_F(Dsm_E2E_Other_Test, FullMemoryDownloadFinishes) {
    open(3, 1);
    api->set_delay(0);
    api->set_data_length(0xFFF0 * 8 - 16);
    api->set_code(0);
    api->download();
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
    EXPECT_EQ(api->dsm->progress, 100u);
    const auto& mem = sim->state<DOZ::Sim::Sim_Memory>();
    EXPECT_TRUE(mem.errors.empty());
    // Every word of both halves reached the module: 8 uPages of 0xFFF0.
    for (int h = 0; h < 2; ++h) {
        std::size_t words = 0;
        for (int p = 0; p < 16; ++p) words += mem.page_words(0, p, h).size();
        EXPECT_EQ(words, 0xFFF0u * 8 - 16) << "half " << h;
    }
}

}  // namespace
}  // namespace kavex_test
