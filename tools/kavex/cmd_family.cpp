// The module commands on the DSM2, SYN and WM families: download, run,
// stop, status, shell and the WM plot, each through the family's own API
// class (see family_session.h).
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "backend_select.h"
#include "bus_check.h"
#include "cmd_family.h"
#include "commands.h"
#include "family_session.h"
#include "plot.h"
#include "text_format.h"
#include <kavex/sim.h>

namespace kavex_tool {

// Options are skipped together with their value, and the first other word decides the result: for
// {"--x", "5", "12"} the loop passes over both leading words and returns 12, while {"foo", "12"}
// gives nothing because foo is not a number up to 255. A new option without a value has to join
// the list below, or it would swallow the serial number after it.
std::optional<uint32_t> serial_number_argument(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 1 && a[0] == '-') {
            // The flags take no value; every other option takes one.
            if (a != "--arm" && a != "--trigger" && a != "--triangle" && a != "--help" && a != "-h") ++i;
            continue;
        }
        uint32_t v = 0;
        if (parse_u32(a, 255, v)) return v;
        return std::nullopt;
    }
    return std::nullopt;
}

// An empty result has two meanings, and status tells them apart: -1 means go on with the other
// path, and an exit status means stop now. Callers have to test it, as plot_module does with
// dispatched >= 0.
std::optional<Family> dispatch_family(const Global_Options& g, const std::vector<std::string>& args, int& status) {
    status = -1;
    const std::optional<uint32_t> sn = serial_number_argument(args);
    if (!sn) return std::nullopt;
    if (!install_backend(g)) {
        status = EXIT_USAGE;
        return std::nullopt;
    }
    const std::optional<Bus_Module> m = find_module(*sn, std::nullopt);
    if (!m) {
        status = EXIT_FAILED;
        return std::nullopt;
    }
    const std::optional<Family> f = family_of(m->product_id, m->cat);
    // An empty f equals none of the three, so a module of no known family ends in the return below
    // with status still -1.
    if (f == Family::dsm2 || f == Family::syn || f == Family::wm) return f;
    return std::nullopt;
}

namespace {

void print_state(const Global_Options& g, Family_Session& s, const char* action) {
    const uint32_t st = s.status();
    if (g.json)
        std::fprintf(out(), "{\"sn\": %u, \"model\": %s, \"family\": \"%s\", \"done\": %s, \"status\": %s}\n", s.sn(),
                     json_text(s.model()).c_str(), family_name(s.family()), json_text(action).c_str(),
                     status_json(st).c_str());
    else
        std::fprintf(out(), "SN %u %s (%s): %s; now %s (status 0x%04X)\n", s.sn(), plain_text(s.model()).c_str(),
                     family_name(s.family()), action, status_text(st).c_str(), st);
}

}  // namespace

// The words are checked in full before the session opens, so a usage error leaves the module
// untouched.
int family_download(const Global_Options& g, const Command& self, Family family, uint32_t sn,
                    const std::vector<std::string>& args) {
    Family_Settings settings;
    bool sn_seen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string error;
        const int taken = take_family_option(family, args, i, settings, error);
        if (taken < 0) return usage_error(self, error);
        if (taken) continue;
        uint32_t v = 0;
        // The serial number among the words is accepted once and only if it equals sn: for module
        // 7, a second 7 or an 8 falls through to the usage error.
        if (!sn_seen && parse_u32(args[i], 255, v) && v == sn) {
            sn_seen = true;
            continue;
        }
        return usage_error(self, sformat("'%s' is no option of a %s module (see kavex download --help)",
                                         args[i].c_str(), family_name(family)));
    }
    if (family != Family::wm && !settings.any)
        return usage_error(self, sformat("a %s module needs its settings",
                                         family_name(family)));
    Family_Session s;
    if (!s.open(sn, family)) return EXIT_FAILED;
    s.download(settings);
    std::string error;
    if (!s.succeeded("download", error)) return fail(EXIT_FAILED, error);
    print_state(g, s, family == Family::wm ? "table downloaded, running" : "settings written");
    return EXIT_OK;
}

int family_control(const Global_Options& g, const char* name, Family family, uint32_t sn, bool armed) {
    Family_Session s;
    if (!s.open(sn, family)) return EXIT_FAILED;
    std::string error;
    const std::string what = name;
    if (what == "trigger")
        return fail(EXIT_FAILED, sformat("a %s module takes no trigger from kavex; 'kavex run %u%s' starts it",
                                         family_name(family), sn, family == Family::dsm2 ? " --arm" : ""));
    const bool done = what == "run" ? s.run(armed, error) : s.stop(error);
    if (!done) return fail(EXIT_FAILED, error);
    if (!s.succeeded(name, error)) return fail(EXIT_FAILED, error);
    // stop is tested first, so armed changes the wording of a run only. A stop on a SYN module
    // reads "held in reset", an unarmed run on it "out of reset", and an unarmed run on a DSM2 or
    // WM module "running free".
    const char* action = what == "stop" ? (family == Family::wm ? "reset" : family == Family::syn ? "held in reset" : "aborted")
                         : armed      ? "armed"
                                      : (family == Family::syn ? "out of reset" : "running free");
    print_state(g, s, action);
    return EXIT_OK;
}

