// Whole downloads on the simulated bus for every AWG memory layout: the
// module's waveform memory is read back and compared, word by word, with the
// layout written out from the module's documentation, filled with the
// generator's own sample codes.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "e2e/awg_fixture.h"
#include "e2e/awg_layouts.h"

namespace kavex_test {
namespace {

using DOZ::WF;

struct Download_Case {
    const char* what;
    uint32_t id;
    bool fpga;
    uint8_t channel;
    std::function<void(WF&)> style;
    uint32_t data_length, delay;
    uint32_t upage_size;
    // Expected, worked out by hand from the model's geometry.
    uint32_t W;
    int start, count;
    std::vector<uint32_t> lengths;
    std::vector<uint32_t> progress;
    std::set<int> rams_written;
};

void sin_ab(WF& r) {
    r.code = DOZ::SIN_AB;
    r.para_u[0] = 3;
    r.para_u[1] = 64;
}
void ramp(WF& r) {
    r.code = DOZ::RAMP;
    r.para_u[0] = 3;
    r.para_u[1] = 2;
}
void sine(WF& r) {
    r.code = DOZ::SINE;
    r.para_d[0] = 1.23e8;
}
void pulse(WF& r) {
    r.code = DOZ::PULSE;
    r.para_u[0] = 10;
    r.para_u[1] = 20;
    r.para_u[2] = 100;
    r.para_u[3] = 30;
    r.para_d[0] = 0.8;
}

// The progress at each move of the clock, then the one it ends with.
const std::vector<uint32_t> P3 = {0, 50, 0, 30, 60, 90, 91, 100};
const std::vector<uint32_t> P6 = {0, 50, 0, 16, 32, 48, 64, 80, 96, 91, 100};
const std::vector<uint32_t> P626 = {0, 50, 0, 15, 30, 45, 60, 91, 100};
const std::vector<uint32_t> P12 = {0, 50, 0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 91, 100};

std::vector<Download_Case> cases() {
    return {
        {"generic", 1, false, 0, sin_ab, 0x1000, 0x20, 0xFFF0, 0x408, 0, 1, {0x408}, P3, {0, 1, 2}},
        // 0x800 words on uPages of 0x300: 0x300, then 0x500 > 0x300 + 0x180, so full and 0x200.
        {"4-bit (pid 0x102)", 2, false, 0, ramp, 0x2000, 0, 0x300, 0x800, 0, 3, {0x300, 0x300, 0x200}, P3, {0, 1, 2}},
        {"AWG620", 0x1000, false, 0, sine, 0x4000, 0, 0xFFF0, 0x1000, 0, 1, {0x1000}, P3, {0, 1, 2}},
        // One sample is one word index, rounded up to 4 words.
        {"AWG640 one sample", 0x1400, false, 0, sin_ab, 1, 0, 0xFFF0, 4, 0, 1, {4}, P6, {0, 1, 2, 3, 4, 5}},
        // 0x4105 samples / 8 = 0x820.A -> 0x821 -> 0x824 words: the W bit turns on at 0x800.
        {"AWG640 with FPGA", 0x1400, true, 0, pulse, 0x4100, 5, 0xFFF0, 0x824, 0, 1, {0x824}, P6, {0, 1, 2, 3, 4, 5}},
        {"AWG626 channel A", 0x1700, true, 0, sin_ab, 0x800, 0, 0xFFF0, 0x200, 0, 1, {0x200}, P626, {0, 1, 3, 4}},
        {"AWG626 channel B", 0x1700, true, 1, sine, 0x800, 8, 0xFFF0, 0x204, 0, 1, {0x204}, P626, {1, 2, 4, 5}},
        // 0x1030 / 16 = 0x103 -> 0x104 words on uPages of 0x80: 0x80, then 0x84 <= 0xC0: 0x44 and 0x40.
        {"AWG680", 0x1800, true, 0, sin_ab, 0x1000, 0x30, 0x80, 0x104, 8, 3, {0x80, 0x44, 0x40}, P12,
         {0, 1, 2, 3, 4, 5}},
        {"DWG315", 0x2200, false, 0, ramp, 0x2000, 0, 0xFFF0, 0x200, 8, 1, {0x200}, P12, {0, 1, 2, 3, 4, 5}},
    };
}

class Awg_Download_Test : public Awg_Test {};

TEST_F(Awg_Download_Test, EveryLayoutHoldsTheGeneratorsCodesMarkersAndMarks) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const Awg_Model m = awg_model(c.id, c.fpga);
        open(m, c.upage_size);
        auto& a = *awg;
        ASSERT_EQ(a.common.module_id, c.id);

