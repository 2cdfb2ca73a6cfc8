// State a simulated module keeps for the hardware layer's requests (ASIC
// lines and registers, module controls, FPGA banks, multiplexer, DAC and
// clock-module controls), and the install functions of their handlers.
//
// Tests read and set this state through Sim_Module::state<T>(). Register
// addresses above 63 are ignored by the banks and read as 0.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/sim_firmware.h"
#include "sim/sim_module.h"

namespace DOZ::Sim {

// The ASIC lines and registers and the module's one-byte controls.
struct Sim_Asic_State : Sim_State {
    // Value byte last sent with each one-value command (nullopt: never sent),
    // and how often each command (with or without value) arrived.
    std::array<std::optional<uint8_t>, 256> line{};
    std::array<uint32_t, 256> count{};

    // Full-packet commands carrying an 18-bit operand.
    uint32_t k = 0;             // 1
    uint32_t conf = 0;          // 2
    uint32_t di = 0;            // 3
    uint8_t reg[3] = {};        // 4: value byte 0, register number byte 1
    uint32_t kbus = 0;          // 6
    uint64_t k_cycles = 0;      // 8: memory clock cycles requested in total
    uint8_t status_byte = 0;    // answer to 200, 3 (a test sets it)
    uint32_t status_resets = 0; // 200, 4
    uint32_t into_resets = 0;   // 200, 5
};

// Marker, GAL and status-word state of the module controls.
struct Sim_Control_State : Sim_State {
    // Bits that the test sets directly; the answer to request 20 adds the
    // bits derived from the other state (armed, slave, FPGA mode bits, auto
    // signature, clock frequency change).
    uint16_t status_word = 0;
    bool armed = false;                 // set by 21, 120, 124; cleared by 121
    bool slave = false;                 // 122 with a non-zero value
    bool clock_freq_change = false;     // cleared by 200, 22
    uint32_t restart_requests = 0;      // 200, 23
    uint32_t triggers = 0;              // 123
    // GAL state answered to 85: bit i is the last value of line 80 + i
    // (rst, pre, rsel, resel, sesel) unless a test forces a value.
    std::optional<uint8_t> gal_state_forced;
    uint8_t gal_jtag[4] = {};           // 200, 10..13: tms, tck, tdi, tdo
    std::map<uint8_t, bool> marker_enable;    // 200, 1, marker, on
    std::map<uint8_t, bool> marker_polarity;  // 200, 2, marker, pol
};

// The FPGA and the controller requests that share opcode 202, the clock
// read-back (203) and the DAC controls (204).
struct Sim_Fpga_State : Sim_State {
    bool present = true;           // a module without FPGA answers bank requests with zeros
    uint8_t sfr[64] = {};
    uint8_t hsr[64] = {};          // HSR 59 reads dna[sfr[1] & 7] instead
    uint8_t cpu_sfr[64] = {};
    uint8_t dna[8] = {};
    uint8_t status = 0;            // 202, 26
    uint32_t sfr_map_sets = 0;     // 202, 21 packets received
    bool auto_sgn = false;         // 200, 20 / 200, 21
    // Controller forms 202, sub, value (ports, MUX and LA controls, and any
    // sub-function without a handler of its own): last value.
    std::map<uint8_t, uint8_t> controller;
    uint8_t clock_readback = 0;    // answer to 203, 3
    std::optional<uint8_t> clock_detect_enable;  // 203, 4, v
    uint32_t clock_acks = 0;       // 200, 22
    // DAC controls: per channel (AVC, DCTL) and the channel-less forms.
    std::map<uint8_t, uint16_t> avc;
    std::map<uint8_t, uint16_t> dctl;
    std::optional<uint16_t> ladcc;
    std::optional<uint16_t> ladctl;

    // What a read of HSR a gives.
    uint8_t hsr_value(uint8_t a) const;
};

// Frames for an external clock synthesiser (request 251).
struct Sim_Clock_Frame {
    uint8_t addr = 0;
    uint8_t fixed = 0;     // the byte after the address (4)
    uint8_t selector = 0;  // high nibble of the third byte
    uint8_t low = 0;       // low nibble of the third byte (3)
    uint32_t khz = 0;      // 24 bits, high byte first on the wire
};

struct Sim_Clock_Module_State : Sim_State {
    std::vector<Sim_Clock_Frame> frames;
};

// MODULE_STATUS bits of the status word.
constexpr uint16_t SIM_ARMED = 1, SIM_BURST_MODE = 2, SIM_AUTO_SGN = 4, SIM_AUTO_TRIG = 8, SIM_SLAVE = 16,
                   SIM_WITH_GUARD_PAGE = 32, SIM_INF_LOOP = 64, SIM_CLOCK_FREQ_CHANGE = 128;
// The status word a module answers to request 20.
uint16_t sim_module_status_word(Sim_Module& m);

// ASIC lines and registers, module controls, markers, GAL, status word (20).
void install_asic_handlers(Sim_Firmware& fw);
// FPGA banks and controller forms (202), auto signature and clock requests
// (200, 20..23; 203), DAC controls (204), clock-module frames (251).
void install_fpga_handlers(Sim_Firmware& fw);

}  // namespace DOZ::Sim
