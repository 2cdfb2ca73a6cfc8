#pragma once
// The waveform record fields the generator reads (code, window, parameters, markers,
// channel), with the record defaults. The generator keeps its own records of this
// type; a full waveform record converts into it with the fields of the same names.

#include <array>
#include <cstdint>

namespace DOZ {

struct Wave_Marker {
    uint32_t start = 0;
    uint32_t width = 8;
    bool enabled = true;
    bool polarity = false;
};

struct Wave_Record {
    int32_t code = 0;           // waveform code
    uint32_t delay = 0;         // samples before the data window
    uint32_t data_length = 16;  // samples in the data window
    std::array<uint32_t, 8> para_u = {1, 1, 1, 1, 1, 1, 1, 1};
    std::array<double, 8> para_d = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    std::array<Wave_Marker, 3> marker{};
    uint8_t channel = 0;        // 0 = channel A, 1 = channel B
};

}  // namespace DOZ
