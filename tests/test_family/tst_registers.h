#pragma once
// The test family's module, as its FPGA registers show it: the one map the
// host side (tst_clr.cpp) and the simulated module (sim_tst.cpp) share. The
// module plays up to 256 one-byte samples from a memory of its own, written
// sample by sample through registers 8, 10 and 11.
#include <cstdint>

namespace DOZ::TST {

inline constexpr uint32_t PID = 0x7E57;
inline constexpr uint32_t MEMORY = 256;  // samples

inline constexpr uint8_t REG_RATE = 4;      // 4..7: the sample rate in Hz, little endian
inline constexpr uint8_t REG_ADDRESS = 8;   // the sample the next strobe writes
inline constexpr uint8_t REG_DATA = 10;     // its value
inline constexpr uint8_t REG_CONTROL = 11;  // bit 0 run, bit 1 write strobe, bit 2 download mode
inline constexpr uint8_t REG_GAIN = 12;     // bits 0..3: the output gain
inline constexpr uint8_t REG_LENGTH = 13;   // the samples played, less one

inline constexpr uint8_t RUN = 1, STROBE = 2, DOWNLOAD = 4;

}  // namespace DOZ::TST
