// The WM module through WM_API on the simulated bus: identification, the
// logs it keeps, the register controls, the sample table written bit plane
// by bit plane and decoded back by the simulated FPGA memory, and downloads
// that fail half way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <kavex/awg_api.h>
#include <kavex/wm_api.h>
#include "common/sim_fixture.h"
#include "families/wm/wm_clr.h"
#include "sim/sim_fpga_families.h"
#include "sim/sim_hardware.h"

namespace kavex_test {
namespace {

using DOZ::Outcome_Code;
using DOZ::WM::WM_API;
using DOZ::WM::WM_CLR;

// Returns the first interpreter that can import numpy, or an empty string if neither can. The
// system one is tried first, since a python3 found earlier on the path, such as one in a virtual
// environment, may lack the Debian package.
std::string python() {
    for (const char* p : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(p) + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0) return p;
    return "";
}

// The table as the numpy reference computes it (tests/e2e/tools/wm_ref.py).
std::vector<uint16_t> reference_table(const char* style, uint32_t a, uint32_t b, const std::filesystem::path& out) {
    const std::string py = python();
    // A fatal assertion needs a function returning void, so failures here are only recorded and
    // the function goes on. The caller has to check the size of the table before indexing it.
    EXPECT_FALSE(py.empty()) << "python3 with numpy (Debian python3-numpy) is needed";
    const std::string cmd = py + " '" + KAVEX_SOURCE_DIR + "/tests/e2e/tools/wm_ref.py' " + style + " " +
                            std::to_string(a) + " " + std::to_string(b) + " '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint16_t> v(bytes.size() / 2);
    // Joins the bytes low one first: 0xE6, 0x07 gives 0x07E6, which is 2022. Each char is made
    // unsigned before it is widened, or a byte from 0x80 up could be sign-extended and spoil the
    // other half of the word.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return v;
}

// SFR writes (address, value) in the transcript, in order.
std::vector<std::pair<uint8_t, uint8_t>> sfr_writes(const DOZ::Sim::Sim_Bus& bus) {
    std::vector<std::pair<uint8_t, uint8_t>> w;
    // The size is tested before the bytes are looked at, and packets with another command byte
    // after 202 are left out.
    for (const auto& p : bus.ep1_out_packets())
        if (p.size() >= 4 && p[0] == 202 && p[1] == 23) w.emplace_back(p[2], p[3]);
    return w;
}

// Counts requests of any command that starts with 202, so a test can show that not even a register
// read was sent.
std::size_t fpga_packets(const DOZ::Sim::Sim_Bus& bus) {
    std::size_t n = 0;
    for (const auto& p : bus.ep1_out_packets()) n += !p.empty() && p[0] == 202;
    return n;
}

class Wm_Test : public Sim_Bus_Test {
protected:
    static constexpr uint8_t SN = 5;
    void open(uint8_t cat = 7) {
        auto c = wm_config(SN);
        c.cat = cat;
        sim = &add_module(c);
        api = std::make_unique<WM_API>();
        api->ini(SN);
        // The opening's own traffic is dropped here, so the packet lists and counts in the tests
        // begin after ini.
        bus->clear_transcript();
    }
    DOZ::Sim::Sim_Fpga_State& sim_fpga() { return sim->state<DOZ::Sim::Sim_Fpga_State>(); }
    DOZ::Sim::Sim_Wm_State& memory() { return sim->state<DOZ::Sim::Sim_Wm_State>(); }
    std::string function_log() const { return read_file(dir / "Waveform_Module_function.log"); }

    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<WM_API> api;
};

TEST(Wm_Samples, TheSampleFunctionAtItsEdges) {
    // Declared before the WM_CLR object, and so destroyed after it.
    Temp_Dir d;
    WM_CLR wm;
    struct Case {
        uint8_t ramp;
        uint32_t a, b, n, sample;
    };
    // Sine defaults: a quarter period is just below 1; ramp: the division first.
    const Case cases[] = {{0, 1, 32, 0, 2022},  {0, 1, 32, 8, 4044}, {0, 1, 32, 16, 2022},
                          {0, 1, 32, 24, 0},    {1, 3, 2, 5, 6},     {1, 3, 2, 4095, 6141},
                          {1, 1, 4095, 4094, 0}, {1, 1, 4095, 4095, 1}};
    for (const Case& c : cases) {
        wm.ramp_mode = c.ramp;
        wm.freq_A = c.a;
        wm.freq_B = c.b;
        EXPECT_EQ(wm.fc(c.n), c.sample) << "ramp " << int(c.ramp) << " A " << c.a << " B " << c.b << " n " << c.n;
    }
}

TEST_F(Wm_Test, OpensWithProductId2AndKeepsItsFamilyLogs) {
    open();
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
    EXPECT_EQ(api->get_module_id(), 0x4000u);
    EXPECT_EQ(api->get_module_name(), "WM_455");
    EXPECT_TRUE(api->get_is_fpga_exist());
    EXPECT_EQ(api->get_version_asic(), 0u);
    const std::string log = function_log();
    EXPECT_EQ(log.find("WM generic function log file initiadted\n"), 0u) << log;
    EXPECT_NE(log.find("WM::WM API ini done!!\n"), std::string::npos);
    EXPECT_NE(log.find("FPGA Exist: true\nDevice CAT:    7\nDevice SUBCAT: 0\nDevice AUX: 0\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Module/FPGA WM455 ini done!!\n"), std::string::npos);
    // No Common_API::ini, no burst mode, no renamed logs.
    EXPECT_EQ(log.find("Set Memory_Dump"), std::string::npos);
    // Register 10 still at 0 shows that the burst-mode write of the common start-up was not made.
    EXPECT_EQ(sim_fpga().sfr[10], 0);
    EXPECT_EQ(read_file(dir / "WM455.log"), "WM455 Default Log File initiated!!\n");
    // Looks at every file in the directory, so a log renamed with a serial number is caught
    // whatever the rest of its name.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("_SN"), std::string::npos) << e.path();
    // The default setting: DAC out of reset (bit 5 set).
    EXPECT_EQ(sim_fpga().sfr[12], 0x20);
    EXPECT_EQ(api->ini_file_name, std::string("WM_cfg0.ini"));
    EXPECT_EQ(api->waveform_ext, std::nullopt);
}

TEST_F(Wm_Test, AnotherCategoryIsAnUnknownDeviceWithoutFpgaAndItsRegisterOperationsSendNothing) {
    open(3);
    EXPECT_EQ(api->get_module_name(), "Unknown Device");
    EXPECT_FALSE(api->get_is_fpga_exist());
    EXPECT_NE(function_log().find("FPGA Exist: faalse\n"), std::string::npos);
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::no_fpga);  // the default DAC setting
    // The unary plus turns each lambda into a plain function pointer. Without it the lambdas would
    // have different types and the braced list could not be deduced.
    for (auto op : {+[](WM_API& a) { a.go(); }, +[](WM_API& a) { a.set_rz(true); },
                    +[](WM_API& a) { a.reset_master(); }, +[](WM_API& a) { a.tc(0, true); }}) {
        op(*api);
        EXPECT_EQ(api->get_outcome().code, Outcome_Code::no_fpga);
    }
    EXPECT_EQ(fpga_packets(*bus), 0u);
}

TEST_F(Wm_Test, RegisterControlsChangeOnlyTheirBitsOfTheRegisterAsRead) {
    open();
    struct Case {
        const char* what;
        void (*op)(WM_API&);
        uint8_t reg, before, after;
    };
    // The start values have neighbouring bits set or clear so that a stray change shows. Arguments
    // too large for a two-bit field are cut: sel(7) puts 3 in bits 0 and 1, tsel3(6) puts 2 there.
    // tsel0(2) writes binary 10 to bits 4 and 5, so 0xFF becomes 0xEF.
    const Case cases[] = {
        {"dac_reset(true)", [](WM_API& a) { a.set_dac_reset(true); }, 12, 0xFF, 0xDF},
        {"dac_reset(false)", [](WM_API& a) { a.set_dac_reset(false); }, 12, 0x00, 0x20},
        {"rz(true)", [](WM_API& a) { a.set_rz(true); }, 12, 0x21, 0xA1},
        {"sel(7)", [](WM_API& a) { a.set_sel(7); }, 12, 0xA0, 0xA3},
        {"tc(1, true)", [](WM_API& a) { a.tc(1, true); }, 14, 0xFC, 0xFE},
        {"tc(0, false)", [](WM_API& a) { a.tc(0, false); }, 14, 0xFF, 0xFE},
        {"tsel0(2)", [](WM_API& a) { a.set_tsel0(2); }, 14, 0xFF, 0xEF},
        {"tsel1(1)", [](WM_API& a) { a.set_tsel1(1); }, 14, 0x00, 0x40},
        {"tsel2(3)", [](WM_API& a) { a.set_tsel2(3); }, 14, 0x00, 0x0C},
        {"tsel3(6)", [](WM_API& a) { a.set_tsel3(6); }, 16, 0xF0, 0xF2},
        {"index_reset(true)", [](WM_API& a) { a.set_index_reset(true); }, 15, 0x01, 0x03},
    };
    for (const Case& c : cases) {
        sim_fpga().sfr[c.reg] = c.before;
        // If an operation started from this copy the result would differ: rz(true) would give 0xD5
        // instead of 0xA1.
        api->wm->fpga.sfr[c.reg] = 0x55;  // the host's copy is not what is changed
        c.op(*api);
        EXPECT_EQ(sim_fpga().sfr[c.reg], c.after) << c.what;
    }
}

TEST_F(Wm_Test, AControlWhoseReadFailsWritesNothing) {
    open();
    sim_fpga().sfr[12] = 0xA3;
    // Transfers are numbered from 0, so transfer_count is the number of the next one, the read
    // request, and one more is its reply.
    sim->faults.fail_transfers = {sim->transfer_count + 1};  // the reply of the read
    api->set_dac_reset(true);
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::transfer_failed);
    EXPECT_NE(api->get_outcome().message.find("register 12 could not be read; dac_reset wrote nothing"),
              std::string::npos)
        << api->get_outcome().message;
    EXPECT_TRUE(sfr_writes(*bus).empty());
    // A value guessed after the failed read would have lost the other bits of the register, so it
    // must still hold exactly what was put there.
    EXPECT_EQ(sim_fpga().sfr[12], 0xA3);
}

