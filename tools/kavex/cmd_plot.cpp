// kavex plot: a picture of the codes of a waveform: what a module's memory
// holds (read back from the simulated bus), or what the generator gives for
// a model (a real module, whose memory cannot be read, or no module at all).
#include <cstdio>
#include <fstream>

#include <kavex/common_api.h>
#include <kavex/sample_file.h>
#include <kavex/sim.h>

#include "backend_select.h"
#include "bus_check.h"
#include "cmd_module.h"
#include "commands.h"
#include "plot.h"
#include "session.h"
#include "text_format.h"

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

bool write_csv(const Plot_Data& d, const std::string& path) {
    std::ofstream f(path, std::ios::trunc);
    f << "address,code,m1,m2,m3\n";
    for (std::size_t a = 0; a < d.codes.size(); ++a) {
        const unsigned m = a < d.markers.size() ? d.markers[a] : 0;
        f << a << ',' << d.codes[a] << ',' << (m & 1) << ',' << ((m >> 1) & 1) << ',' << ((m >> 2) & 1) << '\n';
    }
    return static_cast<bool>(f.flush());
}

struct Picture_Out {
    std::string file;
    std::optional<std::string> csv;
    int width = 1000, height = 500;
};

// The first address that wrapped (the picture's flags).
uint64_t first_wrapped(const Plot_Data& d) {
    for (std::size_t a = 0; a < d.wrapped.size(); ++a)
        if (d.wrapped[a]) return a;
    return 0;
}

// Writes the picture (and CSV) and prints the result line. `source`:
// "memory" (a read-back, compared when `mismatches`), "kept memory" (what
// an earlier command left), "module table" (what a WM module holds) or
// "generator".
int write_outputs(const Global_Options& g, const Plot_Data& data, const Picture_Out& o, const char* source,
                  const std::optional<uint64_t>& mismatches) {
    std::string error;
    if (!write_plot(data, o.file, o.width, o.height, error)) return fail(EXIT_FAILED, error, "file_error");
    if (o.csv && !write_csv(data, *o.csv)) return fail(EXIT_FAILED, "cannot write " + *o.csv, "file_error");
    const std::string src = source;
    // What wraps is known where the generator made the codes.
    const bool wrap_known = src == "memory" || src == "generator";
    const bool mismatched = mismatches && *mismatches;
    std::string wraps;
    if (data.wrapped_count) {
        DOZ::Wrapped_Samples w;
        w.count = data.wrapped_count;
        w.first = first_wrapped(data);
        w.total = data.codes.size();
        wraps = ", " + wrap_text(w) + ", marked red";
    }

    if (g.json && !mismatched)
        std::fprintf(out(),
                     "{\"file\": %s, \"width\": %d, \"height\": %d, \"samples\": %zu, \"upages\": %zu, "
                     "\"source\": \"%s\"%s%s}\n",
                     json_text(o.file).c_str(), o.width, o.height, data.codes.size(), data.page_starts.size(), source,
                     mismatches ? sformat(", \"mismatches\": %llu", static_cast<unsigned long long>(*mismatches)).c_str()
                                : "",
                     wrap_known ? sformat(", \"wrapped\": %llu, \"first_wrapped\": %s",
                                          static_cast<unsigned long long>(data.wrapped_count),
                                          data.wrapped_count ? std::to_string(first_wrapped(data)).c_str() : "null")
                                      .c_str()
                                : "");
    else if (!g.json)
        std::fprintf(out(), "%s: %dx%d, %zu samples, %zu uPage(s)%s%s\n", o.file.c_str(), o.width, o.height,
                     data.codes.size(), data.page_starts.size(),
                     src == "kept memory"    ? ", the module memory as the state file keeps it"
                     : src == "module table" ? ", the table the module holds"
                     : mismatches ? sformat(", read back from the module memory, %llu differ from the generator",
                                            static_cast<unsigned long long>(*mismatches))
                                        .c_str()
                                  : "",
                     wraps.c_str());

    if (mismatched)
        return fail(EXIT_FAILED,
                    sformat("the module memory does not hold the generator's codes at %llu address(es)",
                            static_cast<unsigned long long>(*mismatches)),
                    "mismatch");
    return EXIT_OK;
}

