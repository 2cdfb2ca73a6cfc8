#pragma once
// A waveform as the command line describes it (style, length, delay,
// parameters, or a waveform file), and its codes from the generator.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kavex/awg_api.h>

#include "plot.h"

namespace kavex_tool {

struct Waveform_Options {
    uint32_t code = DOZ::SINE;
    uint32_t length = 1024;
    uint32_t delay = 0;
    std::map<uint32_t, uint32_t> para_u;  // index 0..7 -> value
    std::map<uint32_t, double> para_d;
    // The rows of a list style (n_tone): frequency (Hz), gain (dB), phase.
    std::vector<std::array<double, 3>> tones;
    std::optional<std::string> file;      // a waveform file instead of the above
    // Parameters given by name (--freq 1e6), in command-line order; resolve_waveform
    // turns them into para_u / para_d entries of the chosen style.
    std::vector<std::pair<std::string, std::string>> named;
    // The first waveform option other than --file ("" for none): a file
    // describes the whole waveform, so the two do not mix.
    std::string other_option;
    // --samples: a user sample file (see sample_file.h) instead of a style;
    // only --delay goes with it. shape_option is the first option given
    // other than --file, --samples and --delay.
    std::optional<std::string> samples;
    std::string shape_option;
};

// The option name of a style's parameter label: the label without its
// parenthesised parts, in lower case, words joined by '-' ("Freq. (Hz) (Dec)"
// -> "freq", "DIV A (Hex)" -> "div-a").
std::string param_option_name(const std::string& label);

// One named parameter of a style: its record slot (para_d[index] for a real
// parameter, para_u[index] otherwise) and whether it takes a real value.
struct Style_Param {
    std::string option;  // param_option_name of the label
    std::string label;
    uint32_t index = 0;
    bool real = false;
};
// The named parameters of a style code (none for codes without a style).
std::vector<Style_Param> style_params(uint32_t code);
// "sine: --freq; ramp: --div-a --div-b; ..." for the help texts.
std::string style_params_help();

// The generator's clock when nothing sets another (Hz).
constexpr double DEFAULT_CLOCK_HZ = 2e9;

// Resolves the named parameters against the chosen style. False with `error`
// (a usage error) for --file given with other waveform options, a name the
// style does not have, a bad value or one out of the parameter's range (a
// frequency at most half of `clock_hz`); real parameters take a finite
// number with an optional SI prefix and unit (2.5M, 1MHz), the others
// 0..0xFFFFFFFF (decimal, or hexadecimal with 0x).
bool resolve_waveform(Waveform_Options& wanted, std::string& error, double clock_hz = DEFAULT_CLOCK_HZ);

// The style code of a name ("sine", "ramp", ...; any letter case) or of a
// number 0..511; none for anything else.
std::optional<uint32_t> style_code(const std::string& text);
// The style names the tool knows, for messages.
std::string style_names();

// Takes one option of a waveform description at args[i] (advancing i past its
// value): --style, --length, --delay, --u, --d, --tone, --file, or --NAME of
// any style's parameter. 1 taken, 0 not a waveform option, -1 bad value (`error` set).
int take_waveform_option(const std::vector<std::string>& args, std::size_t& i, Waveform_Options& wanted,
                         std::string& error);

// The tones as list rows (frequency, gain, phase), through the generator's
// list calls or the API's; nothing when there are none.
void set_tones(const Waveform_Options& wanted, const std::function<void(uint32_t, uint32_t)>& grid_ini,
               const std::function<void(uint32_t, uint32_t, double)>& assign);

// Codes and markers of the current record of an AWG_API object at addresses
// 0 .. delay + length - 1, with the uPage boundaries a download would have.
Plot_Data generator_plot(DOZ::AWG::AWG_API& api);

}  // namespace kavex_tool
