// kavex plot: a picture of the codes of a waveform.
#include <cstdio>
#include <fstream>

#include "commands.h"
#include "plot.h"
#include "support/my_log.h"
#include "waveform/wave_module.h"
#include "waveform_spec.h"

namespace kavex_tool {

namespace {

bool parse_size(const std::string& text, int& w, int& h) {
    const std::size_t x = text.find('x');
    uint32_t a = 0, b = 0;
    if (x == std::string::npos || !parse_u32(text.substr(0, x), 8000, a) || !parse_u32(text.substr(x + 1), 8000, b))
        return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

}  // namespace

static bool write_csv(const Plot_Data& d, const std::string& path) {
    std::ofstream f(path, std::ios::trunc);
    f << "address,code,m1,m2,m3\n";
    for (std::size_t a = 0; a < d.codes.size(); ++a) {
        const unsigned m = a < d.markers.size() ? d.markers[a] : 0;
        f << a << ',' << d.codes[a] << ',' << (m & 1) << ',' << ((m >> 1) & 1) << ',' << ((m >> 2) & 1) << '\n';
    }
    return static_cast<bool>(f.flush());
}

int cmd_plot(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("plot");
    if (wants_help(self, args)) return EXIT_OK;
    Waveform_Spec spec;
    std::optional<std::string> output, csv;
    uint32_t model = 0x1000;
    int width = 1000, height = 500;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string error;
        const int taken = take_waveform_option(args, i, spec, error);
        if (taken < 0) return usage_error(self, error);
        if (taken) continue;
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--size") {
            if (!has_value || !parse_size(args[++i], width, height)) return usage_error(self, "--size takes WxH in pixels");
        } else if (a == "--model") {
            if (!has_value || !parse_u32(args[++i], 0xFFFF, model)) return usage_error(self, "--model takes a module id");
        } else if (a == "--csv") {
            if (!has_value) return usage_error(self, "--csv needs a file name");
            csv = args[++i];
        } else if (!output && !a.empty() && a[0] != '-') {
            output = a;
        } else {
            return usage_error(self, "unexpected argument '" + a + "'");
        }
    }
    if (!output) return usage_error(self, "name the picture file (.png or .svg)");

    DOZ::Module_Values module;
    module.id = model;
    DOZ::MY_LOG log;
    DOZ::WAVEFORM wave(module, log);
    wave.setup_style();
    std::string error;
    if (!apply_spec(spec, wave, error)) return fail(EXIT_USAGE, error);
    const Plot_Data data = generator_plot(wave, 0xFFF0);
    if (!write_plot(data, *output, width, height, error)) return fail(EXIT_FAILED, error);
    if (csv && !write_csv(data, *csv)) return fail(EXIT_FAILED, "cannot write " + *csv);
    if (g.json)
        std::fprintf(out(), "{\"file\": %s, \"width\": %d, \"height\": %d, \"samples\": %zu, \"upages\": %zu}\n",
                     json_text(*output).c_str(), width, height, data.codes.size(), data.page_starts.size());
    else
        std::fprintf(out(), "%s: %dx%d, %zu samples, %zu uPage(s)\n", output->c_str(), width, height,
                     data.codes.size(), data.page_starts.size());
    return EXIT_OK;
}

}  // namespace kavex_tool
