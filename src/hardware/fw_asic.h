#pragma once
// FW_ASIC: the control lines and the three configuration registers of the
// module's signal-generation ASIC. Every change is a short command to the
// module firmware on the module's one command channel; the class keeps a
// shadow of every value it last sent, so callers can read a setting back and
// read-modify-write operations need no module read. It writes no log.
//
// The shadow is never refreshed from the module: after a reset or reconnect
// it describes what the host last sent. All operations are synchronous and
// report no error (a failed transfer is the endpoint link's business).
#include <cstdint>

#include "usb/uidc2.h"

namespace DOZ {

class FW_ASIC {
public:
    // Binds to the module's channel; sets the shadow to its initial values and
    // sends nothing.
    explicit FW_ASIC(USB::UIDC2& usb);

    // Full-packet command `opcode` carrying an 18-bit operand: byte 0 = bits
    // 0-7, byte 1 = bits 8-15, byte 2 = bits 16-17 in bits 7-6; higher bits
    // are not sent, the remaining parameter bytes are 0.
    void go(uint32_t opcode, uint32_t operand);

    void set_k(uint32_t v);       // go(1, v != 0)
    void toggle_k();              // set_k of the opposite of k_state
    void cycle_k(uint32_t n);     // go(8, n): advance the memory clock n cycles
    void set_conf(bool on);       // go(2, on)
    void set_di(uint32_t v);      // di_state = v & 0x3FFFF; go(3, di_state)
    void set_di_low(uint32_t b);  // replaces bits 0-7 of di_state with b & 0xFF
    void set_di_hi(uint32_t b);   // replaces bits 8-15 of di_state with b & 0xFF
    // Register n (0, 1, 2) = v & 0xFF, sent as go(4, reg | n << 8).
    void set_reg0(uint32_t v);
    void set_reg1(uint32_t v);
    void set_reg2(uint32_t v);
    // Sets (on != 0) or clears bit `bit` of reg0, then sends reg0. A bit
    // above 7 changes only the shadow; above 31 changes nothing.
    void set_mode(uint32_t on, uint32_t bit);
    void kbus(bool on);  // full packet, opcode 6, byte 0 = on
    // Mirrors on into reg0 bit 3 without sending reg0, then sends opcode 44.
    void ke(bool on);

    // One-byte line commands (opcode, value); the shadow keeps the value.
    void reset(bool on);       // 40
    void stop(bool on);        // 41
    void wr(bool on);          // 42
    void ate(bool on);         // 43
    void div(uint32_t v);      // 45; div_state keeps all 32 bits, 8 are sent
    void ks(bool on);          // 46
    void hspc(bool on);        // 47
    void hstc(bool on);        // 48
    void rpss(bool on);        // 49
    void ck2s(bool on);        // 50
    void ckie(bool on);        // 51
    void pe(bool on);          // 52
    void set_null(uint32_t v); // 53, no shadow
    void ie(bool on);          // 12

    // Loads the ASIC start page: opcode 71 with the low 8 bits of page, then a
    // reset pulse with PE off; pe_state is restored afterwards. ip_state keeps
    // 16 bits of the page.
    void ip(uint32_t page);

    // Extended command 200: status byte (sub 3), reset status (4), reset
    // into (5) and register status (6, register r). The reads return the byte
    // after the reply's status byte.
    uint8_t asic_status();
    void asic_reset_status();
    void asic_reset_into();
    int16_t asic_reg_status(int16_t r);

    // Shadow of what was last sent.
    uint32_t reg0 = 0;
    uint32_t reg1 = 0;
    uint32_t reg2 = 0;
    uint32_t k_state = 0;
    uint32_t di_state = 0;
    bool conf_state = false;
    bool reset_state = false;
    bool stop_state = false;
    bool wr_state = false;
    bool ate_state = false;
    bool ke_state = false;
    uint32_t div_state = 0;
    uint32_t ie_state = 0;
    bool ckie_state = false;
    bool ks_state = false;
    bool hstc_state = false;
    bool hspc_state = false;
    bool pe_state = false;
    bool ck2s_state = false;
    bool rpss_state = false;
    int16_t ip_state = 0;
    // INTNP timing used by the page writes and kept with stored waveform
    // records; never sent by this class.
    int32_t intnp_delay = 12;
    int32_t intnp_width = 1;

private:
    USB::UIDC2& usb;
};

}  // namespace DOZ
