#pragma once
// Samples that wrap. The generator keeps only the low 12 bits of a sample's
// value (stored waveforms rely on it), so a value past full scale, below
// code 0 or above 4095, plays as another code: a sinc scaled past full scale
// jumps from the top of the range to the bottom. Front ends say how many
// samples of a waveform do so and where the first one is.
#include <cstdint>

namespace DOZ {

struct Wrapped_Samples {
    uint64_t count = 0;  // samples whose value lies outside the codes 0..4095
    uint64_t first = 0;  // the sample address (delay included) of the first of them, when count > 0
    uint64_t total = 0;  // the samples looked at: the delay and the data
    bool any() const { return count != 0; }
};

}  // namespace DOZ
