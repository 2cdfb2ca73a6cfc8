/*
 * Drives the module's control methods, and a few DDS and USB port calls, and compares what they
 * leave in three places: the packets sent, the shadow fields of the objects, and the simulated
 * ASIC's lines and control state. Most controls go through one table, where a case pairs an action
 * with its exact packets and an optional check of the shadow fields. The remaining tests set or
 * read simulator state directly, because a packet alone does not show what the device made of it.
 * The packet record accumulates, so it has to be cleared between cases that compare it whole.
 */
#include <functional>

#include "hardware/hardware_fixture.h"

using namespace kavex_test;

class Module_Test : public Hardware_Test {};

TEST_F(Module_Test, WireAndShadowOfTheControls) {
    struct Case {
        // Shown by SCOPED_TRACE, so a failing row can be told from its neighbours.
        const char* name;
        std::function<void(DOZ::Module&)> act;
        // The complete packet list in order: a missing, extra or swapped packet fails the case. An
        // empty list asserts that the call sends nothing.
        Packets wire;
        // May be nullptr, in which case the loop skips it and the packets alone decide.
        std::function<void(DOZ::Module&)> check;
    };
    // Voltages go out as mV * 256 / 3300, truncated and cut to one byte: 750 gives 58.18, sent as
    // 58; 3287 gives 254.99, sent as 254; 3300 gives 256, sent as 0. The shadow keeps the
    // millivolts. T1 and T2 go out as the value plus one, so 255 becomes 256 and wraps to 0, and
    // here the shadow holds the sent value. Arm, restart, free run and slave run in a row and
    // still send {52, 1, 0} again, so an unchanged PE state must not suppress the packet.
    const Case cases[] = {
        {"T1 of 255 wraps to 0", [](auto& m) { m.set_sync_T1(255); }, {{22, 0, 0}},
         [](auto& m) { EXPECT_EQ(m.sync_T1, 0u); }},
        {"T1 of 5 reads back 6", [](auto& m) { m.set_sync_T1(5); }, {{22, 6, 0}},
         [](auto& m) { EXPECT_EQ(m.sync_T1, 6u); }},
        {"T2", [](auto& m) { m.set_sync_T2(9); }, {{23, 10, 0}}, [](auto& m) { EXPECT_EQ(m.sync_T2, 10u); }},
        {"vref 750 mV", [](auto& m) { m.module_vref(750); }, {{60, 58, 0}},
         [](auto& m) { EXPECT_EQ(m.vref, 750u); }},
        {"vref 3287 mV", [](auto& m) { m.module_vref(3287); }, {{60, 254, 0}}, nullptr},
        {"vref 3288 mV", [](auto& m) { m.module_vref(3288); }, {{60, 255, 0}}, nullptr},
        {"vref 3300 mV wraps", [](auto& m) { m.module_vref(3300); }, {{60, 0, 0}}, nullptr},
        {"datan 1650 mV", [](auto& m) { m.module_datan(1650); }, {{61, 128, 0}},
         [](auto& m) { EXPECT_EQ(m.datan, 1650u); }},
        {"vref for writing is shadow only", [](auto& m) { m.module_vref_write(900); }, {},
         [](auto& m) { EXPECT_EQ(m.VREF_write, 900u); }},
        {"loop count truncates", [](auto& m) { m.set_loop_count(0x1FF); }, {{24, 0xFF, 0}},
         [](auto& m) { EXPECT_EQ(m.loop_count, 0xFFu); }},
        {"stop: 121 then PE off", [](auto& m) { m.module_stop(); }, {{121, 1, 0}, {52, 0, 0}}, nullptr},
        {"arm: PE on then 21", [](auto& m) { m.module_arm(); }, {{52, 1, 0}, {21, 0}}, nullptr},
        {"restart", [](auto& m) { m.module_restart(); }, {{52, 1, 0}, {120, 0}}, nullptr},
        {"free run", [](auto& m) { m.module_free_run(); }, {{52, 1, 0}, {124, 0}}, nullptr},
        {"slave", [](auto& m) { m.module_slave(1); }, {{52, 1, 0}, {122, 1, 0}}, nullptr},
        {"trigger", [](auto& m) { m.module_trigger(); }, {{123, 0}}, nullptr},
        {"ready for restart", [](auto& m) { m.ready_for_restart(); }, {{5, 0}}, nullptr},
        {"data length enable 5", [](auto& m) { m.data_length_enable(5); }, {{18, 5, 0}},
         [](auto& m) { EXPECT_EQ(m.control_flags[0], 1); }},
        {"doff from a u32", [](auto& m) { m.set_doff(7u); }, {{9, 1, 0}},
         [](auto& m) { EXPECT_TRUE(m.doff_state); }},
        {"bank selects keep one bit", [](auto& m) {
             // The packet carries the argument whole while the shadow keeps bit 0: 3 is sent as 3
             // and stored as 1, 2 is sent as 2 and stored as 0.
             m.set_bwsl(3);
             m.set_bwsh(2);
             m.set_bws0(1);
             m.set_bws1(0);
         },
         {{100, 3, 0}, {101, 2, 0}, {102, 1, 0}, {103, 0, 0}},
         [](auto& m) {
             EXPECT_EQ(m.bwsl_state, 1u);
             EXPECT_EQ(m.bwsh_state, 0u);
         }},
        {"page controls", [](auto& m) {
             // Page numbers are cut to one byte: 0x102 goes out as 2.
             m.module_page(0x102);
             m.set_upage_start(3);
             m.module_flush();
         },
         {{70, 2, 0}, {72, 3, 0}, {54, 1, 0}}, nullptr},
        {"sync and marker lines", [](auto& m) {
             m.marker_enable(1);
             m.synci_enable(2);
             m.synco_enable(3);
             m.synci_ki(4);
             m.set_kc1(5);
         },
         {{13, 1, 0}, {14, 2, 0}, {15, 3, 0}, {25, 4, 0}, {30, 5, 0}}, nullptr},
        {"GAL lines", [](auto& m) {
             m.module_gal_rst(1);
             m.module_gal_pre(0);
             m.module_gal_rsel(1);
             m.module_gal_resel(0);
             m.module_gal_sesel(1);
         },
         {{80, 1, 0}, {81, 0, 0}, {82, 1, 0}, {83, 0, 0}, {84, 1, 0}}, nullptr},
        {"output enables", [](auto& m) {
             m.sleep(1);
             m.ckrst(1);
             m.intnp_oe(1);
             m.int5_oe(0);
             m.int5_sel(2);
             m.mrkoe(1);
             m.mrksel(3);
             m.mrkoe1(0);
         },
         {{90, 1, 0}, {91, 1, 0}, {92, 1, 0}, {93, 0, 0}, {94, 2, 0}, {95, 1, 0}, {96, 3, 0}, {97, 0, 0}}, nullptr},
        {"multi markers", [](auto& m) {
             m.multi_marker_enable(3, true);
             // The marker number is cut to its low byte, so 0x102 addresses marker 2, and false
             // travels as 0.
             m.multi_marker_polarity(0x102, false);
         },
         {{200, 1, 3, 1, 0}, {200, 2, 2, 0, 0}}, nullptr},
        {"GAL JTAG pins", [](auto& m) {
             m.module_gal_tms(1);
             m.module_gal_tck(0);
             m.module_gal_tdi(1);
             // 0x100 has an empty low byte, so a 0 is sent although the argument is nonzero.
             m.module_gal_tdo(0x100);
         },
         {{200, 10, 1, 0}, {200, 11, 0, 0}, {200, 12, 1, 0}, {200, 13, 0, 0}}, nullptr},
        {"ddssel sends nothing", [](auto& m) { m.ddssel(1); }, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one module, and sent() would otherwise still hold the packets of earlier
        // rows.
        clear();
        c.act(hw->module);
        EXPECT_EQ(sent(), c.wire);
        if (c.check) c.check(hw->module);
    }
}

TEST_F(Module_Test, ModuleStateInTheSimulator) {
    auto& m = hw->module;
    m.module_arm();
    EXPECT_TRUE(sim_control().armed);
    m.module_stop();
    EXPECT_FALSE(sim_control().armed);
    EXPECT_EQ(sim_asic().line[52], 0);
    m.multi_marker_enable(3, true);
    m.multi_marker_polarity(3, true);
    EXPECT_TRUE(sim_control().marker_enable[3]);
    EXPECT_TRUE(sim_control().marker_polarity[3]);
    m.module_gal_tdi(1);
    // TDI travels as subcommand 12 and lands at index 2, counting from TMS at subcommand 10.
    EXPECT_EQ(sim_control().gal_jtag[2], 1);
    m.set_loop_count(0x1FF);
    EXPECT_EQ(sim_asic().line[24], 0xFF);
}

// Of the word 0x1240 the module keeps 0x40, the low byte; 0x12 does not reach the status field.
TEST_F(Module_Test, StatusKeepsTheByteAfterTheStatusByte) {
    sim_control().status_word = 0x1240;
    hw->module.module_status();
    EXPECT_EQ(hw->module.status, 0x40u);
    EXPECT_EQ(sent(), (Packets{{20, 0}}));
}

// The method has to test one bit, not compare the whole state: 0x0C has bit 2 set beside bit 3 and
// counts as true, while 0x03 has two other bits set and counts as false.
TEST_F(Module_Test, GalRselIsBitTwoOfTheGalState) {
    const struct {
        uint8_t state;
        bool rsel;
    } cases[] = {{0x04, true}, {0x0C, true}, {0x03, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.state});
        sim_control().gal_state_forced = c.state;
        // Each read sends its own packet with opcode 85, so the record is emptied to compare
        // exactly one.
        clear();
        EXPECT_EQ(hw->module.gal_rsel(), c.rsel);
        EXPECT_EQ(sent(), (Packets{{85, 0}}));
    }
    // Ends the override so that the state follows the lines again; driving RSEL high then reads
    // back as 4, which is bit 2.
    sim_control().gal_state_forced.reset();
    hw->module.module_gal_rsel(1);
    EXPECT_EQ(hw->module.gal_state(), 4u);
}

