/*
 * Carries out the requests to one module, split between Tango's request threads and a worker
 * thread that does the opening and the downloads. Both sides share one Module_Work: its busy flag
 * keeps requests off the module while the worker runs, its mutex guards the state and the texts,
 * and the server's bus lock is held around the module operations. init_device() reads the
 * properties and starts the opening; the short verbs then run inside the request, while download()
 * returns at once. Deleting a busy device moves its thread and its work to the retired lists,
 * which later openings and the server's end wait on.
 */
#include "kavex_device.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>

#include <kavex/command_policy.h>
#include <kavex/output_dir.h>
#include <kavex/progress_observer.h>

#include "server_bus.h"

namespace kavex_tango {

namespace {

// Failures after which the module is not usable until it is opened again.
bool lasting(DOZ::Outcome_Code c) {
    using C = DOZ::Outcome_Code;
    // A code listed here makes check() and dev_state() store FAULT; other failures there leave the
    // run state as it was. A failed download does not ask: it faults the device whatever the code.
    return c == C::module_gone || c == C::transfer_failed || c == C::ram_not_written || c == C::not_open ||
           c == C::not_found || c == C::boot_firmware_running || c == C::busy;
}

// Falls back to the code's name when the outcome has no message. A message "x" with two later
// failures gives "x (2 more failure(s) after it)".
std::string outcome_text(const DOZ::Outcome& o) {
    std::string t = o.message.empty() ? std::string(DOZ::outcome_name(o.code)) : o.message;
    if (o.later_failures) t += " (" + std::to_string(o.later_failures) + " more failure(s) after it)";
    return t;
}

// A device name as one folder name: domain_family_member, characters outside
// letters, digits, '-', '_' and '.' replaced.
std::string folder_name(const std::string& device) {
    std::string out;
    for (const char c : device) {
        // isalnum() is undefined for negative values, which a plain char above 127 can have, hence
        // the cast. "test/awg/7" becomes "test_awg_7".
        const auto u = static_cast<unsigned char>(c);
        out += std::isalnum(u) || c == '-' || c == '.' ? c : '_';
    }
    // The added '_' keeps the result from being empty, hidden or a step to the parent folder: ".."
    // becomes "_..".
    if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
    return out;
}

// The member of a device name ("test/awg/7" gives 7) as a serial number.
std::optional<uint32_t> member_number(const std::string& device) {
    const auto slash = device.rfind('/');
    const std::string m = slash == std::string::npos ? device : device.substr(slash + 1);
    // Nine digits reach at most 999999999, which fits in 32 bits, so stoul() below can neither
    // overflow nor throw.
    if (m.empty() || m.size() > 9) return std::nullopt;
    for (const char c : m)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return static_cast<uint32_t>(std::stoul(m));
}

// Outcomes of opening that still leave a working module (no_fpga: a model
// without the FPGA, whose register settings send nothing).
bool open_accepts(const DOZ::Outcome& o) { return o.code == DOZ::Outcome_Code::no_fpga; }

}  // namespace

void fail(const std::string& reason, const std::string& text, const char* origin) {
    Tango::Except::throw_exception(reason, text, origin);
    std::terminate();  // throw_exception always throws
}

void fail(const DOZ::Outcome& o, const std::string& action) {
    fail(std::string("KAVEX_") + DOZ::outcome_name(o.code), action + " failed: " + outcome_text(o), action.c_str());
}

namespace {

// Guards both lists. The threads are kept because destroying an unjoined std::thread ends the
// program; the works are held weakly, so that the list does not keep a finished worker's data
// alive.
std::mutex retired_mutex;
std::vector<std::thread> retired_workers;
std::vector<std::weak_ptr<Module_Work>> retired_works;

// True while a download handed over by a deleted device still runs.
bool handed_over_running() {
    const std::lock_guard<std::mutex> g(retired_mutex);
    bool running = false;
    for (const auto& weak : retired_works)
        if (const auto w = weak.lock(); w && w->busy) running = true;
    std::erase_if(retired_works, [](const std::weak_ptr<Module_Work>& weak) { return weak.expired(); });
    return running;
}

}  // namespace

void join_retired_workers() {
    std::vector<std::thread> workers;
    {
        // The list is taken out under the mutex and joined without it: a worker that is still in
        // handed_over_running() needs the same mutex and could not end while it was held here.
        const std::lock_guard<std::mutex> g(retired_mutex);
        workers.swap(retired_workers);
    }
    for (std::thread& t : workers) t.join();
}

void Module_Work::set(Run_State s, std::string text) {
    // State and text change under one lock, so dev_status() cannot pair a new state with an old
    // text. The mutex is not recursive: callers of set() and set_fault() must not hold it.
    const std::lock_guard<std::mutex> g(m);
    state = s;
    status = std::move(text);
}

void Module_Work::set_fault(const DOZ::Outcome& o, const std::string& action) {
    set(Run_State::fault, action + " failed: " + outcome_text(o) + " [" + DOZ::outcome_name(o.code) + "]");
}

std::string Module_Work::current_phase() const {
    const std::lock_guard<std::mutex> g(m);
    // Only download() fills in the phase, so a busy device without one is still in its opening.
    return phase.empty() ? std::string("opening the module") : phase;
}

void Module_Work::end_work(const char* last_phase) {
    bool was_retired = false;
    {
        // delete_device() tests busy and sets retired under this same mutex. So either it sees
        // busy and this call reads retired as true, or it finds the worker done and releases the
        // module itself; exactly one side does it.
        const std::lock_guard<std::mutex> g(m);
        if (last_phase) phase = last_phase;
        busy = false;
        was_retired = retired;
    }
    // busy is already false here, but the worker still holds the bus, so an opening that has
    // stopped waiting for this work cannot reach the bus before the module is released.
    if (was_retired) release();
}

void Module_Work::release() {
    if (!module) return;
    try {
        module->api().Dispose();
    } catch (const std::exception&) {
        // A module already gone: nothing more to release.
    }
    // Reached after a failed Dispose() too, so module is null afterwards either way and a second
    // release() does nothing.
    module.reset();
}

Kavex_Device::Kavex_Device(Tango::DeviceClass* cls, std::string& name, DOZ::Family family)
    : TANGO_BASE_CLASS(cls, name), family_(family) {}

// Does nothing when delete_device() has already run, since that leaves work_ null.
Kavex_Device::~Kavex_Device() { delete_device(); }

Kavex_Device::Bus_Hold::Bus_Hold(Kavex_Device& d) : lock_(bus_lock(), std::defer_lock), trace_(d.work_->trace) {
    Module_Work& w = *d.work_;
    // Tested before the bus lock, so that a request made during a download fails at once instead
    // of waiting for BUS_WAIT. A throw further down still destroys lock_, which gives the bus
    // back.
    if (w.busy) fail("KAVEX_busy", "the device is busy: " + w.current_phase(), "Kavex_Device");
    if (!lock_.try_lock_for(BUS_WAIT))
        fail("KAVEX_busy", "the bus is busy with another device's operation; try again", "Kavex_Device");
    if (!w.module) {
        const std::lock_guard<std::mutex> g(w.m);
        fail("KAVEX_not_open", "no module: " + w.status, "Kavex_Device");
    }
}

Kavex_Device::Bus_Hold::~Bus_Hold() = default;

void Kavex_Device::init_device() {
    slots_.clear();
    // After delete_device() work_ is null, and the old Module_Work may still belong to a
    // handed-over worker, so a new one is made. It must exist before read_properties(), which
    // stores a fault in it when there is no serial number.
    if (!work_) work_ = std::make_shared<Module_Work>();
    work_->trace.attach(get_logger());
    read_properties();
    open_on_worker();
}

void Kavex_Device::read_properties() {
    const std::string name = get_name();
    // The values set up to here are defaults; a property found in the database replaces its own.
    // Without a database they stand, with permanent commands not allowed.
    std::optional<uint32_t> sn = member_number(name);
    bus_ = default_bus();
    folder_ = std::filesystem::absolute(DOZ::output_dir() / folder_name(name)).string();
    std::string data_folder;
    bool permanent = false;
    if (Tango::Util::_UseDb) {
        Tango::DbData data;
        for (const char* p : {"SerialNumber", "Bus", "OutputFolder", "DataFolder", "AllowPermanent"})
            data.push_back(Tango::DbDatum(p));
        // The results are read by position, in the order of the names above: data[0] is
        // SerialNumber, data[4] is AllowPermanent. A new name belongs at the end of that list.
        get_db_device()->get_property(data);
        if (!data[0].is_empty()) {
            Tango::DevULong v = 0;
            data[0] >> v;
            sn = v;
        }
        if (!data[1].is_empty()) data[1] >> bus_;
        if (!data[2].is_empty()) {
            data[2] >> folder_;
            folder_ = std::filesystem::absolute(folder_).string();
        }
        if (!data[3].is_empty()) data[3] >> data_folder;
        if (!data[4].is_empty()) data[4] >> permanent;
    }
    // Starts from a fresh policy, so that a property removed since the last Init does not stay in
    // force.
    policy_ = DOZ::Remote_Policy{};
    if (!data_folder.empty()) policy_.data_folder = std::filesystem::absolute(data_folder);
    policy_.allow_permanent = permanent;
    sn_ = sn.value_or(0);
    if (!sn) work_->set(Run_State::fault, "no SerialNumber property (and the device name's member is no number)");
}

void Kavex_Device::open_on_worker() {
    if (work_->state == Run_State::fault) return;  // the properties are wrong
    work_->set(Run_State::opening, "opening module " + std::to_string(sn_));
    // Set before the thread starts: if set after, a quick worker could clear it first and leave
    // the device busy for good.
    work_->busy = true;
    // Captures copies and the shared work, never the device itself, which may be deleted while
    // this thread runs.
    worker_ = std::thread([w = work_, family = family_, bus = bus_, folder = folder_, sn = sn_] {
        // Downloads handed over by deleted devices end first and release their
        // modules (one may not have taken the bus yet).
        while (handed_over_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::lock_guard<std::timed_mutex> hold(bus_lock());
        const Trace_Scope trace(w->trace);
        const std::string what = "opening module " + std::to_string(sn);
        try {
            std::string error;
            if (!use_bus(bus, error)) {
                w->set(Run_State::fault, error);
            } else {
                DOZ::Opened_Module opened;
                {
                    // The module's files go to the device's folder; only the
                    // modules of the family's product id are walked.
                    const DOZ::Output_Dir_Scope scope(folder);
                    DOZ::Open_Options options;
                    options.product_id = DOZ::family_product_id(family);
                    opened = DOZ::open_module(sn, DOZ::Open_Kind::configure, options);
                }
                const DOZ::Outcome out = opened.outcome;
                if (opened.module && opened.module->family() != family) {
                    // The module is not stored, so later requests fail with KAVEX_not_open and
                    // carry this text.
                    w->set(Run_State::fault, what + " failed: module " + std::to_string(sn) + " is a " +
                                                 DOZ::family_name(opened.module->family()) + " module, not " +
                                                 DOZ::family_name(family));
                } else if (opened.module && (out.ok() || open_accepts(out))) {
                    // Written without the mutex: with_module(), download() and dev_state() look at
                    // module only after they have read busy as false, and end_work() clears it
                    // later.
                    w->module = std::move(opened.module);
                    w->module->api().set_output_folder(std::filesystem::path(folder));
                    w->set(Run_State::on, "module " + std::to_string(sn) + " (" + w->module->model() + ") ready");
                } else {
                    w->set_fault(out, what);
                }
            }
        } catch (const std::exception& e) {
            w->set(Run_State::fault, what + " failed: " + e.what());
        }
        // Runs after success and failure alike, with the bus still held, as release() requires.
        w->end_work();
    });
}

void Kavex_Device::delete_device() {
    if (!work_) return;
    if (worker_.joinable()) {
        bool handed_over = false;
        {
            const std::lock_guard<std::mutex> g(work_->m);
            if (work_->busy) work_->retired = handed_over = true;
        }
        if (handed_over) {
            // The worker finishes and releases the module; nobody waits for it here.
            const std::lock_guard<std::mutex> g(retired_mutex);
            // Moved out because the device's own std::thread must not be joinable when the device
            // is destroyed.
            retired_workers.push_back(std::move(worker_));
        } else {
            // Not busy means that the worker is past its work, so this wait is short; a finished
            // thread still has to be joined.
            worker_.join();
        }
        if (handed_over) {
            // The device's logger goes with it: the rest of the download
            // traces to the server's.
            work_->trace.attach(nullptr);
            const std::lock_guard<std::mutex> g(retired_mutex);
            // Listed before work_ is dropped, so that an opening started by the following Init
            // finds this work and waits for it.
            retired_works.push_back(work_);
            work_.reset();
            return;
        }
    }
    if (work_->module) {
        const std::lock_guard<std::timed_mutex> bus(bus_lock());
        const Trace_Scope trace(work_->trace);
        work_->release();
    }
    work_->trace.attach(nullptr);
    work_.reset();
}

Kavex_Device::Slot& Kavex_Device::slot(std::size_t i) {
    // Growing the vector can move the slots, so a reference from an earlier call holds only until
    // a larger index is asked for.
    if (slots_.size() <= i) slots_.resize(i + 1);
    return slots_[i];
}

Tango::DevState Kavex_Device::dev_state() {
    Module_Work& w = *work_;
    Run_State s;
    {
        const std::lock_guard<std::mutex> g(w.m);
        s = w.state;
    }
    // Answered without touching the module, which the worker is using.
    if (w.busy) return s == Run_State::opening ? Tango::INIT : Tango::MOVING;
    // Ask the module whether it still answers, unless another device's
    // operation holds the bus (then the state stands as last seen).
    if (s != Run_State::fault && w.module) {
        std::unique_lock<std::timed_mutex> bus(bus_lock(), std::try_to_lock);
        if (bus.owns_lock()) {
            const Trace_Scope trace(w.trace);
            const DOZ::Outcome o = w.module->status().outcome;
            // A passing failure of the status request leaves the state as it stands. Once FAULT is
            // stored, the module is no longer asked here.
            if (!o.ok() && lasting(o.code)) {
                w.set_fault(o, "status request");
                s = Run_State::fault;
            }
        }
    }
    switch (s) {
        case Run_State::opening: return Tango::INIT;
        case Run_State::on: return Tango::ON;
        case Run_State::armed: return Tango::STANDBY;
        case Run_State::running: return Tango::RUNNING;
        case Run_State::moving: return Tango::MOVING;
        case Run_State::fault: return Tango::FAULT;
    }
    return Tango::UNKNOWN;
}

Tango::ConstDevString Kavex_Device::dev_status() {
    // Called for its side effect: a lost module is noted before the text is read. It locks the
    // mutex itself, so it must come before the lock below.
    dev_state();
    Module_Work& w = *work_;
    const std::lock_guard<std::mutex> g(w.m);
    if (w.busy && w.state == Run_State::moving) {
        char pct[32];
        std::snprintf(pct, sizeof pct, " %.0f%%", w.progress.load());
        status_sent_ = "downloading to module " + std::to_string(sn_) + ": " + w.phase + pct;
    } else {
        status_sent_ = w.status;
    }
    // Tango gets a bare pointer, so the text lives in a member and stays valid until the next
    // call.
    return status_sent_.c_str();
}

// The fault is stored before the throw, so State already shows it when the client gets the error.
void Kavex_Device::check(const DOZ::Outcome& o, const char* action) {
    if (o.ok()) return;
    if (lasting(o.code)) work_->set_fault(o, action);
    fail(o, action);
}

void Kavex_Device::run_control(DOZ::Verb verb, Run_State s) {
    const char* action = DOZ::verb_name(verb);
    const DOZ::Outcome o = with_module([&] {
        DOZ::Driver::Module& m = module();
        switch (verb) {
            case DOZ::Verb::arm: return m.arm();
            case DOZ::Verb::run: return m.run();
            case DOZ::Verb::stop: return m.stop();
            case DOZ::Verb::trigger: return m.trigger();
            case DOZ::Verb::download: return m.download();
        }
        return DOZ::Outcome{};
    });
    // Throws on failure, so the new state below is set only when the module accepted the verb.
    check(o, action);
    const std::string n = std::to_string(sn_);
    switch (s) {
        case Run_State::armed: work_->set(s, "module " + n + " armed, waiting for a trigger"); break;
        case Run_State::running: work_->set(s, "module " + n + " running"); break;
        default: work_->set(Run_State::on, "module " + n + " stopped"); break;
    }
}

void Kavex_Device::download() {
    Module_Work& w = *work_;
    // These tests run in the request, so the caller gets the error directly; waiting for the bus
    // is left to the worker.
    if (w.busy) fail("KAVEX_busy", "the device is busy: " + w.current_phase(), "Download");
    if (!w.module) {
        const std::lock_guard<std::mutex> g(w.m);
        fail("KAVEX_not_open", "no module: " + w.status, "Download");
    }
    // Assigning to a std::thread that is still joinable ends the program.
    if (worker_.joinable()) worker_.join();  // the last one has ended (not busy)
    w.progress = 0;
    {
        const std::lock_guard<std::mutex> g(w.m);
        w.phase = "waiting for the bus";
        w.state = Run_State::moving;
    }
    w.busy = true;
    worker_ = std::thread([wp = work_, sn = sn_] {
        Module_Work& w = *wp;
        const std::lock_guard<std::timed_mutex> bus(bus_lock());
        const Trace_Scope trace(w.trace);
        try {
            w.module->set_progress_observer([&w](const DOZ::Progress_Report& r) {
                // A total of zero leaves the progress as it was and avoids a division by zero; 512
                // of 2048 bytes gives 25. Progress is atomic, while the phase is a string and
                // needs the mutex.
                if (r.bytes_total)
                    w.progress = 100.0 * static_cast<double>(r.bytes_done) / static_cast<double>(r.bytes_total);
                const std::lock_guard<std::mutex> g(w.m);
                w.phase = DOZ::phase_name(r.phase);
            });
            const DOZ::Outcome o = w.module->download();
            w.module->set_progress_observer(nullptr);
            if (o.ok()) {
                w.progress = 100;
                w.set(Run_State::on, "module " + std::to_string(sn) + ": " + w.module->done_text(DOZ::Verb::download));
            } else {
                // No caller is waiting for an exception here, so the stored state and text are how
                // a client learns of the failure.
                w.set_fault(o, "download");
            }
        } catch (const std::exception& e) {
            w.set(Run_State::fault, std::string("download failed: ") + e.what());
        }
        w.end_work("done");
    });
}

void Kavex_Device::arm() { run_control(DOZ::Verb::arm, Run_State::armed); }
void Kavex_Device::run() { run_control(DOZ::Verb::run, Run_State::running); }
void Kavex_Device::stop() { run_control(DOZ::Verb::stop, Run_State::on); }
void Kavex_Device::trigger() { run_control(DOZ::Verb::trigger, Run_State::running); }

std::string Kavex_Device::command(const std::string& line) {
    // One line of text that the interpreter takes whole (a line end or NUL
    // inside would hand it a second line the check never saw).
    if (const std::string problem = DOZ::command_line_problem(line); !problem.empty())
        fail("KAVEX_bad_argument", problem, "Command");
    // What is sent below is the line the check returns, c.line, not the text received.
    const DOZ::Command_Check c = DOZ::check_remote_command(line, policy_);
    if (c.refusal != DOZ::Command_Refusal::none)
        fail("KAVEX_refused", c.message.empty() ? "the command '" + c.keyword + "' is refused" : c.message, "Command");
    // The command and the reading of its answer share one hold of the bus, so no other device's
    // operation comes between them.
    return with_module([&] {
        check(module().command(c.line), "command");
        return module().talk();
    });
}

}  // namespace kavex_tango
