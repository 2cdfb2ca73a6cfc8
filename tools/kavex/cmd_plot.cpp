// kavex plot: a picture of the codes of a waveform.
#include <cstdio>
#include <fstream>

#include "awg_session.h"
#include "cmd_family.h"
#include "bus_check.h"
#include "dsm_session.h"
#include "backend_select.h"
#include "commands.h"
#include "plot.h"
#include "text_format.h"
#include "waveform_options.h"

namespace kavex_tool {

namespace {

// Splits at the first x, so "1000x500" gives 1000 and 500, with 8000 as the limit for each side. w
// and h are written only when both numbers parse, so a bad size leaves them as they were.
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

// Writes one row per code, with the address counted from 0 and the low three marker bits spread
// over m1 to m3: a marker value of 5 gives 1,0,1.
static bool write_csv(const Plot_Data& d, const std::string& path) {
    std::ofstream f(path, std::ios::trunc);
    f << "address,code,m1,m2,m3\n";
    for (std::size_t a = 0; a < d.codes.size(); ++a) {
        // The marker list may be shorter than the codes or empty; missing markers count as 0.
        const unsigned m = a < d.markers.size() ? d.markers[a] : 0;
        f << a << ',' << d.codes[a] << ',' << (m & 1) << ',' << ((m >> 1) & 1) << ',' << ((m >> 2) & 1) << '\n';
    }
    // Also catches a file that could not be opened: the stream is then already in a failed state,
    // and the writes above did nothing.
    return static_cast<bool>(f.flush());
}

// Writes the picture (and CSV) and prints the result line. `memory`: the
// plot is a read-back, with this many codes that differ from the generator.
static int write_outputs(const Global_Options& g, const Plot_Data& data, const std::string& output,
                         const std::optional<std::string>& csv, int width, int height, const uint64_t* mismatches) {
    std::string error;
    if (!write_plot(data, output, width, height, error)) return fail(EXIT_FAILED, error);
    if (csv && !write_csv(data, *csv)) return fail(EXIT_FAILED, "cannot write " + *csv);
    // A null mismatches pointer means that no comparison was made, while a pointer to 0 means the
    // memory was compared and agreed, so the two must not be mixed up.
    const char* source = mismatches ? "memory" : "generator";
    if (g.json)
        std::fprintf(out(),
                     "{\"file\": %s, \"width\": %d, \"height\": %d, \"samples\": %zu, \"upages\": %zu, "
                     "\"source\": \"%s\"%s}\n",
                     json_text(output).c_str(), width, height, data.codes.size(), data.page_starts.size(), source,
                     mismatches ? sformat(", \"mismatches\": %llu", static_cast<unsigned long long>(*mismatches)).c_str()
                                : "");
    else
        std::fprintf(out(), "%s: %dx%d, %zu samples, %zu uPage(s)%s\n", output.c_str(), width, height,
                     data.codes.size(), data.page_starts.size(),
                     mismatches ? sformat(", read back from the module memory, %llu differ from the generator",
                                          static_cast<unsigned long long>(*mismatches))
                                      .c_str()
                                : "");
    // By now the files and the result line are out, so a mismatch fails the command but still
    // leaves the picture of what the memory holds.
    if (mismatches && *mismatches)
        return fail(EXIT_FAILED, sformat("the module memory does not hold the generator's codes at %llu address(es)",
                                         static_cast<unsigned long long>(*mismatches)));
    return EXIT_OK;
}

// A plot of module sn: on the simulated bus the waveform is downloaded and
// read back from the module memory; a real module's memory cannot be read, so
// its generator's codes are drawn for its model and nothing is sent to it.
// A DSM module's chirp: downloaded and both memory halves read back on the
// simulated bus; the generator's words on real modules.
static int plot_dsm(const Global_Options& g, uint32_t sn, const Chirp_Options& chirp, const std::string& output,
                    const std::optional<std::string>& csv, int width, int height) {
    Dsm_Session s;
    if (!s.open(sn)) return EXIT_FAILED;
    s.apply(chirp);
    // The chirp is applied by now, so the generator has the codes to draw. A real module is left
    // here, before the download.
    if (!sim_bus_in_use()) return write_outputs(g, s.generator_plot(), output, csv, width, height, nullptr);
    std::string error;
    if (!s.download(!g.quiet, error)) return fail(EXIT_FAILED, error);
    Plot_Data data;
    uint64_t mismatches = 0;
    if (!s.memory_plot(data, mismatches, error)) return fail(EXIT_FAILED, error);
    return write_outputs(g, data, output, csv, width, height, &mismatches);
}

static int plot_module(const Global_Options& g, uint32_t sn, const Waveform_Options& wanted, const std::string& output,
                       const std::optional<std::string>& csv, int width, int height) {
    if (!install_backend(g)) return EXIT_USAGE;
    int dispatched = -1;
    // dispatch_family picks out the other families first. WM is plotted in this branch, DSM2 and
    // SYN are refused, and an AWG module arrives below with dispatched still -1.
    if (const auto f = dispatch_family(g, {std::to_string(sn)}, dispatched)) {
        if (*f != Family::wm) return fail(EXIT_USAGE, sformat("kavex plot draws AWG and WM modules, not a %s module",
                                                               family_name(*f)));
        if (wanted.code != DOZ::SINE && wanted.code != DOZ::RAMP)
            return fail(EXIT_USAGE, "a WM module plays --style sine or --style ramp");
        Plot_Data data;
        // An empty other_option passes no ramp choice, which leaves the table as the module has
        // it; otherwise the choice is true for ramp and false for sine.
        const int status = family_plot_wm(g, sn, wanted.other_option.empty() ? std::nullopt
                                                                            : std::optional<bool>(wanted.code == DOZ::RAMP),
                                          data);
        if (status != EXIT_OK) return status;
        return write_outputs(g, data, output, csv, width, height, nullptr);
    }
    // An empty family with a status of 0 or more means that the module or the backend failed, so
    // the AWG path must not start.
    if (dispatched >= 0) return dispatched;
    Awg_Session s;
    if (!s.open(sn)) return EXIT_FAILED;
    std::string error;
    // With a state file and no waveform given: what an earlier command left in the memory.
    if (sim_state_in_use() && wanted.other_option.empty() && !wanted.file && !wanted.samples) {
        Plot_Data data;
        // No download takes place here, since it would overwrite the contents to be shown. There
        // is also no generator waveform to compare with, so no mismatch count is given.
        if (!s.memory_as_is(data, error)) return fail(EXIT_FAILED, error);
        if (!write_plot(data, output, width, height, error)) return fail(EXIT_FAILED, error);
        if (csv && !write_csv(data, *csv)) return fail(EXIT_FAILED, "cannot write " + *csv);
        if (g.json)
            std::fprintf(out(),
                         "{\"file\": %s, \"width\": %d, \"height\": %d, \"samples\": %zu, \"upages\": %zu, "
                         "\"source\": \"kept memory\"}\n",
                         json_text(output).c_str(), width, height, data.codes.size(), data.page_starts.size());
        else
            std::fprintf(out(), "%s: %dx%d, %zu samples, %zu uPage(s), the module memory as the state file keeps it\n",
                         output.c_str(), width, height, data.codes.size(), data.page_starts.size());
        return EXIT_OK;
    }
    // apply() comes before both routes, as the generator plot and the download draw on the same
    // settings.
    if (!s.apply(wanted, error)) return fail(EXIT_USAGE, error);
    if (!sim_bus_in_use()) return write_outputs(g, s.generator_plot(), output, csv, width, height, nullptr);
    if (!s.download(!g.quiet, error)) return fail(EXIT_FAILED, error);
    Plot_Data data;
    uint64_t mismatches = 0;
    if (!s.memory_plot(data, mismatches, error)) return fail(EXIT_FAILED, error);
    return write_outputs(g, data, output, csv, width, height, &mismatches);
}

// Parses in two passes: the chirp options are taken out first, and the words left over go to the
// waveform options and the plot's own arguments. The family of the module then chooses between
// plot_dsm and plot_module; without a serial number the preview is drawn.
int cmd_plot(const Global_Options& g, const std::vector<std::string>& all_args) {
    const Command& self = *find_command("plot");
    if (wants_help(self, all_args)) return EXIT_OK;
    Chirp_Options chirp;
    std::vector<std::string> args;
    for (std::size_t i = 0; i < all_args.size(); ++i) {
        std::string error;
        const int taken = take_chirp_option(all_args, i, chirp, error);
        if (taken < 0) return usage_error(self, error);
        if (!taken) args.push_back(all_args[i]);
    }
    Waveform_Options wanted;
    std::optional<std::string> output, csv;
    std::optional<uint32_t> sn;
    bool model_given = false;
    uint32_t model = 0x1000;
    int width = 1000, height = 500;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string error;
        const int taken = take_waveform_option(args, i, wanted, error);
        if (taken < 0) return usage_error(self, error);
        if (taken) continue;
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--size") {
            if (!has_value || !parse_size(args[++i], width, height)) return usage_error(self, "--size takes WxH in pixels");
        } else if (a == "--model") {
            if (!has_value || !parse_u32(args[++i], 0xFFFF, model)) return usage_error(self, "--model takes a module id");
            model_given = true;
        } else if (a == "--csv") {
            if (!has_value) return usage_error(self, "--csv needs a file name");
            csv = args[++i];
        } else if (uint32_t v = 0; !sn && a.find('.') == std::string::npos && parse_u32(a, 255, v)) {
            // In "12 wave.png" 12 becomes the serial number and the other word the file. A word
            // with a dot is not tried as a number, and once sn is set a further number is taken as
            // the file name.
            sn = v;
        } else if (!output && !a.empty() && a[0] != '-') {
            output = a;
        } else {
            return usage_error(self, "unexpected argument '" + a + "'");
        }
    }
    if (!output) return usage_error(self, "name the picture file (.png or .svg)");
    std::string error;
    if (sn && model_given) return usage_error(self, "--model is for plots without a module (the module knows its own)");
    if (sn) {
        if (!install_backend(g)) return EXIT_USAGE;
        const std::optional<Bus_Module> found = find_module(*sn, std::nullopt);
        if (!found) return EXIT_FAILED;
        // DSM modules branch off before the chirp check below, which would refuse their options.
        if (is_dsm_module(*found)) {
            // --length and --delay were taken in the second pass and landed in wanted. They are
            // copied only if the user gave them, so otherwise the chirp keeps its own values.
            for (const auto& a : args) {
                if (a == "--length") chirp.length = wanted.length;
                if (a == "--delay") chirp.delay = wanted.delay;
            }
            return plot_dsm(g, *sn, chirp, *output, csv, width, height);
        }
    }
    // From here on the module is no DSM one or there is none, so a chirp option could have no
    // effect and is refused.
    if (chirp.any()) return usage_error(self, "the chirp options are for DSM and DST modules");
    if (!resolve_waveform(wanted, error)) return usage_error(self, error);
    if (sn && model_given) return usage_error(self, "--model is for plots without a module (the module knows its own)");
    if (sn) return plot_module(g, *sn, wanted, *output, csv, width, height);

    // No module: the generator of an API object that opens none, for the model.
    Awg_Session preview;
    // preview() stands in for open(): it sets the model, 0x1000 unless --model gave another, and
    // no module is touched.
    preview.preview(model);
    if (!preview.apply(wanted, error)) return fail(EXIT_USAGE, error);
    return write_outputs(g, preview.generator_plot(), *output, csv, width, height, nullptr);
}

}  // namespace kavex_tool
