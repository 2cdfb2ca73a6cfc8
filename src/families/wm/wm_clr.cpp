/*
 * Drives the WM module through its FPGA registers: single control bits, reset sequences, and the
 * download of a computed waveform table. Bit changes go through modify(), which reads the
 * register, replaces the masked bits and writes it back, and gives up if the FPGA is absent or the
 * read fails. dump_data() takes its samples from fc(), writes them as bit planes behind a failure
 * gate, and afterwards uses put_control() to bring register 11 to a known state if a transfer
 * failed.
 */
#include "families/wm/wm_clr.h"

#include <cmath>

#include "families/kit/clr_steps.h"
#include "families/kit/search_outcome.h"
#include "support/format.h"

namespace DOZ::WM {

namespace {

uint8_t bit_value(bool on, uint8_t bit) { return on ? bit : uint8_t{0}; }

}  // namespace

WM_CLR::WM_CLR() {
    Kit::open_api_log(*this, "WM455.log", "WM455 Default Log File initiated!!\n");
    Kit::open_function_log(*this, "Waveform_Module_function", "WM generic function log file initiadted\n");
}

WM_CLR::~WM_CLR() { Kit::close_connection(*this); }

void WM_CLR::device_ini(uint32_t sn) { device_ini(PID_WM, sn); }

void WM_CLR::device_ini(uint32_t p, uint32_t sn) {
    pid = p;
    usb.ini_sn(p, sn);
    Kit::note_search(outcome, usb, p, sn);
}

// Callers return on false before touching a register; `what` names the refused operation in the
// outcome.
bool WM_CLR::fpga_gate(const char* what) {
    if (fpga.fpga_exist) return true;
    outcome.note(Outcome_Code::no_fpga, sformat("module %u has no FPGA: %s sent nothing", usb.di.sn, what));
    return false;
}

// Gives 0 when the connection has no failure record; read_register() then takes each read as good.
uint32_t WM_CLR::failed_transfers() const { return usb.failures ? usb.failures->failed : 0; }

// The read itself gives no error, so success is judged by the failure count staying the same. On
// false, `v` must not be used.
bool WM_CLR::read_register(uint8_t reg, uint8_t& v, const char* what) {
    const uint32_t failed_before = failed_transfers();
    v = fpga.fpga_sfr_read(reg);
    if (failed_transfers() == failed_before) return true;
    // A value built on a failed read would overwrite the register's other bits.
    outcome.note(usb.failures->gone ? Outcome_Code::module_gone : Outcome_Code::transfer_failed,
                 sformat("module %u: register %u could not be read; %s wrote nothing", usb.di.sn, reg, what));
    return false;
}

// `set_bits` must lie within `clear_mask`, or bits outside the field are set too. With tsel0(2) on
// a register holding 0xC5, the mask 0x30 clears bits 4-5 and 0x20 is set, giving 0xE5.
void WM_CLR::modify(uint8_t reg, uint8_t clear_mask, uint8_t set_bits, const char* what) {
    if (!fpga_gate(what)) return;
    uint8_t v = 0;
    if (!read_register(reg, v, what)) return;
    fpga.fpga_sfr_write(reg, static_cast<uint8_t>((v & ~clear_mask) | set_bits));
}

// Bit 5 is active low: true clears it, false sets it.
void WM_CLR::dac_reset(bool b) { modify(REG_DAC, 0x20, bit_value(!b, 0x20), "dac_reset"); }
void WM_CLR::rz(bool b) { modify(REG_DAC, 0x80, bit_value(b, 0x80), "rz"); }
void WM_CLR::sel(uint8_t v) { modify(REG_DAC, 0x03, static_cast<uint8_t>(v & 3u), "sel"); }

void WM_CLR::tc(uint8_t x, bool y) {
    if (x > 7) {
        // Register 14 has bits 0 to 7 only.
        outcome.note(Outcome_Code::bad_argument, sformat("tc: bit %u is not a bit of register 14; nothing sent", x));
        return;
    }
    // Bit 3 gives the mask 0x08. The range test above matters because 1 << 8 would be cut to 0
    // here and the write would change nothing.
    const uint8_t bit = static_cast<uint8_t>(1u << x);
    modify(REG_TIMING, bit, bit_value(y, bit), "tc");
}

// Each selector is a two-bit field: the value is cut to 0..3 and shifted into place, so tsel1(2)
// sets 0x80 in the field 0xC0.
void WM_CLR::tsel0(uint8_t v) { modify(REG_TIMING, 0x30, static_cast<uint8_t>((v & 3u) << 4), "tsel0"); }
void WM_CLR::tsel1(uint8_t v) { modify(REG_TIMING, 0xC0, static_cast<uint8_t>((v & 3u) << 6), "tsel1"); }
void WM_CLR::tsel2(uint8_t v) { modify(REG_TIMING, 0x0C, static_cast<uint8_t>((v & 3u) << 2), "tsel2"); }
void WM_CLR::tsel3(uint8_t v) { modify(REG_TSEL3, 0x03, static_cast<uint8_t>(v & 3u), "tsel3"); }

// Pulses bit 0 high, then low. Both writes are built from one read, so the other bits stay as
// found and bit 0 ends clear even if it was set before.
void WM_CLR::ddrrst() {
    if (!fpga_gate("ddrrst")) return;
    uint8_t v = 0;
    if (!read_register(REG_RESET, v, "ddrrst")) return;
    fpga.fpga_sfr_write(REG_RESET, static_cast<uint8_t>(v | 1u));
    fpga.fpga_sfr_write(REG_RESET, static_cast<uint8_t>(v & ~1u));
}

void WM_CLR::index_reset(bool b) { modify(REG_RESET, 0x02, bit_value(b, 0x02), "index_reset"); }

// The order is the point: the DAC is held in reset throughout, timing bit 1 is pulsed first, and
// bit 0 stays high around the ddrrst() pulse. Each step checks for itself, so a failed one does
// not stop those after it.
void WM_CLR::reset_master() {
    dac_reset(true);
    tc(1, true);
    tc(1, false);
    tc(0, true);
    ddrrst();
    tc(0, false);
    dac_reset(false);
}

uint32_t WM_CLR::fc(uint32_t n) const {
    if (ramp_mode != 0) return (n / freq_B) * freq_A;
    // The constant is the module's own (not the full value of 2 pi).
    const double x = static_cast<double>(n) * static_cast<double>(freq_A) / static_cast<double>(freq_B) * 6.2831852;
    // The sine is shifted to be nonnegative: n = 0 gives 2022 and the peak 4044, so a sample fits
    // in 12 bits. The phase is computed in double, which keeps n * freq_A from wrapping at 32
    // bits.
    return static_cast<uint32_t>(2022.4 * (1.0 + std::sin(x)));
}

// Zero must be kept out because fc() divides by freq_B as well, in ramp mode as an integer. A
// refused value leaves the old one in place.
bool WM_CLR::set_freq_B(uint32_t b) {
    if (b == 0) {
        log.report(freq_B, "freq_B 0 refused (the sample rate divides by it); it stays %u\n");
        outcome.note(Outcome_Code::bad_argument,
                     sformat("freq_B 0 refused: the sample rate divides by it; it stays %u", freq_B));
        return false;
    }
    freq_B = b;
    return true;
}

bool WM_CLR::put_control(uint8_t v) {
    // Once more when it fails with the module still there: the second goes
    // after the channel is back in step. The same value twice does no harm.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const USB::Failure_Record& f = *usb.failures;
        // A write can fail, be skipped or find the connection closed; only when none of the three
        // counts moved did it go out.
        const uint32_t failed = f.failed, skipped = f.skipped, not_open = f.not_open;
        fpga.fpga_sfr_write(REG_CONTROL, v);
        if (f.failed == failed && f.skipped == skipped && f.not_open == not_open) return true;
        // A second try is pointless once the module is gone or the connection is not open.
        if (f.gone || f.not_open != not_open) return false;
    }
    return false;
}

