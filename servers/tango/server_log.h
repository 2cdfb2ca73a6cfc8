#pragma once
// The library's console traces in the server (search walks, firmware loads,
// port dumps) go to Tango's logging at DEBUG level, never to standard output:
// to the logger of the device whose module work made them, where its targets
// and level are set as for any Tango device (the admin device's
// AddLoggingTarget and SetLoggingLevel, the logging_* properties, -v), and
// otherwise to the server's own (core) logger.
#include <tango.h>

#include <string>

namespace kavex_tango {

// Where one device's traces go; part of what the device and its worker share.
class Trace_Target {
public:
    // The device's logger, or nullptr once the device is gone (its logger
    // with it); traces made meanwhile wait for no one.
    void attach(log4tango::Logger* logger);

private:
    friend void write_trace_line(const std::string& line);
    log4tango::Logger* logger_ = nullptr;  // guarded by the traces' lock
};

// While alive, the traces of this thread go to `target`; a line left
// unfinished is written when the scope ends.
class Trace_Scope {
public:
    explicit Trace_Scope(Trace_Target& target);
    ~Trace_Scope();
    Trace_Scope(const Trace_Scope&) = delete;
    Trace_Scope& operator=(const Trace_Scope&) = delete;

private:
    Trace_Target* outer_;
};

// Installs the console sink (after Tango::Util::init, before the devices open).
void route_traces();
// Once the server stops serving: traces of no device are dropped (the core
// logger is about to go).
void stop_server_traces();

// One whole trace line to the current target's logger (for the sink).
void write_trace_line(const std::string& line);

}  // namespace kavex_tango
