// kavex download / run / stop / trigger / status / set / get: the module
// commands, on any family through the library's module interface. Each
// opens the module in the kind it needs: download configure; run, stop,
// trigger, set and get resume (nothing written but what they do); status
// look (identity and the status word only).
#include <algorithm>
#include <cctype>
#include <cstdio>

#include <kavex/common_api.h>
#include <kavex/module_status.h>
#include <kavex/sample_file.h>
#include <kavex/wave_file.h>

#include "bus_check.h"
#include "commands.h"
#include "cmd_module.h"
#include "options.h"
#include "session.h"
#include "text_format.h"

namespace kavex_tool {

std::string status_text(uint32_t st) { return DOZ::status_text(st); }

// The object starts with the raw word as a number and then gives a boolean for each entry of
// status_bits(), set or not, so a reader finds the same keys whatever the state. Keys are the bit
// names in lower case.
std::string status_json(uint32_t st) {
    std::string s = sformat("{\"word\": %u", st);
    for (const DOZ::Status_Bit& b : DOZ::status_bits()) {
        std::string key;
        // std::tolower is undefined for a negative argument other than EOF, and plain char may be
        // signed, hence the step through unsigned char.
        for (const char* c = b.name; *c; ++c) key += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        s += ", " + json_text(key) + ": " + ((st & b.bit) ? "true" : "false");
    }
    return s + "}";
}

// Only a message that begins with the key and a space is rewritten, and only its first word: a
// message "KEY is too high" becomes "--option is too high", with the option taken from the table.
// Other messages come back unchanged.
std::string with_option_names(std::string message, const Option_Batch& batch, const DOZ::Settings_Table& table) {
    // A refusal names the setting's key; on the command line it was an option.
    for (const auto& [key, text] : batch.values) {
        const DOZ::Setting* s = table.find(key);
        // The space is part of the comparison so that a key which is merely the beginning of a
        // longer key does not match. A message shorter than the key compares unequal, so no length
        // check is needed.
        if (s && message.compare(0, key.size() + 1, key + " ") == 0)
            return "--" + s->option + message.substr(key.size());
    }
    return message;
}

// Each word is tried as a flag, then as one of the command's own options, then as a table option,
// and last as the serial number. The number is matched by value and not by place, so the caller
// must already know `sn`. cmd_plot passes 256 when it has no module: words are parsed with a limit
// of 255, so none can equal it and every bare number is refused.
bool read_module_options(const Command& self, const std::vector<std::string>& args, uint32_t sn,
                         const DOZ::Settings_Table& table, const std::vector<std::string>& flags,
                         std::vector<std::string>& flags_seen, std::vector<std::pair<std::string, std::string>>& own,
                         Option_Batch& batch, int& status) {
    Option_Reader reader(table);
    bool sn_seen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string error;
        const std::string& a = args[i];
        bool flag = false;
        for (const std::string& f : flags) flag = flag || a == "--" + f;
        if (flag) {
            flags_seen.push_back(a.substr(2));
            continue;
        }
        bool own_option = false;
        // `own` comes in with the names filled in and gets its values here. An option given twice
        // keeps the last value, and one that is not given keeps what the caller put there.
        for (auto& [name, value] : own)
            if (a == "--" + name) {
                if (i + 1 >= args.size()) {
                    status = usage_error(self, a + " needs a value");
                    return false;
                }
                // The next word is consumed whatever it looks like, so a value may begin with '-'.
                // `a` still refers to the option's own word after the step.
                value = args[++i];
                own_option = true;
            }
        if (own_option) continue;
        // A negative result is an error already worded in `error`, zero means the word is no table
        // option and is looked at further below, and a positive one means it was taken.
        const int taken = reader.take(args, i, error);
        if (taken < 0) {
            status = usage_error(self, error);
            return false;
        }
        if (taken) continue;
        uint32_t v = 0;
        // The number is accepted once. The same number given again falls through to the refusal at
        // the end of the loop.
        if (!sn_seen && parse_u32(a, 255, v) && v == sn) {
            sn_seen = true;
            continue;
        }
        // The length test leaves a lone "-" to the serial number message below, as it names no
        // option.
        if (a.size() > 1 && a[0] == '-') {
            status = usage_error(self, "'" + a + "' is no option of " + a_family(table.family()) + " module");
            return false;
        }
        status = usage_error(self, "'" + a + "' is not a serial number (0..255)");
        return false;
    }
    std::string error;
    // The batch is handed over only after the last word, and the reader can still refuse at this
    // point, so `batch` is not to be used when this fails.
    if (!reader.finish(batch, error)) {
        status = usage_error(self, error);
        return false;
    }
    return true;
}