TEST_F(Wm_Test, ATimingBitBeyondTheRegisterIsRefused) {
    open();
    // Bits 0 to 7 exist, so 8 is the first value refused and 7, checked below, the last accepted.
    // The refusal comes before any traffic, even the read.
    api->tc(8, true);
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::bad_argument);
    EXPECT_EQ(fpga_packets(*bus), 0u);
    api->tc(7, true);
    EXPECT_TRUE(api->get_outcome().ok());
    EXPECT_EQ(sim_fpga().sfr[14], 0x80);
}

TEST_F(Wm_Test, MasterResetPulsesInItsOrder) {
    open();
    // Each register starts with a bit the pulses must preserve. The DAC is held in reset (register
    // 12 at 0x00) around everything else. Inside that, bit 1 of register 14 pulses, then bit 0 of
    // register 14 is held high while bit 0 of register 15 pulses. All three registers end at their
    // starting values.
    sim_fpga().sfr[12] = 0x20;
    sim_fpga().sfr[14] = 0x30;
    sim_fpga().sfr[15] = 0x02;
    api->reset_master();
    const std::vector<std::pair<uint8_t, uint8_t>> want = {{12, 0x00}, {14, 0x32}, {14, 0x30}, {14, 0x31},
                                                           {15, 0x03}, {15, 0x02}, {14, 0x30}, {12, 0x20}};
    EXPECT_EQ(sfr_writes(*bus), want);
}

