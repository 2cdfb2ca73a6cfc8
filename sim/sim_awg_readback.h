#pragma once
// Reading a simulated AWG module's waveform memory back into sample codes and
// markers: the inverse of the download's memory layouts, bit by bit.
#include <cstdint>
#include <string>
#include <vector>

namespace DOZ::Sim {

struct Sim_Memory;

struct Memory_Readback {
    uint32_t samples_per_word = 0;  // per channel
    bool two_channel = false;       // channel 1 holds channel B
    // The code bits the layout stores (bit 0 is not kept by the 16-sample layouts).
    uint16_t code_mask = 0xFFF;
    std::vector<uint16_t> codes[2];     // per channel, one per sample address
    std::vector<uint8_t> markers;       // bits 0..2: markers 1..3, per sample address
    std::vector<uint32_t> page_starts;  // sample address where each uPage begins
    uint32_t words = 0;                 // words per RAM over the whole user page
};

// Whether the AWG model of a module id has a layout this reader knows (the
// 3-RAM, 8-sample, two-channel and 16-sample layouts).
bool readable_layout(uint32_t module_id);

// Decodes the user page of `count` uPages from `start` of module `module_id`.
// False with `error` for an unknown layout, an empty page, or RAMs that hold
// different word counts in one uPage (a download that went wrong).
bool read_awg_memory(const Sim_Memory& mem, uint32_t module_id, int start, int count,
                     Memory_Readback& out, std::string& error);

}  // namespace DOZ::Sim
