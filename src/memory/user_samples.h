#pragma once
// User samples: a client's own 12-bit sample codes (and marker bits), checked
// and turned into the user data words the generator plays for its
// user-defined waveform code.
//
// Codes are 0 .. 4095. Reals x in -1 .. 1 map to the code
//   round((x + 1) * 4095 / 2), halves rounded away from zero,
// so -1 gives 0, +1 gives 4095 and 0 gives 2048 (the upper of the two middle
// codes). A marker value holds bit 0 for marker 1, bit 1 for marker 2 and
// bit 2 for marker 3 of its sample.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace DOZ {

constexpr uint32_t USER_CODE_MAX = 4095;
constexpr uint32_t USER_MARKER_MASK = 0x7;

// The code of a real sample in -1 .. 1 (anything else is the caller's check).
uint32_t real_sample_code(double x);

// Checks and converts samples into user data words. The result is "" when
// every sample is good; otherwise the first problem, in one line naming the
// sample's index and value ("" inputs give "no samples").
std::string user_codes(std::span<const int16_t> samples, std::vector<uint32_t>& codes);
std::string user_codes(std::span<const double> samples, std::vector<uint32_t>& codes);
std::string user_codes(std::span<const float> samples, std::vector<uint32_t>& codes);
// Markers: none, or one value per sample, each within USER_MARKER_MASK.
std::string check_user_markers(std::span<const uint8_t> markers, std::size_t samples);

}  // namespace DOZ
