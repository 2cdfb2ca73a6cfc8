/*
 * Runs one SCPI message against one module and builds the answer line. execute_message cuts the
 * message into units, parses each one and wraps it in a Ctx, which goes to common_command for a
 * '*' header or to run_unit for any other. run_unit tries the fixed header tree first and the
 * module's settings table second. Handlers return nothing: they append to the answers shared by
 * the whole message or queue an error in the client's status. A unit that fails does not stop the
 * units after it.
 */
#include "serve/scpi_device.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>

#include <kavex/command_policy.h>
#include <kavex/common_api.h>
#include <kavex/module.h>
#include <kavex/outcome.h>
#include <kavex/sim.h>

namespace kavex_serve {

namespace {

using DOZ::Setting;
using DOZ::Setting_Kind;

// All that a handler needs for one unit. Except for nothing it owns, it holds references into
// execute_message's locals and arguments, so a Ctx must not be kept beyond the loop pass that made
// it.
struct Ctx {
    Served_Module& m;
    Scpi_Status& status;  // the client's
    const Module_Registry& registry;
    const Program_Unit& u;
    std::vector<std::string>& answers;

    DOZ::Driver::Module& module() { return m.module(); }
    void error(int code, const std::string& detail = {}) { status.add(code, detail); }
    void answer(std::string a) { answers.push_back(std::move(a)); }