namespace {

// The serial number of a module command, or the exit status of a usage error.
std::optional<uint32_t> take_sn(const Command& self, const std::vector<std::string>& args,
                                const std::vector<std::string>& flags, int& status) {
    std::string bad;
    const std::optional<uint32_t> sn = serial_number_of(args, flags, bad);
    // An empty `bad` means there was no word to blame, so the message asks for the number instead
    // of quoting one.
    if (!sn) status = usage_error(self, bad.empty() ? "which module? give its serial number"
                                                    : "'" + bad + "' is not a serial number (0..255)");
    return sn;
}

// The module of a command: found on the bus (what is there on stderr when it is not).
std::optional<Bus_Module> find(const Global_Options& g, uint32_t sn, int& status) {
    // The backend has to be in place before the bus is searched. Failing to install it counts as a
    // usage error, while a module that is not found is a failed command.
    if (!install_backend(g)) {
        status = EXIT_USAGE;
        return std::nullopt;
    }
    std::optional<Bus_Module> found = find_module(sn, std::nullopt);
    if (!found) status = EXIT_FAILED;
    return found;
}

// The module id of the model a module is (0: its family's first).
uint32_t model_id(const Bus_Module& found) {
    const std::optional<DOZ::Model_Identity> id = DOZ::identify_module(found.product_id, found.cat, found.subcat, found.aux);
    return id ? id->module_id : 0;
}

DOZ::Settings_Table table_of(const Bus_Module& found, DOZ::Family family) {
    return DOZ::settings_table(family, model_id(found));
}

// A waveform file into the record. What the reader warns of was said by
// check_waveform_file before the module was opened.
bool load_file(DOZ::Driver::Module& m, const std::string& file, std::string& error) {
    const DOZ::Outcome o = m.load_file(file);
    if (!o.ok()) error = o.message;
    return o.ok();
}

bool load_samples(DOZ::Driver::Module& m, const std::string& file, std::string& error) {
    // The reader stops one sample past what the module holds after the delay.
    const uint64_t capacity = m.api().user_sample_capacity(), delay = m.api().get_delay();
    DOZ::Sample_File f;
    // Both numbers are unsigned, so a delay beyond the capacity would wrap to a huge limit; it
    // gives 0 instead. With a capacity of 4096 and a delay of 96 the limit is 4000 samples.
    if (!DOZ::read_sample_file(file, f, error, static_cast<std::size_t>(capacity > delay ? capacity - delay : 0)))
        return false;
    // `real` says which of the two vectors the reader filled; the markers go along with either
    // kind.
    const DOZ::Outcome o = f.real ? m.load_samples(std::span<const double>(f.reals), f.markers)
                                  : m.load_samples(std::span<const int16_t>(f.codes), f.markers);
    // A module that takes no samples is not the file's doing, so that message goes without the
    // file name. Other refusals are prefixed with it.
    if (!o.ok()) error = o.code == DOZ::Outcome_Code::not_supported ? o.message : file + ": " + o.message;
    return o.ok();
}

}  // namespace

