#pragma once
// What the web panel still takes from the tool's former waveform options
// (it moves onto the settings tables with the other front ends): the option
// name of a style parameter's label and the generator's codes of an AWG_API.
#include <string>

#include <kavex/awg_api.h>

#include "plot.h"

namespace kavex_tool {

// "Freq. (Hz) (Dec)" -> "freq", "DIV A (Hex)" -> "div-a": the words outside
// brackets, in lower case, joined by '-'.
std::string param_option_name(const std::string& label);

// Codes and markers of the current record of an AWG_API object at addresses
// 0 .. delay + length - 1, with the uPage boundaries a download would have.
Plot_Data generator_plot(DOZ::AWG::AWG_API& api);

}  // namespace kavex_tool