        WF& rec = *a.wave.wf;
        c.style(rec);
        rec.data_length = c.data_length;
        rec.delay = c.delay;
        rec.marker[0].start = 0x40;
        rec.marker[0].width = 0x100;
        rec.marker[1].start = 0x200;
        rec.marker[1].width = 0x30;
        rec.marker[1].enabled = false;
        rec.marker[1].polarity = true;
        rec.marker[2].start = 3;
        rec.marker[2].width = 0x400;
        a.channel_select = c.channel;

        // The state the prelude finds and the finale must leave.
        a.asic.pe(true);
        a.asic.ck2s(true);
        a.asic.ate(true);
        a.module.module_gal_rsel(0);
        a.module.module_vref(1000);
        a.module.module_datan(1200);
        a.module.set_doff(true);

        follow_progress();
        a.parser("!download");
        EXPECT_EQ(a.progress, 100u);
        EXPECT_EQ(progress_trail(), c.progress);
        EXPECT_TRUE(memory().errors.empty()) << memory().errors.size() << " EP2 errors";
        EXPECT_EQ(memory().dropped_words, 0u);

        // Page start and count as the module is told them for play.
        ASSERT_TRUE(a.pages.select_user_page(0));
        EXPECT_EQ(memory().upage_start, c.start);
        EXPECT_EQ(memory().upage_count, c.count);

        // The generator's codes of each channel, address by address.
        const Awg_Layout layout = awg_layout(c.id);
        const uint32_t n = awg_samples_per_word(layout);
        const bool two = layout == Awg_Layout::two_channel;
        WF* records[2] = {two ? &a.wave.wf_a : &a.wave.wf0, two ? &a.wave.wf_b : &a.wave.wf0};
        std::vector<uint32_t> codes[2];
        for (int ch = 0; ch < 2; ++ch) {
            WF* saved = a.wave.wf;
            a.wave.wf = records[ch];
            for (uint32_t addr = 0; addr < n * c.W; ++addr)
                codes[ch].push_back(a.wave.fc(addr, static_cast<uint32_t>(records[ch]->code)));
            a.wave.wf = saved;
        }
        if (two) {
            EXPECT_EQ(records[c.channel]->channel, c.channel);
        }
        const WF& marks = two ? a.wave.wf_b : a.wave.wf0;
        Awg_Wave wave;
        wave.code = [&](int ch, uint32_t addr) { return codes[ch].at(addr); };
        wave.marker = [&](int k, uint32_t addr) -> uint32_t {
            const auto& mk = marks.marker[k];
            return addr >= mk.start && addr < mk.start + mk.width ? 1u : 0u;
        };

        const uint32_t delay = static_cast<uint32_t>(a.asic.intnp_delay);
        const uint32_t width = static_cast<uint32_t>(a.asic.intnp_width);
        for (int h = 0; h < m.halves; ++h)
            for (int r = 0; r < 6; ++r) {
                SCOPED_TRACE(testing::Message() << "half " << h << " RAM " << r);
                std::vector<uint32_t> lengths;
                const auto got = read_back(r, h, c.start, c.count, &lengths);
                if (!c.rams_written.count(r)) {
                    EXPECT_TRUE(got.empty());
                    continue;
                }
                ASSERT_EQ(lengths, c.lengths);
                const bool control = r == m.control_ram && h == m.control_half;
                uint32_t w = 0, bad = 0;
                for (uint32_t len : lengths)
                    for (uint32_t off = 0; off < len; ++off, ++w) {
                        uint32_t want = awg_stream_word(awg_expected_word(layout, static_cast<uint32_t>(r), w, h, wave));
                        if (control && off + delay >= len && off + delay < len + width) want |= 1u << m.intnp_bit;
                        if (got[w] != want && bad++ == 0)
                            ADD_FAILURE() << "word " << std::hex << w << ": memory " << got[w] << ", expected " << want;
                    }
                EXPECT_EQ(bad, 0u);
            }