// The generator's picture of a model without a module: nothing is sent.
int plot_preview(const Global_Options& g, DOZ::Family family, uint32_t module_id, const Option_Batch& batch,
                 const DOZ::Settings_Table& table, const Picture_Out& o) {
    std::unique_ptr<DOZ::Driver::Module> m = DOZ::preview_module(family, module_id);
    if (!m) return fail(EXIT_USAGE, sformat("no family has a model of module id 0x%X", module_id));
    if (!m->has_memory())
        return fail(EXIT_USAGE, sformat("%s module has no waveform memory to draw (its settings act when they are set)",
                                        a_family(m->family()).c_str()));
    std::string error;
    if (batch.file) {
        const DOZ::Outcome f = m->load_file(*batch.file);
        if (!f.ok()) return fail(EXIT_USAGE, f.message);
        report_file_defaults(batch);
    }
    // The module's own settings (a clock) find no module to send to.
    const DOZ::Outcome set = m->set_many(batch.values);
    if (!set.ok() && set.code != DOZ::Outcome_Code::not_open)
        return fail(set.code == DOZ::Outcome_Code::bad_argument ? EXIT_USAGE : EXIT_FAILED,
                    with_option_names(set.message, batch, table), DOZ::outcome_name(set.code));
    if (batch.samples) {
        const uint64_t capacity = m->api().user_sample_capacity(), delay = m->api().get_delay();
        DOZ::Sample_File sf;
        if (!DOZ::read_sample_file(*batch.samples, sf, error,
                                   static_cast<std::size_t>(capacity > delay ? capacity - delay : 0)))
            return fail(EXIT_USAGE, error);
        const DOZ::Outcome l = sf.real ? m->load_samples(std::span<const double>(sf.reals), sf.markers)
                                       : m->load_samples(std::span<const int16_t>(sf.codes), sf.markers);
        if (!l.ok()) return fail(EXIT_USAGE, *batch.samples + ": " + l.message);
    }
    DOZ::Wrapped_Samples wraps;
    int status = 0;
    if (batch.no_wrap && !check_wrap(*m, batch, wraps, status)) return status;
    return write_outputs(g, plot_data(m->generator_picture()), o, "generator", std::nullopt);
}

}  // namespace

