// kavex download / run / stop / trigger: a waveform into an AWG module, and
// its run control.
#include <cctype>
#include <cstdio>

#include <kavex/awg_api.h>
#include <kavex/dsm_api.h>
#include <kavex/module_status.h>
#include "awg_session.h"
#include "cmd_family.h"
#include "bus_check.h"
#include "dsm_session.h"
#include "commands.h"
#include "text_format.h"

namespace kavex_tool {

namespace {

// The serial number argument of a module command: exactly one, 0..255.
bool take_sn(const Command& self, const std::string& arg, std::optional<uint32_t>& sn, int& status) {
    // Parsed into a local first, so sn keeps its state when the text is no number. A second number
    // is refused as well, because sn is already set. status is written on failure alone; the
    // caller returns it when this gives false.
    uint32_t v = 0;
    if (sn || !parse_u32(arg, 255, v)) {
        status = usage_error(self, "'" + arg + "' is not a serial number (0..255)");
        return false;
    }
    sn = v;
    return true;
}

}  // namespace

// The qualified call reaches the library's function; without DOZ:: this function would call
// itself.
std::string status_text(uint32_t st) { return DOZ::status_text(st); }

std::string status_json(uint32_t st) {
    // The raw word comes first, then one true or false entry for each bit in the library's table,
    // so a bit added there appears here without a change.
    std::string s = sformat("{\"word\": %u", st);
    for (const DOZ::Status_Bit& b : DOZ::status_bits()) {
        std::string key;
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values.
        for (const char* c = b.name; *c; ++c) key += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        s += ", " + json_text(key) + ": " + ((st & b.bit) ? "true" : "false");
    }
    return s + "}";
}

namespace {

void print_result(const Global_Options& g, Awg_Session& s, const char* action) {
    // Read after the action, so the line shows the state the module is in now and not the one
    // before the command.
    const uint32_t st = s.status();
    if (g.json)
        std::fprintf(out(), "{\"sn\": %u, \"model\": %s, \"done\": %s, \"status\": %s}\n", s.sn(),
                     json_text(s.model()).c_str(), json_text(action).c_str(), status_json(st).c_str());
    else
        std::fprintf(out(), "SN %u %s: %s; now %s (status 0x%04X)\n", s.sn(), plain_text(s.model()).c_str(), action,
                     status_text(st).c_str(), st);
}

}  // namespace

namespace {

// The DSM form of download: the chirp options, the length and the delay.
int download_dsm(const Global_Options& g, const Command& self, uint32_t sn, const Chirp_Options& chirp,
                 const Waveform_Options& wanted, const std::vector<std::string>& args) {
    // A copy, because the length and the delay may still be filled in from the AWG options.
    Chirp_Options c = chirp;
    for (const auto& a : args) {
        // The words are searched again to learn whether the option was given. Copying
        // wanted.length without this test would replace the chirp's own setting with the waveform
        // default.
        if (a == "--length") c.length = wanted.length;
        if (a == "--delay") c.delay = wanted.delay;
        // AWG options are refused instead of being dropped silently, and before the session opens,
        // so the module is left as it was.
        if (a == "--style" || a == "--file" || a == "--u" || a == "--d" || a == "--arm" || a == "--trigger")
            return usage_error(self, a + " is for AWG modules; module " + std::to_string(sn) +
                                         " is a DSM module (see the chirp options)");
    }
    Dsm_Session s;
    if (!s.open(sn)) return EXIT_FAILED;
    s.apply(c);
    std::string error;
    if (!s.download(!g.quiet, error)) return fail(EXIT_FAILED, error);
    // The report asks the API for the values instead of repeating the options, so it shows what
    // the API holds after the download.
    DOZ::DSM::DSMX& a = s.api();
    const uint32_t st = s.status();
    // Here status is the bare number; run, stop, trigger and status give an object with the bits
    // by name.
    if (g.json)
        std::fprintf(out(),
                     "{\"sn\": %u, \"model\": %s, \"code\": %d, \"length\": %u, \"delay\": %u, \"chirp1\": %llu, "
                     "\"chirp2\": %llu, \"chirp3\": %llu, \"status\": %u}\n",
                     s.sn(), json_text(s.model()).c_str(), a.get_code(), a.get_data_length(), a.get_delay(),
                     static_cast<unsigned long long>(a.get_chirp1()), static_cast<unsigned long long>(a.get_chirp2()),
                     static_cast<unsigned long long>(a.get_chirp3()), st);
    else
        std::fprintf(out(), "SN %u %s: downloaded chirp code %d, %u samples, delay %u, chirp 0x%llX to 0x%llX by 0x%llX\n",
                     s.sn(), plain_text(s.model()).c_str(), a.get_code(), a.get_data_length(), a.get_delay(),
                     static_cast<unsigned long long>(a.get_chirp1()), static_cast<unsigned long long>(a.get_chirp2()),
                     static_cast<unsigned long long>(a.get_chirp3()));
    return EXIT_OK;
}

}  // namespace

int cmd_download(const Global_Options& g, const std::vector<std::string>& all_args) {
    const Command& self = *find_command("download");
    if (wants_help(self, all_args)) return EXIT_OK;
    // DSM2, SYN and WM modules take their own options.
    int status = -1;
    // dispatch_family answers in two ways: a family, whose own download then takes over, or an
    // exit code in status. With neither, status keeps its -1 and the command goes on below. The
    // family call reads the serial number from the arguments again, so a family result requires
    // one there.
    if (const auto f = dispatch_family(g, all_args, status))
        return family_download(g, self, *f, *serial_number_argument(all_args), all_args);
    if (status >= 0) return status;
    // The chirp options first: the rest is the AWG form.
    Chirp_Options chirp;
    // The words the chirp parser leaves over. --length and --delay have to stay among them, as
    // both the waveform parser and download_dsm look for them here.
    std::vector<std::string> args;
    for (std::size_t i = 0; i < all_args.size(); ++i) {
        std::string error;
        // Negative is an error, zero means the word is not a chirp option, and a positive result
        // means it was used up.
        const int taken = take_chirp_option(all_args, i, chirp, error);
        if (taken < 0) return usage_error(self, error);
        if (!taken) args.push_back(all_args[i]);
    }
    Waveform_Options wanted;
    std::optional<uint32_t> sn;
    bool arm = false, trigger = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string error;
        const int taken = take_waveform_option(args, i, wanted, error);
        if (taken < 0) return usage_error(self, error);
        if (taken) continue;
        int status = 0;
        // Just noted here. Whatever the order on the command line, the work is done as download,
        // arm, trigger.
        if (args[i] == "--arm") {
            arm = true;
        } else if (args[i] == "--trigger") {
            trigger = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            return usage_error(self, "unknown option '" + args[i] + "'");
        } else if (!take_sn(self, args[i], sn, status)) {
            return status;
        }
    }
    if (!sn) return usage_error(self, "which module? give its serial number");
    std::string error;
    if (!install_backend(g)) return EXIT_USAGE;
    {
        // A DSM module takes a chirp; every other module the AWG form.
        const std::optional<Bus_Module> found = find_module(*sn, std::nullopt);
        // The serial number alone does not tell the kind of module, so both option sets are parsed
        // first and the lookup decides which one applies.
        if (!found) return EXIT_FAILED;
        // args goes along with the parsed values because download_dsm must know which options were
        // really given.
        if (is_dsm_module(*found)) return download_dsm(g, self, *sn, chirp, wanted, args);
        // Without this check a chirp meant for another module would be ignored and an ordinary
        // waveform downloaded in its place.
        if (chirp.any()) return usage_error(self, "the chirp options are for DSM and DST modules");
    }
    // Comes after the branch for DSM modules, which do not use it, and before the open, so a bad
    // waveform choice leaves the module unopened.
    if (!resolve_waveform(wanted, error)) return usage_error(self, error);
    Awg_Session s;
    if (!s.open(*sn)) return EXIT_FAILED;
    // A waveform that cannot be applied is reported as a usage error, since it came from the
    // options; failures from here on are EXIT_FAILED.
    if (!s.apply(wanted, error)) return fail(EXIT_USAGE, error);
    if (!s.download(!g.quiet, error)) return fail(EXIT_FAILED, error);
    // Each step is checked before the next, so a failed arm is not followed by a trigger.
    if (arm) {
        s.arm();
        if (!s.succeeded("arm", error)) return fail(EXIT_FAILED, error);
    }
    if (trigger) {
        s.trigger();
        if (!s.succeeded("trigger", error)) return fail(EXIT_FAILED, error);
    }
    DOZ::AWG::AWG_API& a = s.api();
    const std::string style = a.style();
    // Read after arm and trigger, so it includes their effect.
    const uint32_t st = s.status();
    if (g.json) {
        std::fprintf(out(),
                     "{\"sn\": %u, \"model\": %s, \"style\": %s, \"code\": %d, \"length\": %u, \"delay\": %u, "
                     "\"upage_start\": %d, \"upages\": %d, \"armed\": %s, \"triggered\": %s, \"status\": %u}\n",
                     s.sn(), json_text(s.model()).c_str(), json_text(style).c_str(), a.get_code(), a.get_data_length(),
                     a.get_delay(), a.get_user_page_start(), a.get_user_page_used_count(), arm ? "true" : "false",
                     trigger ? "true" : "false", st);
    } else {
        std::fprintf(out(), "SN %u %s: downloaded %s (code %d), %u samples, delay %u, %d uPage(s) from %d%s%s\n",
                     s.sn(), plain_text(s.model()).c_str(), plain_text(style).c_str(), a.get_code(),
                     a.get_data_length(), a.get_delay(), a.get_user_page_used_count(), a.get_user_page_start(),
                     arm ? ", armed" : "", trigger ? ", triggered" : "");
    }
    return EXIT_OK;
}

