#pragma once
// Module_FPGA: the FPGA register banks of a module (64 SFR control registers,
// 64 HSR status registers) and the controller requests that share the FPGA's
// opcode 202. Keeps a shadow of both banks, reads and writes single
// registers, reads whole banks, offers the named register operations the rest
// of the library uses, and writes bank dumps and a labelled register report
// into the module's function log.
//
// Operations marked "gated" do nothing, and their reads return 0 without a
// transfer, while fpga_exist is false. Register addresses above 63 are
// ignored by the shadow (reads of the shadow give 0). Every read request is
// followed at once by its one 64-byte reply on the same channel. No
// operation reports an error; a read-modify-write whose read failed writes
// nothing (the failure is on the connection's record).
#include <cstdint>
#include <span>
#include <string>

#include "support/my_log.h"
#include "usb/uidc2.h"

namespace DOZ {

class Module_FPGA {
public:
    static constexpr int BANK_SIZE = 64;

    // Binds to the module's channel and function log; sends nothing.
    Module_FPGA(USB::UIDC2& usb, MY_LOG& log);

    // Single registers.
    uint8_t fpga_sfr_read(uint8_t address);   // gated; shadow not updated
    uint8_t fpga_hsr_read(uint8_t address);   // gated
    uint8_t fpga_status(uint8_t ignored = 0); // gated; the FPGA status byte
    void fpga_sfr_write(uint8_t address, uint8_t value);  // gated; also the shadow
    void fpga_sfr_set(uint8_t address, uint8_t value);    // shadow only
    uint8_t fpga_sfr_get(uint8_t address) const;          // shadow only

    // Whole banks (gated): read into the shadow (the controller block is not
    // stored) and dump into the function log.
    void fpga_sfr_map_read();
    void fpga_hsr_map_read();
    void cpu_sfr_map_read();
    // Gated. Turns on the connection's EP1 transfer logging (status bits 0x4
    // and 0x8), then sends 202, 21 and SFR shadow bytes 0..61 (one packet).
    void fpga_sfr_map_set();
    void fpga_sfr_map_get() {}
    // Logs "Reporting SFR ...\n" and a dump of the SFR shadow.
    void fpga_sfr_map_report();
    // Labelled report of both shadows; reads nothing from the module.
    void full_report();

    // Controller and clock requests (not gated).
    void module_cpu_c(uint32_t v);
    void module_cpu_d(uint32_t v);
    void module_cpu_e(uint32_t v);
    void module_cpu_e_oe(uint32_t v);
    // The 16-bit module status word (MODULE_STATUS bits).
    uint32_t module_status();
    void clock_freq_changed_ack();
    void need_to_restart();
    void module_clock_freq_detect_enable(uint32_t v);
    uint8_t clock_readback();
    void auto_sgn_set(bool on);
    bool auto_sgn_get();

    // Named register operations: read-modify-writes of the module's
    // registers (gated through fpga_sfr_read / fpga_sfr_write).
    void burst_mode_set(bool on);        // SFR 10 bit 2
    bool burst_mode_get();
    void auto_trig_enable_set(bool on);  // SFR 17 bit 1
    bool auto_trig_enable_get();
    void with_guard_page_set(bool on);   // SFR 17 bit 2
    bool with_guard_page_get();
    void timing_control_set(uint32_t bit, bool on);  // SFR 34 bit 0..7
    bool timing_control_get(uint32_t bit);
    // Period in units of 1 / counts_per_period_unit counts, written to SFR
    // 39..42 low byte first. The count is truncated toward zero; a negative
    // or NaN product gives 0 and one beyond 32 bits gives 0xFFFFFFFF.
    void auto_trig_period_set(double period);
    double auto_trig_period_get();
    void fpga_ck_fe_reset();                 // pulses SFR 10 bit 7
    void sync_timing_control_reset();        // pulses SFR 1 bit 2
    void sync_timing_control_phase(uint32_t x);  // SFR 1 bits 4-5 = x & 3
    void sync_timing_control_delay(uint32_t x);  // SFR 2 bits 0-2 = x & 7
    uint32_t option_get();                   // HSR 6
    // The 8-byte device identifier, read one byte at a time through SFR 1
    // bits 0-2 and HSR 59; SFR 1 is left with address 7.
    void fpga_dna_get(std::span<uint8_t, 8> destination);

    double counts_per_period_unit = 48.0;
    uint8_t sfr[BANK_SIZE] = {};
    uint8_t hsr[BANK_SIZE] = {};
    bool fpga_exist = false;

    // An SFR read for a read-modify-write (gated): false when it failed, and
    // the write must not be built on it. While a download's finale restores
    // (USB::Restore_Scope) a failed read is tried once more.
    bool trusted_read(uint8_t address, uint8_t& v);

private:
    bool read_once(uint8_t address, uint8_t& v);
    void read_reply(uint8_t (&reply)[64]);
    void request(const uint8_t* bytes, uint32_t n);
    void read_bank(uint8_t sub, uint8_t (&reply)[64]);
    void log_bank(const char* title, const uint8_t* bytes);
    void set_sfr_bit(uint8_t address, uint32_t bit, bool on);
    void controller(uint8_t sub, uint32_t v);

    USB::UIDC2& usb;
    MY_LOG& log;
};

// The line of a labelled report: label, tabs up to the value column, value.
std::string fpga_report_line(const char* label, uint32_t value, bool single_bit);

}  // namespace DOZ