TEST_F(Wm_Test, KeywordsSetTheRateAndTheStyleAndRefuseDivisorZero) {
    open();
    // The digits directly after the letter are hexadecimal, so !B40 sets 64, the decimal value in
    // the refusal logged below.
    api->parser("!A100\n");
    EXPECT_EQ(api->wm->freq_A, 0x100u);
    api->parser("!B40\n");
    EXPECT_EQ(api->wm->freq_B, 0x40u);
    api->parser("!ramp\n");
    EXPECT_EQ(api->wm->ramp_mode, 1);
    api->parser("!sine\n");
    EXPECT_EQ(api->wm->ramp_mode, 0);
    EXPECT_TRUE(api->get_outcome().ok());

    // Divisor 0, by keyword (with or without its digit) and by setter.
    for (auto op : {+[](WM_API& a) { a.parser("!B0\n"); }, +[](WM_API& a) { a.parser("!B\n"); },
                    +[](WM_API& a) { a.set_freq_B(0); }}) {
        op(*api);
        EXPECT_EQ(api->get_outcome().code, Outcome_Code::bad_argument);
        // The refused value must not be stored even for a moment that outlasts the call: fc
        // divides by freq_B, so a 0 left there would break the next download.
        EXPECT_EQ(api->wm->freq_B, 0x40u);
    }
    const std::string log = function_log();
    EXPECT_NE(log.find("freq_B 0 refused (the sample rate divides by it); it stays 64\n"), std::string::npos);
    // Every command is caught, known or not.
    api->parser("!nothing\n");
    // The three lines must be adjacent: an unknown command passes through the family's parser,
    // then the common one, before the last one catches it.
    EXPECT_NE(function_log().find("WM_Parser::parser( !nothing )\nDOZ_Common_Parser::parser_fpga( !nothing )\n"
                                  "WM_CLR::parser catches: ( !nothing )\n"),
              std::string::npos);
    EXPECT_NE(read_file(dir / "WM455.log").find("WM CMD: !nothing\n"), std::string::npos);
    // A command is cut at 1023 characters: a value beyond them is not read.
    api->wm->parser(("!A" + std::string(1100, ' ') + "7").c_str());
    // The cut leaves !A without a value, which reads as 0. Unlike freq_B, freq_A accepts 0,
    // because it only multiplies.
    EXPECT_EQ(api->wm->freq_A, 0u);
}

