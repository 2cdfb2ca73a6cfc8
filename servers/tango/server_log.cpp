#include "server_log.h"

#include <mutex>

#include <kavex/console.h>

namespace kavex_tango {

namespace {

std::mutex trace_lock;        // the loggers' pointers and the flag below
bool server_serving = false;  // the core logger may be used
thread_local Trace_Target* current_target = nullptr;
thread_local std::string pending;  // this thread's unfinished line

void flush_pending() {
    if (pending.empty()) return;
    const std::string line = std::move(pending);
    pending.clear();
    write_trace_line(line);
}

}  // namespace

void Trace_Target::attach(log4tango::Logger* logger) {
    const std::lock_guard<std::mutex> g(trace_lock);
    logger_ = logger;
}

Trace_Scope::Trace_Scope(Trace_Target& target) : outer_(current_target) {
    flush_pending();
    current_target = &target;
}

Trace_Scope::~Trace_Scope() {
    flush_pending();
    current_target = outer_;
}

void write_trace_line(const std::string& line) {
    const std::lock_guard<std::mutex> g(trace_lock);
    log4tango::Logger* logger = current_target ? current_target->logger_ : nullptr;
    if (!logger && server_serving) logger = Tango::Logging::get_core_logger();
    if (logger && logger->is_debug_enabled()) logger->debug(line);
}

void route_traces() {
    {
        const std::lock_guard<std::mutex> g(trace_lock);
        server_serving = true;
    }
    DOZ::set_console_sink([](std::string_view text) {
        pending.append(text);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            write_trace_line(line);
        }
    });
}

void stop_server_traces() {
    const std::lock_guard<std::mutex> g(trace_lock);
    server_serving = false;
}

}  // namespace kavex_tango
