/*
 * Holds the process-wide choice of bus and the lock that serialises its use. The first successful
 * use_bus() fixes the bus; later calls only compare with it.
 */
#include "server_bus.h"

#include <optional>

#include <kavex/sim.h>

namespace kavex_tango {

namespace {

// Unset means not chosen yet, while an empty string means the real USB bus.
std::optional<std::string> installed;  // the bus the server runs on, once chosen
std::string default_bus_value;

// Gives "usb" and "" one spelling, so devices using either can share a server.
std::string canonical(const std::string& bus) { return bus == "usb" ? std::string() : bus; }

}  // namespace

std::timed_mutex& bus_lock() {
    static std::timed_mutex m;
    return m;
}

bool use_bus(const std::string& wanted, std::string& error) {
    const std::string bus = canonical(wanted);
    if (installed) {
        if (*installed == bus) return true;
        error = "this server runs on the bus '" + (installed->empty() ? std::string("usb") : *installed) +
                "'; every device of one server shares it, so '" + (bus.empty() ? std::string("usb") : bus) +
                "' needs a server of its own";
        return false;
    }
    if (!bus.empty()) {
        DOZ::Sim::Sim_Setup setup;
        if (bus != "sim") setup.bus_file = bus;
        if (!DOZ::Sim::install_simulated_bus(setup, error)) {
            error = "the simulated bus cannot be installed: " + error;
            return false;
        }
    }
    // Recorded only after success, so a failed installation leaves the choice open for the next
    // device.
    installed = bus;
    return true;
}

bool bus_is_simulated() { return installed && !installed->empty(); }

// Takes no lock, so call it before any device starts.
void set_default_bus(std::string bus) { default_bus_value = std::move(bus); }
const std::string& default_bus() { return default_bus_value; }

}  // namespace kavex_tango