TEST_F(Wm_Test, TheDownloadWritesEverySampleBitByBitAndRuns) {
    open();
    struct Case {
        const char* style;
        uint32_t a, b;
    };
    // The defaults, a faster sine, and a ramp that passes 4095 (kept in 12 bits).
    const Case cases[] = {{"sine", 1, 32}, {"sine", 7, 3}, {"ramp", 3, 2}};
    int i = 0;
    for (const Case& c : cases) {
        api->parser(std::string("!") + c.style + "\n");
        api->set_freq_A(c.a);
        api->set_freq_B(c.b);
        // A new state for each case, so that the counts below belong to this download and no
        // sample of the previous table can pass for a new one.
        sim->state<DOZ::Sim::Sim_Wm_State>() = DOZ::Sim::Sim_Wm_State();
        sim_fpga().sfr[11] = 0xF1;  // running, with bits the download keeps
        api->go();
        EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
        const auto want = reference_table(c.style, c.a, c.b, dir / ("ref" + std::to_string(i++) + ".bin"));
        // Stops here if the reference could not be made, before the loop reads 4096 entries of it.
        ASSERT_EQ(want.size(), 4096u);
        // 4096 samples of 12 bits are 6144 bytes: 12 bit planes x 4 phases x 128 addresses. As
        // many strobes as distinct bytes written means that each byte was written exactly once.
        EXPECT_EQ(memory().written.count(), 6144u);
        EXPECT_EQ(memory().strobes, 6144u);
        for (std::size_t n = 0; n < 4096; ++n)
            ASSERT_EQ(memory().samples[n], want[n]) << c.style << " A " << c.a << " B " << c.b << " sample " << n;
        EXPECT_EQ(sim_fpga().sfr[11], 0xF1);  // download mode left, running
    }
}

TEST_F(Wm_Test, TheDownloadKeywordRunsTheDownload) {
    open();
    api->parser("!ramp\n");
    api->parser("!A3\n");
    api->parser("!B2\n");
    api->parser("!D\n");
    EXPECT_EQ(memory().strobes, 6144u);
    EXPECT_EQ(memory().samples[5], 6);      // (5 / 2) x 3
    // The sample is (4095 / 2) x 3 = 6141, and the 12 planes keep 2045 of it.
    EXPECT_EQ(memory().samples[4095], 6141 & 0xFFF);
    EXPECT_EQ(sim_fpga().sfr[11], 0x01);
}

TEST_F(Wm_Test, TheLastSampleLandsInPhase3Address127Bit7) {
    open();
    api->parser("!ramp\n");
    api->set_freq_A(1);
    // The 4096 samples fill 4 phases x 128 addresses x 8 bits, so the last one has the highest
    // number of each. Its value 1 sets a bit in plane 0 alone, which leaves a single non-zero byte
    // in the whole download.
    api->set_freq_B(4095);  // only sample 4095 is non-zero: 1
    api->go();
    const auto w = sfr_writes(*bus);
    // Download mode first, run last.
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.front(), std::make_pair(uint8_t{11}, uint8_t{0x04}));
    EXPECT_EQ(w.back(), std::make_pair(uint8_t{11}, uint8_t{0x01}));
    // Replays the writes as the memory sees them: registers 9 and 8 hold the selection and the
    // address until changed, and register 10 carries the data. The 0xFF start values lie outside
    // the ranges used, so data sent before a selection would show up in the result.
    uint8_t select = 0xFF, address = 0xFF;
    std::vector<std::tuple<uint8_t, uint8_t, uint8_t>> nonzero;
    for (const auto& [reg, v] : w) {
        if (reg == 9) select = v;
        if (reg == 8) address = v;
        if (reg == 10 && v != 0) nonzero.emplace_back(select, address, v);
    }
    const std::vector<std::tuple<uint8_t, uint8_t, uint8_t>> want = {{3, 127, 0x80}};  // plane 0 x 4 + phase 3
    EXPECT_EQ(nonzero, want);
    // One write enters download mode and one starts the run. Between them, each of the 48 plane
    // and phase pairs takes one selection and four writes for each of 128 addresses, 24626 writes
    // in all.
    EXPECT_EQ(w.size(), 1u + 48 * (1 + 128 * 4) + 1);
}

