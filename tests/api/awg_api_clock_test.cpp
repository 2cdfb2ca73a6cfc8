// The sample clock and its calibration signature through AWG_API on the
// simulated bus: the nine settings, automatic update from the EEPROM slots, the
// signature table and its file, and clock values no module can run at.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/awg_api_fixture.h"
#include "device/signature_manager.h"

namespace kavex_test {
namespace {

// Three signatures, packed by hand from the signature word layout:
//   1000 MHz: vref 40, datan 50, sel 1, INTNP 3, every flag off;
//   1250 MHz: vref 58, datan 70, ATE, sel 2, RSEL, RESEL, DLL, CK2S, INTNP 12;
//   2000 MHz: vref 10, datan 20, sel 3, SESEL, INTNP 5.
const char* const SIGNATURES =
    "1F414191 00000060 ; 1000 MHz\n"
    "2711D236 0000019B ; 1250 MHz\n"
    "3E8050A3 000000A4 ; 2000 MHz\n";

// Opcodes of the nine settings and of the DAC select, in the order they went out.
std::vector<int> setting_opcodes(const std::vector<std::vector<uint8_t>>& packets) {
    const std::set<int> wanted = {43, 50, 9, 60, 61, 82, 83, 84, 104};
    std::vector<int> out;
    for (const auto& p : packets)
        if (!p.empty() && wanted.count(p[0])) out.push_back(p[0]);
    return out;
}

bool sent(const std::vector<std::vector<uint8_t>>& packets, std::vector<uint8_t> prefix) {
    for (const auto& p : packets)
        if (p.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), p.begin())) return true;
    return false;
}

class AWG_Api_Clock_Test : public AWG_Api_Test {
protected:
    // The module's signature file in the test folder, loaded by the API.
    void load_signatures(const std::string& model) {
        write_file(dir / (model + "_SGN_005.dat"), SIGNATURES);
        api->signature_ini_dir(dir.path().string());
        ASSERT_TRUE(api->get_is_signtaure_file_exist());
        bus->clear_transcript();
    }
};

TEST_F(AWG_Api_Clock_Test, ClockWithSignatureAppliesNineSettingsInOrderThenDacSelect) {
    open(2, 0, false);  // AWG620, no FPGA
    load_signatures("AWG620");
    api->set_Clock_Frequency(1.25e9);

    EXPECT_EQ(api->get_Clock_Frequency(), 1.25e9);
    EXPECT_EQ(native().common.clock_hz, 1.25e9);
    ASSERT_NE(native().common.current_signature, nullptr);
    EXPECT_EQ(native().common.current_signature->freq, 1250);
    EXPECT_TRUE(native().pages.aux_pending);
    EXPECT_EQ(setting_opcodes(ep1_out()), (std::vector<int>{43, 50, 9, 60, 61, 82, 84, 83, 104}));
    EXPECT_EQ(lines().line[43], 1);  // ATE
    EXPECT_EQ(lines().line[50], 1);  // CK2S
    EXPECT_EQ(lines().line[9], 1);   // DLL on sets doff
    EXPECT_EQ(native().module.vref, 747u);  // code 58 x 12.890625 mV
    EXPECT_EQ(lines().line[60], 57);        // 747 mV on the 3300 mV scale
    EXPECT_EQ(native().module.datan, 902u);
    EXPECT_EQ(lines().line[61], 69);
    EXPECT_EQ(api->get_intnp_delay(), 12);
    EXPECT_EQ(native().pages.aux_delay, 12u);
    EXPECT_EQ(lines().line[82], 1);  // RSEL
    EXPECT_EQ(lines().line[84], 0);  // SESEL
    EXPECT_EQ(lines().line[83], 1);  // RESEL
    EXPECT_EQ(dac().dac_select, 2);  // the signature's sel

    // Look-ups by frequency pick the entry at or below it.
    EXPECT_EQ(api->signature_vref(1249), 40);
    EXPECT_EQ(api->signature_intnp_delay(1999), 12);
    EXPECT_TRUE(api->signature_sesel(5000));
    EXPECT_EQ(api->signature_sel(0), 1);
    EXPECT_EQ(api->signature_sel(65535), 3);
}

TEST_F(AWG_Api_Clock_Test, ChosenSignatureOutlivesChangesOfTheTable) {
    open(4, 0, true);  // AWG640 with FPGA
    load_signatures("AWG640");
    api->set_Clock_Frequency(1.25e9);
    // Enough new entries to move the table, and a save that sorts and prunes it.
    for (uint16_t f = 100; f < 1100; f += 100)
        api->set_signature(f, 1, 2, true, 0, false, false, false, false, false, 1);
    bus->clear_transcript();
    native().common.eprom_signature_set();  // the module's current signature into slot 12
    EXPECT_EQ(slots().slots[12][0], 58);
    EXPECT_EQ(slots().slots[12][1], 70);
    EXPECT_EQ(slots().slots[12][3], 12);
}

