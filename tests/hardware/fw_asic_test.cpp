/*
 * Checks what FW_ASIC calls send and how they leave the host's shadow values and the simulated
 * chip. A table row gives an optional preparation, the call under test, the exact packets expected
 * and a check of the resulting state. A shadow may hold more bits than the wire carries, so the
 * two are checked apart. The other tests cover the starting values and the status reads.
 */
#include <functional>

#include "hardware/hardware_fixture.h"

using namespace kavex_test;

namespace {

struct Asic_Case {
    const char* name;
    std::function<void(Hardware_Parts&)> before;  // not on the wire checked
    std::function<void(Hardware_Parts&)> act;
    Packets wire;
    std::function<void(Hardware_Parts&, DOZ::Sim::Sim_Asic_State&)> check;
};

}  // namespace

class Asic_Test : public Hardware_Test {};

TEST_F(Asic_Test, WireAndShadowOfTheEdgeCases) {
    const Asic_Case cases[] = {
        {"set_di wider than 18 bits", nullptr, [](auto& h) { h.asic.set_di(0x7FFFF); },
         {full(3, {0xFF, 0xFF, 0xC0})},
         [](auto& h, auto& s) {
             // 0x7FFFF has 19 bits and is cut to 0x3FFFF. The packet carries bits 0-7, then bits
             // 8-15, then bits 16-17 at the top of the third byte: 3 << 6 = 0xC0.
             EXPECT_EQ(h.asic.di_state, 0x3FFFFu);
             EXPECT_EQ(s.di, 0x3FFFFu);
         }},
        {"set_di_hi keeps the other bits", [](auto& h) { h.asic.set_di(0x30012); },
         [](auto& h) { h.asic.set_di_hi(0x1AB); }, {full(3, {0x12, 0xAB, 0xC0})},
         [](auto& h, auto& s) {
             // Only bits 8-15 change, to the low byte of 0x1AB: 0x30012 becomes 0x3AB12.
             EXPECT_EQ(h.asic.di_state, 0x3AB12u);
             EXPECT_EQ(s.di, 0x3AB12u);
         }},
        {"set_di_low keeps the other bits", [](auto& h) { h.asic.set_di(0x2FF00); },
         [](auto& h) { h.asic.set_di_low(0x134); }, {full(3, {0x34, 0xFF, 0x80})},
         [](auto& h, auto&) { EXPECT_EQ(h.asic.di_state, 0x2FF34u); }},
        {"set_reg2 truncates to 8 bits", nullptr, [](auto& h) { h.asic.set_reg2(0x1FF); },
         {full(4, {0xFF, 0x02, 0x00})},
         [](auto& h, auto& s) {
             // The second wire byte, 02, is the register number, so reg[0] must stay 0.
             EXPECT_EQ(h.asic.reg2, 0xFFu);
             EXPECT_EQ(s.reg[2], 0xFF);
             EXPECT_EQ(s.reg[0], 0);
         }},
        {"set_reg1 carries register number 1", nullptr, [](auto& h) { h.asic.set_reg1(0x5A); },
         {full(4, {0x5A, 0x01, 0x00})}, [](auto&, auto& s) { EXPECT_EQ(s.reg[1], 0x5A); }},
        {"set_mode after ke sends reg0 unchanged", [](auto& h) { h.asic.ke(true); },
         [](auto& h) { h.asic.set_mode(1, 3); }, {full(4, {0x08, 0x00, 0x00})},
         [](auto& h, auto& s) {
             // ke(true) has already set bit 3 in the reg0 shadow, so setting mode bit 3 to 1
             // alters nothing, yet the register is still sent.
             EXPECT_EQ(h.asic.reg0, 0x08u);
             EXPECT_TRUE(h.asic.ke_state);
             // clear() drops the packets only; the simulator keeps what the preparation sent.
             EXPECT_EQ(s.line[44], 1);
         }},
        {"ke changes the reg0 shadow without sending it", nullptr, [](auto& h) { h.asic.ke(true); },
         {{44, 1, 0}},
         [](auto& h, auto& s) {
             // Bit 3 waits in the shadow until a later reg0 write, such as set_mode, carries it
             // out.
             EXPECT_EQ(h.asic.reg0, 8u);
             EXPECT_EQ(s.count[4], 0u);
         }},
        {"set_mode clears a bit", [](auto& h) { h.asic.set_reg0(0xFF); },
         [](auto& h) { h.asic.set_mode(0, 7); }, {full(4, {0x7F, 0x00, 0x00})},
         [](auto&, auto& s) { EXPECT_EQ(s.reg[0], 0x7F); }},
        {"toggle_k twice from the initial state", nullptr,
         [](auto& h) {
             // k_state starts at 0, so the two calls send 1 and then 0.
             h.asic.toggle_k();
             h.asic.toggle_k();
         },
         {full(1, {1}), full(1, {0})}, [](auto& h, auto&) { EXPECT_EQ(h.asic.k_state, 0u); }},
        {"ip keeps 16 bits, sends 8, pulses reset with PE off", [](auto& h) { h.asic.pe(true); },
         [](auto& h) { h.asic.ip(300); },
         {{71, 44, 0}, {52, 0, 0}, {40, 1, 0}, {40, 0, 0}, {52, 1, 0}},
         [](auto& h, auto& s) {
             // 300 is 0x12C: the shadow keeps it whole and the wire gets 0x2C = 44. The packets
             // must come in this order: value, PE off, reset on, reset off, PE on.
             EXPECT_EQ(h.asic.ip_state, 300);
             EXPECT_TRUE(h.asic.pe_state);
             EXPECT_FALSE(h.asic.reset_state);
             EXPECT_EQ(s.line[71], 44);
             EXPECT_EQ(s.line[52], 1);
         }},
        {"cycle_k drops bit 18", nullptr, [](auto& h) { h.asic.cycle_k(0x40005); },
         {full(8, {0x05, 0x00, 0x00})}, [](auto&, auto& s) { EXPECT_EQ(s.k_cycles, 5u); }},
        {"div keeps 32 bits and sends 8", nullptr, [](auto& h) { h.asic.div(0x1234); }, {{45, 0x34, 0}},
         [](auto& h, auto& s) {
             EXPECT_EQ(h.asic.div_state, 0x1234u);
             EXPECT_EQ(s.line[45], 0x34);
         }},
        {"kbus is a full packet", nullptr, [](auto& h) { h.asic.kbus(true); }, {full(6, {1})},
         [](auto&, auto& s) { EXPECT_EQ(s.kbus, 1u); }},
        {"set_conf", nullptr, [](auto& h) { h.asic.set_conf(true); }, {full(2, {1})},
         [](auto& h, auto& s) {
             EXPECT_TRUE(h.asic.conf_state);
             EXPECT_EQ(s.conf, 1u);
         }},
        {"one-byte lines", nullptr,
         [](auto& h) {
             // The calls stand in the order of the wire list, since packets are compared as a
             // sequence.
             h.asic.reset(true);
             h.asic.stop(true);
             h.asic.wr(true);
             h.asic.ate(true);
             h.asic.ks(true);
             h.asic.hspc(true);
             h.asic.hstc(true);
             h.asic.rpss(true);
             h.asic.ck2s(true);
             h.asic.ckie(true);
             h.asic.pe(true);
             // Only the low byte of 0x1FE goes out, as 0xFE.
             h.asic.set_null(0x1FE);
             h.asic.ie(true);
         },
         {{40, 1, 0}, {41, 1, 0}, {42, 1, 0}, {43, 1, 0}, {46, 1, 0}, {47, 1, 0}, {48, 1, 0}, {49, 1, 0},
          {50, 1, 0}, {51, 1, 0}, {52, 1, 0}, {53, 0xFE, 0}, {12, 1, 0}},
         [](auto& h, auto&) {
             const auto& a = h.asic;
             EXPECT_TRUE(a.reset_state && a.stop_state && a.wr_state && a.ate_state && a.ks_state &&
                         a.hspc_state && a.hstc_state && a.rpss_state && a.ck2s_state && a.ckie_state &&
                         a.pe_state);
             EXPECT_EQ(a.ie_state, 1u);
         }},
        {"asic_reset_status and asic_reset_into", nullptr,
         [](auto& h) {
             h.asic.asic_reset_status();
             h.asic.asic_reset_into();
         },
         {{200, 4, 0}, {200, 5, 0}},
         [](auto&, auto& s) {
             EXPECT_EQ(s.status_resets, 1u);
             EXPECT_EQ(s.into_resets, 1u);
         }},
    };
    for (const Asic_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bus and new parts for each row keep state from leaking into the next. Use hw and
        // sim_asic() only after this call, as references taken before it are dead.
        rebuild(true);
        if (c.before) c.before(*hw);
        // Packets from the preparation must not count as part of the expected wire.
        clear();
        c.act(*hw);
        EXPECT_EQ(sent(), c.wire);
        c.check(*hw, sim_asic());
    }
}

TEST_F(Asic_Test, ShadowStartsAtItsInitialValues) {
    EXPECT_EQ(hw->asic.intnp_delay, 12);
    EXPECT_EQ(hw->asic.intnp_width, 1);
    // The OR is 0 only if all five values are 0.
    EXPECT_EQ(hw->asic.reg0 | hw->asic.reg1 | hw->asic.reg2 | hw->asic.di_state | hw->asic.k_state, 0u);
    EXPECT_FALSE(hw->asic.pe_state);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Asic_Test, StatusReadsReturnTheByteAfterTheStatusByte) {
    sim_asic().status_byte = 0x5A;
    EXPECT_EQ(hw->asic.asic_status(), 0x5A);
    // Goes through the wire, so that the simulated register 2 holds 0x77 for the read below.
    hw->asic.set_reg2(0x77);
    clear();
    EXPECT_EQ(hw->asic.asic_reg_status(2), 0x77);
    EXPECT_EQ(hw->asic.asic_reg_status(9), 0);
    EXPECT_EQ(sent(), (Packets{{200, 6, 2, 0}, {200, 6, 9, 0}}));
}
