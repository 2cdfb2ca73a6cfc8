#pragma once
// The modules a server drives, for any front end (the SCPI sockets, the web
// panel): each module's object of the library's module interface, the
// worker thread that alone touches it and its output folder; and the SCPI
// status a client's connection keeps.
//
// Every operation on a module runs as a job on its worker, one at a time, in
// the order posted. On the simulated bus the workers also take turns with
// each other, since the simulator is one object that is not thread-safe.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <kavex/command_policy.h>
#include <kavex/module.h>

#include "module_family.h"
#include "serve/scpi_protocol.h"

namespace kavex_serve {

// The families as the library's identity table names them (module_family.h).
using kavex_tool::Family;
using kavex_tool::family_name;

// Runs jobs on its own thread, in order.
class Worker {
public:
    explicit Worker(std::mutex* shared_lock);
    ~Worker();  // finishes the job running, drops the ones waiting, joins
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // False when the worker has stopped (the job is dropped).
    bool post(std::function<void()> job);
    void stop();

private:
    void run();
    std::mutex* shared_lock_;  // held around each job when set
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// The SCPI status of one client's connection: its error queue, event status
// register, the enable masks and the operation-complete bit it set (only
// touched on the worker of the module it talks to). The module's settings
// are shared by every client; this is not.
struct Scpi_Status {
    Error_Queue errors{16};
    uint8_t esr = ESR_PON;
    uint8_t ese = 0;
    uint8_t sre = 0;
    void add(int code, const std::string& detail = {}) {
        errors.push(code, detail);
        esr |= esr_bit_for(code);
    }
};

struct Module_Info {
    uint32_t sn = 0;
    Family family = Family::awg;
    uint32_t product_id = 0;
    uint32_t cat = 0;
    std::string model;             // the module's name
    std::string firmware;          // alias and version, "" when unknown
    // What the module interface says of it once it is open (the same from
    // any thread): the verbs its family has, and whether it has a memory the
    // host computes.
    std::vector<DOZ::Verb> verbs;
    bool has_memory = false;
};

class Served_Module {
public:
    Served_Module(Module_Info info, std::mutex* bus_lock);
    ~Served_Module();
    Served_Module(const Served_Module&) = delete;
    Served_Module& operator=(const Served_Module&) = delete;

    // Opens the module through the module interface (configure: what a
    // download needs), on the worker; false with `error` when it cannot be
    // opened.
    bool open(const std::filesystem::path& folder, std::string& error);

    const Module_Info& info() const { return info_; }
    // The module and its API object; only on the worker.
    DOZ::Driver::Module& module() { return *module_; }
    DOZ::Common_API& api() { return module_->api(); }
    const std::filesystem::path& folder() const { return folder_; }

    // Runs `job` on the worker; an exception it throws is noted on stderr
    // (a job that reports to a client catches its own).
    void post(std::function<void()> job);
    // Runs `job` on the worker and waits for it (nothing once the worker stopped).
    void run(const std::function<void()>& job);
    void stop_worker() { worker_.stop(); }

private:
    Module_Info info_;
    std::mutex* bus_lock_;
    std::filesystem::path folder_;
    std::unique_ptr<DOZ::Driver::Module> module_;
    Worker worker_;  // last: stopped first, before the objects it uses go
};

class Module_Registry {
public:
    // `simulated`: the bus is the simulator (the workers take turns).
    Module_Registry(DOZ::Remote_Policy policy, bool simulated);
    ~Module_Registry();

    // The modules on the bus, in listing order (families the server drives;
    // modules on their boot firmware are left out with a note in `skipped`).
    struct Found {
        Module_Info info;
        std::string skipped;  // why it is not served, "" when it is
    };
    static std::vector<Found> discover();

    // Opens a module and adds it; false with `error`.
    bool add(const Module_Info& info, const std::filesystem::path& folder, std::string& error);
    const std::vector<std::unique_ptr<Served_Module>>& modules() const { return modules_; }
    Served_Module* find(uint32_t sn) const;
    const DOZ::Remote_Policy& policy() const { return policy_; }
    bool simulated() const { return simulated_; }
    // Stops every worker (after the job each is running).
    void stop();

private:
    DOZ::Remote_Policy policy_;
    bool simulated_;
    std::mutex bus_lock_;
    std::vector<std::unique_ptr<Served_Module>> modules_;
};

}  // namespace kavex_serve
