// AWG_API on the simulated bus for every row of the model table: what
// categorize sets and logs, and a whole download read back from the module.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "api/awg_api_fixture.h"
#include "device/signature_manager.h"
#include "e2e/awg_layouts.h"
#include "support/format.h"

namespace kavex_test {
namespace {

using DOZ::WF;

// One row drives both table tests: subcat, aux and fpga configure the simulated module, and the
// remaining fields are what the API must then report. The rows are filled by position, so a new
// field must keep the order here and be added to every row.
struct Model_Row {
    uint8_t subcat, aux;
    bool fpga;  // the simulated module has one
    // Expected, from the model table (unchanged values: what the module starts with).
    uint32_t id;
    const char* name;
    uint32_t asic_version;
    uint16_t vref_write;
    // A RAM with two halves is addressed as half 0 and half 1, and control_half names the half of
    // control_ram that carries the INTNP mark. Only that one RAM and half may show the mark in the
    // download test.
    int16_t rams, halves, control_ram, control_half;
    uint8_t intnp_bit;
    uint32_t pages;
    bool fpga_flag, eprom_sgn;
};

// The rows also hold combinations without an entry of their own: subcat 2 with aux 9 falls back to
// id 1 and "AWG", while subcat 3 with aux 1 and subcat 9 give id 0 and "Unknown".
const std::vector<Model_Row> ROWS = {
    {2, 0, false, 0x1000, "AWG620", 0x0AC, 0x320, 3, 1, 2, 0, 15, 16, false, false},
    {2, 2, false, 0x1400, "AWG640", 0x0AC, 0x320, 6, 1, 5, 0, 2, 16, false, false},
    {2, 9, false, 1, "AWG", 0x0AC, 0x320, 3, 1, 2, 0, 15, 16, false, false},
    {3, 0, false, 0x2200, "DWG_315_Tester", 0x0AC, 0x320, 6, 2, 2, 1, 0, 8, false, false},
    {3, 1, false, 0, "Unknown", 0x0A0, 750, 3, 1, 2, 0, 15, 8, false, false},
    {4, 7, true, 0x1400, "AWG640", 0x0AC, 0x320, 6, 1, 5, 0, 2, 16, true, true},
    {5, 0, true, 0x1800, "AWG_680", 0x0AC, 0x320, 6, 2, 2, 1, 0, 8, true, true},
    {6, 3, true, 0x1700, "AWG626", 0x0AC, 0x3E8, 6, 1, 5, 0, 2, 16, true, true},
    {7, 0, true, 0x4000, "WM455", 0x0A0, 750, 3, 1, 2, 0, 15, 8, true, false},
    {9, 0, false, 0, "Unknown", 0x0A0, 750, 3, 1, 2, 0, 15, 8, false, false},
};

// Builds the block of lines expected in the log as one string, so order and spacing count too.
// Each half is 18 bits wide: subcat 3 aux 0 has 2 halves and gives "RAM Bit Count: 36" with
// "High", subcat 2 aux 0 has 1 and gives 18 with "Low".
std::string categorize_lines(const Model_Row& r) {
    return DOZ::sformat(
        "Device CAT:    2\nDevice SUBCAT: %d\nDevice AUX:    %d\nRAM Number:    %d\n"
        "RAM Control:   %d\nRAM Control Half Word: %s\nQNP bit: %d\nRAM Bit Count: %d\n"
        "FPGA Exist:    %s\n",
        r.subcat, r.aux, r.rams, r.control_ram, r.control_half ? "High" : "Low", r.intnp_bit, 18 * r.halves,
        r.fpga_flag ? "true" : "false");
}

class AWG_Api_Model_Test : public AWG_Api_Test {};

TEST_F(AWG_Api_Model_Test, CategorizeAppliesAndLogsEveryRow) {
    for (const Model_Row& r : ROWS) {
        SCOPED_TRACE(testing::Message() << "subcat " << int(r.subcat) << " aux " << int(r.aux));
        // gtest runs set-up and tear-down once per test, not per loop pass, so each row does it by
        // hand. Tear-down comes first because the first pass already finds a fixture that was set
        // up.
        TearDown();
        SetUp();
        open(r.subcat, r.aux, r.fpga);
        auto& a = *api;
        auto& n = native();
        EXPECT_EQ(a.get_module_id(), r.id);
        EXPECT_EQ(a.get_module_name(), r.name);
        EXPECT_EQ(a.get_version_asic(), r.asic_version);
        EXPECT_EQ(a.get_VREF_write(), r.vref_write);
        EXPECT_EQ(n.module.ram_number, r.rams);
        EXPECT_EQ(n.module.ram_banks, r.halves);
        EXPECT_EQ(n.module.intnp_ram, r.control_ram);
        EXPECT_EQ(n.module.intnp_bank, r.control_half);
        EXPECT_EQ(n.module.intnp_bit, r.intnp_bit);
        EXPECT_EQ(n.module.mux_factor, 4);
        EXPECT_EQ(n.pages.total_pn_get(), r.pages);
        EXPECT_EQ(a.get_is_fpga_exist(), r.fpga_flag);
        EXPECT_EQ(a.sgn_manager->eprom_sgn_exist, r.eprom_sgn);

        const std::string log = first_function_log();
        EXPECT_NE(log.find(categorize_lines(r)), std::string::npos) << log;
        // Compares two truth values, so the extra line must be present for id 0x2200 and absent
        // for the other rows.
        EXPECT_EQ(log.find("DWG 315 Tester\n") != std::string::npos, r.id == 0x2200);
        // The module's logs now carry its model and serial number.
        EXPECT_NE(n.log.file_name().find(std::string(r.name) + "_SN005_function"), std::string::npos);
        // module_ini's GAL lines and divider, and the closing DAC reset.
        EXPECT_EQ(lines().line[45], 1);  // div
        EXPECT_EQ(lines().line[80], 1);  // rst 0 sends 1
        EXPECT_EQ(lines().line[81], 1);  // pre 1 then pre 0 (last: 1)
        EXPECT_EQ(lines().line[82], 0);
        EXPECT_EQ(lines().line[83], 1);
        EXPECT_EQ(lines().line[84], 0);
        if (r.fpga) {
            // With an FPGA the closing reset is looked for in bit 0x20 of its register 25, without
            // one in the DAC itself.
            EXPECT_EQ(sim_fpga().sfr[25] & 0x20, r.fpga_flag ? 0x20 : 0);
        } else {
            EXPECT_EQ(dac().dac_reset, 1);
        }
    }
}

// The style of every row, downloaded through the API and read back word by word.
TEST_F(AWG_Api_Model_Test, DownloadOfEveryRowReadsBackAsTheLayoutSays) {
    // Sets up one waveform per row, downloads it, then rebuilds the expected words from the codes
    // memory_data reports and compares them with the RAM contents. The generator is thus its own
    // reference for sample values; what is tested independently is how they are packed into words,
    // RAMs and pages.
    for (const Model_Row& r : ROWS) {
        SCOPED_TRACE(testing::Message() << "subcat " << int(r.subcat) << " aux " << int(r.aux));
        TearDown();
        SetUp();
        open(r.subcat, r.aux, r.fpga);
        auto& a = *api;
        auto& n = native();
        a.set_code(DOZ::SIN_AB);
        a.set_para_u(0, 3);
        a.set_para_u(1, 64);
        EXPECT_EQ(a.get_para_u(1), 64u);
        EXPECT_EQ(a.style(), n.wave.style_name(DOZ::SIN_AB));
        a.set_data_length(0x400);
        a.set_delay(0x10);
        a.set_marker1_start(0x20);
        a.set_marker1_width(0x40);
        a.set_marker3_start(0x100);
        a.set_marker3_width(0x10);
        a.download();
        EXPECT_EQ(a.get_progress(), 100u);
        EXPECT_TRUE(memory().errors.empty());
        EXPECT_EQ(memory().dropped_words, 0u);
        ASSERT_TRUE(n.pages.select_user_page(0));
        // Both values are read after select_user_page(0), which has to succeed first, as they
        // describe the selected user page. The waveform may spread over several pages.
        const int start = memory().upage_start, count = memory().upage_count;

        // What the module should hold: the layout filled with the codes the API
        // reports, or zero words for a model without an AWG layout.
        const bool layout_known = r.id == 1 || r.id == 0x1000 || r.id == 0x1400 || r.id == 0x1700 ||
                                  r.id == 0x1800 || r.id == 0x2200;
        const Awg_Layout layout = awg_layout(r.id);
        const bool two = layout == Awg_Layout::two_channel;
        // Data length 0x400 plus delay 0x10.
        const uint32_t total = 0x410;
        const uint32_t per_word = layout_known ? awg_samples_per_word(layout) : 4;
        // Rounds the samples up to whole words, then the words up to a multiple of 4. With 4
        // samples per word, 0x410 samples give 0x104 words, already a multiple of 4; 8 per word
        // would give 130 words, rounded up to 132.
        uint32_t W = (total + per_word - 1) / per_word;
        W = (W + 3) / 4 * 4;
        std::vector<uint32_t> codes[2];
        // The two-channel layout has one record per channel. Otherwise both entries are the
        // current record, so the loop below can treat all layouts alike.
        WF* records[2] = {two ? &n.wave.wf_a : n.wave.wf, two ? &n.wave.wf_b : n.wave.wf};
        for (int ch = 0; ch < 2; ++ch) {
            // memory_data works on the current record, so each channel's record is put in its
            // place while its codes are read, and the old pointer is restored afterwards. The
            // range covers the padding words too, since they are compared as well.
            WF* saved = n.wave.wf;
            n.wave.wf = records[ch];
            for (uint32_t addr = 0; addr < per_word * W; ++addr)
                codes[ch].push_back(static_cast<uint32_t>(a.memory_data(addr)));
            n.wave.wf = saved;
        }
        EXPECT_EQ(codes[0][0], 0x800u);  // below the delay: the idle code
        // Markers come from the second channel's record in the two-channel layout, and from the
        // current record otherwise.
        const WF& marks = *records[1];
        Awg_Wave wave;
        wave.code = [&](int ch, uint32_t addr) { return codes[ch].at(addr); };
        // The range is half-open: start 0x20 and width 0x40 mark addresses 0x20 to 0x5F.
        wave.marker = [&](int k, uint32_t addr) -> uint32_t {
            const auto& mk = marks.marker[k];
            return addr >= mk.start && addr < mk.start + mk.width ? 1u : 0u;
        };
        // RAMs that must hold data. The two-channel layout leaves RAMs 2 and 5 out, so with six
        // RAMs it uses 0, 1, 3 and 4.
        std::set<int> written;
        for (int ram = 0; ram < r.rams; ++ram)
            if (!two || (ram != 2 && ram != 5)) written.insert(ram);

        const uint32_t delay = static_cast<uint32_t>(n.asic.intnp_delay);
        const uint32_t width = static_cast<uint32_t>(n.asic.intnp_width);
        for (int h = 0; h < r.halves; ++h)
            for (int ram = 0; ram < 6; ++ram) {
                SCOPED_TRACE(testing::Message() << "half " << h << " RAM " << ram);
                std::vector<uint32_t> got;
                std::vector<uint32_t> lengths;
                // The pages are joined into one run of words, but each page's length is kept
                // because the INTNP mark is placed relative to the end of its page.
                for (int p = start; p < start + count; ++p) {
                    const auto words = memory().page_words(ram, p, h);
                    lengths.push_back(static_cast<uint32_t>(words.size()));
                    got.insert(got.end(), words.begin(), words.end());
                }
                // The loop runs over six RAMs whatever the model has, so a write to a RAM that is
                // absent or unused by the layout is caught here.
                if (!written.count(ram)) {
                    EXPECT_TRUE(got.empty());
                    continue;
                }
                // Has to stop the test on a mismatch, because got is indexed up to the summed page
                // lengths below.
                ASSERT_EQ(got.size(), W);
                const bool control = ram == r.control_ram && h == r.control_half;
                // w counts words across all pages and selects the waveform word, while off
                // restarts at 0 on each page and places the mark.
                uint32_t w = 0, bad = 0;
                for (uint32_t len : lengths)
                    for (uint32_t off = 0; off < len; ++off, ++w) {
                        uint32_t want = layout_known
                                            ? awg_stream_word(awg_expected_word(layout, static_cast<uint32_t>(ram), w, h, wave))
                                            : 0;
                        // Marks the words from len - delay up to, but not including, len - delay +
                        // width. For example, a page of 0x104 words with delay 8 and width 4 is
                        // marked at 0xFC to 0xFF. Adding delay to off avoids an unsigned
                        // wrap-around should delay exceed len. The bit is set on the finished
                        // stream word.
                        if (control && off + delay >= len && off + delay < len + width) want |= 1u << r.intnp_bit;
                        // Only the first wrong word is printed, to keep a shifted layout from
                        // flooding the output; the total is checked after the loop.
                        if (got[w] != want && bad++ == 0)
                            ADD_FAILURE() << "word " << std::hex << w << ": memory " << got[w] << ", expected " << want;
                    }
                EXPECT_EQ(bad, 0u);
            }
    }
}

}  // namespace
}  // namespace kavex_test