TEST_F(Wm_Test, ADownloadThatFailsHalfWayLeavesTheModuleOutOfRunMode) {
    open();
    struct Case {
        const char* what;
        bool vanish;
        Outcome_Code code;
    };
    // The vanishing case comes last, since the module it removes could not serve another.
    const Case cases[] = {{"a failed register write", false, Outcome_Code::transfer_failed},
                          {"the module leaving the bus", true, Outcome_Code::module_gone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim->faults = DOZ::Sim::Sim_Faults();
        sim_fpga().sfr[11] = 0x01;  // playing an old table
        memory() = DOZ::Sim::Sim_Wm_State();
        bus->clear_transcript();
        // A full download makes 24626 register writes, so a fault 3000 transfers in falls after
        // the first strobes but long before the last.
        const uint64_t at = sim->transfer_count + 3000;
        if (c.vanish) sim->faults.vanish_before_transfer = at;
        else sim->faults.fail_transfers = {at};
        api->go();
        EXPECT_EQ(api->get_outcome().code, c.code) << api->get_outcome().message;
        EXPECT_NE(api->get_outcome().message.find("of 6144 table bytes"), std::string::npos)
            << api->get_outcome().message;
        EXPECT_LT(memory().strobes, 6144u);
        EXPECT_GT(memory().strobes, 0u);
        // Never set running with a half-written table.
        for (const auto& [reg, v] : sfr_writes(*bus))
            if (reg == 11) {
                // This includes the first write, which must clear the run bit that the test set
                // beforehand.
                EXPECT_EQ(v & 1, 0) << int(v);
            }
        // Only one transfer fails in the first case, so the writes after it still arrive and can
        // leave download mode. A module that has gone can receive none, and its register is not
        // checked.
        if (!c.vanish) {
            EXPECT_EQ(sim_fpga().sfr[11], 0x00);  // download mode left, run clear
            EXPECT_EQ(sfr_writes(*bus).back(), std::make_pair(uint8_t{11}, uint8_t{0x00}));
        }
    }
}

TEST_F(Wm_Test, AFailedReadOfTheControlRegisterWritesNothing) {
    open();
    sim->faults.fail_transfers = {sim->transfer_count + 1};  // the reply of the read
    api->go();
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::transfer_failed) << api->get_outcome().message;
    // Register 11 also holds bits the download has to keep, so without its value not even download
    // mode can be entered.
    EXPECT_TRUE(sfr_writes(*bus).empty());
}

TEST_F(Wm_Test, AWm455OpensThroughTheAwgApiToo) {
    // The AWG identification reads the subcategory, the WM one the category.
    auto c = wm_config(SN);
    // Both fields must say 7 here, because each API looks at a different one. The two then agree
    // on the id but spell the name differently, WM455 and WM_455.
    c.subcat = 7;
    sim = &add_module(c);
    DOZ::AWG::AWG_API awg;
    awg.ini(WM_API::PID, SN);
    awg.module_ini();
    EXPECT_EQ(awg.get_module_id(), 0x4000u);
    EXPECT_EQ(awg.get_module_name(), "WM455");
    EXPECT_TRUE(awg.get_is_fpga_exist());
    // Gives up the connection before WM_API opens the same module, as the bus can refuse a second
    // open.
    awg.Dispose();

    WM_API wm;
    wm.ini(SN);
    EXPECT_EQ(wm.get_module_id(), 0x4000u);
    EXPECT_EQ(wm.get_module_name(), "WM_455");
}

}  // namespace
}  // namespace kavex_test
