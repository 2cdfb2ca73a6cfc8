#include "serve/module_registry.h"

#include <cstdio>
#include <exception>
#include <future>

#include <kavex/awg_api.h>
#include <kavex/dsm2_api.h>
#include <kavex/dsm_api.h>
#include <kavex/module_list.h>
#include <kavex/output_dir.h>
#include <kavex/syn_api.h>
#include <kavex/wm_api.h>

namespace kavex_serve {

// --- worker ---------------------------------------------------------------------

Worker::Worker(std::mutex* shared_lock) : shared_lock_(shared_lock), thread_([this] { run(); }) {}

Worker::~Worker() { stop(); }

bool Worker::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (stopping_) return false;
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
    return true;
}

void Worker::stop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
        jobs_.clear();
    }
    cv_.notify_one();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Worker::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (shared_lock_) {
            std::lock_guard<std::mutex> bus(*shared_lock_);
            job();
        } else {
            job();
        }
    }
}

// --- one module -------------------------------------------------------------------

namespace {

// A new API object of one family in `slot`, opened on module `sn`.
template <class Api, class Sn>
DOZ::Common_API* open_api(std::unique_ptr<Api>& slot, Sn sn) {
    slot = std::make_unique<Api>();
    slot->ini(sn);
    return slot.get();
}

}  // namespace

Served_Module::Served_Module(Module_Info info, std::mutex* bus_lock)
    : info_(std::move(info)), bus_lock_(bus_lock), worker_(bus_lock) {}

Served_Module::~Served_Module() {
    // The worker ends first (after the job it runs); then nothing else
    // touches the objects, and they are released here.
    worker_.stop();
    std::unique_lock<std::mutex> bus;
    if (bus_lock_) bus = std::unique_lock<std::mutex>(*bus_lock_);
    awg_.reset();
    dsm_.reset();
    dsm2_.reset();
    syn_.reset();
    wm_.reset();
}

DOZ::Common_API& Served_Module::api() {
    if (awg_) return *awg_;
    if (dsm_) return *dsm_;
    if (dsm2_) return *dsm2_;
    if (syn_) return *syn_;
    return *wm_;
}

void Served_Module::post(std::function<void()> job) {
    worker_.post([this, job = std::move(job)] {
        try {
            job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kavex serve: module %u: %s\n", info_.sn, e.what());
        }
    });
}

void Served_Module::run(const std::function<void()>& job) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    const bool posted = worker_.post([&job, done] {
        try {
            job();
        } catch (...) {
            done->set_exception(std::current_exception());
            return;
        }
        done->set_value();
    });
    if (posted) f.get();
}

bool Served_Module::open(const std::filesystem::path& folder, std::string& error) {
    folder_ = folder;
    bool ok = false;
    run([&] {
        // The objects keep this folder for every later operation.
        const DOZ::Output_Dir_Scope scope(folder);
        const uint32_t sn = info_.sn;
        DOZ::Common_API* api = nullptr;
        switch (info_.family) {
            case Family::awg: api = open_api(awg_, static_cast<int32_t>(sn)); break;
            case Family::dsm: api = open_api(dsm_, sn); break;
            case Family::dsm2: api = open_api(dsm2_, sn); break;
            case Family::syn: api = open_api(syn_, sn); break;
            case Family::wm: api = open_api(wm_, sn); break;
        }
        api->set_output_folder(folder);
        const DOZ::Outcome& o = api->get_outcome();
        // no_fpga after opening is what the model is: its register
        // operations send nothing.
        if (!o.ok() && o.code != DOZ::Outcome_Code::no_fpga) {
            error = "opening module " + std::to_string(sn) + " failed: " + o.message;
            return;
        }
        if (info_.model.empty()) info_.model = api->get_module_name();
        ok = true;
    });
    return ok;
}

// --- registry -----------------------------------------------------------------------

Module_Registry::Module_Registry(DOZ::Remote_Policy policy, bool simulated)
    : policy_(std::move(policy)), simulated_(simulated) {}

Module_Registry::~Module_Registry() { stop(); }

std::vector<Module_Registry::Found> Module_Registry::discover() {
    std::vector<Found> found;
    for (const DOZ::Module_Entry& e : DOZ::list_modules(true).modules) {
        Found f;
        f.info.sn = e.sn;
        f.info.model = e.name;
        if (!e.firmware.empty()) f.info.firmware = e.firmware + " " + e.firmware_version;
        if (const auto family = kavex_tool::family_of(e.product_id, e.cat)) f.info.family = *family;
        else f.skipped = "its category names no family this server drives";
        if (e.boot_firmware) f.skipped = "it runs its boot firmware (kavex boot " + std::to_string(e.sn) + ")";
        found.push_back(std::move(f));
    }
    return found;
}

bool Module_Registry::add(const Module_Info& info, const std::filesystem::path& folder, std::string& error) {
    auto m = std::make_unique<Served_Module>(info, simulated_ ? &bus_lock_ : nullptr);
    if (!m->open(folder, error)) return false;
    modules_.push_back(std::move(m));
    return true;
}

Served_Module* Module_Registry::find(uint32_t sn) const {
    for (const auto& m : modules_)
        if (m->info().sn == sn) return m.get();
    return nullptr;
}

void Module_Registry::stop() {
    for (const auto& m : modules_) m->stop_worker();
    modules_.clear();
}

}  // namespace kavex_serve
