/*
 * Answers the web page's requests about the served modules with JSON and announces changes through
 * the event hub. A request finds its module, checks its arguments, does the module work inside
 * Served_Module::run() and hands the outcome to finish(), which stores, publishes and returns it.
 * state_ holds what the page is shown between requests and is guarded by state_lock_;
 * read_status() refreshes its status part, so it comes before module_json(). The functions given
 * to run() write to locals by reference and the code reads these right after, so it relies on
 * run() having finished with them when it returns.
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

#include <kavex/command_policy.h>
#include <kavex/common_api.h>
#include <kavex/module.h>
#include <kavex/module_status.h>
#include <kavex/outcome.h>
#include <kavex/sim.h>

#include "plot.h"
#include "session.h"

namespace kavex_web {

using kavex_serve::Family;
using kavex_serve::Served_Module;

namespace {

// With the cut at 400 bytes a line, 4 files of 20 lines bound a log reply to 32000 bytes of log
// text, however large the logs are.
constexpr std::size_t LOG_LINES = 20;
constexpr std::size_t LOG_FILES = 4;

std::string lower(std::string s) {
    // The cast is needed because tolower() is undefined for negative values, which a plain char
    // above 127 can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// How many samples wrap and the first one's address (null when none).
void add_wraps(json& j, const DOZ::Wrapped_Samples& w) {
    j["wrapped"] = w.count;
    j["first_wrapped"] = w.any() ? json(w.first) : json(nullptr);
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

// A numeric value for JSON: whole numbers as integers.
json number_json(double v) {
    // The bound is 2^53, below which a double holds whole numbers exactly: 1e6 goes out as
    // 1000000, while 2.5 stays a fraction. NaN fails the first test and infinity the second, so
    // both take the last return, and the JSON library writes them as null.
    if (v == std::floor(v) && std::fabs(v) < 9.007199254740992e15) {
        // Split by sign, because converting a negative double to an unsigned type is undefined.
        if (v >= 0) return json(static_cast<uint64_t>(v));
        return json(static_cast<int64_t>(v));
    }
    return json(v);
}

// A value as the page shows it: a number, true or false, a choice's name,
// a list's rows as text; null when it is not known.
json value_json(const DOZ::Setting& s, const DOZ::Setting_Reading& r) {
    if (!r.outcome.ok() || !r.known) return nullptr;
    switch (s.kind) {
        case DOZ::Setting_Kind::boolean: return r.value != 0;
        case DOZ::Setting_Kind::enumeration:
            for (const DOZ::Setting_Choice& c : s.choices)
                if (static_cast<double>(c.value) == r.value) return c.name;
            // A reading that matches none of the listed choices is shown as its number.
            return number_json(r.value);
        case DOZ::Setting_Kind::list: return r.text;
        default: return number_json(r.value);
    }
}

// One row of the module's table, as the page draws it.
json setting_json(DOZ::Driver::Module& m, const DOZ::Setting& s, const DOZ::Setting_Reading& r) {
    json j = {{"key", s.key},
              {"label", s.label},
              {"unit", s.unit},
              {"help", s.help},
              {"kind", DOZ::setting_kind_name(s.kind)},
              {"range", s.range},
              {"default", s.default_value ? number_json(*s.default_value) : json(nullptr)},
              {"default_text", s.default_text},
              {"default_of", s.default_of},
              {"source", s.reported ? "module" : "remembered"},
              {"at_once", s.at_once},
              {"writable", s.writable},
              {"hex", s.hex},
              {"value", value_json(s, r)},
              {"text", r.outcome.ok() ? r.text : std::string("-")}};
    // The module's own range replaces the table's text put in above. min and max are there only
    // when the module gives a range, so a row can lack them.
    if (const std::optional<DOZ::Setting_Range> range = m.range(s.key)) {
        j["range"] = range->text;
        j["min"] = number_json(range->min);
        j["max"] = number_json(range->max);
        if (range->min_exclusive) j["min_exclusive"] = true;
    }
    // From here on a key is added only where it applies. An index of 0 is valid, which is why the
    // test is for negative values and not for zero.
    if (!s.style.empty()) j["style"] = s.style;
    if (s.index >= 0) j["index"] = s.index;
    if (s.kind == DOZ::Setting_Kind::enumeration) {
        json names = json::array();
        for (const DOZ::Setting_Choice& c : s.choices) names.push_back(c.name);
        j["choices"] = names;
        if (s.open_choices) j["open_choices"] = true;
    }
    if (!s.columns.empty()) j["columns"] = s.columns;
    if (!s.same_as.empty()) j["same_as"] = s.same_as;
    return j;
}

// A value from the page as the library's parser reads it: a JSON number in
// full, true or false, text as typed ("0x1F", "2.5 MHz", "sine").
bool value_text(const json& v, std::string& text) {
    if (v.is_boolean()) {
        text = v.get<bool>() ? "on" : "off";
    } else if (v.is_number_integer()) {
        // Unsigned values are read as such, since one above the int64_t maximum would not survive
        // the signed read.
        text = v.is_number_unsigned() ? std::to_string(v.get<uint64_t>()) : std::to_string(v.get<int64_t>());
    } else if (v.is_number()) {
        char b[64];
        // 17 significant digits bring a double back unchanged when it is parsed again; 0.1 becomes
        // "0.10000000000000001".
        std::snprintf(b, sizeof b, "%.17g", v.get<double>());
        text = b;
    } else if (v.is_string()) {
        text = v.get<std::string>();
    } else {
        // Reached for null, arrays and objects, which have no form as a setting's text.
        return false;
    }
    return true;
}

std::mutex plot_lock;  // the plot code is not for two threads at once

}  // namespace

// Without indentation the result is one line, as an event's data has to be. Bytes that are not
// valid UTF-8 are replaced; with the library's default handler dump() would throw on them.
std::string json_text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

Reply error_reply(int status, const std::string& message) { return Reply{status, json{{"error", message}}}; }

Web_Panel::Web_Panel(kavex_serve::Module_Registry& registry, Event_Hub& hub) : registry_(registry), hub_(hub) {}

Served_Module* Web_Panel::find(uint32_t sn) const { return registry_.find(sn); }

void Web_Panel::attach() {
    for (const auto& mp : registry_.modules()) {
        Served_Module& m = *mp;
        {
            std::lock_guard<std::mutex> lock(state_lock_);
            // Indexing is enough to create the module's entry with its default values.
            state_[m.info().sn];
        }
        const uint32_t sn = m.info().sn;
        m.run([&] {
            // The bar never moves back within one download.
            auto last = std::make_shared<std::pair<uint32_t, std::string>>(0, "");
            // The observer outlives this call, so it shares ownership of `last` and keeps `this`;
            // detach() has to take it off before the panel goes away.
            m.api().set_progress_observer([this, sn, last](const DOZ::Progress_Report& r) {
                // An unknown total gives 0 instead of a division by zero; 300 of 1200 bytes give
                // 25.
                uint32_t pct = r.bytes_total ? static_cast<uint32_t>(r.bytes_done * 100 / r.bytes_total) : 0;
                if (r.phase == DOZ::Progress_Phase::done) pct = 100;
                // A prelude after "done" is the next download. Without the reset, the maximum
                // below would hold its bar at 100 from the start.
                if (r.phase == DOZ::Progress_Phase::prelude && last->second == "done") *last = {0, ""};
                pct = std::max(pct, last->first);
                const std::string phase = DOZ::phase_name(r.phase);
                // Reports that change neither the whole percent nor the phase stop here: at 25.1
                // and 25.9 percent both give 25, and the second is not passed on.
                if (pct == last->first && phase == last->second) return;
                *last = {pct, phase};
                progress(sn, pct, phase, false);
            });
        });
    }
}

void Web_Panel::detach() {
    for (const auto& mp : registry_.modules()) {
        Served_Module& m = *mp;
        // An empty observer replaces the one from attach(), which calls back into this panel. This
        // has to be done while both the panel and the modules still exist.
        m.run([&] { m.api().set_progress_observer({}); });
    }
}

void Web_Panel::progress(uint32_t sn, uint32_t percent, const std::string& phase, bool force) {
    json p = {{"percent", percent}, {"phase", phase}};
    {
        std::lock_guard<std::mutex> lock(state_lock_);
        Module_State& s = state_[sn];
        // An unchanged state is normally not published. download() forces its 0 and its 100, so
        // the stream shows a start and an end even when the observer has already sent the same
        // values.
        if (!force && s.progress == p) return;
        s.progress = p;
    }
    // Published after the lock is released, so state_lock_ is not held while the hub takes its own
    // lock.
    hub_.publish("progress", json_text(json{{"sn", sn}, {"percent", percent}, {"phase", phase}}));
}

void Web_Panel::read_status(Served_Module& m) {
    // The readings are collected in locals and stored at the end, which keeps state_lock_ free
    // while the module is being read. If run() does not run the function, these defaults stand and
    // the module shows as present with an unknown status.
    bool present = true;
    uint32_t word = 0;
    bool known = false;
    json simulated = nullptr;
    const kavex_serve::Module_Info& info = m.info();
    m.run([&] {
        const DOZ::Module_Status st = m.module().status();
        word = st.word;
        known = st.outcome.ok();
        // These two codes say that the module cannot be reached at all; after other failures it
        // counts as present with an unknown status.
        if (st.outcome.code == DOZ::Outcome_Code::module_gone || st.outcome.code == DOZ::Outcome_Code::not_open)
            present = false;
        if (registry_.simulated()) {
            bool listed = false;
            uint64_t transfers = 0;
            for (const DOZ::Sim::Sim_Module_Info& i : DOZ::Sim::simulated_modules())
                if (i.sn == info.sn && i.product_id == info.product_id) {
                    listed = true;
                    transfers = i.transfers;
                    if (!i.present) present = false;
                }
            // On the simulated bus a module missing from the list is as gone as one listed as not
            // present.
            if (!listed) present = false;
            const auto pid = static_cast<uint16_t>(info.product_id);
            if (const auto c = DOZ::Sim::simulated_control(static_cast<uint8_t>(info.sn), pid))
                simulated = {{"armed", c->armed},
                             {"triggers", c->triggers},
                             {"restarts", c->restart_requests},
                             {"transfers", transfers}};
        }
    });
    std::lock_guard<std::mutex> lock(state_lock_);
    Module_State& s = state_[info.sn];
    s.present = present;
    s.status_known = known && present;
    s.simulated = simulated;
    // The last good word stays in place after a failed read; module_json() does not show it while
    // status_known is false.
    if (s.status_known) s.status = word;
}

json Web_Panel::actions(Served_Module& m) const {
    json a = json::array();
    for (const DOZ::Verb v : m.info().verbs) a.push_back(DOZ::verb_name(v));
    return a;
}

json Web_Panel::module_json(Served_Module& m) {
    // The caller holds state_lock_, since state_ is read here without locking. Taking the lock
    // here as well would deadlock, because the mutex is not recursive.
    const kavex_serve::Module_Info& i = m.info();
    const Module_State& s = state_[i.sn];
    json bits = json::array();
    // Absence wins over the status: a module that is gone is not reported as merely unknown.
    std::string text = !s.present ? "gone from the bus" : s.status_known ? DOZ::status_text(s.status) : "unknown";
    if (s.status_known)
        for (const DOZ::Status_Bit& b : DOZ::status_bits())
            if (s.status & b.bit) bits.push_back(b.name);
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
            {"preview", i.has_memory}};
}

void Web_Panel::refresh() {
    // modules() takes state_lock_ itself, so the lock for the comparison is taken only afterwards.
    // The whole list is compared as text, and a change in one field of one module sends all of it.
    const std::string text = json_text(modules().body["modules"]);
    {
        std::lock_guard<std::mutex> lock(state_lock_);
        if (text == last_snapshot_) return;
        last_snapshot_ = text;
    }
    hub_.publish("modules", text);
}

void Web_Panel::publish_module(Served_Module& m) {
    // last_snapshot_ is left alone here, so the next refresh() still finds the change and sends it
    // in its list.
    read_status(m);
    std::string text;
    {
        std::lock_guard<std::mutex> lock(state_lock_);
        text = json_text(module_json(m));
    }
    hub_.publish("module", text);
}

Reply Web_Panel::modules() {
    // All modules are read before the lock is taken: read_status() locks state_lock_ itself, and a
    // slow module would otherwise hold up everyone who needs the state.
    for (const auto& mp : registry_.modules()) read_status(*mp);
    json list = json::array();
    std::lock_guard<std::mutex> lock(state_lock_);
    for (const auto& mp : registry_.modules()) list.push_back(module_json(*mp));
    return Reply{200, json{{"modules", list}, {"simulated", registry_.simulated()}}};
}

// --- settings ----------------------------------------------------------------------

json Web_Panel::settings_fields(Served_Module& m, DOZ::Outcome_Tracker* reads) {
    // Reads every setting from the module, so both callers are inside run(). `reads` may be null;
    // a failed read then shows only in its own row, as a null value with the text "-".
    DOZ::Driver::Module& module = m.module();
    json out = json::array();
    for (const DOZ::Setting& s : module.settings()) {
        const DOZ::Setting_Reading r = module.get(s.key);
        if (reads) reads->note(r.outcome);
        out.push_back(setting_json(module, s, r));
    }
    return out;
}

Reply Web_Panel::module(uint32_t sn) {
    Served_Module* m = find(sn);
    if (!m) return error_reply(404, "no module " + std::to_string(sn) + " is served");
    read_status(*m);
    json fields, rules = json::array();
    m->run([&] {
        fields = settings_fields(*m);
        for (const DOZ::Setting_Rule& r : m->module().table().rules())
            rules.push_back(json{{"keys", r.keys}, {"text", r.text}, {"at_download", r.at_download}});
    });
    // Locked only now, because read_status() takes the same lock and the settings are better read
    // without it.
    std::lock_guard<std::mutex> lock(state_lock_);
    json j = module_json(*m);
    j["settings"] = fields;
    j["rules"] = rules;
    return Reply{200, j};
}

// The common end of settings, verbs, downloads and commands. It takes state_lock_ itself, so it
// must be called without it. The outcome is kept in state_ as well as returned, so later
// module_json() calls still show it.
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

Reply Web_Panel::apply(uint32_t sn, const json& values) {
    Served_Module* mp = find(sn);
    if (!mp) return error_reply(404, "no module " + std::to_string(sn) + " is served");
    if (!values.is_object()) return error_reply(400, "the settings are a JSON object of key: value");
    std::vector<std::pair<std::string, std::string>> batch;
    // The whole batch is turned into text before the module is touched, so one value of the wrong
    // type refuses all of them.
    for (auto it = values.begin(); it != values.end(); ++it) {
        std::string text;
        if (!value_text(it.value(), text))
            return error_reply(400, it.key() + " takes a number, true or false, or text, not " + json_text(it.value()));
        batch.emplace_back(it.key(), std::move(text));
    }
    Served_Module& m = *mp;
    Reply reply;
    // Tells a function that never ran, answered 503 below, from one that ran and left its own
    // reply.
    bool ran = false;
    m.run([&] {
        ran = true;
        // Every value and rule is checked before anything is sent; a refusal
        // names the value and the range the table gives.
        const DOZ::Outcome o = m.module().set_many(batch);
        if (o.code == DOZ::Outcome_Code::bad_argument) {
            // A refusal skips finish(): it is neither stored as the module's last outcome nor
            // published, and only the client that sent the values hears of it.
            reply = error_reply(400, o.message);
            return;
        }
        DOZ::Outcome_Tracker outcome;
        // Noted before the settings are read back, so that a failed write comes ahead of failed
        // reads.
        outcome.note(o);
        // The settings as the module has them now; a read that fails is
        // part of the outcome too.
        const json now = settings_fields(m, &outcome);
        reply = finish(m, "settings", outcome.current(), json{{"settings", now}});
    });
    if (!ran) return error_reply(503, "the server is stopping");
    if (reply.status == 200) publish_module(m);
    return reply;
}

// --- run control and downloads --------------------------------------------------------

Reply Web_Panel::action(uint32_t sn, const std::string& name) {
    Served_Module* mp = find(sn);
    if (!mp) return error_reply(404, "no module " + std::to_string(sn) + " is served");
    Served_Module& m = *mp;
    // Handled before the verb search, because download() has its own check, progress events and
    // extra facts.
    if (name == "download") return download(sn);
    std::optional<DOZ::Verb> verb;
    for (const DOZ::Verb v : m.info().verbs)
        if (name == DOZ::verb_name(v)) verb = v;
    if (!verb)
        return error_reply(400, "a " + std::string(kavex_serve::family_name(m.info().family)) + " module has no '" +
                                    name + "' (it takes " + json_text(actions(m)) + ")");
    // The answer that stands if run() does not run its function; otherwise finish() replaces it.
    Reply reply = error_reply(503, "the server is stopping");
    m.run([&] {
        DOZ::Driver::Module& module = m.module();
        DOZ::Outcome o;
        switch (*verb) {
            case DOZ::Verb::arm: o = module.arm(); break;
            case DOZ::Verb::run: o = module.run(); break;
            case DOZ::Verb::stop: o = module.stop(); break;
            case DOZ::Verb::trigger: o = module.trigger(); break;
            case DOZ::Verb::download: o = module.download(); break;
        }
        reply = finish(m, name, o);
    });
    // Reads the status again, so the reply shows the module after the verb. It locks state_lock_
    // itself and therefore comes before the lock below.
    publish_module(m);
    std::lock_guard<std::mutex> lock(state_lock_);
    reply.body["module"] = module_json(m);
    return reply;
}

Reply Web_Panel::download(uint32_t sn) {
    Served_Module* mp = find(sn);
    if (!mp) return error_reply(404, "no module " + std::to_string(sn) + " is served");
    Served_Module& m = *mp;
    const std::vector<DOZ::Verb>& verbs = m.info().verbs;
    if (std::find(verbs.begin(), verbs.end(), DOZ::Verb::download) == verbs.end())
        return error_reply(400, std::string("a ") + kavex_serve::family_name(m.info().family) + " module has no download");
    // Sent before the wait for the module, so the page's bar goes back to 0 at once even when
    // other work is ahead of this download.
    progress(sn, 0, "prelude", true);
    Reply reply = error_reply(503, "the server is stopping");
    m.run([&] {
        json extra = json::object();
        // What wraps is the record's, looked at before it is sent (as the
        // tool does).
        if (m.info().has_memory) add_wraps(extra, m.module().wrapped_samples());
        const DOZ::Outcome o = m.module().download();
        if (o.ok()) extra["done"] = m.module().done_text(DOZ::Verb::download);
        reply = finish(m, "download", o, extra);
        if (o.ok()) {
            // finish() has released the lock by now, so it can be taken again. The flag is set
            // here and not cleared by a later failure; preview() uses it to choose between memory
            // and generator.
            std::lock_guard<std::mutex> lock(state_lock_);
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
    // The policy check below is given one line, so a line break, which could bring a second
    // command along, is refused first.
    if (line.find_first_of("\r\n") != std::string::npos) return error_reply(400, "one command line at a time");
    if (line.size() > 255) return error_reply(400, "a command line is at most 255 characters");
    const DOZ::Command_Check check = DOZ::check_remote_command(line, registry_.policy());
    if (check.refusal != DOZ::Command_Refusal::none) {
        Reply r = error_reply(403, check.message);
        r.body["keyword"] = check.keyword;
        return r;
    }
    Reply reply = error_reply(503, "the server is stopping");
    m.run([&] {
        DOZ::Driver::Module& module = m.module();
        // What is sent is check.line, the text the check handed back, and not the line as typed;
        // the reply names the same text.
        reply = finish(m, "command", module.command(check.line), json{{"line", check.line}});
        // Both answers are read inside the same run(), before another client's work on this module
        // can replace them.
        reply.body["talk"] = module.talk();
        reply.body["talk2"] = module.talk2();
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
    // The error_code forms keep a missing folder from throwing: the loop does not start and the
    // reply is 200 with an empty list.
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
    // Cut after the sort, so the files dropped are the oldest.
    if (files.size() > LOG_FILES) files.resize(LOG_FILES);
    json out = json::array();
    for (const auto& [when, path] : files) {
        (void)when;
        std::ifstream in(path, std::ios::binary);
        std::deque<std::string> last;
        std::string line;
        while (std::getline(in, line)) {
            // The file is opened in binary, so a line ended by CR LF still has its CR here.
            if (!line.empty() && line.back() == '\r') line.pop_back();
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
                                        std::string& svg, json& facts) {
    // An empty result means success, with `svg` and `facts` filled in; a Reply is the refusal to
    // send instead.
    Served_Module* mp = find(sn);
    if (!mp) return error_reply(404, "no module " + std::to_string(sn) + " is served");
    Served_Module& m = *mp;
    if (source != "auto" && source != "generator" && source != "memory")
        return error_reply(400, "source is auto, generator or memory");
    bool downloaded = false;
    {
        // The flag is copied under the lock and the lock is dropped, since the module work below
        // can take long.
        std::lock_guard<std::mutex> lock(state_lock_);
        downloaded = state_[sn].downloaded;
    }
    if (!m.info().has_memory)
        return error_reply(404, std::string("no waveform preview for a ") + kavex_serve::family_name(m.info().family) +
                                    " module (its settings act when they are set)");
    // "auto" means the memory once this panel has downloaded to the module, and the generator
    // before that.
    const bool memory = source == "memory" || (source == "auto" && downloaded);
    if (memory && !registry_.simulated())
        return error_reply(409, "the module memory is read back on the simulated bus only");
    if (memory && !downloaded) return error_reply(409, "nothing downloaded from this panel yet");
    kavex_tool::Plot_Data data;
    DOZ::Wrapped_Samples wraps;
    std::optional<Reply> failed;
    m.run([&] {
        DOZ::Driver::Module& module = m.module();
        if (!memory) {
            DOZ::Memory_Picture picture = module.generator_picture();
            // The wraps are copied before the picture is moved: plot_data() passes on only their
            // count, and the facts also give the first address.
            wraps = picture.wraps;
            data = kavex_tool::plot_data(std::move(picture));
            return;
        }
        DOZ::Sim::Module_Memory mem;
        std::string error;
        // `false` asks for the memory of this session's download and not for what an earlier
        // command left. The cast to void lets one statement set `failed` and leave the function.
        if (!DOZ::Sim::read_module_memory(module, false, mem, error)) return void(failed = error_reply(409, error));
        wraps = mem.picture.wraps;
        data = kavex_tool::plot_data(std::move(mem.picture));
    });
    if (failed) return failed;
    // This also answers a run() that did not run its function, since `data` is then still empty.
    if (data.codes.empty()) return error_reply(409, "no samples to draw");
    std::string error;
    // Taken only around the drawing, so a slow read-back of one module does not keep other
    // previews from being drawn.
    std::lock_guard<std::mutex> lock(plot_lock);
    if (!kavex_tool::plot_svg(data, width, height, svg, error)) return error_reply(500, error);
    facts = {{"sn", sn},
             {"source", memory ? "memory" : "generator"},
             {"samples", data.codes.size()},
             {"upages", data.page_starts.size()}};
    add_wraps(facts, wraps);
    return std::nullopt;
}

}  // namespace kavex_web