TEST_F(AWG_Api_Clock_Test, AutomaticUpdateLetsTheFirmwareApplyTheSlot) {
    open(5, 0, true);  // AWG_680: FPGA and EEPROM signatures
    load_signatures("AWG_680");
    slots().slots[12] = {30, 40, 0x03, 9, 0, 0, 0, 0};  // sel 3
    api->set_auto_sgn_update(true);
    EXPECT_TRUE(sim_fpga().auto_sgn);
    EXPECT_TRUE(api->get_auto_sgn_update());
    EXPECT_TRUE(api->sgn_manager->eprom_mode);
    EXPECT_EQ(slots().applied, (std::vector<int>{20}));  // the 2 GHz default clock

    bus->clear_transcript();
    const uint8_t sfr34 = sim_fpga().sfr[34];
    api->set_sgn_timing_control_3(!(sfr34 & 8));  // ignored while automatic
    EXPECT_EQ(sim_fpga().sfr[34], sfr34);
    api->set_Clock_Frequency(1.25e9);
    EXPECT_EQ(slots().applied, (std::vector<int>{20, 12}));
    EXPECT_EQ(setting_opcodes(ep1_out()), std::vector<int>{});  // none of the nine
    EXPECT_EQ(sim_fpga().sfr[46] & 3, 3);  // DAC select from the slot's signature

    api->set_auto_sgn_update(false);
    EXPECT_FALSE(api->sgn_manager->eprom_mode);
    api->set_sgn_timing_control_3(true);
    EXPECT_EQ(sim_fpga().sfr[34] & 8, 8);
    EXPECT_TRUE(api->get_sgn_timing_control_3());
}

TEST_F(AWG_Api_Clock_Test, AutomaticUpdateWithoutFpgaStillAppliesTheSettings) {
    open(2, 0, false);
    load_signatures("AWG620");
    api->set_auto_sgn_update(true);
    EXPECT_FALSE(api->sgn_manager->eprom_mode);
    EXPECT_EQ(slots().applied.size(), 1u);
    bus->clear_transcript();
    api->set_Clock_Frequency(1.25e9);
    EXPECT_EQ(setting_opcodes(ep1_out()), (std::vector<int>{43, 50, 9, 60, 61, 82, 84, 83, 104}));
}

TEST_F(AWG_Api_Clock_Test, ClockValuesNoModuleRunsAt) {
    open(2, 0, false);
    load_signatures("AWG620");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double hz;
        uint16_t index;     // MHz index of the look-up
        uint16_t entry;     // frequency of the signature chosen
        uint8_t vref_code;  // what the module's vref line then holds
    } cases[] = {
        {0.0, 0, 1000, 39},  // code 40: 515 mV
        {-5e6, 0, 1000, 39},
        {nan, 0, 1000, 39},
        {1e12, 16960, 2000, 9},  // 1 000 000 MHz keeps its low 16 bits
        {1.9e9, 1900, 1250, 57},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(DOZ::Common_API::clock_mhz(c.hz), c.index);
        api->set_Clock_Frequency(c.hz);
        const double got = api->get_Clock();
        EXPECT_TRUE(std::isnan(c.hz) ? std::isnan(got) : got == c.hz);  // kept as given
        ASSERT_NE(native().common.current_signature, nullptr);
        EXPECT_EQ(native().common.current_signature->freq, c.entry);
        EXPECT_EQ(lines().line[60], c.vref_code);
        api->set_code(DOZ::SINE);  // a style that divides by the clock
        api->set_para_d(0, 1e8);
        EXPECT_LE(api->memory_data(100), 0xFFFu);
        api->arm();  // the signature of the clock again, before "!arm"
    }
}

TEST_F(AWG_Api_Clock_Test, ClockReadbackIsHalvedOnTheTwoOscillatorModels) {
    const struct {
        uint8_t subcat;
        uint32_t want;
    } cases[] = {{6, 0x4D}, {5, 0x9A}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.subcat));
        TearDown();
        SetUp();
        open(c.subcat, 0, true);
        sim_fpga().clock_readback = 0x9A;
        EXPECT_EQ(api->get_clock_readback(), c.want);
        api->clock_freq_changed_ack();
        EXPECT_EQ(sim_fpga().clock_acks, 1u);
    }
}

