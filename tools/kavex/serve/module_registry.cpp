#include "serve/module_registry.h"

#include <cstdio>
#include <exception>
#include <future>

#include <kavex/common_api.h>
#include <kavex/module_list.h>
#include <kavex/output_dir.h>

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
    // The id test avoids a thread joining itself if a job calls stop(). joinable() lets repeated
    // calls pass, which happen here: stop_worker(), ~Served_Module and ~Worker each get to this
    // line.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Worker::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // An empty queue after the wait means stopping_ is set, as the wait ends for no other
            // reason.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // m_ is already released here, so callers can post, and a job can post more work, while
        // this one waits for the bus or runs.
        if (shared_lock_) {
            std::lock_guard<std::mutex> bus(*shared_lock_);
            job();
        } else {
            job();
        }
    }
}

// --- one module -------------------------------------------------------------------

Served_Module::Served_Module(Module_Info info, std::mutex* bus_lock)
    : info_(std::move(info)), bus_lock_(bus_lock), worker_(bus_lock) {}

Served_Module::~Served_Module() {
    // The worker ends first (after the job it runs); then nothing else
    // touches the objects, and they are released here.
    worker_.stop();
    std::unique_lock<std::mutex> bus;
    if (bus_lock_) bus = std::unique_lock<std::mutex>(*bus_lock_);
    module_.reset();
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

// An exception from the job is rethrown here, in the caller's thread. Never call this from a job
// on the same worker: it would wait for a job queued behind itself.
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
        DOZ::Open_Options options;
        options.product_id = info_.product_id;
        options.cat = info_.cat;
        DOZ::Opened_Module opened = DOZ::open_module(info_.sn, DOZ::Open_Kind::configure, options);
        const DOZ::Outcome& o = opened.outcome;
        // no_fpga after opening is what the model is: its register
        // operations send nothing.
        if (!opened.module || (!o.ok() && o.code != DOZ::Outcome_Code::no_fpga)) {
            error = "opening module " + std::to_string(info_.sn) + " failed: " + o.message;
            return;
        }
        module_ = std::move(opened.module);
        module_->api().set_output_folder(folder);
        if (info_.model.empty()) info_.model = module_->model();
        for (const DOZ::Verb v : {DOZ::Verb::download, DOZ::Verb::arm, DOZ::Verb::run, DOZ::Verb::stop,
                                  DOZ::Verb::trigger})
            if (module_->supports(v)) info_.verbs.push_back(v);
        info_.has_memory = module_->has_memory();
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
        f.info.product_id = e.product_id;
        f.info.cat = e.cat;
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
    // On failure the local pointer destroys the module, which ends its worker; the list is left
    // unchanged.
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
    // All workers end before the first module is destroyed. Pointers obtained from find() or
    // modules() are invalid afterwards, and a second call finds an empty list.
    for (const auto& m : modules_) m->stop_worker();
    modules_.clear();
}

}  // namespace kavex_serve