int cmd_plot(const Global_Options& g, const std::vector<std::string>& all_args) {
    const Command& self = *find_command("plot");
    if (wants_help(self, all_args)) return EXIT_OK;
    // The serial number and the picture file among the words; the rest are options.
    const std::vector<std::string> own_names = {"size", "csv", "model"};
    std::optional<uint32_t> sn;
    std::optional<std::string> output;
    std::vector<std::string> args;
    for (std::size_t i = 0; i < all_args.size(); ++i) {
        const std::string& a = all_args[i];
        if (a.size() > 1 && a[0] == '-') {
            args.push_back(a);
            if (option_words(all_args, i, {}) == 2 && i + 1 < all_args.size()) args.push_back(all_args[++i]);
            continue;
        }
        uint32_t v = 0;
        if (!sn && !output && a.find('.') == std::string::npos && parse_u32(a, 255, v)) {
            sn = v;
        } else if (!output) {
            output = a;
        } else {
            return usage_error(self, "unexpected argument '" + a + "'");
        }
    }
    if (!output) return usage_error(self, "name the picture file (.png or .svg)");
    std::vector<std::pair<std::string, std::string>> own = {{"size", ""}, {"csv", ""}, {"model", ""}};
    bool model_given = false;
    for (const std::string& a : args) model_given = model_given || a == "--model";
    if (sn && model_given) return usage_error(self, "--model is for plots without a module (the module knows its own)");

    std::optional<Bus_Module> found;
    uint32_t module_id = 0x1000;  // the AWG620: the model of a plot without a module
    std::optional<DOZ::Family> family;
    if (sn) {
        if (!install_backend(g)) return EXIT_USAGE;
        found = find_module(*sn, std::nullopt);
        if (!found) return EXIT_FAILED;
        const std::optional<DOZ::Model_Identity> id =
            DOZ::identify_module(found->product_id, found->cat, found->subcat, found->aux);
        if (!id) {
            Session s;
            s.open(*found, DOZ::Open_Kind::look);
            return EXIT_FAILED;
        }
        family = id->family;
        module_id = id->module_id;
    } else {
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--model" && !parse_u32(args[i + 1], 0xFFFF, module_id))
                return usage_error(self, "--model takes a module id");
        std::unique_ptr<DOZ::Driver::Module> m = DOZ::preview_module(module_id);
        if (!m) return usage_error(self, sformat("--model: no family has a model of module id 0x%X", module_id));
        family = m->family();
    }
    const DOZ::Settings_Table table = DOZ::settings_table(*family, module_id);
    std::vector<std::string> seen;
    Option_Batch batch;
    int status = 0;
    if (!read_module_options(self, args, sn.value_or(256), table, {}, seen, own, batch, status)) return status;
    Picture_Out o;
    o.file = *output;
    for (const auto& [name, value] : own) {
        if (value.empty()) continue;
        if (name == "size" && !parse_size(value, o.width, o.height)) return usage_error(self, "--size takes WxH in pixels");
        if (name == "csv") o.csv = value;
    }
    for (std::size_t i = 0; i < args.size(); ++i)
        if ((args[i] == "--size" || args[i] == "--csv" || args[i] == "--model") && i + 1 >= args.size())
            return usage_error(self, args[i] + " needs a value");
    if (!check_batch(self, batch, table, status)) return status;
    if (!check_waveform_file(batch, status)) return status;
    if (!refuse_wrap_early(*family, module_id, batch, status)) return status;
    if (!sn) return plot_preview(g, *family, module_id, batch, table, o);

    if (!DOZ::family_has_memory(*family))
        return fail(EXIT_USAGE, sformat("%s module has no waveform memory to draw (its settings act when they are set)",
                                        a_family(*family).c_str()));
    // Real modules' memory cannot be read: the generator's codes for the
    // module's model, and nothing is sent to it.
    if (!sim_bus_in_use()) return plot_preview(g, *family, module_id, batch, table, o);
    std::string error;
    Plot_Data data;
    std::optional<uint64_t> mismatches;
    // Nothing to download: what the module holds, as an earlier command left
    // it. A WM module's table is always read (a plot writes none); the other
    // families' memory with a state file (without one, each command starts
    // from a fresh bus, and the plot downloads what the options describe).
    if (batch.empty() && (sim_state_in_use() || *family == DOZ::Family::wm)) {
        Session look;
        if (!look.open(*found, DOZ::Open_Kind::look)) return EXIT_FAILED;
        if (!DOZ::Sim::module_memory_kept(look.module()))
            return fail(EXIT_FAILED,
                        sformat("the memory of %s module cannot be drawn as an earlier command left it (the host "
                                "keeps where its waveform lies); give the options of a download to download one "
                                "and draw it",
                                a_family(*family).c_str()));
        if (!look.memory(true, data, mismatches, error)) return fail(EXIT_FAILED, error);
        return write_outputs(g, data, o, *family == DOZ::Family::wm ? "module table" : "kept memory", std::nullopt);
    }
    Session s;
    if (!s.open(*found, DOZ::Open_Kind::configure)) return EXIT_FAILED;
    if (!apply_batch(s, batch, table, status)) return status;
    // What wraps is in the result line; --no-wrap refuses it first.
    DOZ::Wrapped_Samples wraps;
    if (batch.no_wrap && !check_wrap(s.module(), batch, wraps, status)) return status;
    if (!s.download(!g.quiet, error)) return fail(EXIT_FAILED, error);
    if (!s.memory(false, data, mismatches, error)) return fail(EXIT_FAILED, error);
    return write_outputs(g, data, o, "memory", mismatches);
}

}  // namespace kavex_tool
