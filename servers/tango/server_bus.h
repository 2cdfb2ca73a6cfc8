#pragma once
// The one USB bus of a server process. Every device of the server shares it:
// the library has one backend per process, so the first device to open
// decides which bus it is, and a device that asks for another is refused.
//
// The library and the simulated bus are not thread-safe against each other,
// so every call into them holds the bus lock (one operation at a time over
// the whole server; a download holds it for its whole length).
#include <chrono>
#include <mutex>
#include <string>

namespace kavex_tango {

// Installs the bus on first use; true when the server runs on `bus` (already
// or now). False with `error` when it cannot be installed or the server runs
// on another one. Call with the bus lock held. `bus` "" or "usb": the modules
// on this computer's bus; "sim": the built-in simulated bus; anything else
// names a simulated bus file.
bool use_bus(const std::string& bus, std::string& error);

// True when the server runs on a simulated bus.
bool bus_is_simulated();

// The lock around every library call.
std::timed_mutex& bus_lock();

// How long a command waits for the bus (another device's download holds it)
// before it gives up with a "busy" error: below the client's 3 s timeout.
constexpr std::chrono::milliseconds BUS_WAIT{1500};

// The bus given on the command line (--kavex-bus=VALUE): the Bus property's
// value when the server runs without a database.
void set_default_bus(std::string bus);
const std::string& default_bus();

}  // namespace kavex_tango
