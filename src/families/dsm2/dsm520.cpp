/*
 * Turns chirp, timing, marker and run-mode settings into single-byte FPGA register accesses. The
 * setters and getters go through a few private helpers that move a 32-bit word, a byte or a masked
 * bit field. Each helper passes fpga_gate() first, so a module without an FPGA gets no register
 * traffic and the operation's name lands in the outcome. Registers 8 and 9 hold several switches
 * each, so a change to one has to put the others back.
 */
#include "families/dsm2/dsm520.h"

#include "support/format.h"

namespace DOZ::DSM2 {

namespace {

uint8_t bit_if(bool on, uint8_t bit) { return on ? bit : uint8_t{0}; }

}  // namespace

// The base class is built before dds, so the usb member handed to it already exists. Module id
// 0x3200 is a starting value that stays if the matching model row carries no id of its own.
DSM520::DSM520() : dds(usb) {
    common.set_dump_directory(".");
    module.status = 0;
    wave.clock = 2000000000.0;
    log.log_on();
    log.report("DSM520 INI\n");
    common.module_id = 0x3200;
}

bool DSM520::fpga_gate(const char* what) {
    if (fpga.fpga_exist) return true;
    outcome.note(Outcome_Code::no_fpga, sformat("module %u has no FPGA: %s sent nothing", usb.di.sn, what));
    return false;
}

// bits must lie inside mask, since they are ORed in unmasked. With 0x03 recorded for register 8,
// clock_div_set(5) passes mask 0x1C and bits 0x14 and writes 0x17, leaving on and polarity set.
void DSM520::copy_bits(uint8_t reg, uint8_t mask, uint8_t bits, const char* what) {
    if (!fpga_gate(what)) return;
    fpga.fpga_sfr_write(reg, static_cast<uint8_t>((fpga.fpga_sfr_get(reg) & ~mask) | bits));
}

void DSM520::read_bits(uint8_t reg, uint8_t mask, uint8_t bits, const char* what) {
    if (!fpga_gate(what)) return;
    // The read returns only a byte, so a failure is recognised by a change in this count, which
    // must be taken before the read.
    const uint32_t failed_before = usb.failures->failed;
    const uint8_t v = fpga.fpga_sfr_read(reg);
    if (usb.failures->failed != failed_before) {
        // A value built on a failed read would overwrite the register's other bits.
        outcome.note(usb.failures->gone ? Outcome_Code::module_gone : Outcome_Code::transfer_failed,
                     sformat("module %u: register %u could not be read; %s wrote nothing", usb.di.sn, reg, what));
        return;
    }
    fpga.fpga_sfr_write(reg, static_cast<uint8_t>((v & ~mask) | bits));
}

// For chirp 1 the value 0x12345678 goes out as 0x78 to register 10, 0x56 to 11, 0x34 to 12 and
// 0x12 to 13. These are four separate writes, so the word is not replaced in one step.
void DSM520::set_word(uint8_t first, uint32_t v, const char* what) {
    if (!fpga_gate(what)) return;
    for (uint8_t i = 0; i < 4; ++i) fpga.fpga_sfr_write(static_cast<uint8_t>(first + i), static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t DSM520::get_word(uint8_t first, const char* what) {
    if (!fpga_gate(what)) return 0;
    uint32_t v = 0;
    // Starting at the highest register lets each shift make room for the next lower byte: 0x12,
    // 0x1234, 0x123456, 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | fpga.fpga_sfr_read(static_cast<uint8_t>(first + i));
    return v;
}

// Bits above the low byte are dropped, not clamped: 300 writes 44.
void DSM520::set_byte(uint8_t reg, uint32_t v, const char* what) {
    if (!fpga_gate(what)) return;
    fpga.fpga_sfr_write(reg, static_cast<uint8_t>(v & 0xFFu));
}

uint32_t DSM520::get_byte(uint8_t reg, const char* what) {
    if (!fpga_gate(what)) return 0;
    return fpga.fpga_sfr_read(reg);
}

void DSM520::acc(bool b) { copy_bits(REG_RUN, 0x01, bit_if(b, 0x01), "acc"); }
void DSM520::clock(bool b) { copy_bits(REG_CLOCK, 0x01, bit_if(b, 0x01), "clock"); }
void DSM520::clock_pol_set(bool b) { copy_bits(REG_CLOCK, 0x02, bit_if(b, 0x02), "clock_pol_set"); }
void DSM520::clock_div_set(uint8_t d) {
    // Masking with 7 keeps the divider inside its three bits: 9 is written as 1.
    copy_bits(REG_CLOCK, 0x1C, static_cast<uint8_t>((d & 7u) << 2), "clock_div_set");
}
void DSM520::free_run(bool b) { read_bits(REG_RUN, 0x02, bit_if(b, 0x02), "free_run"); }
void DSM520::arm(bool b) { read_bits(REG_RUN, 0x04, bit_if(b, 0x04), "arm"); }
void DSM520::abort(bool b) { read_bits(REG_RUN, 0x10, bit_if(b, 0x10), "abort"); }
void DSM520::ddsrst(bool b) { read_bits(REG_RUN, 0x20, bit_if(b, 0x20), "ddsrst"); }
void DSM520::triangle_chirp(bool b) { read_bits(REG_RUN, 0x40, bit_if(b, 0x40), "triangle_chirp"); }

void DSM520::chirp1_set(uint32_t v) { set_word(REG_CHIRP1, v, "chirp1_set"); }
void DSM520::chirp2_set(uint32_t v) { set_word(REG_CHIRP2, v, "chirp2_set"); }
void DSM520::chirp3_set(uint32_t v) { set_word(REG_CHIRP3, v, "chirp3_set"); }
uint32_t DSM520::chirp1_get() { return get_word(REG_CHIRP1, "chirp1_get"); }
uint32_t DSM520::chirp2_get() { return get_word(REG_CHIRP2, "chirp2_get"); }
uint32_t DSM520::chirp3_get() { return get_word(REG_CHIRP3, "chirp3_get"); }
void DSM520::datalength_set(uint32_t v) { set_word(REG_DATALENGTH, v, "datalength_set"); }
uint32_t DSM520::datalength_get() { return get_word(REG_DATALENGTH, "datalength_get"); }

void DSM520::reset_t1_set(uint32_t v) { set_byte(REG_RESET_T1, v, "reset_t1_set"); }
void DSM520::reset_t2_set(uint32_t v) { set_byte(REG_RESET_T1 + 1, v, "reset_t2_set"); }
void DSM520::reset_t3_set(uint32_t v) { set_byte(REG_RESET_T1 + 2, v, "reset_t3_set"); }
uint32_t DSM520::reset_t1_get() { return get_byte(REG_RESET_T1, "reset_t1_get"); }
uint32_t DSM520::reset_t2_get() { return get_byte(REG_RESET_T1 + 1, "reset_t2_get"); }
uint32_t DSM520::reset_t3_get() { return get_byte(REG_RESET_T1 + 2, "reset_t3_get"); }
void DSM520::marker_start_set(uint32_t v) { set_byte(REG_MARKER_START, v, "marker_start_set"); }
void DSM520::marker_width_set(uint32_t v) { set_byte(REG_MARKER_WIDTH, v, "marker_width_set"); }
uint32_t DSM520::marker_start_get() { return get_byte(REG_MARKER_START, "marker_start_get"); }
uint32_t DSM520::marker_width_get() { return get_byte(REG_MARKER_WIDTH, "marker_width_get"); }

void DSM520::marker_enable_set(bool b) { read_bits(REG_MARKER_ENABLE, 0x01, bit_if(b, 0x01), "marker_enable_set"); }
bool DSM520::marker_enable_get() { return (get_byte(REG_MARKER_ENABLE, "marker_enable_get") & 1u) != 0; }
bool DSM520::marker_polarity_get() { return (get_byte(REG_MARKER_ENABLE, "marker_polarity_get") & 1u) != 0; }

uint8_t DSM520::clock_freq() {
    if (!fpga_gate("clock_freq")) return 0;
    // One recorded value serves both writes, so the strobe ends low even if bit 0 was recorded as
    // set, and the other bits go out unchanged.
    const uint8_t v = fpga.fpga_sfr_get(REG_FREQ_STROBE);
    fpga.fpga_sfr_write(REG_FREQ_STROBE, static_cast<uint8_t>(v | 1u));
    fpga.fpga_sfr_write(REG_FREQ_STROBE, static_cast<uint8_t>(v & ~1u));
    return fpga.fpga_hsr_read(HSR_CLOCK);
}

}  // namespace DOZ::DSM2
