// The EEPROM signature slot commands, against the simulated module's slots.
#include <gtest/gtest.h>

#include <cmath>

#include "hardware/module_common.h"
#include "hardware_fixture.h"
#include "common/sim_fixture.h"
#include "sim/sim_signature.h"

using namespace kavex_test;

// Adds a Module_Common and direct access to the simulated slots to the hardware fixture.
class Module_Common_Signature_Test : public Hardware_Test {
protected:
    // Builds the object on the first call and returns the same one afterwards, so a clock_hz set
    // through one call still holds for the next.
    DOZ::Module_Common& common() {
        if (!mc) mc = std::make_unique<DOZ::Module_Common>(hw->usb, hw->log, hw->fpga);
        return *mc;
    }
    DOZ::Sim::Sim_Signature_State& slots() { return sim->state<DOZ::Sim::Sim_Signature_State>(); }
    std::unique_ptr<DOZ::Module_Common> mc;
};

// Slot 25 (0x19) comes from 2.5 GHz in steps of 100 MHz. The flag byte adds sel 2, the bits 0x04
// and 0x10 for ate and dll, and 0x20 for resel, giving 0x36. SFR 34 is set only in the simulator,
// so 0x5A must have been fetched from the module.
TEST_F(Module_Common_Signature_Test, SetWritesTheSlotOfTheClockWithSfr34) {
    sim_fpga().sfr[34] = 0x5A;
    DOZ::SIGNATURE s;
    s.vref = 0x30;
    s.datan = 0x40;
    s.sel = 2;
    s.ate = true;
    s.dll = true;
    s.resel = true;
    s.intnp_delay = 12;
    clear();
    common().eprom_signature_set(2.5e9, s);
    Packets out = sent();
    ASSERT_FALSE(out.empty());
    // The slot write is the last packet, since the register has to be read before it can be
    // included.
    EXPECT_EQ(kavex_test::hex(out.back()), "C8 F5 19 30 40 36 0C 5A 00 00 00");
    const auto& slot = slots().slots[25];
    EXPECT_EQ(slot[2], 0x36);  // bit 5 from resel
    EXPECT_EQ(slot[4], 0x5A);  // the timing-control byte
}

TEST_F(Module_Common_Signature_Test, SlotNumbersGetUpdateAndDefaults) {
    // The clock is divided by 100 MHz and truncated, so 2.49 GHz is still slot 24. Negative and
    // NaN clocks fall back to slot 0.
    EXPECT_EQ(DOZ::Module_Common::signature_slot(2.5e9), 25);
    EXPECT_EQ(DOZ::Module_Common::signature_slot(2.49e9), 24);
    EXPECT_EQ(DOZ::Module_Common::signature_slot(-1.0), 0);
    EXPECT_EQ(DOZ::Module_Common::signature_slot(std::nan("")), 0);
    EXPECT_EQ(DOZ::Module_Common::signature_slot(3e10), 44);  // 300 AND 0xFF

    slots().slots[3] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t got[8] = {};
    clear();
    common().eprom_signature_get(3.05e8, got);
    EXPECT_EQ(kavex_test::hex(sent().at(0)), "C8 F6 03 00 00 00 00 00 00 00 00");
    EXPECT_EQ(std::vector<uint8_t>(got, got + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    clear();
    // Without an argument, update takes its slot from clock_hz, here 12; an explicit slot number
    // overrides that.
    common().clock_hz = 1.2e9;
    common().eprom_signature_update();
    common().eprom_signature_update(7);
    common().eprom_signature_set();  // no current signature: nothing
    Packets out = sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(kavex_test::hex(out[0]), "C8 F7 0C");
    EXPECT_EQ(slots().applied, (std::vector<int>{12, 7}));
}

TEST_F(Module_Common_Signature_Test, ReportListsEverySlot) {
    slots().slots[1] = {43, 58, 0x3D, 8, 0, 0, 0, 0};
    common().eprom_signature_report();
    std::string text = read_file(dir / "Eprom_Signature.log");
    // One line per slot, 128 in total.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 128);
    EXPECT_NE(text.find("[  100 MHz] 2B 3A 3D 08 00 00 00 00 VREF( 43) DATAN( 58) NPDLY(  8) SEL(1) ATE CK2S DLL INTSTP \n"),
              std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this line must come
    // first. Cleared flags print as spaces, which keeps the line width constant.
    EXPECT_EQ(text.rfind("[    0 MHz] 00 00 00 00 00 00 00 00 VREF(  0) DATAN(  0) NPDLY(  0) SEL(0)                     \n", 0), 0u);
}