// The log is compared as a whole, so an additional line from either call would fail the test.
// 0x105 is cut to 5 before it is stored, sent and logged.
TEST_F(Module_Test, LogLines) {
    hw->module.trigger_auto(1);
    hw->module.set_upage_count(0x105);
    EXPECT_EQ(hw->module.upage_count, 5u);
    EXPECT_EQ(sent(), (Packets{{19, 1, 0}, {26, 5, 0}}));
    EXPECT_EQ(log_text(), "Module: trigger_auto: 1\nupage_count <= 5\n");
}

// Reads the geometry as the fixture leaves it, with no control called first. The page manager's
// direct stream test counts on the same default, bit 22, for its mark.
TEST_F(Module_Test, GeometryDefaults) {
    const auto& m = hw->module;
    EXPECT_EQ(m.VREF_write, 750u);
    EXPECT_EQ(m.mux_factor, 1);
    EXPECT_EQ(m.intnp_bit, 22);
    EXPECT_EQ(m.ram_number, 1);
    EXPECT_EQ(m.intnp_ram, 2);
    EXPECT_EQ(m.intnp_bank, 0);
    EXPECT_EQ(m.ram_banks, 1);
}

// Unlike the bank selects, this control reduces its argument to bit 0 before sending as well: 3 is
// sent and stored as 1, 2 as 0.
TEST_F(Module_Test, DdsPhaseReset) {
    hw->dds.phase_reset(3);
    EXPECT_EQ(hw->dds.phase_reset_state, 1u);
    hw->dds.phase_reset(2);
    EXPECT_EQ(hw->dds.phase_reset_state, 0u);
    EXPECT_EQ(sent(), (Packets{{106, 1, 0}, {106, 0, 0}}));
    EXPECT_EQ(sim_asic().line[106], 0);
}

// Some line opcodes double as port opcodes ('a', 'd'..'g', 'j'): the short
// line command and the full port packet both reach what they address.
TEST_F(Module_Test, LineOpcodesSharedWithPortOpcodes) {
    hw->module.mrkoe1(1);
    hw->module.set_bwsh(1);
    hw->dds.phase_reset(1);
    hw->usb.set_port_dir(0, 0, 0);  // pin 0 of port A becomes an output
    hw->usb.write_port_dir(0);
    hw->usb.set_port(4, 0x5A);
    hw->usb.write_port(4);
    EXPECT_EQ(sim_asic().line[97], 1);
    EXPECT_EQ(sim_asic().line[101], 1);
    EXPECT_EQ(sim_asic().line[106], 1);
    // Direction 0 means output, and the simulator shows pin 0 as a set bit 0.
    EXPECT_EQ(sim->port_output[0], 0x01);
    EXPECT_EQ(sim->port_value[4], 0x5A);
    hw->usb.read_port(4);  // 'j', as a full packet
    EXPECT_EQ(sent().back().size(), 64u);
    // Still 1 from phase_reset(1): the full packet with the same opcode was not taken for a second
    // line command.
    EXPECT_EQ(sim_asic().count[106], 1u);
}
