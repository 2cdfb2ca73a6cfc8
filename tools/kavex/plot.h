#pragma once
// Drawing the codes of a waveform: a PNG or SVG picture with axes, the three
// marker lanes and the uPage boundaries.
#include <cstdint>
#include <string>
#include <vector>

namespace kavex_tool {

struct Plot_Data {
    std::vector<uint16_t> codes;        // 12-bit DAC code per sample address
    std::vector<uint8_t> markers;       // bits 0..2: markers 1..3 per address (may be empty)
    std::vector<uint32_t> page_starts;  // sample addresses where a uPage begins
    std::string title;
    std::vector<bool> wrapped;  // per address: the sample's value wrapped (marked red); may be empty
    uint64_t wrapped_count = 0;
};

// Writes the picture to `path`: PNG for ".png", SVG for ".svg" (by the
// extension, any letter case). width and height in pixels, 200..8000 and
// 150..8000. False with `error` set otherwise or when the file cannot be written.
bool write_plot(const Plot_Data& data, const std::string& path, int width, int height, std::string& error);

// The same picture as SVG text in `svg`. Not for two threads at once (the
// font caches are released after each picture).
bool plot_svg(const Plot_Data& data, int width, int height, std::string& svg, std::string& error);

}  // namespace kavex_tool
