#pragma once
// Display records of the waveform styles: name and parameter table per waveform code.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace DOZ {

// Parameter kinds of a style's entry fields.
enum class Waveform_Parameter_Type : uint8_t { u = 0, d = 1, h = 2, i = 3 };

class WF_style {
public:
    static constexpr uint32_t need_list = 1;    // flags bit 0: parameters are list columns
    static constexpr uint32_t need_double = 2;  // flags bit 1: the style takes real values

    std::string name;                 // display name ("" = none)
    uint32_t n = 0;                   // number of parameters
    uint32_t flags = 0;
    std::vector<std::string> para_name;
    std::vector<uint32_t> para_width;
    std::vector<uint8_t> para_type;   // Waveform_Parameter_Type values

    WF_style() = default;

    // n parameters with empty labels, width 0 and type u; n = 0 leaves no arrays.
    void ini(int32_t count);
    // Back to the empty record (no name, no parameters, flags 0).
    void kill();
    // Sets parameter j (j < n).
    void set(uint32_t j, const char* label, uint8_t type, uint32_t width);
};

// Number of style records: one per waveform code 0..511.
inline constexpr uint32_t style_count = 512;

using Style_Table = std::array<WF_style, style_count>;

// Fills a table: "Unknown" with no parameters everywhere, then the named styles.
void setup_style(Style_Table& styles);

}  // namespace DOZ