bool check_waveform_file(const Option_Batch& batch, int& status) {
    if (!batch.file) return true;
    const std::string& file = *batch.file;
    const DOZ::Wave_File_Check c = DOZ::check_wave_file(file);
    // A file that cannot be read, or names no style, is refused by the read.
    if (!c.error.empty()) return true;
    // This is how a file that names no style shows: its WAVEFORM_CODE is among the keys not given.
    // Problems found in such a file are not printed here.
    for (const DOZ::Wave_File_Default& d : c.not_given)
        if (d.key == "WAVEFORM_CODE") return true;
    if (c.problems.empty()) return true;
    // Every problem is printed before the decision, so a refused file shows all its bad lines at
    // once. With --accept-defaults the same lines appear as warnings and the command goes on.
    for (const DOZ::Wave_File_Problem& p : c.problems)
        std::fprintf(stderr, "kavex: %s%s: line %zu: %s\n", batch.accept_defaults ? "warning: " : "",
                     plain_text(file).c_str(), p.line, plain_text(p.text).c_str());
    if (batch.accept_defaults) return true;
    // The final message names just the first problem, the others being on stderr already. front()
    // is valid because an empty list returned above. A problem without a key is called "the text".
    const DOZ::Wave_File_Problem& first = c.problems.front();
    status = fail(EXIT_FAILED,
                  sformat("%s is refused: %s on line %zu cannot be read as written; --accept-defaults takes the file "
                          "anyway (a key that cannot be read keeps the value the record had)",
                          plain_text(file).c_str(), first.key.empty() ? "the text" : first.key.c_str(), first.line),
                  "file_error");
    return false;
}

// The file is checked a second time here rather than handing the earlier result along. Nothing is
// printed when there is no file, when it cannot be read, or when it gives every key.
void report_file_defaults(const Option_Batch& batch) {
    if (!batch.file) return;
    const std::string& file = *batch.file;
    const DOZ::Wave_File_Check c = DOZ::check_wave_file(file);
    const std::size_t n = c.not_given.size();
    if (!c.error.empty() || n == 0) return;
    const char* keys_word = n == 1 ? "key" : "keys";
    if (batch.show_defaults) {
        std::fprintf(stderr, "kavex: %s: %zu %s not given, defaults used:\n", plain_text(file).c_str(), n, keys_word);
        for (const DOZ::Wave_File_Default& d : c.not_given)
            std::fprintf(stderr, "  %s=%s\n", d.key.c_str(), d.value.c_str());
        return;
    }
    std::string keys;
    // The short form names at most three keys. With five missing it reads "A, B, C and 2 more";
    // with exactly three there is no "more" part.
    for (std::size_t i = 0; i < n && i < 3; ++i) keys += (i ? ", " : "") + c.not_given[i].key;
    if (n > 3) keys += sformat(" and %zu more", n - 3);
    std::fprintf(stderr, "kavex: %s: %zu %s not given, defaults used: %s; --show-defaults lists them\n",
                 plain_text(file).c_str(), n, keys_word, keys.c_str());
}

std::string wrap_text(const DOZ::Wrapped_Samples& w) {
    return sformat("%llu of %llu samples wrap (the first at address %llu)", static_cast<unsigned long long>(w.count),
                   static_cast<unsigned long long>(w.total), static_cast<unsigned long long>(w.first));
}

bool refuse_wrap_early(DOZ::Family family, uint32_t module_id, const Option_Batch& batch, int& status) {
    // User samples are codes 0..4095: none wraps.
    if (!batch.no_wrap || batch.samples) return true;
    const std::unique_ptr<DOZ::Driver::Module> m = DOZ::preview_module(family, module_id);
    if (!m || !m->has_memory()) return true;
    // The file goes in before the settings, as in apply_batch, so that the settings of the command
    // line act on top of the file's and the preview judges the same combination. A file that does
    // not load here is left for apply_batch to report.
    if (batch.file && !m->load_file(*batch.file).ok()) return true;
    const DOZ::Outcome set = m->set_many(batch.values);
    // The preview has no module to send to, so a setting that needs one ends in not_open, and that
    // is tolerated. Any other failure ends the early check without a verdict.
    if (!set.ok() && set.code != DOZ::Outcome_Code::not_open) return true;
    DOZ::Wrapped_Samples wraps;
    // `no_wrap` is known to be set here, so check_wrap either refuses or passes and never prints
    // its warning. The count is dropped.
    return check_wrap(*m, batch, wraps, status);
}

