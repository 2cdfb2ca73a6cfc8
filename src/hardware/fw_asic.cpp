#include "hardware/fw_asic.h"

namespace DOZ {

FW_ASIC::FW_ASIC(USB::UIDC2& usb_) : usb(usb_) {}

void FW_ASIC::go(uint32_t opcode, uint32_t operand) {
    uint32_t words[64] = {};
    words[0] = operand & 0xFFu;
    words[1] = (operand >> 8) & 0xFFu;
    // Bits 16 and 17 travel in the top two bits of byte 2: operand 0x2ABCD gives the bytes 0xCD,
    // 0xAB and 0x80.
    words[2] = ((operand >> 16) & 3u) << 6;
    usb.write_EP1(opcode, words, 64);
}

void FW_ASIC::set_k(uint32_t v) {
    k_state = v != 0 ? 1u : 0u;
    go(1, k_state);
}

void FW_ASIC::toggle_k() { set_k(k_state != 0 ? 0u : 1u); }

void FW_ASIC::cycle_k(uint32_t n) { go(8, n); }

void FW_ASIC::set_conf(bool on) {
    conf_state = on;
    go(2, on ? 1u : 0u);
}

void FW_ASIC::set_di(uint32_t v) {
    di_state = v & 0x3FFFFu;
    go(3, di_state);
}

void FW_ASIC::set_di_low(uint32_t b) {
    // Only the low byte is replaced, but the whole 18-bit value goes out again: 0x3AB12 with b =
    // 0x34 is sent as 0x3AB34.
    di_state = (di_state & ~0xFFu) | (b & 0xFFu);
    go(3, di_state);
}

void FW_ASIC::set_di_hi(uint32_t b) {
    di_state = (di_state & ~0xFF00u) | ((b & 0xFFu) << 8);
    go(3, di_state);
}

void FW_ASIC::set_reg0(uint32_t v) {
    reg0 = v & 0xFFu;
    go(4, reg0);
}

void FW_ASIC::set_reg1(uint32_t v) {
    reg1 = v & 0xFFu;
    // Bits 8 and 9 of the operand pick the register, so they are added only to what is sent and
    // the shadow stays a plain 8-bit value: v = 0xFF stores 0xFF and sends 0x1FF.
    go(4, reg1 | 0x100u);
}

void FW_ASIC::set_reg2(uint32_t v) {
    reg2 = v & 0xFFu;
    go(4, reg2 | 0x200u);
}

void FW_ASIC::set_mode(uint32_t on, uint32_t bit) {
    // The shift would be undefined past bit 31; such a bit has no place in
    // the shadow either.
    if (bit < 32) {
        const uint32_t mask = 1u << bit;
        reg0 = on != 0 ? (reg0 | mask) : (reg0 & ~mask);
    }
    // Runs even when the bit was skipped above, so reg0 is sent on every call. This also delivers
    // a bit 3 that ke() changed only in the shadow.
    set_reg0(reg0);
}

void FW_ASIC::kbus(bool on) {
    uint32_t words[64] = {};
    words[0] = on ? 1u : 0u;
    usb.write_EP1(6u, words, 64);
}

void FW_ASIC::ke(bool on) {
    // Keeps bit 3 in step with the line, so that a later set_mode() on another bit does not send
    // an outdated ke value along with it.
    reg0 = on ? (reg0 | 8u) : (reg0 & ~8u);
    ke_state = on;
    usb.cpu_command1(44u, on);
}

void FW_ASIC::reset(bool on) {
    reset_state = on;
    usb.cpu_command1(40u, on);
}

void FW_ASIC::stop(bool on) {
    stop_state = on;
    usb.cpu_command1(41u, on);
}

void FW_ASIC::wr(bool on) {
    wr_state = on;
    usb.cpu_command1(42u, on);
}

void FW_ASIC::ate(bool on) {
    ate_state = on;
    usb.cpu_command1(43u, on);
}

void FW_ASIC::div(uint32_t v) {
    div_state = v;
    usb.cpu_command1(45u, v);
}

void FW_ASIC::ks(bool on) {
    ks_state = on;
    usb.cpu_command1(46u, on);
}

void FW_ASIC::hspc(bool on) {
    hspc_state = on;
    usb.cpu_command1(47u, on);
}

void FW_ASIC::hstc(bool on) {
    hstc_state = on;
    usb.cpu_command1(48u, on);
}

void FW_ASIC::rpss(bool on) {
    rpss_state = on;
    usb.cpu_command1(49u, on);
}

void FW_ASIC::ck2s(bool on) {
    ck2s_state = on;
    usb.cpu_command1(50u, on);
}

void FW_ASIC::ckie(bool on) {
    ckie_state = on;
    usb.cpu_command1(51u, on);
}

void FW_ASIC::pe(bool on) {
    pe_state = on;
    usb.pe_line = on;
    usb.cpu_command1(52u, on);
}

void FW_ASIC::set_null(uint32_t v) { usb.cpu_command1(53u, v); }

void FW_ASIC::ie(bool on) {
    ie_state = on ? 1u : 0u;
    usb.cpu_command1(12u, on);
}

void FW_ASIC::ip(uint32_t page) {
    usb.cpu_command1(71u, page);
    ip_state = static_cast<int16_t>(page & 0xFFFFu);
    // pe(false) below overwrites pe_state, so the old value has to be saved first. reset_state
    // gets no such care and is false after the call, whatever it was before.
    const bool remembered = pe_state;
    pe(false);
    reset(true);
    reset(false);
    pe(remembered);
}

uint8_t FW_ASIC::asic_status() {
    usb.cpu_command1(200u, 3u);
    uint32_t status = 0;
    uint32_t words[63] = {};
    usb.read(status, words);
    return static_cast<uint8_t>(words[0]);
}

void FW_ASIC::asic_reset_status() { usb.cpu_command1(200u, 4u); }

void FW_ASIC::asic_reset_into() { usb.cpu_command1(200u, 5u); }

int16_t FW_ASIC::asic_reg_status(int16_t r) {
    usb.cpu_command2(200u, 6u, static_cast<uint32_t>(r));
    uint32_t status = 0;
    uint32_t words[63] = {};
    usb.read(status, words);
    // The mask keeps the result within 0 to 255, so the signed return type never yields a negative
    // value.
    return static_cast<int16_t>(words[0] & 0xFFu);
}

}  // namespace DOZ