TEST_F(AWG_Api_Clock_Test, SignaturesOutsideWhatTheFileOrEepromHoldsAreRefused) {
    open(2, 0, false);
    const auto file = dir / "AWG620_SGN_005.dat";
    api->set_signature(0, 11, 22, true, 1, false, false, false, false, false, 4);
    api->set_signature(8191, 33, 44, false, 2, true, false, false, false, false, 6);
    const std::string saved = read_file(file);
    EXPECT_NE(saved.find("000058B5 00000080\t; Freq(   0) VREF( 11) DATAN( 22) ate "), std::string::npos) << saved;
    EXPECT_NE(saved.find("FFF90962 000000C1"), std::string::npos) << saved;
    api->set_signature(65535, 1, 2, true, 0, false, false, false, false, false, 1);
    api->set_signature(8192, 1, 2, true, 0, false, false, false, false, false, 1);
    EXPECT_EQ(read_file(file), saved);
    EXPECT_NE(function_log().find("Signature frequency 65535 MHz out of range\n"), std::string::npos);
    EXPECT_NE(function_log().find("Signature frequency 8192 MHz out of range\n"), std::string::npos);

    // The saved table reads back.
    api->signature_ini_dir(dir.path().string());
    EXPECT_EQ(api->signature_vref(0), 11);
    EXPECT_EQ(api->signature_datan(8191), 44);
    EXPECT_TRUE(api->signature_rsel(9000));

    // The FPGA form sets the timing-control bits instead of the GAL lines.
    api->set_signature_fpga(3000, 5, 6, false, 0, true, false, true, false, false, false, false, true, true,
                            false, 7);
    EXPECT_TRUE(api->signature_tc0(3000));
    EXPECT_FALSE(api->signature_tc1(3000));
    EXPECT_TRUE(api->signature_tc2(3000));
    EXPECT_TRUE(api->signature_tc7(3000));
    EXPECT_TRUE(api->signature_dll(3000));
    EXPECT_EQ(api->signature_intnp_delay(3000), 7);
}

TEST_F(AWG_Api_Clock_Test, SignaturesInEepromModeGoToTheirSlot) {
    open(4, 0, true);  // AWG640 with FPGA
    api->signature_ini();  // the manager writes the slots on its copy of the connection
    api->set_auto_sgn_update(true);
    bus->clear_transcript();
    api->set_signature(12700, 11, 22, true, 1, false, true, false, true, false, 4);
    EXPECT_EQ(slots().slots[127], (std::array<uint8_t, 8>{11, 22, 0x15, 4, 0, 0, 0, 0}));
    api->set_signature(0, 9, 8, false, 0, false, false, false, false, false, 2);
    EXPECT_EQ(slots().slots[0], (std::array<uint8_t, 8>{9, 8, 0, 2, 0, 0, 0, 0}));
    bus->clear_transcript();
    api->set_signature(12800, 1, 2, true, 0, false, false, false, false, false, 1);
    api->set_signature(65535, 1, 2, true, 0, false, false, false, false, false, 1);
    EXPECT_FALSE(sent(ep1_out(), {200, 245}));
}

TEST_F(AWG_Api_Clock_Test, SignatureTableToEepromAndBack) {
    open(5, 0, true);
    load_signatures("AWG_680");
    sim_fpga().sfr[34] = 0x5A;
    api->signature_setup_file_to_eprom();
    int writes = 0;
    for (const auto& p : ep1_out())
        if (p.size() >= 2 && p[0] == 200 && p[1] == 245) ++writes;
    EXPECT_EQ(writes, 128);
    // Slot i holds the entry for i x 100 MHz; byte 2: sel | ATE << 2 | CK2S << 3 |
    // DLL << 4 | RESEL << 5; byte 4: the FPGA's timing bits.
    const std::array<uint8_t, 8> a = {40, 50, 0x01, 3, 0x5A, 0, 0, 0};
    const std::array<uint8_t, 8> b = {58, 70, 0x3E, 12, 0x5A, 0, 0, 0};
    const std::array<uint8_t, 8> c = {10, 20, 0x03, 5, 0x5A, 0, 0, 0};
    EXPECT_EQ(slots().slots[0], a);
    EXPECT_EQ(slots().slots[12], a);
    EXPECT_EQ(slots().slots[13], b);
    EXPECT_EQ(slots().slots[20], c);
    EXPECT_EQ(slots().slots[127], c);

    bus->clear_transcript();
    api->signature_setup_eprom_to_file();
    const std::string text = read_file(dir / "sgn.dat");
    // A file line keeps 13 bits of the frequency: the slots up to 8100 MHz are
    // written, the 46 above are refused in the function log and not read.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 82);
    int reads = 0;
    for (const auto& p : ep1_out())
        if (p.size() >= 3 && p[0] == 200 && p[1] == 246) {
            EXPECT_EQ(p[2], reads++);
        }
    EXPECT_EQ(reads, 82);
    EXPECT_NE(function_log().find("Signature frequency 8200 MHz out of range\n"), std::string::npos);
    EXPECT_NE(function_log().find("Signature frequency 12700 MHz out of range\n"), std::string::npos);
    // Slot 13 read back as 1300 MHz with slot 13's settings.
    EXPECT_NE(text.find("\t; Freq(1300) VREF( 58) DATAN( 70) ate "), std::string::npos) << text;
    // Every line's first word carries the frequency of its comment (bits 31-19).
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const uint32_t packed0 = static_cast<uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16));
        const int freq = std::stoi(line.substr(line.find("Freq(") + 5, 4));
        EXPECT_EQ(static_cast<int>(packed0 >> 19), freq) << line;
    }
}

}  // namespace
}  // namespace kavex_test