    // An operation's outcome: ok, or its error queued.
    bool check(const DOZ::Outcome& o) {
        if (o.ok()) return true;
        std::string text = std::string(DOZ::outcome_name(o.code)) + ": " + o.message;
        // Only the first failure is described; the rest are given as a number so that the client
        // knows the operation went wrong in more than one place.
        if (o.later_failures) text += " (" + std::to_string(o.later_failures) + " more failure(s) after it)";
        error(outcome_error_code(static_cast<int>(o.code)), text);
        return false;
    }
    // Demands exactly n parameters. The error is already queued when this gives false, so a caller
    // just returns; queueing another would report one mistake twice.
    bool count(std::size_t n) {
        if (u.params.size() < n) return error(ERR_MISSING_PARAMETER, u.header), false;
        if (u.params.size() > n) return error(ERR_PARAMETER_NOT_ALLOWED, u.header), false;
        return true;
    }
};

// The *IDN? answer separates its fields with ',' and execute_message joins answers with ';', so
// either character inside a model name would shift the fields a client reads. Control characters
// go too, since a line end would cut the answer. The unsigned cast keeps bytes from 0x80 up out of
// the control range.
std::string no_commas(std::string s) {
    for (char& c : s)
        if (c == ',' || c == ';' || static_cast<unsigned char>(c) < 0x20) c = ' ';
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A number as an answer: whole numbers in full, reals in the fewest digits
// (15 or more) that read back as the same value.
std::string number_answer(const Setting& s, double v) {
    char b[64];
    // Below 1e19 a whole number has at most 19 digits and a sign, which fits the buffer. Larger
    // values take the shorter exponent form below.
    if (s.kind != Setting_Kind::real && v == std::floor(v) && std::fabs(v) < 1e19) {
        std::snprintf(b, sizeof b, "%.0f", v);
        return b;
    }
    // 0.1 reads back at 15 digits and is answered as 0.1; 1/3 needs 16. Seventeen digits are
    // enough for any finite double, so the loop needs no failure case.
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(b, sizeof b, "%.*g", digits, v);
        if (std::strtod(b, nullptr) == v) break;
    }
    return b;
}

// --- the common commands ----------------------------------------------------------

void common_command(Ctx& c) {
    const std::string name = c.u.path.empty() ? "" : c.u.path[0];
    Scpi_Status& s = c.status;
    const bool q = c.u.query;
    // Name and form must both match, so *IDN without its '?' or *RST with one falls through to the
    // undefined header error at the end.
    auto is = [&](const char* n, bool query) { return iequal(name, n) && q == query; };
    auto no_params = [&] { return c.count(0); };
    if (is("IDN", true)) {
        if (!no_params()) return;
        const Module_Info& i = c.m.info();
        c.answer("Kavex," + no_commas(i.model.empty() ? family_name(i.family) : i.model) + "," +
                 std::to_string(i.sn) + "," + no_commas(i.firmware.empty() ? "unknown" : i.firmware));
    } else if (is("RST", false)) {
        // The output stopped, then every setting at its default.
        if (!no_params()) return;
        // A failed stop ends the reset here, so the settings are not changed under an output that
        // may still be running. A family without the stop verb goes straight to its defaults.
        if (c.module().supports(DOZ::Verb::stop) && !c.check(c.module().stop())) return;
        c.check(c.module().set_defaults());
    } else if (is("CLS", false)) {
        if (!no_params()) return;
        // Only the queue and the event register are emptied; the enable masks ese and sre keep
        // what the client set.
        s.errors.clear();
        s.esr = 0;
    } else if (is("OPC", false)) {
        // Commands run one after the other: everything before is done.
        if (no_params()) s.esr |= ESR_OPC;
    } else if (is("OPC", true)) {
        if (no_params()) c.answer("1");
    } else if (is("WAI", false)) {
        (void)no_params();
    } else if (is("TRG", false)) {
        if (!no_params()) return;
        if (!c.module().supports(DOZ::Verb::trigger))
            return c.error(ERR_EXECUTION, std::string("a ") + family_name(c.m.info().family) + " module has no trigger");
        c.check(c.module().trigger());
    } else if (is("ESR", true)) {
        if (!no_params()) return;
        c.answer(std::to_string(s.esr));
        // Reading the event register clears it, so a second *ESR? gives 0 unless something
        // happened in between.
        s.esr = 0;
    } else if (is("ESE", false) || is("SRE", false)) {
        double v = 0;
        if (!c.count(1)) return;
        // A quoted "32" is refused by its kind and 1.5 by the floor test, while #H20 passes, since
        // parse_number reads it as 32.
        if (c.u.params[0].kind != Param_Kind::token || !parse_number(c.u.params[0].value, v) || v != std::floor(v))
            return c.error(ERR_DATA_TYPE, c.u.header + " takes a number");
        // Tested before the cast to uint8_t, which would turn 256 into 0 without an error.
        if (v < 0 || v > 255) return c.error(ERR_DATA_OUT_OF_RANGE, c.u.header + " takes 0..255");
        (iequal(name, "ESE") ? s.ese : s.sre) = static_cast<uint8_t>(v);
    } else if (is("ESE", true)) {
        if (no_params()) c.answer(std::to_string(s.ese));
    } else if (is("SRE", true)) {
        if (no_params()) c.answer(std::to_string(s.sre));
    } else if (is("STB", true)) {
        if (!no_params()) return;
        unsigned stb = 0;
        // The order matters: bit 6 summarises the bits set before it, filtered by sre. With an
        // error queued, no enabled event and sre at 4, stb becomes 0x04, then 0x44, and the answer
        // is 68. Nothing is cleared by asking.
        if (s.errors.size()) stb |= 0x04;
        if (s.esr & s.ese) stb |= 0x20;
        if (stb & s.sre) stb |= 0x40;
        c.answer(std::to_string(stb));
    } else if (is("TST", true)) {
        if (!no_params()) return;
        // The module answers a status request: 0, else 1.
        c.answer(c.module().status().outcome.ok() ? "0" : "1");
    } else {
        c.error(ERR_UNDEFINED_HEADER, c.u.header);
    }
}

// --- the settings: one header per row of the module's table --------------------------

enum class Bound { none, min, max, def };

// Only a bare token can name a bound; a quoted "MIN" is a string and stays plain text. Both the
// short and the long spelling are taken, in either case.
Bound bound_of(const Param& p) {
    if (p.kind != Param_Kind::token) return Bound::none;
    const std::string& v = p.value;
    if (iequal(v, "MIN") || iequal(v, "MINimum")) return Bound::min;
    if (iequal(v, "MAX") || iequal(v, "MAXimum")) return Bound::max;
    if (iequal(v, "DEF") || iequal(v, "DEFault")) return Bound::def;
    return Bound::none;
}

// The value MIN, MAX or DEF stand for; none (with the error queued) when the
// setting has no such value.
std::optional<double> bound_value(Ctx& c, const Setting& s, Bound b) {
    // DEF comes from the setting's row, while MIN and MAX are asked of the module by key. Callers
    // must treat an empty result as already reported.
    if (b == Bound::def) {
        if (!s.default_value) {
            // default_of supplies the explanation in the brackets when the row has one.
            c.error(ERR_ILLEGAL_VALUE, s.key + " has no default (" + (s.default_of.empty() ? "none" : s.default_of) + ")");
            return std::nullopt;
        }
        return *s.default_value;
    }
    const std::optional<DOZ::Setting_Range> r = c.module().range(s.key);
    if (!r) {
        c.error(ERR_ILLEGAL_VALUE, s.key + " takes MIN and MAX only for a number; it takes " + s.range);
        return std::nullopt;
    }
    return b == Bound::min ? r->smallest : r->max;
}

// A value as SCPI answers it: a number, 1 or 0, a choice by name in
// capitals, a list as a string.
void answer_value(Ctx& c, const Setting& s, double v, const std::string& text) {
    // setting_query uses this for readings and for bounds alike, so both come in the same form.
    // Lists are answered from the text and the number is ignored; the other kinds use the number
    // and ignore the text.
    switch (s.kind) {
        case Setting_Kind::boolean: return c.answer(v != 0 ? "1" : "0");
        case Setting_Kind::enumeration:
            for (const DOZ::Setting_Choice& ch : s.choices)
                if (static_cast<double>(ch.value) == v) return c.answer(upper(ch.name));
            // A value that matches none of the choices is still answered, as a number, rather than
            // dropped.
            return c.answer(number_answer(s, v));
        case Setting_Kind::list: return c.answer(kavex_serve::quoted(text));
        default: return c.answer(number_answer(s, v));
    }
}

// With one parameter the query asks for a bound and the setting itself is not read; with none it
// reads the current value from the module.
void setting_query(Ctx& c, const Setting& s) {
    if (c.u.params.size() > 1) return c.error(ERR_PARAMETER_NOT_ALLOWED, c.u.header);
    if (c.u.params.size() == 1) {
        const Bound b = bound_of(c.u.params[0]);
        if (b == Bound::none)
            return c.error(ERR_ILLEGAL_VALUE, c.u.header + " takes MIN, MAX or DEF, not '" + c.u.params[0].value + "'");
        if (const std::optional<double> v = bound_value(c, s, b)) answer_value(c, s, *v, s.default_text);
        return;
    }
    const DOZ::Setting_Reading r = c.module().get(s.key);
    if (!c.check(r.outcome)) return;
    // The read itself can succeed and still bring no value, which is why this is tested apart from
    // the outcome. Answering r.value here would pass off a meaningless number as a reading.
    if (!r.known)
        return c.error(ERR_DATA_STALE, s.key + " is not known until it is written: the module cannot report it");
    answer_value(c, s, r.value, r.text);
}

void setting_command(Ctx& c, const Setting& s) {
    if (!c.count(1)) return;
    const Param& p = c.u.params[0];
    if (p.kind == Param_Kind::block) return c.error(ERR_DATA_TYPE, c.u.header + " takes no block");
    // A list of rows comes as a string (its ',' and ';' are the message's
    // own separators outside one).
    if (s.kind == Setting_Kind::list && p.kind != Param_Kind::string)
        return c.error(ERR_DATA_TYPE, c.u.header + " takes its rows as a quoted string: \"f,gain,phase;...\"");
    std::string text = p.value;
    // A bound is turned into text so that it takes the same path through set() as a typed value.
    // Seventeen significant digits keep the double exact on the way. A list never gets a bound,
    // because its parameter is a string by now.
    if (const Bound b = bound_of(p); b != Bound::none) {
        const std::optional<double> v = bound_value(c, s, b);
        if (!v) return;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", *v);
        text = buf;
    }
    // The library checks the value (SCPI suffixes: MHZ, K, M milli ...)
    // against the table and the rules before anything is sent.
    c.check(c.module().set(s.key, text, DOZ::Unit_Mode::scpi));
}

// The first row whose header matches wins. Null tells run_unit that the path names no setting, and
// no error is queued here.
const Setting* setting_of(Ctx& c, const std::vector<std::string>& path) {
    for (const Setting& s : c.module().settings())
        if (setting_header_matches(s.scpi, path)) return &s;
    return nullptr;
}

// --- the verbs, the record and the language --------------------------------------------

void data_block(Ctx& c) {
    if (c.u.query) {
        if (!c.count(0)) return;
        // Checked before any memory is read, so a client on real hardware gets a clear error
        // instead of an empty block.
        if (!c.registry.simulated())
            return c.error(ERR_HARDWARE_MISSING, "the memory is read back on the simulated bus only");
        DOZ::Sim::Module_Memory mem;
        std::string error;
        if (!DOZ::Sim::read_module_memory(c.module(), false, mem, error)) return c.error(ERR_EXECUTION, error);
        // The samples played: after the delay (where the family has one).
        std::size_t from = 0;
        if (c.module().table().find("delay")) {
            const DOZ::Setting_Reading d = c.module().get("delay");
            // With a delay of 16 and 1016 codes in memory, the answer holds the last 1000. When
            // the delay is not known the answer starts at the first code.
            if (d.known) from = static_cast<std::size_t>(d.value);
        }
        const std::vector<uint16_t>& all = mem.picture.codes;
        // A delay equal to the number of codes is allowed and gives an empty block, "#10".
        if (from > all.size()) return c.error(ERR_EXECUTION, "the memory holds fewer samples than the delay");
        c.answer(codes_block(std::vector<uint16_t>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())));
        return;
    }
    if (!c.count(1)) return;
    if (c.u.params[0].kind != Param_Kind::block)
        return c.error(ERR_DATA_TYPE, c.u.header + " takes a definite-length block of int16 codes");
    std::vector<int16_t> codes;
    if (!block_codes(c.u.params[0].value, codes))
        return c.error(ERR_INVALID_BLOCK, "the block holds an odd number of bytes (int16 codes are two each)");
    // The codes are checked whole and loaded, then downloaded.
    if (!c.check(c.module().load_samples(codes))) return;
    // Reached only after a successful load, so codes that were refused do not lead to a download.
    c.check(c.module().download());
}

void module_language(Ctx& c) {
    if (!c.count(1)) return;
    if (c.u.params[0].kind != Param_Kind::string)
        return c.error(ERR_DATA_TYPE, c.u.header + " takes a quoted command line");
    // The policy is asked before anything reaches the module, and what is sent afterwards is
    // check.line, the line the check gave back, not the client's own text. Sending the parameter
    // instead would bypass the check.
    const DOZ::Command_Check check = DOZ::check_remote_command(c.u.params[0].value, c.registry.policy());
    // Any refusal other than the two named below gets 203, so a new kind of refusal needs its own
    // branch here to be told apart.
    if (check.refusal != DOZ::Command_Refusal::none) {
        // 201: file access refused, 202: a name outside the data folder,
        // 203: a permanent change not allowed.
        const int code = check.refusal == DOZ::Command_Refusal::file_access          ? 201
                         : check.refusal == DOZ::Command_Refusal::outside_data_folder ? 202
                                                                                      : 203;
        return c.error(code, check.message);
    }
    // A line that failed answers nothing, as every failed query.
    if (!c.check(c.module().command(check.line)) || !c.u.query) return;
    // The command and the query form both run the line; the query alone goes on to fetch the
    // module's talk text and quotes it as one SCPI string.
    c.answer(kavex_serve::quoted(c.module().talk()));
}

// One header of the fixed tree. run_unit tests verb, set and query before it calls run, so a
// handler that has a single form need not look at u.query itself.
struct Entry {
    Header_Pattern pattern;
    std::optional<DOZ::Verb> verb;  // the module's verb (the header is in the tree where the family has it)
    bool set, query;
    std::function<void(Ctx&)> run;
};

// Built on the first call and shared by all modules afterwards. It therefore holds the verbs of
// every family, and run_unit decides at run time whether the module at hand has one.
const std::vector<Entry>& tree() {
    static const std::vector<Entry> t = [] {
        std::vector<Entry> e;
        auto add = [&](const char* p, std::optional<DOZ::Verb> verb, bool set, bool query,
                       std::function<void(Ctx&)> run) {
            e.push_back(Entry{Header_Pattern(p), verb, set, query, std::move(run)});
        };
        add("SYSTem:ERRor[:NEXT]", std::nullopt, false, true, [](Ctx& c) {
            // pop() takes the oldest entry out, so repeated queries walk through the queue until
            // it answers code 0. COUNt below leaves the queue as it is.
            if (c.count(0)) c.answer(format_error(c.status.errors.pop()));
        });
        add("SYSTem:ERRor:COUNt", std::nullopt, false, true, [](Ctx& c) {
            if (c.count(0)) c.answer(std::to_string(c.status.errors.size()));
        });
        add("SYSTem:VERSion", std::nullopt, false, true, [](Ctx& c) {
            if (c.count(0)) c.answer("1999.0");
        });
        add("SYSTem:COMMand", std::nullopt, true, true, module_language);
        add("STATus:MODule", std::nullopt, false, true, [](Ctx& c) {
            if (!c.count(0)) return;
            const DOZ::Module_Status s = c.module().status();
            if (c.check(s.outcome)) c.answer(std::to_string(s.word) + "," + kavex_serve::quoted(s.text));
        });
        const auto verb = [](DOZ::Verb v) {
            // The verb is captured by value: the handler lives in the static table long after this
            // lambda's argument is gone.
            return [v](Ctx& c) {
                if (!c.count(0)) return;
                DOZ::Driver::Module& m = c.module();
                switch (v) {
                    case DOZ::Verb::download: c.check(m.download()); break;
                    case DOZ::Verb::arm: c.check(m.arm()); break;
                    case DOZ::Verb::run: c.check(m.run()); break;
                    case DOZ::Verb::stop: c.check(m.stop()); break;
                    case DOZ::Verb::trigger: c.check(m.trigger()); break;
                }
            };
        };
        add("ARM", DOZ::Verb::arm, true, false, verb(DOZ::Verb::arm));
        add("RUN", DOZ::Verb::run, true, false, verb(DOZ::Verb::run));
        add("STOP", DOZ::Verb::stop, true, false, verb(DOZ::Verb::stop));
        add("DOWNload", DOZ::Verb::download, true, false, verb(DOZ::Verb::download));
        add("TRIGger[:IMMediate]", DOZ::Verb::trigger, true, false, verb(DOZ::Verb::trigger));
        // One handler serves both forms and looks at u.query itself: the command loads a block,
        // the query reads one back.
        add("[SOURce:]DATA[:DAC]", std::nullopt, true, true, data_block);
        return e;
    }();
    return t;
}

// The unit at `path`: a header of the tree, then a setting's. False when none.
bool run_unit(Ctx& c, const std::vector<std::string>& path) {
    // match() needs somewhere to put a numeric suffix, but no header in this tree has one, so the
    // value is not used.
    int suffix = 0;
    const std::string family = family_name(c.m.info().family);
    for (const Entry& e : tree()) {
        if (!e.pattern.match(path, suffix)) continue;
        // A verb the family lacks still counts as found. The precise error is queued here, and
        // returning true keeps the caller from looking elsewhere and adding a second one.
        if (e.verb && !c.module().supports(*e.verb)) {
            c.error(ERR_UNDEFINED_HEADER, c.u.header + " (not a command of a " + family + " module)");
        } else if (c.u.query ? !e.query : !e.set) {
            c.error(ERR_UNDEFINED_HEADER, c.u.header + (c.u.query ? " (no query form)" : " (query only)"));
        } else {
            // The handler's own success is not passed on: true means that the header was
            // recognised, not that the operation worked.
            e.run(c);
        }
        return true;
    }
    const Setting* s = setting_of(c, path);
    // Nothing has been run or queued at this point, so execute_message can safely try the same
    // unit again under another path.
    if (!s) return false;
    if (c.u.query) {
        setting_query(c, *s);
    } else if (!s->writable) {
        c.error(ERR_UNDEFINED_HEADER, c.u.header + " (query only)");
    } else {
        setting_command(c, *s);
    }
    return true;
}

}  // namespace

