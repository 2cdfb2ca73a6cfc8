/*
 * Turns codes and control levels into byte writes to FPGA registers. The control setters go
 * through control(), which merges their bits into the recorded register copy, while the code
 * setters write whole bytes; both ask fpga_gate() first. The _set methods join a code write with
 * the pulses, and the place of the code among the pulses differs between frequency and phase.
 */
#include "families/syn/syn_840.h"

#include "support/format.h"

namespace DOZ::SYN {

SYN_840::SYN_840() {
    common.set_dump_directory(".");
    module.status = 0;
    wave.clock = 2000000000.0;
    log.log_on();
    log.report("SYN_840 INI\n");
    common.module_id = 0x3200;
}

bool SYN_840::fpga_gate(const char* what, bool quiet) {
    if (fpga.fpga_exist) return true;
    // Each gated step notes for itself: without an FPGA one vina_set() gets here nine times, once
    // for the code and eight times for the pulse edges.
    if (!quiet) outcome.note(Outcome_Code::no_fpga, sformat("module %u has no FPGA: %s sent nothing", usb.di.sn, what));
    return false;
}

void SYN_840::control(uint8_t reg, uint8_t mask, uint8_t bits, const char* what, bool quiet) {
    if (!fpga_gate(what, quiet)) return;
    // Bits outside the mask survive: with a copy of 0x53, synci(false) keeps 0x03 and ORs in 0xA0,
    // giving 0xA3. `bits` must lie within `mask`, or it would set a neighbour's bits.
    fpga.fpga_sfr_write(reg, static_cast<uint8_t>((fpga.fpga_sfr_get(reg) & ~mask) | bits));
}

void SYN_840::reset(bool b) { control(REG_CONTROL, 0x03, b ? 0x03 : 0x00, "reset"); }
void SYN_840::reset_quiet(bool b) { control(REG_CONTROL, 0x03, b ? 0x03 : 0x00, "reset", true); }
void SYN_840::synci(bool b) { control(REG_CONTROL, 0xF0, b ? SYNC_ON : SYNC_OFF, "synci"); }
void SYN_840::rz(bool b) { control(REG_CONTROL, 0x0C, b ? 0x0C : 0x00, "rz"); }
void SYN_840::strobe(bool b) { control(REG_STROBE, 0x03, b ? 0x03 : 0x00, "strobe"); }

namespace {

void write_word(Module_FPGA& f, uint8_t first, uint32_t v) {
    // With first = 30, v = 0x12345678 puts 0x78 in register 30 and 0x12 in 33.
    for (uint8_t i = 0; i < 4; ++i) f.fpga_sfr_write(static_cast<uint8_t>(first + i), static_cast<uint8_t>(v >> (8 * i)));
}

void write_phase(Module_FPGA& f, uint8_t first, uint32_t v) {
    f.fpga_sfr_write(first, static_cast<uint8_t>(v & 0xFFu));
    // Bits above 11 are dropped: 0x1ABC goes out as 0xBC, then 0x0A.
    f.fpga_sfr_write(static_cast<uint8_t>(first + 1), static_cast<uint8_t>((v >> 8) & 0x0Fu));
}

}  // namespace

void SYN_840::vina(uint32_t v) {
    if (fpga_gate("vina")) write_word(fpga, REG_FREQ_A, v);
}
void SYN_840::vinb(uint32_t v) {
    if (fpga_gate("vinb")) write_word(fpga, REG_FREQ_B, v);
}
void SYN_840::pina(uint32_t v) {
    if (fpga_gate("pina")) write_phase(fpga, REG_PHASE_A, v);
}
void SYN_840::pinb(uint32_t v) {
    if (fpga_gate("pinb")) write_phase(fpga, REG_PHASE_B, v);
}

void SYN_840::pulse_reset() {
    reset(true);
    reset(false);
}

void SYN_840::pulse_sync() {
    synci(true);
    synci(false);
}

void SYN_840::pulse_strobe() {
    strobe(true);
    strobe(false);
}

void SYN_840::reset_strobe_sync() {
    pulse_reset();
    pulse_sync();
    pulse_strobe();
    pulse_sync();
}

void SYN_840::vina_set(uint32_t v) {
    vina(v);
    reset_strobe_sync();
}

void SYN_840::vinb_set(uint32_t v) {
    vinb(v);
    reset_strobe_sync();
}

void SYN_840::pina_set(uint32_t v) {
    pulse_reset();
    pulse_sync();
    pina(v);
    pulse_strobe();
    pulse_sync();
}

void SYN_840::pinb_set(uint32_t v) {
    pulse_reset();
    pulse_sync();
    pinb(v);
    pulse_strobe();
}

}  // namespace DOZ::SYN
