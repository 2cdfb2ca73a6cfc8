#pragma once
// WM_CLR: the native device object of one WM module (the waveform module),
// the object WM_API creates. The module plays 4096 twelve-bit samples from
// FPGA memory through four interleaved DAC phases; the host computes them
// (a sine, or a ramp whose rate is set by freq_A and freq_B) and writes them
// bit plane by bit plane through FPGA registers 8 to 11.
//
// Construction opens the API log "WM455.log" and the function log
// "Waveform_Module_function" (below the output directory, replacing them);
// no USB traffic. Every register operation is a read-modify-write of the
// register as read from the module; a read that fails writes nothing (the
// outcome names it). Without an FPGA nothing is sent and the outcome says
// no_fpga. Destruction closes the module connection.
#include <cstdint>
#include <string>

#include "device/doz_common_parser.h"

namespace DOZ::WM {

class WM_CLR : public DOZ_Common_Parser {
public:
    static constexpr uint32_t PID_WM = 2;
    static constexpr uint32_t SAMPLES = 4096;
    static constexpr uint32_t ADDRESSES = 128;  // bytes per bit plane and phase
    static constexpr uint32_t PLANES = 12;
    static constexpr uint32_t PHASES = 4;

    // FPGA registers.
    static constexpr uint8_t REG_ADDRESS = 8;
    static constexpr uint8_t REG_SELECT = 9;
    static constexpr uint8_t REG_DATA = 10;
    static constexpr uint8_t REG_CONTROL = 11;  // bit 0 run, bit 1 write strobe, bit 2 download mode
    static constexpr uint8_t REG_DAC = 12;
    static constexpr uint8_t REG_TIMING = 14;
    static constexpr uint8_t REG_RESET = 15;
    static constexpr uint8_t REG_TSEL3 = 16;

    WM_CLR();
    ~WM_CLR() override;

    // --- DAC and timing controls (read, change, write) -----------------------
    void dac_reset(bool b);      // SFR 12 bit 5 clear when b (active low)
    void rz(bool b);             // SFR 12 bit 7
    void sel(uint8_t v);         // SFR 12 bits 0-1 = v & 3
    void tc(uint8_t x, bool y);  // SFR 14 bit x; x above 7: bad_argument, nothing sent
    void tsel0(uint8_t v);       // SFR 14 bits 4-5
    void tsel1(uint8_t v);       // SFR 14 bits 6-7
    void tsel2(uint8_t v);       // SFR 14 bits 2-3
    void tsel3(uint8_t v);       // SFR 16 bits 0-1
    void ddrrst();               // SFR 15 bit 0 set, then clear
    void index_reset(bool b);    // SFR 15 bit 1
    // dac_reset(true), tc(1, true), tc(1, false), tc(0, true), ddrrst(),
    // tc(0, false), dac_reset(false).
    void reset_master();

    // Sample n (0..4095) of the table: sine (ramp_mode 0) or ramp (1).
    // freq_B is never 0 (its setters refuse 0).
    uint32_t fc(uint32_t n) const;

    // Sets the divisor; 0 is refused (log line, outcome bad_argument) and the
    // previous divisor stays. True when taken.
    bool set_freq_B(uint32_t b);

    // The download: download mode with the run bit clear, every sample bit
    // by bit (4 phases x 12 planes x 128 bytes, one write strobe each), then
    // run. The first failed transfer stops it: nothing more of the table is
    // sent and, while the module is there, register 11 is written (once
    // more when that fails): as it was found when no write strobe went out
    // yet; out of download mode with the run bit clear when the table is
    // incomplete (so a half-written table never plays); run when the whole
    // table was written. The outcome names the failure and what was left.
    void dump_data() override;
    void dump_data_aux() override {}
    void dump_data_aux(uint32_t, uint32_t) override {}
    void fw_data() override {}
    // device_ini(2, sn).
    void device_ini(uint32_t sn) override;
    // Opens the module; no further start-up setting.
    void device_ini(uint32_t pid, uint32_t sn) override;

    // The command entry: WM keywords ("!D", "!A", "!B", "!ramp", "!sine"),
    // then always the common interpreter; "WM_CLR::parser catches" for every
    // command. Commands are cut at their first line end and at 1023
    // characters.
    void parser(const char* command);
    void parser(const std::string& command) { parser(command.c_str()); }

    uint8_t ramp_mode = 0;  // 0 sine, 1 ramp
    uint32_t freq_A = 1;
    uint32_t freq_B = 32;

private:
    // True when the module has an FPGA; otherwise notes no_fpga naming `what`.
    bool fpga_gate(const char* what);
    // Register `reg` as read from the module, `clear_mask` bits cleared and
    // `set_bits` set, written back (nothing without an FPGA).
    void modify(uint8_t reg, uint8_t clear_mask, uint8_t set_bits, const char* what);
    // Reads register `reg` into v; false (noted as transfer_failed or
    // module_gone, naming `what`) when the read failed.
    bool read_register(uint8_t reg, uint8_t& v, const char* what);
    // Failed transfers of the connection so far.
    uint32_t failed_transfers() const;
    // Writes register 11 after a failed download; true when it went through.
    bool put_control(uint8_t v);
    bool wm_keyword(const char* cmd);
};

}  // namespace DOZ::WM
