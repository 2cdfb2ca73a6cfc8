// The simulated FPGAs of the DSM2, SYN and WM modules, driven by raw
// register writes: what the simulator does with them, and the bus-file key
// of the DSM2 clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sim_fixture.h"
#include "sim/sim_bus_file.h"
#include "sim/sim_fpga_families.h"
#include "sim/sim_hardware.h"
#include "usb/uidc2.h"

using namespace kavex_test;
using DOZ::Sim::Sim_Syn_Pulse;

namespace {

class Sim_Fpga_Families_Test : public Sim_Bus_Test {
protected:
    DOZ::Sim::Sim_Module& add(const std::string& line) {
        std::vector<DOZ::Sim::Sim_Module_Config> m;
        std::string error;
        EXPECT_TRUE(DOZ::Sim::parse_bus_text(line, m, error)) << error;
        return add_module(m.at(0));
    }
    void connect(uint32_t pid, uint32_t sn) {
        c.ini_sn(pid, sn);
        ASSERT_TRUE(c.is_device_exist());
    }
    void sfr(uint8_t a, uint8_t v) {
        const uint8_t p[5] = {202, 23, a, v, 0};
        c.write_EP1(p, 5);
    }
    uint8_t hsr(uint8_t a) {
        const uint8_t p[3] = {202, 25, a};
        c.write_EP1(p, 3);
        uint8_t r[64] = {};
        c.read_EP1(r);
        return r[0];
    }
    USB::UIDC2 c;
};

TEST_F(Sim_Fpga_Families_Test, Dsm2StatusRegister9AnswersTheClockByteOfTheBusFile) {
    add("module pid=0x101 cat=4 subcat=3 sn=3 clock_byte=0xC8\n");
    add("module pid=0x101 cat=6 sn=4 clock_byte=0x11\n");  // not a DSM2: the HSR bank answers
    connect(0x101, 3);
    EXPECT_EQ(hsr(9), 0xC8);
    EXPECT_EQ(hsr(8), 0);
    c.kill();
    connect(0x101, 4);
    EXPECT_EQ(hsr(9), 0);
    std::vector<DOZ::Sim::Sim_Module_Config> m;
    std::string error;
    EXPECT_FALSE(DOZ::Sim::parse_bus_text("module clock_byte=256\n", m, error));
    EXPECT_NE(error.find("clock_byte"), std::string::npos) << error;
}

TEST_F(Sim_Fpga_Families_Test, SynTakesOverOnlyAChannelWhoseCodeWasWrittenBeforeTheStrobe) {
    auto& m = add("module pid=0x101 cat=6 sn=4\n");
    connect(0x101, 4);
    auto& s = m.state<DOZ::Sim::Sim_Syn_State>();
    sfr(11, 3);
    sfr(11, 0);  // a strobe with nothing written: no take-over
    EXPECT_TRUE(s.take_overs.empty());
    sfr(44, 0x21);
    sfr(45, 0xF3);  // channel B phase, 12 bits kept
    sfr(10, 0x53);
    sfr(10, 0xA0);  // a reset and a sync pulse at once
    sfr(11, 3);
    sfr(11, 0);
    ASSERT_EQ(s.take_overs.size(), 1u);
    EXPECT_EQ(s.take_overs[0].channel, 'B');
    EXPECT_EQ(s.take_overs[0].phase, 0x321u);
    const std::vector<Sim_Syn_Pulse> pulses = {Sim_Syn_Pulse::strobe, Sim_Syn_Pulse::reset, Sim_Syn_Pulse::sync,
                                               Sim_Syn_Pulse::strobe};
    EXPECT_EQ(s.pulses, pulses);
    sfr(11, 3);
    sfr(11, 0);  // taken over already
    EXPECT_EQ(s.take_overs.size(), 1u);
}

TEST_F(Sim_Fpga_Families_Test, WmStoresABytePerWriteStrobeInDownloadModeOnly) {
    auto& m = add("module pid=0x002 cat=7 sn=5\n");
    connect(2, 5);
    auto& w = m.state<DOZ::Sim::Sim_Wm_State>();
    sfr(8, 127);
    sfr(9, 11 * 4 + 3);  // plane 11, phase 3
    sfr(10, 0x81);
    sfr(11, 0x02);  // a strobe outside download mode: ignored
    sfr(11, 0x00);
    EXPECT_EQ(w.strobes, 0u);
    sfr(11, 0x04);
    sfr(11, 0x06);
    sfr(11, 0x06);  // held: still one strobe
    sfr(11, 0x04);
    EXPECT_EQ(w.strobes, 1u);
    // Bits 0 and 7 of the byte: samples 127 x 32 + 0 x 4 + 3 and 127 x 32 + 7 x 4 + 3.
    EXPECT_EQ(w.samples[4067], 0x800);
    EXPECT_EQ(w.samples[4095], 0x800);
    EXPECT_EQ(w.written.count(), 1u);
    sfr(9, 12 * 4);  // no plane 12
    sfr(11, 0x06);
    EXPECT_EQ(w.strobes, 1u);
}

}  // namespace
