/*
 * Derives option names from parameter labels and packs an AWG_API's generated samples, with a
 * title, into plot data.
 */
#include "waveform_options.h"

#include <cctype>

#include "text_format.h"

namespace kavex_tool {

std::string param_option_name(const std::string& label) {
    std::string o;
    int depth = 0;
    bool gap = false;
    for (char c : label) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A ')' without a '(' before it is ignored, so the depth never drops below 0.
            if (depth) --depth;
        } else if (depth == 0) {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                // The '-' waits for the next letter or digit, so separators at either end leave
                // none: "DIV A (Hex)" adds "div", then "-a", and the last gap is dropped.
                if (gap && !o.empty()) o += '-';
                gap = false;
                o += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            } else {
                gap = true;
            }
        }
    }
    return o;
}

Plot_Data generator_plot(DOZ::AWG::AWG_API& api) {
    DOZ::AWG::AWG_API::Generator_Samples g = api.generator_samples();
    Plot_Data d;
    d.codes = std::move(g.codes);
    d.markers = std::move(g.markers);
    d.page_starts = std::move(g.page_starts);
    const auto code = static_cast<uint32_t>(api.get_code());
    d.title = sformat("%s (code %u), %u samples, delay %u", api.style().c_str(), code, api.get_data_length(),
                      api.get_delay());
    return d;
}

}  // namespace kavex_tool
