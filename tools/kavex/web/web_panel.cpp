/*
 * Carries out the web page's requests on the served modules and answers with an HTTP status and
 * JSON. Module calls go through Served_Module::run; what they yield is noted per module in state_
 * under state_lock_ and published on the event hub for the live streams. state_lock_ must not be
 * held while run is called, because code inside run takes it too: finish, settings_fields and the
 * progress observer. attach comes before the requests, since it fills the style list and installs
 * the progress observers, and detach takes the observers off again.
 */
#include "web/web_panel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include <kavex/awg_api.h>
#include <kavex/command_policy.h>
#include <kavex/dsm2_api.h>
#include <kavex/dsm_api.h>
#include <kavex/module_status.h>
#include <kavex/outcome.h>
#include <kavex/sim.h>
#include <kavex/syn_api.h>
#include <kavex/waveform_codes.h>
#include <kavex/wm_api.h>

#include "plot.h"
#include "waveform_options.h"

namespace kavex_web {

using kavex_serve::Family;
using kavex_serve::Served_Module;

namespace {

// Kept as a double because Field ranges are doubles for integers and reals alike; the value is
// represented exactly.
constexpr double U32_MAX = 4294967295.0;
// With LOG_FILES and the cut at 400 bytes a line, this bounds the log text in one reply to 4 * 20
// * 400 = 32000 bytes before JSON escaping.
constexpr std::size_t LOG_LINES = 20;
constexpr std::size_t LOG_FILES = 4;

// Settings are drawn as one of these: an integer (shown in hex when `hex`),
// a real with a unit, a choice or an on/off switch.
struct Field {
    std::string name, label, unit, kind;  // kind: int, real, choice, bool
    double min = 0, max = 0;
    // Set for frequencies, where the minimum itself is refused: the range is then min < x <= max.
    bool min_exclusive = false;
    bool hex = false;
    bool readonly = false;
    std::vector<std::string> choices;
    // null means the value is not known, as for a setting that is kept by the panel and has not
    // been set through it yet.
    json value = nullptr;
};

// The page draws its form from this, and apply reads the same JSON back to check new values. Keys
// that are left out when they do not apply, such as unit, readonly and min_exclusive, need a
// default wherever they are read.
json field_json(const Field& f) {
    json j = {{"name", f.name}, {"label", f.label}, {"kind", f.kind}, {"value", f.value}};
    if (!f.unit.empty()) j["unit"] = f.unit;
    if (f.kind == "int" || f.kind == "real") {
        j["min"] = f.min;
        j["max"] = f.max;
        if (f.min_exclusive) j["min_exclusive"] = true;
    }
    if (f.hex) j["hex"] = true;
    if (f.readonly) j["readonly"] = true;
    if (f.kind == "choice") j["choices"] = f.choices;
    return j;
}

Field int_field(std::string name, std::string label, double min, double max, json value, bool hex = false,
                std::string unit = {}) {
    Field f;
    f.name = std::move(name);
    f.label = std::move(label);
    f.kind = "int";
    f.min = min;
    f.max = max;
    f.value = std::move(value);
    f.hex = hex;
    f.unit = std::move(unit);
    return f;
}

Field choice_field(std::string name, std::string label, std::vector<std::string> choices, json value) {
    Field f;
    f.name = std::move(name);
    f.label = std::move(label);
    f.kind = "choice";
    f.choices = std::move(choices);
    f.value = std::move(value);
    return f;
}

std::string lower(std::string s) {
    // The cast is needed because tolower is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string fmt(double v) {
    char b[64];
    // Ten digits are enough to print 4294967295 in full in a range message; plain %g would show
    // 4.29497e+09.
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

// A value from the page: a JSON number, or text with an optional 0x prefix
// (integers) or SI prefix and unit (reals: "1M", "2.5 MHz").
bool parse_value(const json& v, const Field& f, double& out, std::string& error) {
    const std::string what = f.label + " (" + f.name + ")";
    if (v.is_number()) {
        // A JSON number skips the text parsing but not the checks at the end, so 2.5 for an
        // integer field is still refused there.
        out = v.get<double>();
    } else if (v.is_string()) {
        std::string t = v.get<std::string>();
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
        std::size_t i = 0;
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
        t = t.substr(i);
        if (t.empty()) return error = what + " needs a value", false;
        char* end = nullptr;
        if (f.kind == "int") {
            // The base is chosen here so that a leading zero does not mean octal: "010" is ten. A
            // bare "0x" is too short to count as hexadecimal; it is read as 0 with "x" left over
            // and refused.
            const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
            // strtoull would accept a sign and turn "-1" into a huge positive number, so signs are
            // refused beforehand.
            if (t[0] == '-' || t[0] == '+') return error = what + " takes a whole number, not '" + t + "'", false;
            // strtoull reports overflow through errno and does not clear it on success, so an old
            // error would otherwise refuse a good number.
            errno = 0;
            const unsigned long long n = std::strtoull(t.c_str(), &end, hex ? 16 : 10);
            if (errno || *end != '\0') return error = what + " takes a whole number, not '" + t + "'", false;
            out = static_cast<double>(n);
        } else {
            out = std::strtod(t.c_str(), &end);
            if (end == t.c_str()) return error = what + " takes a number, not '" + t + "'", false;
            std::string rest = end;
            while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            static const std::pair<char, double> PREFIXES[] = {{'G', 1e9}, {'M', 1e6}, {'k', 1e3},
                                                               {'m', 1e-3}, {'u', 1e-6}, {'n', 1e-9}};
            // At most one prefix is applied. "2.5 MHz" is read as 2.5 with "MHz" left; M scales it
            // to 2.5e6 and leaves "Hz", which matches the unit. Text equal to the whole unit is
            // not searched for a prefix, so a unit that begins with one of these letters does not
            // scale the value.
            for (const auto& [p, scale] : PREFIXES)
                if (!rest.empty() && rest[0] == p && rest != f.unit) {
                    out *= scale;
                    rest.erase(0, 1);
                    break;
                }
            if (!rest.empty() && rest != f.unit)
                return error = what + " takes a number" + (f.unit.empty() ? "" : " in " + f.unit) + ", not '" +
                               v.get<std::string>() + "'",
                       false;
        }
    } else {
        return error = what + " takes a number", false;
    }
    // strtod also reads "inf" and "nan". A NaN has to be stopped here, because every comparison in
    // the range check below would be false for it and let it pass.
    if (!std::isfinite(out)) return error = what + " takes a finite number", false;
    if (f.kind == "int" && out != std::floor(out)) return error = what + " takes a whole number", false;
    const std::string unit = f.unit.empty() ? "" : " " + f.unit;
    if (out < f.min || out > f.max || (f.min_exclusive && out <= f.min))
        return error = what + " " + fmt(out) + unit + " is out of range: it takes " +
                       (f.min_exclusive ? "more than " + fmt(f.min) + " and at most " + fmt(f.max)
                                        : fmt(f.min) + " .. " + fmt(f.max)) +
                       unit,
               false;
    return true;
}

// A style parameter's label split up: "Freq. (Hz) (Dec)" has the key
// "freq" (its option name), the unit "Hz", the label "Freq.".
struct Label_Parts {
    std::string key, unit, label;
    bool hex = false;
};

// Text outside parentheses becomes the label. Of the parenthesised parts, Hex sets the flag, Dec
// is dropped and the first other one is the unit. "DIV A (Hex)" gives the key "div-a", the label
// "DIV A", hex set and no unit.
Label_Parts split_label(const std::string& text) {
    Label_Parts p;
    p.key = kavex_tool::param_option_name(text);
    int depth = 0;
    std::string inner;
    for (char c : text) {
        if (c == '(') {
            // Cleared at the outermost parenthesis alone, so a nested pair adds its text to the
            // part around it.
            if (depth++ == 0) inner.clear();
            continue;
        }
        if (c == ')' && depth > 0) {
            if (--depth == 0) {
                if (inner == "Hex") p.hex = true;
                else if (inner != "Dec" && p.unit.empty()) p.unit = inner;
            }
            continue;
        }
        if (depth > 0) {
            inner += c;
            continue;
        }
        p.label += c;
    }
    while (!p.label.empty() && p.label.back() == ' ') p.label.pop_back();
    return p;
}

// The range of a style parameter: frequencies in Hz up to half the clock;
// fractions, codes and divisors as the generator takes them.
void param_range(Field& f, const std::string& key, const std::string& style, double clock) {
    // Starts from the widest range for the kind and narrows it by the first rule that fits. The
    // unit is tested before the key, so a parameter in Hz gets the clock limit whatever it is
    // called: at 2e9 Hz, above 0 and up to 1e9.
    f.min = f.kind == "real" ? -1e15 : 0;
    f.max = f.kind == "real" ? 1e15 : U32_MAX;
    if (f.unit == "Hz") {
        f.min = 0;
        f.min_exclusive = true;
        f.max = clock / 2;
    } else if (key == "fstart" || key == "fstop") {
        f.min = 0, f.max = 0.5, f.unit = "cycles/sample";
    } else if (key == "value" && style == "constant") {
        f.min = 0, f.max = 4095;
    } else if (key == "amp") {
        f.min = style == "sinc" ? -1 : 0, f.max = 1;
    } else if (key == "div-b" || key == "div-d") {
        // The minimum alone changes, which keeps 0 out as a divisor; the maximum stays that of the
        // field's kind.
        f.min = 1;
    } else if (key == "tr-fraction-of-to" || key == "tf-fraction-of-to") {
        f.min = 0, f.max = 1;
    }
}

// read_status needs this next to the serial number, because it looks a simulated module up by
// both.
uint16_t product_id(Family f) {
    switch (f) {
        case Family::awg: return DOZ::AWG::AWG_API::PID;
        case Family::wm: return DOZ::WM::WM_API::PID;
        default: return DOZ::DSM::DSMX::PID;  // DSM, DSM2 and SYN alike
    }
}

json outcome_json(const DOZ::Outcome& o) {
    return {{"code", DOZ::outcome_name(o.code)}, {"message", o.message}, {"later_failures", o.later_failures}};
}

// The HTTP status of a failed outcome: a refused argument is the client's,
// everything else the module's.
int outcome_status(const DOZ::Outcome& o) {
    if (o.ok()) return 200;
    if (o.code == DOZ::Outcome_Code::bad_argument) return 400;
    return 502;
}

// Each family's object has its own parser, so the line is sent to the one that belongs to the
// module. The newline is added here, which is why command refuses lines that contain one: exactly
// one line reaches the parser.
void family_line(Served_Module& m, const std::string& line) {
    const std::string text = line + "\n";
    switch (m.info().family) {
        case Family::awg: m.awg()->parser(text); break;
        case Family::dsm: m.dsm()->parser(text); break;
        case Family::dsm2: m.dsm2()->parser(text); break;
        case Family::syn: m.syn()->parser(text); break;
        case Family::wm: m.wm()->parser(text); break;
    }
}

std::mutex plot_lock;  // the plot code is not for two threads at once

}  // namespace

// Bytes that are not valid UTF-8 are replaced rather than reported, because the default handler of
// dump throws on them and module messages or log text may contain such bytes.
std::string json_text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

Reply error_reply(int status, const std::string& message) { return Reply{status, json{{"error", message}}}; }

Web_Panel::Web_Panel(kavex_serve::Module_Registry& registry, Event_Hub& hub) : registry_(registry), hub_(hub) {}

Served_Module* Web_Panel::find(uint32_t sn) const { return registry_.find(sn); }

void Web_Panel::attach() {
    for (const auto& mp : registry_.modules()) {
        Served_Module& m = *mp;
        {
            std::lock_guard<std::mutex> lock(state_lock_);
            // Indexing the map creates the entry with its defaults; the lock is released again
            // before run is called below.
            state_[m.info().sn];
        }
        const uint32_t sn = m.info().sn;
        m.run([&] {
            // The bar never moves back within one download.
            auto last = std::make_shared<std::pair<uint32_t, std::string>>(0, "");
            // The shared pair of percent and phase lives as long as the observer that holds it,
            // well past this loop. The observer also holds this, so detach has to remove it before
            // the panel is destroyed.
            m.api().set_progress_observer([this, sn, last](const DOZ::Progress_Report& r) {
                // 512 of 2048 bytes give 25. A report without a total counts as 0 instead of
                // dividing by zero.
                uint32_t pct = r.bytes_total ? static_cast<uint32_t>(r.bytes_done * 100 / r.bytes_total) : 0;
                if (r.phase == DOZ::Progress_Phase::done) pct = 100;
                // A prelude after a finished download starts a new one, so the remembered
                // percentage is dropped; otherwise the max below would hold the new bar at 100.
                if (r.phase == DOZ::Progress_Phase::prelude && last->second == "done") *last = {0, ""};
                pct = std::max(pct, last->first);
                const std::string phase = DOZ::phase_name(r.phase);
                // Many small reports fall within the same percent; those that change neither
                // number nor phase are not sent on.
                if (pct == last->first && phase == last->second) return;
                *last = {pct, phase};
                progress(sn, pct, phase, false);
            });
        });
    }
    // The generator's styles, from its style table (no module needed).
    if (styles_.empty())
        for (uint32_t k = 0; k < DOZ::AWG::AWG_API::STYLE_COUNT; ++k) {
            // The position in the style table is the code that apply later gives to set_code, so
            // skipped entries must not shift the numbering: k is stored with the name. The names
            // are lowered to match the lowered input.
            const std::string name = DOZ::AWG::AWG_API::style_info(k).name;
            if (name != "Unknown" && !name.empty()) styles_.push_back(Style{static_cast<int32_t>(k), lower(name)});
        }
}

// An empty observer replaces the one from attach, through run like the installation, so the change
// goes the same way as other work on the module.
void Web_Panel::detach() {
    for (const auto& mp : registry_.modules()) {
        Served_Module& m = *mp;
        m.run([&] { m.api().set_progress_observer({}); });
    }
}

void Web_Panel::progress(uint32_t sn, uint32_t percent, const std::string& phase, bool force) {
    json p = {{"percent", percent}, {"phase", phase}};
    {
        std::lock_guard<std::mutex> lock(state_lock_);
        Module_State& s = state_[sn];
        // An unchanged state is not published again unless forced. download forces its first and
        // last report, so that a page sees the bar start and end even when the stored state
        // already says so.
        if (!force && s.progress == p) return;
        s.progress = p;
    }
    // Published after the lock is released, so the hub's own mutex is not taken inside
    // state_lock_.
    hub_.publish("progress", json_text(json{{"sn", sn}, {"percent", percent}, {"phase", phase}}));
}

// Reads into locals within run and stores them under state_lock_ afterwards. If run does not
// execute the lambda, known stays false and the module shows as present with an unknown status.
void Web_Panel::read_status(Served_Module& m) {
    bool present = true;
    uint32_t word = 0;
    bool known = false;
    json simulated = nullptr;
    m.run([&] {
        word = m.api().get_status();
        const DOZ::Outcome& o = m.api().get_outcome();
        known = o.ok();
        // Other failures leave the module present with an unknown status; these two codes alone
        // mean that it is not there.
        if (o.code == DOZ::Outcome_Code::module_gone || o.code == DOZ::Outcome_Code::not_open) present = false;
        if (registry_.simulated()) {
            bool listed = false;
            for (const DOZ::Sim::Sim_Module_Info& i : DOZ::Sim::simulated_modules())
                if (i.sn == m.info().sn && i.product_id == product_id(m.info().family)) {
                    listed = true;
                    if (!i.present) present = false;
                }
            // On the simulated bus, a module that the bus does not list at all counts as gone,
            // just like one listed as not present.
            if (!listed) present = false;
            if (const auto c = DOZ::Sim::simulated_control(static_cast<uint8_t>(m.info().sn), product_id(m.info().family)))
                simulated = {{"armed", c->armed}, {"triggers", c->triggers}, {"restarts", c->restart_requests}};
        }
    });
    std::lock_guard<std::mutex> lock(state_lock_);
    Module_State& s = state_[m.info().sn];
    s.present = present;
    s.status_known = known && present;
    s.simulated = simulated;
    // The old word is kept when the read fails, but module_json sends it only while status_known
    // is true.
    if (s.status_known) s.status = word;
}

// Used twice: the page gets the list to draw its buttons, and action checks requests against it.
// The branches in action rely on that check, so a name added here needs a branch there for the
// family.
json Web_Panel::actions(Served_Module& m) const {
    switch (m.info().family) {
        case Family::awg:
        case Family::dsm: return {"download", "arm", "run", "stop", "trigger"};
        case Family::dsm2: return {"arm", "run", "stop"};
        case Family::syn: return {"run", "stop"};
        case Family::wm: return {"download", "stop"};
    }
    return json::array();
}

// The caller must hold state_lock_, since this reads state_ through a reference and does not lock
// by itself. Call read_status first if the status has to be current.
json Web_Panel::module_json(Served_Module& m) {
    const kavex_serve::Module_Info& i = m.info();
    const Module_State& s = state_[i.sn];
    json bits = json::array();
    if (s.status_known)
        for (const DOZ::Status_Bit& b : DOZ::status_bits())
            if (s.status & b.bit) bits.push_back(b.name);
    std::string text = !s.present ? "gone from the bus" : s.status_known ? DOZ::status_text(s.status) : "unknown";
    return {{"sn", i.sn},
            {"family", kavex_serve::family_name(i.family)},
            {"model", i.model},
            {"firmware", i.firmware},
            {"present", s.present},
            {"status", s.status_known ? json(s.status) : json(nullptr)},
            {"status_text", text},
            {"status_bits", bits},
            {"outcome", s.outcome},
            {"progress", s.progress},
            {"downloaded", s.downloaded},
            {"simulated", s.simulated},
            {"actions", actions(m)},
            {"preview", i.family == Family::awg || (i.family == Family::wm && registry_.simulated())}};
}

// Asks every module for its status and publishes the whole list if its text differs from the last
// one sent, so calling this repeatedly on a quiet bus produces no events. modules() takes
// state_lock_ itself, so the lock is taken here only after it has returned.
void Web_Panel::refresh() {
    const std::string text = json_text(modules().body["modules"]);
    {
        std::lock_guard<std::mutex> lock(state_lock_);
        if (text == last_snapshot_) return;
        last_snapshot_ = text;
    }
    hub_.publish("modules", text);
}

// Sends one module's state as a "module" event after reading its status afresh. It calls run
// through read_status and then takes state_lock_, so it is called after the operation's own run
// and without the lock.
void Web_Panel::publish_module(Served_Module& m) {
    read_status(m);
    std::string text;
    {
        std::lock_guard<std::mutex> lock(state_lock_);
        text = json_text(module_json(m));
    }
    hub_.publish("module", text);
}

Reply Web_Panel::modules() {
    // The statuses are read in a loop of their own because read_status takes state_lock_, which is
    // held from here on while the list is built.
    for (const auto& mp : registry_.modules()) read_status(*mp);
    json list = json::array();
    std::lock_guard<std::mutex> lock(state_lock_);
    for (const auto& mp : registry_.modules()) list.push_back(module_json(*mp));
    return Reply{200, json{{"modules", list}, {"simulated", registry_.simulated()}}};
}

// --- settings ----------------------------------------------------------------------

json Web_Panel::settings_fields(Served_Module& m, DOZ::Outcome_Tracker* reads) {
    // Builds the form from the module's present values, so it has to be called from within run, as
    // module and apply do. The names given here are the keys that apply accepts and switches on; a
    // field added here needs its setter there.
    std::vector<Field> f;
    std::map<std::string, json> kept;
    {
        std::lock_guard<std::mutex> lock(state_lock_);
        kept = state_[m.info().sn].kept;
    }
    // For values that are not read back from the module: the last one it accepted through this
    // panel, or null before that.
    auto keep = [&](const std::string& name) { return kept.count(name) ? kept[name] : json(nullptr); };
    switch (m.info().family) {
        case Family::awg: {
            DOZ::AWG::AWG_API& a = *m.awg();
            std::vector<std::string> names;
            for (const Style& s : styles_) names.push_back(s.name);
            const std::string style = lower(a.style());
            f.push_back(choice_field("style", "Style", names, style));
            const uint64_t cap = a.user_sample_capacity();
            // A capacity of 0 is taken as no limit beyond 32 bits. With a capacity of 1000, length
            // runs from 1 to 1000 and delay from 0 to 999.
            const double top = cap ? static_cast<double>(cap) : U32_MAX;
            f.push_back(int_field("length", "Length", 1, top, a.get_data_length(), false, "samples"));
            f.push_back(int_field("delay", "Delay", 0, top - 1, a.get_delay(), false, "samples"));
            Field clock;
            clock.name = "clock", clock.label = "Clock", clock.unit = "Hz", clock.kind = "real";
            // Shown for information: readonly makes apply refuse it, and minimum and maximum both
            // equal the present clock.
            clock.min = clock.max = a.get_Clock();
            clock.value = a.get_Clock();
            clock.readonly = true;
            f.push_back(clock);
            const bool real = a.get_need_double();
            const int32_t n = std::min<int32_t>(static_cast<int32_t>(a.para_n()), 8);
            for (int32_t i = 0; i < n; ++i) {
                const Label_Parts p = split_label(a.para_name(i));
                Field x;
                // The names are p0, p1 and so on, by position, since the labels change with the
                // style; apply gets the position back from the digits.
                x.name = "p" + std::to_string(i);
                x.label = p.label.empty() ? "Parameter " + std::to_string(i) : p.label;
                x.unit = p.unit;
                x.kind = real ? "real" : "int";
                x.hex = p.hex && !real;
                param_range(x, p.key, style, a.get_Clock());
                x.value = real ? json(a.get_para_d(i)) : json(a.get_para_u(i));
                f.push_back(x);
            }
            break;
        }
        case Family::dsm: {
            DOZ::DSM::DSMX& d = *m.dsm();
            // A code outside 0..2 is shown as "user". That word is not among the choices, so apply
            // refuses it if the page sends it back.
            const int32_t code = d.get_code();
            const char* names[] = {"linear", "triangle", "down"};
            f.push_back(choice_field("code", "Chirp", {"linear", "triangle", "down"},
                                     code >= 0 && code <= 2 ? json(names[code]) : json("user")));
            f.push_back(int_field("chirp1", "Start word", 0, U32_MAX, d.get_chirp1(), true));
            f.push_back(int_field("chirp2", "End word", 0, U32_MAX, d.get_chirp2(), true));
            f.push_back(int_field("chirp3", "Step word", 0, U32_MAX, d.get_chirp3(), true));
            f.push_back(int_field("reset_t1", "Reset T1", 0, U32_MAX, d.get_RESET_T1(), true));
            f.push_back(int_field("reset_t2", "Reset T2", 0, U32_MAX, d.get_RESET_T2(), true));
            f.push_back(int_field("reset_t3", "Reset T3", 0, U32_MAX, d.get_RESET_T3(), true));
            const uint64_t cap = d.user_sample_capacity();
            const double top = cap ? static_cast<double>(cap) : U32_MAX;
            f.push_back(int_field("length", "Length", 1, top, d.get_data_length(), false, "samples"));
            f.push_back(int_field("delay", "Delay", 0, top - 1, d.get_delay(), false, "samples"));
            break;
        }
        case Family::dsm2: {
            DOZ::DSM2::DSMX2& d = *m.dsm2();
            // The DSM2 values are read from the module itself.
            auto read = [&](uint64_t v) {
                // The getter runs as the argument of this call, before the body, so the outcome
                // noted here belongs to that very read. module passes no tracker, and a failed
                // read then goes unreported.
                if (reads) reads->note(d.get_outcome());
                return v;
            };
            f.push_back(int_field("chirp1", "Chirp 1", 0, U32_MAX, read(d.get_chirp1()), true));
            f.push_back(int_field("chirp2", "Chirp 2", 0, U32_MAX, read(d.get_chirp2()), true));
            f.push_back(int_field("chirp3", "Chirp 3", 0, U32_MAX, read(d.get_chirp3()), true));
            f.push_back(int_field("reset_t1", "Reset T1", 0, 255, read(d.get_reset_t1()), true));
            f.push_back(int_field("reset_t2", "Reset T2", 0, 255, read(d.get_reset_t2()), true));
            f.push_back(int_field("reset_t3", "Reset T3", 0, 255, read(d.get_reset_t3()), true));
            f.push_back(int_field("datalength", "Data length", 1, U32_MAX, read(d.get_datalength()), false, "samples"));
            Field t;
            t.name = "triangle", t.label = "Triangle chirp", t.kind = "bool", t.value = keep("triangle");
            f.push_back(t);
            break;
        }
        case Family::syn:
            f.push_back(int_field("freq_code_a", "Frequency code A", 0, U32_MAX, keep("freq_code_a"), true));
            f.push_back(int_field("freq_code_b", "Frequency code B", 0, U32_MAX, keep("freq_code_b"), true));
            f.push_back(int_field("phase_code_a", "Phase code A", 0, 0xFFFF, keep("phase_code_a"), true));
            f.push_back(int_field("phase_code_b", "Phase code B", 0, 0xFFFF, keep("phase_code_b"), true));
            break;
        case Family::wm:
            f.push_back(choice_field("mode", "Table", {"sine", "ramp"}, keep("mode")));
            f.push_back(int_field("freq_a", "Rate A", 0, U32_MAX, keep("freq_a")));
            f.push_back(int_field("freq_b", "Rate B", 1, U32_MAX, keep("freq_b")));
            break;
    }
    json out = json::array();
    for (const Field& x : f) out.push_back(field_json(x));
    return out;
}

Reply Web_Panel::module(uint32_t sn) {
    Served_Module* m = find(sn);
    if (!m) return error_reply(404, "no module " + std::to_string(sn) + " is served");
    // Both the status and the settings are fetched before state_lock_ is taken for module_json, as
    // each of them takes the lock on its own.
    read_status(*m);
    json fields;
    m->run([&] { fields = settings_fields(*m); });
    std::lock_guard<std::mutex> lock(state_lock_);
    json j = module_json(*m);
    j["settings"] = fields;
    return Reply{200, j};
}

// The common end of an operation: the outcome is stored for later module_json calls, published for
// the live streams and added to the reply. A failure also gets an "error" text and a 400 or 502
// status. It takes state_lock_, so the caller must not hold it.
Reply Web_Panel::finish(Served_Module& m, const std::string& what, const DOZ::Outcome& o, json extra) {
    json oj = outcome_json(o);
    oj["operation"] = what;
    {
        std::lock_guard<std::mutex> lock(state_lock_);
        state_[m.info().sn].outcome = oj;
    }
    hub_.publish("outcome", json_text(json{{"sn", m.info().sn}, {"outcome", oj}}));
    extra["outcome"] = oj;
    if (!o.ok()) extra["error"] = what + " failed: " + std::string(DOZ::outcome_name(o.code)) + ": " + o.message;
    return Reply{outcome_status(o), extra};
}

// Checks all values before writing them: apart from an AWG style, nothing is set until the whole
// request has passed, and one bad value refuses the rest. The writes themselves are not undone, so
// when one fails the others still go to the module and the first failure is reported.
Reply Web_Panel::apply(uint32_t sn, const json& values) {
    Served_Module* mp = find(sn);
    if (!mp) return error_reply(404, "no module " + std::to_string(sn) + " is served");
    if (!values.is_object()) return error_reply(400, "the settings are a JSON object of name: value");
    Served_Module& m = *mp;
    Reply reply;
    // Tells whether run executed the lambda at all; if it did not, reply holds no answer yet and a
    // 503 is sent instead.
    bool ran = false;
    m.run([&] {
        ran = true;
        // Each module call is an operation of its own: the first failure
        // among them is the outcome, and a value is kept only when the
        // module took it.
        DOZ::Common_API& api = m.api();
        DOZ::Outcome_Tracker outcome;
        // To be called straight after each setter, while the API's outcome is still that of the
        // setter. The return value speaks for this one call, while the tracker collects over all
        // of them.
        auto took = [&] {
            outcome.note(api.get_outcome());
            return api.get_outcome().ok();
        };
        // An AWG style changes which parameters there are: it is set first,
        // and put back when another value is refused.
        std::optional<int32_t> old_code;
        if (m.info().family == Family::awg && values.contains("style")) {
            const json& v = values["style"];
            const std::string name = v.is_string() ? lower(v.get<std::string>()) : "";
            const auto s = std::find_if(styles_.begin(), styles_.end(), [&](const Style& x) { return x.name == name; });
            if (s == styles_.end()) {
                reply = error_reply(400, "Style: no waveform style is called '" + (v.is_string() ? v.get<std::string>() : json_text(v)) + "'");
                return;
            }
            old_code = m.awg()->get_code();
            m.awg()->set_code(s->code);
            took();
        }
        // Taken after the style change, so the parameter names, kinds and ranges checked below are
        // those of the new style.
        const json fields = settings_fields(m);
        std::map<std::string, double> numbers;
        std::map<std::string, std::string> choices;
        std::map<std::string, bool> flags;
        std::string error;
        for (auto it = values.begin(); it != values.end() && error.empty(); ++it) {
            // The style was dealt with above. For the other families old_code is empty, so "style"
            // falls through and is refused as an unknown setting.
            if (it.key() == "style" && old_code) continue;
            const auto fj = std::find_if(fields.begin(), fields.end(), [&](const json& x) { return x["name"] == it.key(); });
            if (fj == fields.end()) {
                error = "a " + std::string(kavex_serve::family_name(m.info().family)) + " module has no setting '" +
                        it.key() + "'";
                break;
            }
            Field f;
            f.name = (*fj)["name"], f.label = (*fj)["label"], f.kind = (*fj)["kind"];
            f.unit = fj->value("unit", "");
            if ((*fj).value("readonly", false)) {
                error = f.label + " cannot be set here";
                break;
            }
            if (f.kind == "choice") {
                const std::vector<std::string> c = (*fj)["choices"];
                const std::string v = it.value().is_string() ? lower(it.value().get<std::string>()) : "";
                if (std::find(c.begin(), c.end(), v) == c.end()) {
                    std::string all;
                    for (const auto& x : c) all += (all.empty() ? "" : ", ") + x;
                    error = f.label + " takes one of " + all;
                } else {
                    choices[f.name] = v;
                }
            } else if (f.kind == "bool") {
                if (!it.value().is_boolean()) error = f.label + " takes true or false";
                else flags[f.name] = it.value().get<bool>();
            } else {
                // The limits come from the field's JSON, so the check uses the same range that the
                // page was shown.
                f.min = (*fj)["min"], f.max = (*fj)["max"];
                f.min_exclusive = fj->value("min_exclusive", false);
                double v = 0;
                if (parse_value(it.value(), f, v, error)) numbers[f.name] = v;
            }
        }
        if (!error.empty()) {
            // Puts the previous style back, so that a refused request does not leave the module
            // with the new one.
            if (old_code) m.awg()->set_code(*old_code);
            reply = error_reply(400, error);
            return;
        }
        // Everything checked: now the module.
        auto u32 = [](double v) { return static_cast<uint32_t>(v); };
        auto u64 = [](double v) { return static_cast<uint64_t>(v); };
        std::map<std::string, json> kept;
        switch (m.info().family) {
            case Family::awg: {
                DOZ::AWG::AWG_API& a = *m.awg();
                // The map is sorted by name, so delay is set before length and both before the
                // parameters, whatever the order in the request.
                for (const auto& [k, v] : numbers) {
                    if (k == "length") a.set_data_length(u32(v));
                    else if (k == "delay") a.set_delay(u32(v));
                    else if (k[0] == 'p') {
                        // "p3" gives index 3. Names have been matched against the field list by
                        // now, so the digits are known to be there.
                        const int32_t i = std::atoi(k.c_str() + 1);
                        if (a.get_need_double()) a.set_para_d(i, v);
                        else a.set_para_u(i, u64(v));
                    }
                    took();
                }
                break;
            }
            case Family::dsm: {
                DOZ::DSM::DSMX& d = *m.dsm();
                if (choices.count("code")) {
                    d.set_code(choices["code"] == "linear" ? DOZ::DSM::LINEAR_CHIRP
                               : choices["code"] == "triangle" ? DOZ::DSM::TRIANGLE_CHIRP
                                                               : DOZ::DSM::LINEAR_CHIRP_DOWN);
                    took();
                }
                for (const auto& [k, v] : numbers) {
                    if (k == "chirp1") d.set_chirp1(u64(v));
                    if (k == "chirp2") d.set_chirp2(u64(v));
                    if (k == "chirp3") d.set_chirp3(u64(v));
                    if (k == "reset_t1") d.set_RESET_T1(u32(v));
                    if (k == "reset_t2") d.set_RESET_T2(u32(v));
                    if (k == "reset_t3") d.set_RESET_T3(u32(v));
                    if (k == "length") d.set_data_length(u32(v));
                    if (k == "delay") d.set_delay(u32(v));
                    took();
                }
                break;
            }
            case Family::dsm2: {
                DOZ::DSM2::DSMX2& d = *m.dsm2();
                for (const auto& [k, v] : numbers) {
                    if (k == "chirp1") d.set_chirp1(u64(v));
                    if (k == "chirp2") d.set_chirp2(u64(v));
                    if (k == "chirp3") d.set_chirp3(u64(v));
                    if (k == "reset_t1") d.set_reset_t1(u64(v));
                    if (k == "reset_t2") d.set_reset_t2(u64(v));
                    if (k == "reset_t3") d.set_reset_t3(u64(v));
                    took();
                }
                // The data length last: the chirp setters recompute it.
                if (numbers.count("datalength")) {
                    d.set_datalength(u32(numbers["datalength"]));
                    took();
                }
                if (flags.count("triangle")) {
                    d.set_triangle_chirp(flags["triangle"]);
                    if (took()) kept["triangle"] = flags["triangle"];
                }
                break;
            }
            case Family::syn: {
                DOZ::SYN::SYN& s = *m.syn();
                for (const auto& [k, v] : numbers) {
                    if (k == "freq_code_a") s.set_frequency_code_cha(u32(v));
                    if (k == "freq_code_b") s.set_frequency_code_chb(u32(v));
                    if (k == "phase_code_a") s.set_phase_code_cha(u32(v));
                    if (k == "phase_code_b") s.set_phase_code_chb(u32(v));
                    // Kept after a successful write alone, since this is what the form shows from
                    // now on; after a failure the earlier value remains.
                    if (took()) kept[k] = u32(v);
                }
                break;
            }
            case Family::wm: {
                DOZ::WM::WM_API& w = *m.wm();
                if (choices.count("mode")) {
                    // The table is chosen through a command line to the parser, unlike the two
                    // rates below, which have setters.
                    w.parser(choices["mode"] == "ramp" ? "!ramp\n" : "!sine\n");
                    if (took()) kept["mode"] = choices["mode"];
                }
                for (const auto& [k, v] : numbers) {
                    if (k == "freq_a") w.set_freq_A(u32(v));
                    if (k == "freq_b") w.set_freq_B(u32(v));
                    if (took()) kept[k] = u32(v);
                }
                break;
            }
        }
        {
            std::lock_guard<std::mutex> lock(state_lock_);
            // Merged key by key, so settings that this request did not mention keep their earlier
            // values.
            for (auto& [k, v] : kept) state_[m.info().sn].kept[k] = v;
        }
        // The settings as the module has them now; a read that fails is
        // part of the outcome too.
        const json now = settings_fields(m, &outcome);
        reply = finish(m, "settings", outcome.current(), json{{"settings", now}});
    });
    if (!ran) return error_reply(503, "the server is stopping");
    // After a refusal or a failure no "module" event is sent from here; a failed write has still
    // been announced as an outcome by finish.
    if (reply.status == 200) publish_module(m);
    return reply;
}

// --- run control and downloads --------------------------------------------------------

Reply Web_Panel::action(uint32_t sn, const std::string& name) {
    Served_Module* mp = find(sn);
    if (!mp) return error_reply(404, "no module " + std::to_string(sn) + " is served");
    Served_Module& m = *mp;
    const json allowed = actions(m);
    // Sent on before the list is consulted, because download refuses the families without one in
    // its own words.
    if (name == "download") return download(sn);
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
        return error_reply(400, "a " + std::string(kavex_serve::family_name(m.info().family)) + " module has no '" +
                                    name + "' (it takes " + json_text(allowed) + ")");
    // Stays the answer if run does not execute the lambda, which otherwise replaces it.
    Reply reply = error_reply(503, "the server is stopping");
    m.run([&] {
        const Family f = m.info().family;
        if (name == "arm") {
            f == Family::dsm2 ? m.dsm2()->set_arm(true) : m.api().arm();
        } else if (name == "run") {
            // The three ways of starting: DSM2 sets free run, SYN leaves its reset and the others
            // restart. The stop branch mirrors this, with the SYN held in reset and the WM's
            // master reset.
            if (f == Family::dsm2) m.dsm2()->set_free_run(true);
            else if (f == Family::syn) m.syn()->set_reset(false);
            else m.api().restart();
        } else if (name == "stop") {
            if (f == Family::dsm2) m.dsm2()->set_abort(true);
            else if (f == Family::syn) m.syn()->set_reset(true);
            else if (f == Family::wm) m.wm()->reset_master();
            else m.api().stop();
        } else if (name == "trigger") {
            m.api().set_trigger(true);
        }
        // Takes the outcome while still inside run, so that no other work on the module can come
        // between the call and its result.
        reply = finish(m, name, m.api().get_outcome());
    });
    publish_module(m);
    std::lock_guard<std::mutex> lock(state_lock_);
    reply.body["module"] = module_json(m);
    return reply;
}

// The bar is set to 0 first, the observer from attach moves it while run is busy, and the end sets
// it to 100. Both ends are forced, so they appear even if the observer reports nothing.
Reply Web_Panel::download(uint32_t sn) {
    Served_Module* mp = find(sn);
    if (!mp) return error_reply(404, "no module " + std::to_string(sn) + " is served");
    Served_Module& m = *mp;
    const Family f = m.info().family;
    if (f == Family::dsm2 || f == Family::syn)
        return error_reply(400, std::string("a ") + kavex_serve::family_name(f) +
                                    " module takes its settings as they are written; it has no download");
    progress(sn, 0, "prelude", true);
    Reply reply = error_reply(503, "the server is stopping");
    m.run([&] {
        if (f == Family::wm) m.wm()->go();
        else m.api().download();
        reply = finish(m, "download", m.api().get_outcome());
        if (m.api().get_outcome().ok()) {
            std::lock_guard<std::mutex> lock(state_lock_);
            // Set after success alone, as preview takes it to mean that there is a waveform in the
            // module's memory to read back.
            state_[sn].downloaded = true;
        }
    });
    // Every download ends at 100, succeeded or not (the outcome says which).
    progress(sn, 100, "done", true);
    publish_module(m);
    std::lock_guard<std::mutex> lock(state_lock_);
    reply.body["module"] = module_json(m);
    return reply;
}

// --- the console and the logs -------------------------------------------------------

Reply Web_Panel::command(uint32_t sn, const std::string& line) {
    Served_Module* mp = find(sn);
    if (!mp) return error_reply(404, "no module " + std::to_string(sn) + " is served");
    Served_Module& m = *mp;
    if (line.find_first_of("\r\n") != std::string::npos) return error_reply(400, "one command line at a time");
    if (line.size() > 255) return error_reply(400, "a command line is at most 255 characters");
    // What runs later is check.line, the line as the check returned it, and not the text that came
    // in.
    const DOZ::Command_Check check = DOZ::check_remote_command(line, registry_.policy());
    if (check.refusal != DOZ::Command_Refusal::none) {
        Reply r = error_reply(403, check.message);
        r.body["keyword"] = check.keyword;
        return r;
    }
    Reply reply = error_reply(503, "the server is stopping");
    m.run([&] {
        family_line(m, check.line);
        DOZ::Common_API& api = m.api();
        // The outcome is taken before update() is called, so the reply reports the command and not
        // the update. The two talk texts are read after it.
        reply = finish(m, "command", api.get_outcome(), json{{"line", check.line}});
        api.update();
        reply.body["talk"] = api.Talk;
        reply.body["talk2"] = api.Talk2;
    });
    publish_module(m);
    return reply;
}

Reply Web_Panel::log(uint32_t sn) {
    Served_Module* mp = find(sn);
    if (!mp) return error_reply(404, "no module " + std::to_string(sn) + " is served");
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::error_code ec;
    // Errors go to ec instead of being thrown, so a missing folder gives an empty list. increment
    // sets ec anew, which is why an error on a single file does not end the loop.
    for (fs::directory_iterator it(mp->folder(), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string ext = lower(it->path().extension().string());
        if (ext != ".log" && ext != ".txt") continue;
        // An empty log (a channel nobody has written to yet) has nothing to show
        // and would only push a written one off the list.
        if (it->file_size(ec) == 0 || ec) {
            ec.clear();
            continue;
        }
        files.emplace_back(it->last_write_time(ec), it->path());
    }
    // Newest first; files written in the same clock tick in name order, so the
    // list does not depend on the order the folder is read in.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second.filename() < b.second.filename();
    });
    // Cut after sorting, so the files dropped are the oldest ones.
    if (files.size() > LOG_FILES) files.resize(LOG_FILES);
    json out = json::array();
    for (const auto& [when, path] : files) {
        (void)when;
        std::ifstream in(path, std::ios::binary);
        std::deque<std::string> last;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The cut counts bytes and may split a UTF-8 character; json_text replaces such a
            // remnant instead of throwing.
            if (line.size() > 400) line.resize(400);
            last.push_back(line);
            if (last.size() > LOG_LINES) last.pop_front();
        }
        // Only the name: the folder is the server's business.
        out.push_back(json{{"name", path.filename().string()},
                           {"lines", json(std::vector<std::string>(last.begin(), last.end()))}});
    }
    return Reply{200, json{{"sn", sn}, {"files", out}}};
}