namespace kavex_test {
namespace {

TEST_F(AWG_Api_Model_Test, ConstructionAndOpeningByProductId) {
    DOZ::Sim::Sim_Module_Config cfg = awg_config(SN);
    cfg.product_id = 0x102;
    sim = &add_module(cfg);
    sim_fpga().present = false;
    api = std::make_unique<DOZ::AWG::AWG_API>();
    EXPECT_EQ(api->waveform_ext, "wfa");
    EXPECT_EQ(api->ini_file_name, "awg_cfg.ini");
    EXPECT_EQ(api->op, 0u);
    EXPECT_EQ(api->get_progress(), 0u);
    EXPECT_EQ(native().module.intnp_bit, 15);
    EXPECT_EQ(native().module.mux_factor, 4);

    // A value that differs from the default, so that finding 15 again after ini proves it was set
    // anew and not just left over from construction.
    native().module.intnp_bit = 3;
    api->ini(0x102, SN);
    ASSERT_TRUE(native().usb.is_device_exist());
    EXPECT_EQ(api->get_module_id(), 2u);        // the 4-bit model
    EXPECT_EQ(native().module.intnp_bit, 15);   // Common_API_AWG::ini again
    EXPECT_EQ(api->get_module_name(), "Unknown");  // no categorize
    EXPECT_EQ(first_function_log().find("Device CAT:"), std::string::npos);
}

// Once Dispose has cleared awg, each listed call must throw std::logic_error. The transcript must
// be empty at the end, so the refusal has to come before any bus transfer.
TEST_F(AWG_Api_Model_Test, OperationsAfterDisposalAreRefusedLikeTheCommonOnes) {
    open(2, 0, false);
    api->Dispose();
    ASSERT_EQ(api->awg, nullptr);
    DOZ::AWG::AWG_API& a = *api;
    // Wrapping the calls as void functions drops their results, so getters and setters share one
    // loop. The index printed on failure identifies the call.
    const std::function<void()> calls[] = {
        [&] { a.ini(SN); },
        [&] { a.ini(DOZ::AWG::AWG_API::PID, SN); },
        [&] { a.categorize(); },
        [&] { a.parser("!arm\n"); },
        [&] { a.memory_data(0); },
        [&] { a.style(); },
        [&] { a.set_para_u(0, 1); },
        [&] { a.get_para_d(0); },
        [&] { a.set_wv_full_scale(12); },
        [&] { a.get_window(); },
        [&] { a.set_Clock_Frequency(1e9); },
        [&] { a.set_avc_a(1); },
        [&] { a.ini_WF_manager(); },
        [&] { a.arm(); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_THROW(calls[i](), std::logic_error) << i;
    EXPECT_TRUE(bus->transcript().empty());
}

}  // namespace
}  // namespace kavex_test