// run, stop and trigger on a DSM module, through the DSM API.
static int control_dsm(const Global_Options& g, const char* name, uint32_t sn, uint32_t count) {
    // The caller has already found the module and knows it is of the DSM kind. count has a meaning
    // for trigger alone; run and stop arrive with 1.
    Dsm_Session s;
    if (!s.open(sn)) return EXIT_FAILED;
    // A std::string, so that the comparisons below compare the text and not two pointers.
    const std::string what = name;
    if (what == "run")
        s.api().restart();
    else if (what == "stop")
        s.api().stop();
    else if (count == 1)
        s.api().set_trigger(true);
    else
        s.command(sformat("!trigger %u", count));
    std::string error;
    // Asked once after whichever command was sent; nothing is printed as done before this check.
    if (!s.succeeded(name, error)) return fail(EXIT_FAILED, error);
    const std::string done = what == "run" ? "running" : what == "stop" ? "stopped"
                             : count == 1  ? std::string("triggered")
                                           : sformat("triggered %u times", count);
    const uint32_t st = s.status();
    if (g.json)
        std::fprintf(out(), "{\"sn\": %u, \"model\": %s, \"done\": %s, \"status\": %s}\n", sn,
                     json_text(s.model()).c_str(), json_text(done).c_str(), status_json(st).c_str());
    else
        std::fprintf(out(), "SN %u %s: %s; now %s (status 0x%04X)\n", sn, plain_text(s.model()).c_str(), done.c_str(),
                     status_text(st).c_str(), st);
    return EXIT_OK;
}

