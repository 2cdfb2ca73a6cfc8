// kavex demo: the whole path on the simulated bus in a few seconds: list the
// modules, open the AWG, download a waveform, arm and trigger it, plot what
// the module memory holds and sum it up.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <kavex/module.h>

#include "backend_select.h"
#include "bus_check.h"
#include "commands.h"
#include "log_dirs.h"
#include "session.h"
#include "text_format.h"
#include <kavex/output_dir.h>
#include <kavex/sim.h>

namespace kavex_tool {

int cmd_demo(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("demo");
    if (wants_help(self, args)) return EXIT_OK;
    std::string dir = ".";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            dir = args[++i];
        } else {
            return usage_error(self, args[i] == "--out" ? "--out needs a folder" : "unexpected argument '" + args[i] + "'");
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(EXIT_FAILED, "cannot create the folder " + dir + ": " + ec.message());
    // With --out the logs stay with the pictures (unless a log folder is named).
    if (dir != ".") use_run_dir(std::filesystem::path(dir) / "logs");
    const auto t0 = std::chrono::steady_clock::now();

    Global_Options sim = g;
    sim.backend.sim = true;
    // With --json the steps are not shown: stdout holds the summary object only.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> hidden(g.json ? std::fopen("/dev/null", "w") : nullptr,
                                                                &std::fclose);
    std::FILE* o = hidden ? hidden.get() : out();
    std::fprintf(o, "== 1. The modules on the simulated bus (kavex --sim list)\n");
    std::fflush(o);
    if (g.json) {
        if (!install_backend(sim)) return EXIT_USAGE;
    } else if (const int st = cmd_list(sim, {}); st != EXIT_OK) {
        return st;
    }

    // The demo plays a sine: it takes the first AWG on the bus.
    std::optional<Bus_Module> awg;
    for (const Bus_Module& b : bus_modules())
        if (!awg && DOZ::family_of(b.product_id, b.cat) == DOZ::Family::awg) awg = b;
    if (!awg)
        return fail(EXIT_FAILED, sformat("the simulated bus holds no AWG module (product id 0x%04X)",
                                         DOZ::family_product_id(DOZ::Family::awg)));
    const uint32_t* const sn = &awg->sn;
    std::fprintf(o, "\n== 2. Open the AWG, SN %u\n", *sn);
    Session s;
    if (!s.open(*awg, DOZ::Open_Kind::configure)) return EXIT_FAILED;
    DOZ::Driver::Module& m = s.module();
    const DOZ::Firmware_Identity fw = m.firmware();
    std::fprintf(o, "%s, module id 0x%X, firmware %u.%u\n", plain_text(s.model()).c_str(), m.module_id(), fw.version,
                 fw.subversion);

    // A sine of 4 periods over 0x4000 samples, marker 1 over its first quarter.
    const uint32_t length = 0x4000;
    std::string error;
    bool refused = false;
    if (!s.set({{"code", "sine"},
                {"data_length", std::to_string(length)},
                {"sine.freq", sformat("%.17g", 4.0 * m.get("clock").value / length)},
                {"marker1_start", "0"},
                {"marker1_width", "0x1000"}},
               error, refused))
        return fail(EXIT_FAILED, error);
    std::string style;
    for (const DOZ::Module_Fact& f : m.facts())
        if (f.key == "style") style = f.text;
    std::fprintf(o, "\n== 3. Download %s, %u samples (kavex download %u --style sine --length 0x4000)\n", style.c_str(),
                 length, *sn);
    std::fflush(o);
    if (!s.download(!g.quiet, error)) return fail(EXIT_FAILED, error);
    std::string pages;
    for (const DOZ::Module_Fact& f : m.download_facts()) {
        if (f.key == "upages") pages = f.text + " uPage(s)" + pages;
        if (f.key == "upage_start") pages += " from uPage " + f.text;
    }
    std::fprintf(o, "%s\n", pages.c_str());

    std::fprintf(o, "\n== 4. Arm and trigger\n");
    if (!Session::succeeded(m.arm(), "arm", error)) return fail(EXIT_FAILED, error);
    if (!Session::succeeded(m.trigger(), "trigger", error)) return fail(EXIT_FAILED, error);
    const std::optional<DOZ::Sim::Sim_Control_View> control_view =
        DOZ::Sim::simulated_control(static_cast<uint8_t>(*sn), static_cast<uint16_t>(awg->product_id));
    if (!control_view) return fail(EXIT_FAILED, sformat("module %u left the simulated bus", *sn));
    const DOZ::Sim::Sim_Control_View& control = *control_view;
    std::fprintf(o, "armed: %s, triggers: %u\n", control.armed ? "yes" : "no", control.triggers);

    std::fprintf(o, "\n== 5. Plot what the module memory holds\n");
    Plot_Data data;
    std::optional<uint64_t> compared;
    if (!s.memory(false, data, compared, error)) return fail(EXIT_FAILED, error);
    const uint64_t mismatches = compared.value_or(0);
    const std::string png = (std::filesystem::path(dir) / "demo.png").string(),
                      svg = (std::filesystem::path(dir) / "demo.svg").string();
    if (!write_plot(data, png, 1000, 500, error) || !write_plot(data, svg, 1000, 500, error))
        return fail(EXIT_FAILED, error);
    std::fprintf(o, "%s\n%s\n", png.c_str(), svg.c_str());

    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (g.json) {
        std::fprintf(out(),
                     "{\"sn\": %u, \"model\": %s, \"module_id\": %u, \"style\": %s, \"samples\": %zu, \"upages\": %zu, "
                     "\"mismatches\": %llu, \"armed\": %s, \"triggers\": %u, \"png\": %s, \"svg\": %s, \"logs\": %s, "
                     "\"seconds\": %.3f}\n",
                     *sn, json_text(s.model()).c_str(), m.module_id(), json_text(style).c_str(), data.codes.size(),
                     data.page_starts.size(), static_cast<unsigned long long>(mismatches),
                     control.armed ? "true" : "false", control.triggers, json_text(png).c_str(),
                     json_text(svg).c_str(), json_text(DOZ::output_dir().string()).c_str(), secs);
        return mismatches ? EXIT_FAILED : EXIT_OK;
    }
    std::fprintf(o, "\n== Summary\n");
    std::fprintf(o, "module      SN %u %s (module id 0x%X)\n", *sn, plain_text(s.model()).c_str(), m.module_id());
    std::fprintf(o, "waveform    %s, %zu samples, %zu uPage(s)\n", style.c_str(), data.codes.size(),
                 data.page_starts.size());
    std::fprintf(o, "memory      %s\n",
                 mismatches ? sformat("%llu sample(s) differ from the generator",
                                      static_cast<unsigned long long>(mismatches)).c_str()
                            : "every sample holds the generator's code");
    std::fprintf(o, "run         armed %s, triggered %u time(s)\n", control.armed ? "yes" : "no", control.triggers);
    std::fprintf(o, "plot        %s, %s\n", png.c_str(), svg.c_str());
    std::fprintf(o, "logs        %s\n", DOZ::output_dir().string().c_str());
    std::fprintf(o, "time        %.2f s\n", secs);
    return mismatches ? EXIT_FAILED : EXIT_OK;
}

}  // namespace kavex_tool