// Register 11 is read before anything is written, because the values for download, run and stop
// are derived from it and a failure before the first strobe puts it back as found.
void WM_CLR::dump_data() {
    if (!fpga_gate("the download")) return;
    uint8_t read = 0;
    if (!read_register(REG_CONTROL, read, "the download")) return;
    // Download mode, not running.
    const uint8_t c = static_cast<uint8_t>((read & ~1u) | 4u);
    // Bit 2 is download mode and bit 0 is run: a register read as 0x01 gives c = 0x04 for the
    // download and run = 0x01 after it.
    const uint8_t run = static_cast<uint8_t>((c & 0xFBu) | 1u);
    constexpr uint32_t total = PHASES * PLANES * ADDRESSES;
    uint32_t written = 0;  // table bytes whose write strobe went through
    bool strobed = false;  // a write strobe went out: the table may no longer be the one found
    bool stopped = false;
    {
        // The first failed transfer stops every later one of the table.
        const USB::Failure_Gate gate(usb.failures);
        fpga.fpga_sfr_write(REG_CONTROL, c);
        // The gate already holds back the writes after a failure; testing it in the loops also
        // spares computing the remaining samples.
        for (uint32_t phase = 0; phase < PHASES && !gate.tripped(); ++phase) {
            for (uint32_t plane = 0; plane < PLANES && !gate.tripped(); ++plane) {
                // The select value combines both loop counters: plane 2, phase 1 gives 9.
                fpga.fpga_sfr_write(REG_SELECT, static_cast<uint8_t>(plane * 4 + phase));
                for (uint32_t a = 0; a < ADDRESSES && !gate.tripped(); ++a) {
                    uint8_t byte = 0;
                    // Each byte holds one bit of eight samples that lie four apart. For a = 1,
                    // phase = 2, bit k = 3 comes from sample 32 + 12 + 2 = 46.
                    for (uint32_t k = 0; k < 8; ++k)
                        if ((fc(a * 32 + k * 4 + phase) >> plane) & 1u) byte = static_cast<uint8_t>(byte | (1u << k));
                    fpga.fpga_sfr_write(REG_ADDRESS, static_cast<uint8_t>(a));
                    fpga.fpga_sfr_write(REG_DATA, byte);
                    // Taken before the strobe write, so a strobe that itself fails still counts as
                    // possibly having reached the module. If the address or data write failed, the
                    // strobe is held back and the flag keeps its value.
                    strobed = strobed || !gate.tripped();
                    fpga.fpga_sfr_write(REG_CONTROL, static_cast<uint8_t>(c | 2u));
                    // Counted before the strobe is lowered: if only that next write fails, the
                    // byte is still in the table.
                    if (!gate.tripped()) ++written;
                    fpga.fpga_sfr_write(REG_CONTROL, static_cast<uint8_t>(c & 0xFDu));
                }
            }
        }
        // Leave download mode and run.
        if (!gate.tripped()) fpga.fpga_sfr_write(REG_CONTROL, run);
        stopped = gate.tripped();
    }
    // The gate's scope has ended by here, so it does not hold back the recovery writes below.
    if (!stopped) return;
    const uint32_t sn = usb.di.sn;
    // With the module gone no recovery write is tried; the outcome only tells how far the table
    // got.
    if (usb.failures->gone) {
        outcome.note(Outcome_Code::module_gone,
                     !strobed ? sformat("module %u left the bus before its table was written", sn)
                     : written < total
                         ? sformat("module %u left the bus after %u of %u table bytes; its table is incomplete", sn,
                                   written, total)
                         : sformat("module %u left the bus after its whole table (%u bytes) was written, before it "
                                   "was started",
                                   sn, total));
        return;
    }
    // The recovery depends on the progress: nothing strobed restores the value read, a partial
    // table stops the module, and a full table starts it. For c = 0x04 the stop value c & 0xFA is
    // 0x00.
    const std::string failed = sformat("a register write to module %u failed", sn);
    if (!strobed) {
        // Nothing of the table went out: register 11 as it was found.
        outcome.note(Outcome_Code::transfer_failed,
                     put_control(read)
                         ? sformat("%s before its table was written: nothing of the table was sent and register 11 "
                                   "was put back as found (0x%02X)",
                                   failed.c_str(), read)
                         : sformat("%s before its table was written and register 11 could not be put back as found "
                                   "(0x%02X): the module may be left in download mode, not running",
                                   failed.c_str(), read));
    } else if (written < total) {
        // A half-written table must not play: out of download mode with the run bit clear.
        outcome.note(Outcome_Code::transfer_failed,
                     put_control(static_cast<uint8_t>(c & 0xFAu))
                         ? sformat("%s after %u of %u table bytes: the table is incomplete and the module was left "
                                   "stopped, out of download mode",
                                   failed.c_str(), written, total)
                         : sformat("%s after %u of %u table bytes: the table is incomplete and register 11 could not "
                                   "be written to leave download mode (the module may be left in it, not running)",
                                   failed.c_str(), written, total));
    } else {
        // The whole table is in: it runs, as after a download without a failure.
        outcome.note(Outcome_Code::transfer_failed,
                     put_control(run)
                         ? sformat("%s after its whole table (%u bytes) was written: the module was started on it",
                                   failed.c_str(), total)
                         : sformat("%s after its whole table (%u bytes) was written and it could not be started (it "
                                   "may be left in download mode, not running)",
                                   failed.c_str(), total));
    }
}

}  // namespace DOZ::WM