int family_status(const Global_Options& g, Family family, uint32_t sn) {
    Family_Session s;
    if (!s.open(sn, family)) return EXIT_FAILED;
    const uint32_t st = s.status();
    std::string error;
    if (!s.succeeded("status", error)) return fail(EXIT_FAILED, error);
    if (g.json)
        std::fprintf(out(), "{\"sn\": %u, \"model\": %s, \"family\": \"%s\", \"status\": %s}\n", s.sn(),
                     json_text(s.model()).c_str(), family_name(family), status_json(st).c_str());
    else
        std::fprintf(out(), "SN %u %s (%s): %s (status 0x%04X)\n", s.sn(), plain_text(s.model()).c_str(),
                     family_name(family), status_text(st).c_str(), st);
    return EXIT_OK;
}

// Each input line is handled on its own: an error is printed and remembered in failed, and the
// loop goes on to the next line. A script piped in therefore runs to its end or to :quit, and the
// exit status still tells that some line failed.
int family_shell(Family family, uint32_t sn) {
    Family_Session s;
    if (!s.open(sn, family)) return EXIT_FAILED;
    const bool tty = ::isatty(STDIN_FILENO);
    if (tty)
        std::fprintf(out(), "kavex shell on SN %u %s (%s; :help for help, :quit or Ctrl-D to leave)\n", sn,
                     plain_text(s.model()).c_str(), family_name(family));
    bool failed = false;
    for (std::string line;;) {
        if (tty) {
            std::fprintf(out(), "kavex %u> ", sn);
            std::fflush(out());
        }
        if (!std::getline(std::cin, line)) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        // For "  :status now" first is 2 and the next blank is at 9, so word is the 7 characters
        // ":status". Without a later blank the length comes out far too large, and substr cuts it
        // at the end of the line.
        const std::string word = line.substr(first, line.find_first_of(" \t", first) - first);
        std::string error;
        if (word == ":quit" || word == ":q" || word == ":exit") break;
        if (word == ":help") {
            std::fprintf(out(), "Lines go to the module's command language; :status shows the status word, "
                                ":quit leaves.\n");
            continue;
        }
        if (word == ":status") {
            const uint32_t st = s.status();
            std::fprintf(out(), "status = %s (0x%04X)\n", status_text(st).c_str(), st);
        } else if (word[0] == ':') {
            // Flushing stdout first keeps the error after the output it belongs to when both
            // streams go to one place.
            std::fflush(out());
            std::fprintf(stderr, "error: a %s shell knows :status, :help and :quit\n", family_name(family));
            failed = true;
            continue;
        } else {
            s.command(line.substr(first));
        }
        if (!s.succeeded(word.c_str(), error)) {
            std::fflush(out());
            std::fprintf(stderr, "error: %s\n", error.c_str());
            failed = true;
        }
        // Both replies are fetched while the list is built, also after :status and after a failed
        // command, and blank ones are not printed. The first pair spells out its type so that the
        // second can be given in plain braces.
        for (const auto& [label, text] : {std::pair<const char*, std::string>{"Talk: ", s.talk()}, {"Talk2:", s.talk2()}})
            if (text.find_first_not_of(" \t\r\n") != std::string::npos)
                std::fprintf(out(), "%s %s\n", label, plain_text(text).c_str());
        std::fflush(out());
    }
    return failed ? EXIT_FAILED : EXIT_OK;
}

int family_plot_wm(const Global_Options& g, uint32_t sn, std::optional<bool> ramp, Plot_Data& data) {
    Family_Session s;
    if (!s.open(sn, Family::wm)) return EXIT_FAILED;
    // Refused before the download, so a real module's table is not overwritten for a plot that
    // could not be read back.
    if (!sim_bus_in_use()) return fail(EXIT_FAILED, "a WM table can be read back from the simulated bus only (--sim)");
    Family_Settings settings;
    settings.wm_ramp = ramp;
    s.download(settings);
    std::string error;
    if (!s.succeeded("download", error)) return fail(EXIT_FAILED, error);
    const std::optional<std::vector<uint16_t>> table = DOZ::Sim::read_wm_table(static_cast<uint8_t>(sn));
    if (!table) return fail(EXIT_FAILED, sformat("module %u left the simulated bus", sn));
    data.codes = *table;
    data.markers.clear();
    // The whole table counts as one page starting at 0. With markers empty, the CSV gets zeros in
    // m1 to m3.
    data.page_starts = {0};
    data.title = sformat("WM SN %u: the %zu samples read back from the module", sn, table->size());
    (void)g;
    return EXIT_OK;
}

}  // namespace kavex_tool
