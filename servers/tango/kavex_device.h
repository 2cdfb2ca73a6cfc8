#pragma once
// Kavex_Device: the device of every family's class. One device drives one
// module (SerialNumber property) through the library's module interface:
// identity, State and Status from the module and the outcomes of the
// operations, the verbs, the settings of its family's table, a
// command-language line, and the download, which runs on a worker thread
// (State MOVING, Progress following the library's progress observer) while
// other requests get a "busy" error.
//
// Threads: Tango calls a device from its request threads, one request at a
// time per device; the download and the opening run on the device's worker.
// Every library call holds the server's bus lock (server_bus.h).
#include <tango.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <kavex/command_policy.h>
#include <kavex/common_api.h>
#include <kavex/module.h>
#include <kavex/outcome.h>

#include "server_log.h"

namespace kavex_tango {

// A Tango error with a reason code of ours ("KAVEX_busy", "KAVEX_module_gone", ...).
[[noreturn]] void fail(const std::string& reason, const std::string& text, const char* origin);
// The outcome's failure as a Tango error: reason "KAVEX_" + its code's name.
[[noreturn]] void fail(const DOZ::Outcome& outcome, const std::string& action);

enum class Run_State { opening, on, armed, running, moving, fault };

// What a device and its worker thread share. The worker holds it by shared
// ownership, so a device deleted during a download (Init, a restart through
// the admin device, the server's end) hands the rest of the download to the
// worker and returns at once; the worker then releases the module itself.
struct Module_Work {
    std::unique_ptr<DOZ::Driver::Module> module;
    std::atomic<bool> busy{false};
    std::atomic<double> progress{0};
    mutable std::mutex m;  // everything below
    Run_State state = Run_State::opening;
    std::string status;
    std::string phase;
    bool retired = false;  // the device is gone: the worker releases the module at its end
    Trace_Target trace;    // the library's traces of this module: the device's logger while it exists

    void set(Run_State s, std::string text);
    void set_fault(const DOZ::Outcome& o, const std::string& action);
    std::string current_phase() const;
    // The worker's end: not busy any more (the phase, when given, changes
    // with it); a retired device's module is released here.
    void end_work(const char* last_phase = nullptr);
    // Disposes of the module's API object and drops the module (with the bus held).
    void release();
};

// Joins the workers of deleted devices (the server's end).
void join_retired_workers();

class Kavex_Device : public TANGO_BASE_CLASS {
public:
    // A device of `family`'s class: the module it opens must be of that family.
    Kavex_Device(Tango::DeviceClass* cls, std::string& name, DOZ::Family family);
    ~Kavex_Device() override;

    void init_device() override;
    void delete_device() override;
    Tango::DevState dev_state() override;
    Tango::ConstDevString dev_status() override;

    // --- the verbs of the module interface (not_supported where the family
    // has none) ------------------------------------------------------------------
    void download();   // returns at once; the worker runs the download
    void arm();
    void run();
    void stop();
    void trigger();
    // One command-language line, checked as a line from the network; the
    // module's answer (Talk).
    std::string command(const std::string& line);

    // --- for the attributes --------------------------------------------------------
    // Runs `fn` on the open module with the bus held. Throws "busy" while the
    // worker runs or the bus stays taken, "not_open" without a module.
    template <class F>
    auto with_module(F&& fn) -> decltype(fn()) {
        Bus_Hold hold(*this);
        return fn();
    }
    DOZ::Family family() const { return family_; }
    DOZ::Driver::Module& module() { return *work_->module; }
    DOZ::Common_API& api() { return work_->module->api(); }
    // An operation's outcome: a failure is thrown (and a module that failed
    // for good makes the device FAULT).
    void check(const DOZ::Outcome& o, const char* action);
    double progress() const { return work_->progress.load(); }
    std::string phase() const { return work_->current_phase(); }
    uint32_t serial_number() const { return sn_; }
    const std::string& output_folder() const { return folder_; }

    // Storage for the values of scalar attributes until Tango has sent them.
    struct Slot {
        Tango::DevDouble d = 0;
        Tango::DevULong ul = 0;
        Tango::DevULong64 ul64 = 0;
        Tango::DevLong64 l64 = 0;
        Tango::DevBoolean b = false;
        std::string text;
        Tango::DevString text_ptr = nullptr;
        std::vector<Tango::DevUShort> codes;
        std::vector<Tango::DevShort> samples;
    };
    Slot& slot(std::size_t i);
    // The user samples last loaded through this device.
    std::vector<Tango::DevShort> user_samples;

private:
    class Bus_Hold {
    public:
        explicit Bus_Hold(Kavex_Device& d);
        ~Bus_Hold();
        Bus_Hold(const Bus_Hold&) = delete;
        Bus_Hold& operator=(const Bus_Hold&) = delete;

    private:
        std::unique_lock<std::timed_mutex> lock_;
        Trace_Scope trace_;
    };

    void read_properties();
    void open_on_worker();
    // A verb on the module, its outcome checked, then the new run state.
    void run_control(DOZ::Verb verb, Run_State s);

    DOZ::Family family_;
    std::shared_ptr<Module_Work> work_ = std::make_shared<Module_Work>();
    std::thread worker_;
    std::string status_sent_;  // the text dev_status() last handed to Tango
    std::vector<Slot> slots_;

    // Properties.
    uint32_t sn_ = 0;
    std::string bus_;
    std::string folder_;
    DOZ::Remote_Policy policy_;
};

}  // namespace kavex_tango