int outcome_error_code(int outcome_code) {
    switch (static_cast<DOZ::Outcome_Code>(outcome_code)) {
        case DOZ::Outcome_Code::ok: return 0;
        case DOZ::Outcome_Code::bad_argument: return ERR_DATA_OUT_OF_RANGE;
        case DOZ::Outcome_Code::out_of_pages: return ERR_OUT_OF_MEMORY;
        // Other outcomes keep their number, moved up by 100. Being positive, they get the
        // "Device-specific error" text and the ESR_DDE event bit.
        default: return 100 + outcome_code;
    }
}

std::string execute_message(Served_Module& m, Scpi_Status& status, const Module_Registry& registry,
                            const std::string& message) {
    std::vector<std::string> answers;
    std::vector<std::string_view> units;
    int error = 0;
    std::string detail;
    // An open string or a short block leaves the unit borders unknown, so the whole message is
    // refused and none of its units run.
    if (!split_units(message, units, error, detail)) {
        status.add(error, detail);
        return {};
    }
    // A header without a leading ':' after the first unit is looked up below
    // the previous unit's node first.
    std::vector<std::string> prefix;
    for (std::string_view text : units) {
        Program_Unit u;
        if (!parse_unit(text, u, error, detail)) {
            status.add(error, detail);
            // A unit that cannot be parsed is skipped alone; prefix stays as the last recognised
            // unit left it.
            continue;
        }
        if (u.path.empty()) continue;
        Ctx c{m, status, registry, u, answers};
        if (u.common) {
            common_command(c);
            // Common commands do not touch prefix, so a *OPC between two units does not change
            // where the second one is looked up.
            continue;
        }
        bool found = false;
        if (!u.absolute && !prefix.empty()) {
            std::vector<std::string> joined = prefix;
            joined.insert(joined.end(), u.path.begin(), u.path.end());
            // In "SYST:ERR:NEXT?;COUN?" the first unit leaves SYST, ERR as prefix, so the second
            // is tried as SYST:ERR:COUN and found. The last node is dropped because the next unit
            // is a sibling of this one, not its child.
            if ((found = run_unit(c, joined))) prefix.assign(joined.begin(), joined.end() - 1);
        }
        // Second try, from the root; a leading ':' comes here directly. A one-node header such as
        // ARM leaves an empty prefix.
        if (!found && (found = run_unit(c, u.path))) prefix.assign(u.path.begin(), u.path.end() - 1);
        if (!found) status.add(ERR_UNDEFINED_HEADER, u.header);
    }
    std::string out;
    // A failed query has added nothing, so the number of answers can be smaller than the number of
    // queries sent.
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (i) out += ';';
        out += answers[i];
    }
    return out;
}

}  // namespace kavex_serve
