#pragma once
// Module: run-time control of a module's signal path as the firmware offers
// it (arm, trigger, restart, stop, free run; loop and page counts; sync
// inputs and outputs and their delays; markers; reference and data-level
// voltages; the GAL select lines and JTAG pins; memory banks; sleep and clock
// reset), the multiplexer controls it inherits, and the per-model memory
// geometry the page manager and the downloads use. Nearly every operation is
// one firmware command; the class keeps the values the API reads back.
// Values are sent as their low 8 bits. No operation reports an error.
#include <cstdint>

#include "hardware/module_4mux.h"
#include "hardware/module_fpga.h"
#include "support/my_log.h"
#include "usb/uidc2.h"

namespace DOZ {

class Module : public Module_4MUX {
public:
    // Binds to the module's channel, function log and FPGA registers; sends
    // nothing.
    Module(USB::UIDC2& usb, MY_LOG& log, Module_FPGA& fpga);

    void ready_for_restart();            // 5
    void set_doff(bool on);              // 9
    void set_doff(uint32_t on) { set_doff(on != 0); }
    void set_doff(int on) { set_doff(on != 0); }
    void marker_enable(uint32_t v);      // 13
    void synci_enable(uint32_t v);       // 14
    void synco_enable(uint32_t v);       // 15
    void data_length_enable(uint32_t v); // 18; control_flags[0] bit 0 = v != 0
    void trigger_auto(uint32_t v);       // logs, then 19
    // Request 20; status = the byte after the reply's status byte.
    void module_status();
    void set_sync_T1(uint32_t n);        // 22 with n + 1; sync_T1 keeps it (8 bits)
    void set_sync_T2(uint32_t n);        // 23 with n + 1
    void set_loop_count(uint32_t n);     // 24
    void synci_ki(uint32_t v);           // 25
    void set_upage_count(uint32_t n);    // logs, then 26
    void set_kc1(uint32_t v);            // 30
    void module_arm();                   // PE on, then 21
    void module_flush();                 // 54 with 1
    // Voltages on a 3300 mV full scale: code = trunc(256 * mV / 3300), sent
    // as its low 8 bits (so 3300 mV sends 0).
    void module_vref(uint32_t mv);       // 60
    void module_vref_write(uint32_t mv) { VREF_write = mv; }
    void module_datan(uint32_t mv);      // 61
    void module_page(uint32_t n);        // 70
    void set_upage_start(uint32_t n);    // 72
    void module_gal_rst(uint32_t v);     // 80
    void module_gal_pre(uint32_t v);     // 81
    void module_gal_rsel(uint32_t v);    // 82
    void module_gal_resel(uint32_t v);   // 83
    void module_gal_sesel(uint32_t v);   // 84
    uint32_t gal_state();                // 85; the byte after the status byte
    bool gal_rsel();                     // bit 2 of gal_state()
    void sleep(uint32_t v);              // 90
    void ckrst(uint32_t v);              // 91
    void intnp_oe(uint32_t v);           // 92
    void int5_oe(uint32_t v);            // 93
    void int5_sel(uint32_t v);           // 94
    void mrkoe(uint32_t v);              // 95
    void mrksel(uint32_t v);             // 96
    void mrkoe1(uint32_t v);             // 97
    void set_bwsl(uint32_t v);           // 100
    void set_bwsh(uint32_t v);           // 101
    void set_bws0(uint32_t v);           // 102
    void set_bws1(uint32_t v);           // 103
    void module_restart();               // PE on, then 120
    void module_stop();                  // 121 with 1, then PE off
    void module_slave(uint32_t v);       // PE on, then 122 with v
    void module_trigger();               // 123
    void module_free_run();              // PE on, then 124
    void multi_marker_enable(uint32_t marker, bool on);    // 200, 1, marker, on
    void multi_marker_polarity(uint32_t marker, bool pol); // 200, 2, marker, pol
    void module_gal_tms(uint32_t v);     // 200, 10, v
    void module_gal_tck(uint32_t v);     // 200, 11, v
    void module_gal_tdi(uint32_t v);     // 200, 12, v
    void module_gal_tdo(uint32_t v);     // 200, 13, v
    void ddssel(uint32_t) {}

    uint32_t bwsl_state = 0;
    uint32_t bwsh_state = 0;
    bool doff_state = false;
    uint32_t sync_T1 = 0;
    uint32_t sync_T2 = 0;
    uint32_t status = 0;
    uint32_t loop_count = 0;
    uint32_t vref = 0;
    uint32_t datan = 0;
    uint32_t VREF_write = 750;
    uint32_t upage_count = 0;
    // Memory geometry, set per model by the API.
    uint8_t mux_factor = 1;
    uint8_t control_flags[8] = {};
    uint8_t intnp_bit = 22;
    int16_t ram_number = 1;
    int16_t intnp_ram = 2;
    int16_t intnp_bank = 0;
    int16_t ram_banks = 1;

private:
    uint32_t reply_byte1();
    // Opcode 52 (the ASIC's PE line), kept in the channel's pe_line; the
    // ASIC part's shadow is not touched.
    void pe_on(bool on);

    USB::UIDC2& usb;
    MY_LOG& log;
};

// 8-bit code of a voltage on the 3300 mV full scale, before truncation to
// the 8 bits that are sent.
uint32_t module_voltage_code(uint32_t mv);

// DDS: the phase-reset control of the DDS families.
class DDS {
public:
    explicit DDS(USB::UIDC2& usb);
    // phase_reset_state = v & 1; sends 106 with v & 1.
    void phase_reset(uint32_t v);

    uint32_t phase_reset_state = 0;

private:
    USB::UIDC2& usb;
};

}  // namespace DOZ