// run, stop and trigger share their argument form: SN and, for trigger, --count.
int cmd_control(const char* name, const Global_Options& g, const std::vector<std::string>& args) {
    // The pointer is used without a test, so name must be a command in the table. The wrappers
    // pass "run", "stop" and "trigger".
    const Command& self = *find_command(name);
    if (wants_help(self, args)) return EXIT_OK;
    std::optional<uint32_t> sn;
    // The default of one lets run and stop share the code and makes a plain trigger a single one.
    uint32_t count = 1;
    const bool is_trigger = std::string(name) == "trigger";
    bool armed = false;
    {
        int status = -1;
        // The family modules are settled before the loop below, so their options follow other
        // rules: --arm is accepted with run, and --count is refused as unknown.
        if (const auto f = dispatch_family(g, args, status)) {
            for (const auto& a : args)
                if (a == "--arm" && std::string(name) == "run") armed = true;
                else if (a.size() > 1 && a[0] == '-') return usage_error(self, "unknown option '" + a + "'");
            return family_control(g, name, *f, *serial_number_argument(args), armed);
        }
        if (status >= 0) return status;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        int status = 0;
        if (is_trigger && args[i] == "--count") {
            // parse_u32 sets the upper limit of 1000 but lets 0 through, hence the separate test.
            // With "--count 3" the value is read at i + 1, and the step after it keeps the 3 from
            // being taken as a serial number.
            if (i + 1 >= args.size() || !parse_u32(args[i + 1], 1000, count) || count == 0)
                return usage_error(self, "--count takes a number 1..1000");
            ++i;
        } else if (!args[i].empty() && args[i][0] == '-') {
            return usage_error(self, "unknown option '" + args[i] + "'");
        } else if (!take_sn(self, args[i], sn, status)) {
            return status;
        }
    }
    if (!sn) return usage_error(self, "which module? give its serial number");
    if (!install_backend(g)) return EXIT_USAGE;
    std::string error;
    {
        const std::optional<Bus_Module> found = find_module(*sn, std::nullopt);
        if (!found) return EXIT_FAILED;
        // Leaves before the armed check further down, so a DSM module gets its trigger without it.
        if (is_dsm_module(*found)) return control_dsm(g, name, *sn, count);
    }
    Awg_Session s;
    if (!s.open(*sn)) return EXIT_FAILED;
    // Each branch has the same order: send, ask succeeded, then print. Printing first would
    // announce a command that failed.
    if (std::string(name) == "run") {
        s.restart();
        if (!s.succeeded("run", error)) return fail(EXIT_FAILED, error);
        print_result(g, s, "running");
    } else if (std::string(name) == "stop") {
        s.stop();
        if (!s.succeeded("stop", error)) return fail(EXIT_FAILED, error);
        print_result(g, s, "stopped");
    } else {
        // A trigger starts nothing on a module that is not armed: say so
        // instead of sending it.
        const uint32_t before = s.status();
        // Checks the status read itself first; after a failed read the armed bit in before would
        // mean nothing.
        if (!s.succeeded("trigger", error)) return fail(EXIT_FAILED, error);
        // Bit 0 is the armed bit. A word of 0x0005 passes, as 5 & 1 is 1; with 0x0004 the result
        // is 0 and no trigger is sent.
        if (!(before & 1u))
            return fail(EXIT_FAILED, sformat("module %u is not armed (%s): a trigger would start nothing; arm it "
                                             "with 'kavex download %u ... --arm' or 'kavex run %u'",
                                             s.sn(), status_text(before).c_str(), s.sn(), s.sn()));
        // Several triggers go as one "!trigger N": 10 ms apart.
        if (count == 1)
            s.trigger();
        else
            s.command(sformat("!trigger %u", count));
        // This second check belongs to the trigger just sent; the one above covered the status
        // read.
        if (!s.succeeded("trigger", error)) return fail(EXIT_FAILED, error);
        const std::string done = count == 1 ? std::string("triggered") : sformat("triggered %u times", count);
        print_result(g, s, done.c_str());
    }
    return EXIT_OK;
}

