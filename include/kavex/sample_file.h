#pragma once
// User sample files: the samples a client gives a module instead of a
// generated waveform (for Common_API::user_samples).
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
// The reader checks the form and the count only; the ranges are
// user_samples' to check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <kavex/export.h>

namespace DOZ {

struct Sample_File {
    bool real = false;
    std::vector<int16_t> codes;    // when !real
    std::vector<double> reals;     // when real
    std::vector<uint8_t> markers;  // empty, or one per sample (bit k: marker k + 1)
    std::size_t size() const { return real ? reals.size() : codes.size(); }
};

// A text line may have this many characters before any '#' comment.
constexpr std::size_t SAMPLE_LINE_MAX = 64 * 1024;
// A .npy header dictionary may have this many bytes.
constexpr std::size_t NPY_HEADER_MAX = 64 * 1024;

// Reads the file (".npy" by its name or its magic bytes), at most
// `max_samples` samples: a text file is refused at the line of the sample
// after them, a .npy file by the count its header announces, so the memory
// the reader takes never grows past what the caller can use. False with
// `error` ("FILE: line N: ..." or what is wrong with the .npy header) when it
// cannot be read, holds more samples or something else; `out` is then
// unspecified.
KAVEX_API bool read_sample_file(const std::string& path, Sample_File& out, std::string& error,
                                std::size_t max_samples = SIZE_MAX);

}  // namespace DOZ