// `wraps` is filled on each path, also when the command may go on: cmd_download puts it into its
// JSON result.
bool check_wrap(DOZ::Driver::Module& m, const Option_Batch& batch, DOZ::Wrapped_Samples& wraps, int& status) {
    wraps = m.wrapped_samples();
    if (!wraps.any()) return true;
    // As an example of the 12 bits, a value of 4101 is 4096 + 5 and plays as code 5.
    const std::string what = wrap_text(wraps) + ": past full scale only the low 12 bits of a value play";
    if (batch.no_wrap) {
        status = fail(EXIT_FAILED, what + "; refused (--no-wrap)", "wrapped");
        return false;
    }
    std::fprintf(stderr, "kavex: warning: %s; --no-wrap refuses such a waveform\n", what.c_str());
    return true;
}

bool check_batch(const Command& self, const Option_Batch& batch, const DOZ::Settings_Table& table, int& status) {
    // Checked against the model's table before the module is opened: a
    // refusal sends nothing.
    const DOZ::Outcome o = table.check_all(batch.values);
    if (!o.ok()) {
        // The table words its refusals by key, while the user typed options, so the name is
        // swapped before printing.
        status = usage_error(self, with_option_names(o.message, batch, table));
        return false;
    }
    return true;
}

// Puts the batch into an open module: the file or the samples, the settings.
bool apply_batch(Session& s, const Option_Batch& batch, const DOZ::Settings_Table& table, int& status) {
    // The order matters: the file first, then the settings that adjust what it loaded, and the
    // samples last, because load_samples works out the room left from the delay the module has at
    // that moment. Each step ends the function on failure, and what earlier steps put in is not
    // taken back.
    std::string error;
    bool refused = false;
    if (batch.file && !load_file(s.module(), *batch.file, error)) {
        status = fail(EXIT_USAGE, error);
        return false;
    }
    // Placed after the load so that a refused file is not followed by a note on its defaults. It
    // does nothing when the batch has no file.
    report_file_defaults(batch);
    if (!s.set(batch.values, error, refused)) {
        // `refused` separates a value that was turned down, which is the user's to correct, from a
        // failure while setting it. The two leave with different exit statuses.
        status = fail(refused ? EXIT_USAGE : EXIT_FAILED, with_option_names(error, batch, table));
        return false;
    }
    if (batch.samples && !load_samples(s.module(), *batch.samples, error)) {
        status = fail(EXIT_USAGE, error);
        return false;
    }
    return true;
}

