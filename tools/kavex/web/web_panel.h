#pragma once
// What the web panel does with the served modules, as JSON: their list and
// status, each module's settings table (key, label, unit, kind, range,
// default, whether the module reports it) with the values now, the verbs its
// family has, downloads with their progress, the waveform preview, the last
// log lines and command-language lines. Settings and verbs go through the
// library's module interface: the panel keeps no list of its own. Every
// module operation runs on the module's worker
// (kavex_serve::Served_Module::run), so the panel and the SCPI sockets take
// turns on a module.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <kavex/outcome.h>
#include <nlohmann/json.hpp>

#include "serve/module_registry.h"
#include "web/event_hub.h"

namespace kavex_web {

using json = nlohmann::json;

// An HTTP status and its JSON body.
struct Reply {
    int status = 200;
    json body;
};

Reply error_reply(int status, const std::string& message);
// JSON text; bytes that are not UTF-8 (module texts, log lines) become U+FFFD.
std::string json_text(const json& j);

class Web_Panel {
public:
    Web_Panel(kavex_serve::Module_Registry& registry, Event_Hub& hub);
    Web_Panel(const Web_Panel&) = delete;
    Web_Panel& operator=(const Web_Panel&) = delete;
    // Installs the progress observers.
    void attach();
    // Removes the observers (before the registry goes).
    void detach();

    Reply modules();                 // every module with its status, read now
    Reply module(uint32_t sn);       // one module, with its settings
    Reply apply(uint32_t sn, const json& values);
    Reply action(uint32_t sn, const std::string& name);
    Reply download(uint32_t sn);
    Reply command(uint32_t sn, const std::string& line);
    Reply log(uint32_t sn);
    // The preview as SVG; `source` is "auto", "generator" or "memory".
    // `facts` says what was drawn: {"sn", "source" (which was drawn),
    // "samples", "upages", "wrapped" (how many samples wrap: their value lies
    // past the 12-bit codes, marked red in the picture), "first_wrapped"
    // (the first one's address, null when none)}. An error reply when there
    // is none.
    std::optional<Reply> preview(uint32_t sn, const std::string& source, int width, int height, std::string& svg,
                                 json& facts);
    // Reads every module's status and publishes a "modules" event when it
    // changed since the last one.
    void refresh();

private:
    // What the panel keeps of a module beside its module object: its last
    // status and outcome, and the progress of its download.
    struct Module_State {
        bool downloaded = false;
        bool present = true;
        uint32_t status = 0;
        bool status_known = false;
        json outcome = nullptr;
        json simulated = nullptr;  // what the simulated module saw (armed, triggers, restarts, transfers)
        json progress = {{"percent", 0}, {"phase", "idle"}};
    };
    kavex_serve::Served_Module* find(uint32_t sn) const;
    json module_json(kavex_serve::Served_Module& m);  // under state_lock_
    // Reads the status word on the worker; updates the state.
    void read_status(kavex_serve::Served_Module& m);
    // The table with the values now (on the worker); with `reads`, the
    // outcome of each read is noted there.
    json settings_fields(kavex_serve::Served_Module& m, DOZ::Outcome_Tracker* reads = nullptr);
    json actions(kavex_serve::Served_Module& m) const;
    // The outcome of the operation just run, kept and turned into a reply.
    Reply finish(kavex_serve::Served_Module& m, const std::string& what, const DOZ::Outcome& o,
                 json extra = json::object());
    void publish_module(kavex_serve::Served_Module& m);
    void progress(uint32_t sn, uint32_t percent, const std::string& phase, bool force);

    kavex_serve::Module_Registry& registry_;
    Event_Hub& hub_;
    mutable std::mutex state_lock_;
    std::map<uint32_t, Module_State> state_;
    std::string last_snapshot_;
};

}  // namespace kavex_web