// The name passed on selects both the help text and the action in cmd_control, so it has to match
// the command table exactly.
int cmd_run(const Global_Options& g, const std::vector<std::string>& args) { return cmd_control("run", g, args); }

int cmd_status(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("status");
    if (wants_help(self, args)) return EXIT_OK;
    std::optional<uint32_t> sn;
    // The arguments are checked before the family dispatch here, so an option is refused in the
    // same way for modules of all kinds.
    for (const auto& a : args) {
        int status = 0;
        if (!a.empty() && a[0] == '-') return usage_error(self, "unknown option '" + a + "'");
        if (!take_sn(self, a, sn, status)) return status;
    }
    if (!sn) return usage_error(self, "which module? give its serial number");
    // As in the download, -1 stands for no decision; zero or more is an exit code to return at
    // once.
    int dispatched = -1;
    if (const auto f = dispatch_family(g, args, dispatched)) return family_status(g, *f, *sn);
    if (dispatched >= 0) return dispatched;
    if (!install_backend(g)) return EXIT_USAGE;
    // A module that is not found does not end the command here: it goes on to the AWG session,
    // whose failed open then does.
    if (const std::optional<Bus_Module> found = find_module(*sn, std::nullopt); found && is_dsm_module(*found)) {
        Dsm_Session d;
        if (!d.open(*sn)) return EXIT_FAILED;
        const uint32_t st = d.status();
        std::string error;
        // status() returns a word even when the read went wrong, so the word is printed after this
        // check and not before.
        if (!d.succeeded("status", error)) return fail(EXIT_FAILED, error);
        // The JSON of a DSM module carries a "family" entry that the AWG form below does not have.
        if (g.json)
            std::fprintf(out(), "{\"sn\": %u, \"model\": %s, \"family\": \"DSM\", \"status\": %s}\n", *sn,
                         json_text(d.model()).c_str(), status_json(st).c_str());
        else
            std::fprintf(out(), "SN %u %s (DSM): %s (status 0x%04X)\n", *sn, plain_text(d.model()).c_str(),
                         status_text(st).c_str(), st);
        return EXIT_OK;
    }
    Awg_Session s;
    if (!s.open(*sn)) return EXIT_FAILED;
    // The same order as for a DSM module: read the word, check that the read worked, then print
    // it.
    const uint32_t st = s.status();
    std::string error;
    if (!s.succeeded("status", error)) return fail(EXIT_FAILED, error);
    if (g.json)
        std::fprintf(out(), "{\"sn\": %u, \"model\": %s, \"status\": %s}\n", s.sn(), json_text(s.model()).c_str(),
                     status_json(st).c_str());
    else
        std::fprintf(out(), "SN %u %s: %s (status 0x%04X)\n", s.sn(), plain_text(s.model()).c_str(),
                     status_text(st).c_str(), st);
    return EXIT_OK;
}
int cmd_stop(const Global_Options& g, const std::vector<std::string>& args) { return cmd_control("stop", g, args); }
int cmd_trigger(const Global_Options& g, const std::vector<std::string>& args) {
    return cmd_control("trigger", g, args);
}

}  // namespace kavex_tool