int cmd_download(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("download");
    if (wants_help(self, args)) return EXIT_OK;
    const std::vector<std::string> flags = {"arm", "trigger"};
    int status = 0;
    // The number is picked out ahead of the other words because which options exist depends on the
    // module's family and model, and these are known only once it is found on the bus.
    const std::optional<uint32_t> sn = take_sn(self, args, flags, status);
    if (!sn) return status;
    const std::optional<Bus_Module> found = find(g, *sn, status);
    if (!found) return status;
    const std::optional<DOZ::Family> family = DOZ::family_of(found->product_id, found->cat);
    if (!family) {
        // There is no table for a module without a family. The open is made just for the message
        // it prints, so its result is ignored and the command fails either way.
        Session s;
        s.open(*found, DOZ::Open_Kind::look);  // says what the module is
        return EXIT_FAILED;
    }
    const DOZ::Settings_Table table = table_of(*found, *family);
    std::vector<std::string> seen;
    std::vector<std::pair<std::string, std::string>> own;
    Option_Batch batch;
    if (!read_module_options(self, args, *sn, table, flags, seen, own, batch, status)) return status;
    const bool arm = std::find(seen.begin(), seen.end(), "arm") != seen.end();
    const bool trigger = std::find(seen.begin(), seen.end(), "trigger") != seen.end();
    // Without a waveform memory the settings are all there is to send, so an empty batch has
    // nothing to do. A family with memory may be downloaded without any option.
    if (!DOZ::family_has_memory(*family) && batch.empty())
        return usage_error(self, sformat("%s module needs its settings", a_family(*family).c_str()));
    // These three checks run before the module is opened, so a bad value, an unreadable key or an
    // early wrap refusal leaves it untouched. Keep them ahead of the configure open below.
    if (!check_batch(self, batch, table, status)) return status;
    if (!check_waveform_file(batch, status)) return status;
    if (!refuse_wrap_early(*family, model_id(*found), batch, status)) return status;

    Session s;
    if (!s.open(*found, DOZ::Open_Kind::configure)) return EXIT_FAILED;
    // Both verbs are checked before the batch is applied: a module that cannot arm or trigger is
    // refused before its waveform is downloaded and not after.
    for (const char* verb : {"arm", "trigger"}) {
        const bool asked = std::string(verb) == "arm" ? arm : trigger;
        if (asked && !s.module().supports(std::string(verb) == "arm" ? DOZ::Verb::arm : DOZ::Verb::trigger))
            return usage_error(self, sformat("--%s: %s module has no %s", verb, a_family(*family).c_str(), verb));
    }
    if (!apply_batch(s, batch, table, status)) return status;
    DOZ::Wrapped_Samples wraps;
    // The same question as refuse_wrap_early, now asked of the open module's record, which covers
    // the cases the preview could not judge. Without --no-wrap this is where the warning is
    // printed. It has to come before the download for a refusal to keep the waveform from being
    // sent.
    if (!check_wrap(s.module(), batch, wraps, status)) return status;
    std::string error;
    if (!s.download(!g.quiet, error)) return fail(EXIT_FAILED, error);
    // A verb that was not asked for is represented by a default Outcome, which has to count as
    // success in Session::succeeded. Arming comes before triggering since a trigger starts nothing
    // on a module that is not armed.
    const DOZ::Outcome armed = arm ? s.module().arm() : DOZ::Outcome{};
    if (!Session::succeeded(armed, "arm", error)) return fail(EXIT_FAILED, error);
    const DOZ::Outcome triggered = trigger ? s.module().trigger() : DOZ::Outcome{};
    if (!Session::succeeded(triggered, "trigger", error)) return fail(EXIT_FAILED, error);
    const std::string done = s.module().done_text(DOZ::Verb::download);
    if (g.json) {
        std::string facts;
        // A fact marked as a number goes in bare; any other is quoted and escaped as JSON text.
        for (const DOZ::Module_Fact& f : s.module().download_facts())
            facts += ", " + json_text(f.key) + ": " + (f.number ? f.text : json_text(f.text));
        // The wrap members appear only for modules with a memory. `first_wrapped` is null when
        // nothing wraps, because 0 is a valid address.
        if (s.module().has_memory())
            facts += sformat(", \"wrapped\": %llu, \"first_wrapped\": %s", static_cast<unsigned long long>(wraps.count),
                             wraps.any() ? std::to_string(wraps.first).c_str() : "null");
        // `armed` and `triggered` repeat what was asked for; a failed arm or trigger has returned
        // before this line. The status word is requested anew, after both.
        std::fprintf(out(), "{\"sn\": %u, \"model\": %s%s, \"armed\": %s, \"triggered\": %s, \"status\": %u}\n", s.sn(),
                     json_text(s.model()).c_str(), facts.c_str(), arm ? "true" : "false", trigger ? "true" : "false",
                     s.module().status().word);
    } else {
        std::fprintf(out(), "SN %u %s: %s%s%s\n", s.sn(), plain_text(s.model()).c_str(), plain_text(done).c_str(),
                     arm ? ", armed" : "", trigger ? ", triggered" : "");
    }
    return EXIT_OK;
}

bool trigger_armed(DOZ::Driver::Module& m, uint32_t count, const std::string& how_to_arm, DOZ::Outcome& o,
                   std::string& error, std::string& outcome) {
    // A trigger starts nothing on a module that is not armed: say so
    // instead of sending it.
    const DOZ::Module_Status before = m.status();
    // When the status cannot be had, the state is unknown and no trigger is sent. The error is
    // worded as the trigger's, since that is the command the user gave.
    if (!Session::succeeded(before.outcome, "trigger", error)) {
        outcome = DOZ::outcome_name(before.outcome.code);
        return false;
    }
    if (!before.armed()) {
        error = sformat("module %u is not armed (%s): a trigger would start nothing; arm it with %s", m.sn(),
                        before.text.c_str(), how_to_arm.c_str());
        outcome = "not_armed";
        return false;
    }
    // True means the trigger was sent, not that it worked: the caller still has to look at `o`,
    // which is left alone on the false paths.
    o = m.trigger(count);
    return true;
}