// --- the preview ------------------------------------------------------------------------

std::optional<Reply> Web_Panel::preview(uint32_t sn, const std::string& source, int width, int height,
                                        std::string& svg, std::string& used) {
    // On success the result is nullopt, with the drawing in svg and its origin in used; a Reply in
    // the result is an error.
    Served_Module* mp = find(sn);
    if (!mp) return error_reply(404, "no module " + std::to_string(sn) + " is served");
    Served_Module& m = *mp;
    if (source != "auto" && source != "generator" && source != "memory")
        return error_reply(400, "source is auto, generator or memory");
    bool downloaded = false;
    {
        std::lock_guard<std::mutex> lock(state_lock_);
        downloaded = state_[sn].downloaded;
    }
    const Family f = m.info().family;
    // auto means memory once this panel has downloaded, and for a WM in any case; an AWG before
    // its download is drawn from the generator. An explicit generator request for a WM is refused
    // further down.
    const bool memory = source == "memory" || (source == "auto" && (downloaded || f == Family::wm));
    if (memory && !registry_.simulated())
        return error_reply(409, "the module memory is read back on the simulated bus only");
    if (memory && !downloaded) return error_reply(409, "nothing downloaded from this panel yet");
    if (f != Family::awg && f != Family::wm)
        return error_reply(404, std::string("no waveform preview for a ") + kavex_serve::family_name(f) + " module");
    if (f == Family::wm && !memory) return error_reply(409, "a WM table is drawn after its download");
    kavex_tool::Plot_Data data;
    std::optional<Reply> failed;
    m.run([&] {
        std::string error;
        if (f == Family::wm) {
            const auto table = DOZ::Sim::read_wm_table(static_cast<uint8_t>(sn));
            // The return leaves the lambda, not preview; failed carries the error out and is
            // looked at after run.
            if (!table) return void(failed = error_reply(409, "the WM table cannot be read back"));
            data.codes = *table;
            data.title = "WM SN " + std::to_string(sn) + ": table read back";
        } else if (memory) {
            DOZ::Sim::Awg_Memory mem;
            if (!DOZ::Sim::read_awg_memory(*m.awg(), false, mem, error)) return void(failed = error_reply(409, error));
            data.codes = mem.codes[0];
            data.markers = mem.markers;
            data.page_starts = mem.page_starts;
            data.title = "AWG SN " + std::to_string(sn) + ": memory read back";
        } else {
            data = kavex_tool::generator_plot(*m.awg());
            data.title = "AWG SN " + std::to_string(sn) + ": " + lower(m.awg()->style()) + " before download";
        }
    });
    if (failed) return failed;
    if (data.codes.empty()) return error_reply(409, "no samples to draw");
    std::string error;
    // Taken after run has finished, so a slow drawing holds up other drawings but not the module.
    std::lock_guard<std::mutex> lock(plot_lock);
    if (!kavex_tool::plot_svg(data, width, height, svg, error)) return error_reply(500, error);
    used = memory ? "memory" : "generator";
    return std::nullopt;
}

}  // namespace kavex_web
