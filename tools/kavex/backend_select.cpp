#include "backend_select.h"

#include <cstdlib>

#include <kavex/sim.h>
#include <kavex/usb_backend.h>

namespace kavex_tool {

namespace {
std::shared_ptr<DOZ::Time_Source> g_clock;
bool g_sim = false;
bool g_state = false;
}  // namespace

bool sim_bus_in_use() { return g_sim && DOZ::Sim::simulated_bus_installed(); }

std::shared_ptr<DOZ::Time_Source> installed_clock() {
    if (!g_clock) g_clock = std::make_shared<DOZ::Steady_Time>();
    return g_clock;
}

bool select_backend(const Backend_Options& opts, std::string& error) {
    bool sim = opts.sim;
    if (const char* b = std::getenv("KAVEX_BACKEND"); b && *b) {
        const std::string name = b;
        if (name == "sim") {
            sim = true;
        } else if (name != "libusb") {
            error = "KAVEX_BACKEND must be sim or libusb, not '" + name + "'";
            return false;
        }
    }
    DOZ::Sim::Sim_Setup setup;
    setup.bus_file = opts.sim_bus;
    if (!setup.bus_file) {
        if (const char* f = std::getenv("KAVEX_SIM_BUS"); f && *f) setup.bus_file = f;
    }
    // A bus file or a state file is for the simulated bus.
    if (opts.sim_bus || opts.sim_state) sim = true;
    if (!sim) {
        USB::install_backend(USB::make_libusb_backend());
        g_clock = std::make_shared<DOZ::Steady_Time>();
        DOZ::install_time_source(g_clock);
        return true;
    }
    setup.state_file = opts.sim_state;
    if (!setup.state_file) {
        if (const char* f = std::getenv("KAVEX_SIM_STATE"); f && *f) setup.state_file = f;
    }
    // The state file is held (locked) until the state is saved at the end of the command.
    if (!DOZ::Sim::install_simulated_bus(setup, error)) return false;
    g_sim = true;
    g_state = setup.state_file.has_value();
    g_clock = DOZ::installed_time_source();
    return true;
}

bool sim_state_in_use() { return g_state; }

bool save_sim_state(std::string& error) {
    if (!g_state) return true;
    g_state = false;  // saved once; the lock lets the next process in
    return DOZ::Sim::save_simulated_state(error);
}

}  // namespace kavex_tool