namespace {

// What a module offers instead of a verb it lacks.
std::string instead(DOZ::Driver::Module& m, DOZ::Verb v) {
    // The first match wins. A missing run points to download where there is one. For a missing
    // trigger, arming is suggested before a plain run. The punctuation is part of the text because
    // it is appended straight to the refusal message.
    if (v == DOZ::Verb::run && m.supports(DOZ::Verb::download)) return sformat(": kavex download %u", m.sn());
    if (v == DOZ::Verb::trigger && m.supports(DOZ::Verb::arm)) return sformat("; 'kavex run %u --arm' starts it", m.sn());
    if (v != DOZ::Verb::run && m.supports(DOZ::Verb::run)) return sformat("; 'kavex run %u' starts it", m.sn());
    return "";
}

// run, stop and trigger share their argument form: SN, run's --arm, trigger's --count.
int cmd_control(const char* name, const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command(name);
    if (wants_help(self, args)) return EXIT_OK;
    const std::string what = name;
    std::optional<uint32_t> sn;
    uint32_t count = 1;
    bool armed = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        uint32_t v = 0;
        if (what == "trigger" && args[i] == "--count") {
            // parse_u32 is given only the upper limit, so zero is excluded separately. Without
            // --count the count stays 1.
            if (i + 1 >= args.size() || !parse_u32(args[i + 1], 1000, count) || count == 0)
                return usage_error(self, "--count takes a number 1..1000");
            ++i;
        } else if (what == "run" && args[i] == "--arm") {
            armed = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            // Options are ruled out before numbers, so "-5" is reported as an unknown option.
            // `--count` and `--arm` also end here when given to the wrong command.
            return usage_error(self, "unknown option '" + args[i] + "'");
        } else if (sn || !parse_u32(args[i], 255, v)) {
            return usage_error(self, "'" + args[i] + "' is not a serial number (0..255)");
        } else {
            sn = v;
        }
    }
    if (!sn) return usage_error(self, "which module? give its serial number");
    int status = 0;
    const std::optional<Bus_Module> found = find(g, *sn, status);
    if (!found) return status;
    Session s;
    if (!s.open(*found, DOZ::Open_Kind::resume)) return EXIT_FAILED;
    DOZ::Driver::Module& m = s.module();
    // `--arm` turns run into a different verb, so support, the result text and the call below all
    // follow arm and not run.
    const DOZ::Verb verb = what == "stop" ? DOZ::Verb::stop : what == "trigger" ? DOZ::Verb::trigger
                           : armed         ? DOZ::Verb::arm
                                           : DOZ::Verb::run;
    if (!m.supports(verb)) {
        DOZ::Outcome o = verb == DOZ::Verb::arm ? m.arm() : verb == DOZ::Verb::run ? m.run() : m.trigger();
        return fail(EXIT_FAILED, o.message + instead(m, verb), DOZ::outcome_name(o.code));
    }
    std::string error;
    DOZ::Outcome o;
    std::string done = m.done_text(verb);
    if (verb == DOZ::Verb::trigger) {
        std::string outcome;
        if (!trigger_armed(m, count, sformat("'kavex download %u ... --arm' or 'kavex run %u'", *sn, *sn), o,
                           error, outcome))
            return fail(EXIT_FAILED, error, outcome);
        // The count is added to the text only above one, so a single trigger reads the same with
        // and without --count 1.
        if (count > 1) done = sformat("%s %u times", done.c_str(), count);
    } else {
        o = verb == DOZ::Verb::stop ? m.stop() : verb == DOZ::Verb::arm ? m.arm() : m.run();
    }
    // The outcome of each verb ends up in `o`, including the trigger that trigger_armed sent, and
    // is judged here in one place.
    if (!Session::succeeded(o, name, error)) return fail(EXIT_FAILED, error);
    print_state(g.json, s, verb, done);
    return EXIT_OK;
}

}  // namespace

int cmd_run(const Global_Options& g, const std::vector<std::string>& args) { return cmd_control("run", g, args); }
int cmd_stop(const Global_Options& g, const std::vector<std::string>& args) { return cmd_control("stop", g, args); }
int cmd_trigger(const Global_Options& g, const std::vector<std::string>& args) {
    return cmd_control("trigger", g, args);
}

