// What the FPGA of the DSM2, SYN and WM modules does with the registers the
// host writes, beyond keeping them (the SFR bank of Sim_Fpga_State keeps
// every byte as written, also the common operations' writes to register 10).
//
//  DSM2 (product id 0x101, category 4): status register 9 answers the
//  measured clock byte of the module's configuration (bus-file key
//  clock_byte).
//  SYN (product id 0x101, category 6): the synthesizer takes over a
//  channel's codes on the strobe pulse (register 11 bits 0-1 set, then
//  cleared) that follows a write of that channel's code registers (30-35 for
//  A, 40-45 for B). It records every reset, synchronisation and strobe pulse
//  it sees. No rule of the module ties a take-over to a synchronisation
//  pulse: the pulse record is a test fixture, not a requirement.
//  WM (product id 2): on each write strobe (register 11 bit 1 rising) in
//  download mode (bit 2) the byte in register 10 is stored at the address in
//  register 8 for the bit plane and phase in register 9 (plane x 4 + phase);
//  the 4096 12-bit samples are decoded back from the planes.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "sim/sim_firmware.h"
#include "sim/sim_module.h"

namespace DOZ::Sim {

bool is_sim_dsm2(const Sim_Module& m);
bool is_sim_syn(const Sim_Module& m);
bool is_sim_wm(const Sim_Module& m);

enum class Sim_Syn_Pulse : uint8_t { reset, sync, strobe };

struct Sim_Syn_Take_Over {
    char channel = 'A';
    uint32_t frequency = 0;  // 32-bit code
    uint32_t phase = 0;      // 12-bit code
    std::size_t pulse = 0;   // index of the strobe pulse in `pulses`
};

struct Sim_Syn_State : Sim_State {
    std::vector<Sim_Syn_Pulse> pulses;
    std::vector<Sim_Syn_Take_Over> take_overs;
    // The codes each channel plays (taken over), index 0 A, 1 B.
    uint32_t frequency[2] = {};
    uint32_t phase[2] = {};
    bool pending[2] = {};  // code registers written since the last take-over
};

struct Sim_Wm_State : Sim_State {
    static constexpr std::size_t SAMPLES = 4096;
    static constexpr std::size_t BYTES = 4 * 12 * 128;
    std::array<uint16_t, SAMPLES> samples{};  // decoded from the bit planes
    std::bitset<BYTES> written;               // table bytes strobed in, by (plane x 4 + phase) x 128 + address
    uint32_t strobes = 0;                     // write strobes taken in download mode
};

void install_fpga_family_handlers(Sim_Firmware& fw);

}  // namespace DOZ::Sim
