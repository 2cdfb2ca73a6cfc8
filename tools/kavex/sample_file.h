#pragma once
// User sample files for --samples: the samples a user gives the module
// instead of a generated waveform.
//
// Forms:
//  - text or CSV: one sample per line, then optional marker columns (0 or 1
//    for markers 1, 2, 3), separated by commas, semicolons, tabs or blanks;
//    '#' starts a comment; a first line that is no number is a header.
//    When every sample is written as a whole number the file holds codes
//    (0..4095); as soon as one has a point or an exponent ("0.5", "1e-3")
//    they all are reals in -1..1.
//  - .npy (NumPy, little-endian, one dimension, or two with one column):
//    int16 codes, or float64 / float32 reals. No markers.
#include <cstdint>
#include <string>
#include <vector>

namespace DOZ {
class WAVEFORM;
struct Module_Values;
}

namespace kavex_tool {

struct Sample_File {
    bool real = false;
    std::vector<int16_t> codes;  // when !real
    std::vector<double> reals;   // when real
    std::vector<uint8_t> markers;  // empty, or one per sample (bit k: marker k + 1)
    std::size_t size() const { return real ? reals.size() : codes.size(); }
};

// Reads the file. False with `error` ("FILE: line N: ..." or what is wrong
// with the .npy header) when it cannot be read or holds something else.
bool read_sample_file(const std::string& path, Sample_File& out, std::string& error);

// For a plot without a module: reads the file, checks its samples as the
// library does (codes, reals, markers) and makes them the user data of
// channel 0 and the generator's record (user-defined code, after `delay`).
bool samples_into(const std::string& path, uint32_t delay, DOZ::Module_Values& module, DOZ::WAVEFORM& wave,
                  std::string& error);

}  // namespace kavex_tool