int cmd_status(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("status");
    if (wants_help(self, args)) return EXIT_OK;
    std::optional<uint32_t> sn;
    for (const auto& a : args) {
        uint32_t v = 0;
        if (!a.empty() && a[0] == '-') return usage_error(self, "unknown option '" + a + "'");
        // Exactly one number is accepted: `sn` being set already makes any further word an error,
        // even the same number again.
        if (sn || !parse_u32(a, 255, v)) return usage_error(self, "'" + a + "' is not a serial number (0..255)");
        sn = v;
    }
    if (!sn) return usage_error(self, "which module? give its serial number");
    int status = 0;
    const std::optional<Bus_Module> found = find(g, *sn, status);
    if (!found) return status;
    Session s;
    if (!s.open(*found, DOZ::Open_Kind::look)) return EXIT_FAILED;
    const DOZ::Module_Status st = s.module().status();
    std::string error;
    // Checked before printing, because the word and text of a failed request say nothing about the
    // module.
    if (!Session::succeeded(st.outcome, "status", error)) return fail(EXIT_FAILED, error);
    // Here `status` is the object built by status_json, with the word and its named bits, whereas
    // cmd_download prints the bare word under the same key.
    if (g.json)
        std::fprintf(out(), "{\"sn\": %u, \"model\": %s, \"family\": \"%s\", \"status\": %s}\n", s.sn(),
                     json_text(s.model()).c_str(), DOZ::family_name(s.family()), status_json(st.word).c_str());
    else
        std::fprintf(out(), "SN %u %s: %s (status 0x%04X)\n", s.sn(), plain_text(s.model()).c_str(), st.text.c_str(),
                     st.word);
    return EXIT_OK;
}

namespace {

// The settings of the command line that name keys: KEY VALUE pairs (set) or
// KEYs (get), after the serial number.
struct Key_Args {
    uint32_t sn = 0;
    std::vector<std::string> words;
};

std::optional<Key_Args> key_args(const Command& self, const std::vector<std::string>& args, int& status) {
    Key_Args k;
    bool have_sn = false;
    for (const std::string& a : args) {
        // A minus sign followed by a digit or a point starts a negative value, so "-5" and "-.5"
        // pass as words while "-x" is refused as an option. A lone "-" passes too.
        if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9') && a[1] != '.') {
            status = usage_error(self, "unknown option '" + a + "'");
            return std::nullopt;
        }
        if (!have_sn) {
            // The first word has to be the serial number; unlike in read_module_options, its place
            // decides and not its value.
            if (!parse_u32(a, 255, k.sn)) {
                status = usage_error(self, "'" + a + "' is not a serial number (0..255)");
                return std::nullopt;
            }
            have_sn = true;
            continue;
        }
        k.words.push_back(a);
    }
    if (!have_sn) {
        status = usage_error(self, "which module? give its serial number");
        return std::nullopt;
    }
    return k;
}

// Values are read back through the module's get() for both output forms, so after a set the user
// sees the reading and not the text that was typed. The pointers in `rows` must stay valid for the
// whole call.
void print_settings(const Global_Options& g, Session& s, const std::vector<const DOZ::Setting*>& rows) {
    if (g.json) {
        std::string members;
        for (const DOZ::Setting* r : rows)
            members += (members.empty() ? "" : ", ") + json_text(r->key) + ": " + json_value(*r, s.module().get(r->key));
        std::fprintf(out(), "{\"sn\": %u, \"model\": %s, \"family\": \"%s\", \"settings\": {%s}}\n", s.sn(),
                     json_text(s.model()).c_str(), DOZ::family_name(s.family()), members.c_str());
        return;
    }
    for (const DOZ::Setting* r : rows) {
        const DOZ::Setting_Reading v = s.module().get(r->key);
        std::string note;
        // A failed reading shows its outcome and message. One that succeeded without a known value
        // gets the remark only for settings the module does not report; otherwise the shown value
        // stands alone.
        if (!v.outcome.ok()) note = "  (" + std::string(DOZ::outcome_name(v.outcome.code)) + ": " + v.outcome.message + ")";
        else if (!v.known) note = r->reported ? "" : "  (the module cannot report it; not written since it was opened)";
        std::fprintf(out(), "%-24s %s%s\n", r->key.c_str(), plain_text(shown_value(*r, v)).c_str(), note.c_str());
    }
}

}  // namespace