        // The finale put back what the prelude found.
        EXPECT_EQ(lines().line[52], 1);   // pe
        EXPECT_EQ(lines().line[50], 1);   // ck2s
        EXPECT_EQ(lines().line[43], 1);   // ate
        EXPECT_EQ(lines().line[82], 0);   // gal_rsel
        EXPECT_EQ(lines().line[60], 77);  // vref 1000 mV
        EXPECT_EQ(lines().line[61], 93);  // datan 1200 mV
        EXPECT_EQ(lines().line[9], 1);    // doff
        EXPECT_EQ(lines().line[91], 0);   // ckrst
        if (m.fpga) {
            EXPECT_EQ(sim_fpga().sfr[25] & 0x20, 0x20);
        } else {
            EXPECT_EQ(dac().dac_reset, 1);
        }
        EXPECT_FALSE(control().marker_enable[1]);
        EXPECT_TRUE(control().marker_enable[2]);
        EXPECT_TRUE(control().marker_polarity[1]);
        // The auxiliary page went out once, before the words.
        EXPECT_EQ(memory().aux_writes, 1u);
        EXPECT_EQ(memory().aux_delay, 13);
        EXPECT_EQ(memory().aux_guard, 64);
        if (m.halves == 2) {
            EXPECT_EQ(memory().half_selects, 2u);
        }
    }
}

TEST_F(Awg_Download_Test, ThePreludeVrefFollowsTheAsicVersion) {
    // 0x0AC takes the module's VREF_write setting, any other version 750 mV.
    struct Case {
        uint32_t version;
        uint8_t vref_code;
    } cases[] = {{0x0AC, 77 /* 1000 mV */}, {0x0A0, 58 /* 750 mV */}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TearDown();
        SetUp();
        open(awg_model(0x1000, false));
        awg->common.version_asic = c.version;
        awg->module.VREF_write = 1000;
        awg->module.module_vref(1200);
        bus->clear_transcript();
        awg->dump_data_aux(5, 7);
        std::vector<std::vector<uint8_t>> vrefs;
        for (const auto& p : ep1_out())
            if (!p.empty() && p[0] == 60) vrefs.push_back(p);
        ASSERT_EQ(vrefs.size(), 2u);  // the prelude's, then the finale's restore
        EXPECT_EQ(hex(vrefs[0]), hex({60, c.vref_code, 0}));
        EXPECT_EQ(hex(vrefs[1]), hex({60, 93, 0}));  // 1200 mV again
    }
}

TEST_F(Awg_Download_Test, AuxiliaryPageAndFirmwareDataThroughTheCommandLanguage) {
    open(awg_model(0x1400, true));
    auto& a = *awg;
    a.asic.pe(true);
    a.module.module_vref(1000);
    a.parser("%aux_upage 5 7");
    EXPECT_EQ(memory().aux_writes, 1u);
    EXPECT_EQ(memory().aux_delay, 5);
    EXPECT_EQ(memory().aux_guard, 7);
    // Written between prelude and finale.
    EXPECT_EQ(lines().line[52], 1);
    EXPECT_EQ(lines().line[60], 77);
    EXPECT_EQ(lines().count[91], 3u);  // ckrst: prelude once (no second for 0x1400), finale twice
    EXPECT_NE(function_log().find("End of Writing DATA\n"), std::string::npos);

    // The guard-page form takes the page manager's values.
    a.pages.aux_delay = 9;
    a.pages.guard_length = 33;
    a.dump_data_aux();
    EXPECT_EQ(memory().aux_delay, 9);
    EXPECT_EQ(memory().aux_guard, 33);

    a.wave.wf->data_length = 8 * 3;
    a.parser("%fw_data");
    const std::string fw = read_file(dir / "AWG_FW.dat");
    EXPECT_EQ(fw.rfind("BYTE\txdata\tRAMA_DATA_L[] = {", 0), 0u);
    EXPECT_NE(fw.find("RAMF_DATA_L"), std::string::npos);
    EXPECT_EQ(fw.find("_DATA_H"), std::string::npos);
}

}  // namespace
}  // namespace kavex_test
