#pragma once
// The AWG memory layouts written out bit by bit, as the test's own reference:
// what each bit of each RAM word holds, and the whole 24-bit stream word a RAM
// must hold at a word index, given the sample codes and markers.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavex_test {

enum class Awg_Layout { ram3, bit4, sample8, two_channel, sample16 };

Awg_Layout awg_layout(uint32_t module_id);
// Samples per word index (per channel in the two-channel layout).
uint32_t awg_samples_per_word(Awg_Layout l);

// What the test knows of the waveform: the 12-bit code at an address (of
// channel 0, or of channel 1 in the two-channel layout) and marker n at an
// address.
struct Awg_Wave {
    std::function<uint32_t(int channel, uint32_t address)> code;
    std::function<uint32_t(int n, uint32_t address)> marker;
};

// The 18-bit word RAM `ram` holds at word index w (half 1: the high half of
// the 16-sample layouts), before the INTNP mark.
uint32_t awg_expected_word(Awg_Layout l, uint32_t ram, uint32_t w, int half, const Awg_Wave& wave);

// Bits 16-17 of an 18-bit word go to bits 22-23 of the stream word.
inline uint32_t awg_stream_word(uint32_t v) { return ((v & 0x30000u) << 6) | (v & 0xFFFFu); }

}  // namespace kavex_test