int cmd_set(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("set");
    if (wants_help(self, args)) return EXIT_OK;
    int status = 0;
    const std::optional<Key_Args> k = key_args(self, args, status);
    if (!k) return status;
    // Words pair up as key and value, so an odd count means that one of them is missing. The loop
    // below relies on this when it reads word i + 1.
    if (k->words.empty() || k->words.size() % 2)
        return usage_error(self, "give the settings as KEY VALUE pairs ('kavex get SN' lists the keys)");
    const std::optional<Bus_Module> found = find(g, k->sn, status);
    if (!found) return status;
    const std::optional<DOZ::Family> family = DOZ::family_of(found->product_id, found->cat);
    if (!family) {
        Session s;
        s.open(*found, DOZ::Open_Kind::look);
        return EXIT_FAILED;
    }
    const DOZ::Settings_Table table = table_of(*found, *family);
    std::vector<std::pair<std::string, std::string>> values;
    // These point into `table`, so the table has to outlive the printing at the end. They keep the
    // order of the command line.
    std::vector<const DOZ::Setting*> rows;
    for (std::size_t i = 0; i < k->words.size(); i += 2) {
        const std::string& key = k->words[i];
        const DOZ::Setting* s = table.find(key);
        if (!s)
            return usage_error(self, sformat("the %s table has no setting '%s' ('kavex get %u' lists them)",
                                             DOZ::family_name(*family), key.c_str(), k->sn));
        // Only settings that act at once can be written here. The refusal spells out the download
        // option with the value the user gave, ready to be typed.
        if (!s->at_once)
            return usage_error(self, sformat("%s is part of what the next download writes: give it to the download "
                                             "('kavex download %u --%s %s')",
                                             key.c_str(), k->sn, s->option.c_str(), k->words[i + 1].c_str()));
        values.emplace_back(key, k->words[i + 1]);
        rows.push_back(s);
    }
    // All pairs are collected and checked together before the module is opened, so one bad value
    // among several means that none is written.
    const DOZ::Outcome checked = table.check_all(values);
    // The message keeps the key names as they are, since keys are what the user typed for this
    // command.
    if (!checked.ok()) return usage_error(self, checked.message);
    Session s;
    if (!s.open(*found, DOZ::Open_Kind::resume)) return EXIT_FAILED;
    std::string error;
    bool refused = false;
    if (!s.set(values, error, refused)) return fail(refused ? EXIT_USAGE : EXIT_FAILED, error);
    print_settings(g, s, rows);
    return EXIT_OK;
}

int cmd_get(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("get");
    if (wants_help(self, args)) return EXIT_OK;
    int status = 0;
    const std::optional<Key_Args> k = key_args(self, args, status);
    if (!k) return status;
    const std::optional<Bus_Module> found = find(g, k->sn, status);
    if (!found) return status;
    const std::optional<DOZ::Family> family = DOZ::family_of(found->product_id, found->cat);
    // Without a family there is no table to check the keys against, and the command goes straight
    // on to the open.
    if (family) {
        const DOZ::Settings_Table table = table_of(*found, *family);
        for (const std::string& key : k->words)
            if (!table.find(key))
                return usage_error(self, sformat("the %s table has no setting '%s' ('kavex get %u' lists them)",
                                                 DOZ::family_name(*family), key.c_str(), k->sn));
    }
    Session s;
    if (!s.open(*found, DOZ::Open_Kind::resume)) return EXIT_FAILED;
    std::vector<const DOZ::Setting*> rows;
    // No keys on the command line selects every setting. The rows follow the module's own order,
    // not the order typed, and a key given twice is shown once.
    for (const DOZ::Setting& r : s.module().settings())
        if (k->words.empty() || std::find(k->words.begin(), k->words.end(), r.key) != k->words.end()) rows.push_back(&r);
    print_settings(g, s, rows);
    return EXIT_OK;
}

}  // namespace kavex_tool
