#include "backend_select.h"

#include <cstdlib>

#include "sim/sim_bus.h"
#include "sim/sim_bus_file.h"
#include "sim/sim_state_file.h"
#include <kavex/usb_backend.h>

namespace kavex_tool {

namespace {
std::shared_ptr<DOZ::Sim::Sim_Bus> g_bus;
std::shared_ptr<DOZ::Time_Source> g_clock;
std::unique_ptr<DOZ::Sim::Sim_State_File> g_state;
}  // namespace

std::shared_ptr<DOZ::Sim::Sim_Bus> installed_sim_bus() { return g_bus; }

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
    std::optional<std::string> bus_file = opts.sim_bus;
    if (!bus_file) {
        if (const char* f = std::getenv("KAVEX_SIM_BUS"); f && *f) bus_file = f;
    }
    // A bus file or a state file is for the simulated bus.
    if (opts.sim_bus || opts.sim_state) sim = true;
    if (!sim) {
        USB::install_backend(USB::make_libusb_backend());
        g_clock = std::make_shared<DOZ::Steady_Time>();
        DOZ::install_time_source(g_clock);
        return true;
    }
    std::vector<DOZ::Sim::Sim_Module_Config> modules = DOZ::Sim::default_bus_configs();
    if (bus_file && !DOZ::Sim::load_bus_file(*bus_file, modules, error)) return false;
    g_bus = DOZ::Sim::make_bus(modules);
    std::optional<std::string> state_file = opts.sim_state;
    if (!state_file) {
        if (const char* f = std::getenv("KAVEX_SIM_STATE"); f && *f) state_file = f;
    }
    if (state_file) {
        // Held (locked) until the state is saved at the end of the command.
        g_state = DOZ::Sim::Sim_State_File::open(*state_file, error);
        if (!g_state || !g_state->load(*g_bus, error)) {
            g_state.reset();
            g_bus.reset();
            return false;
        }
    }
    g_clock = g_bus->clock_ptr();
    DOZ::Sim::install_sim_bus(g_bus);
    return true;
}

bool sim_state_in_use() { return g_state != nullptr; }

bool save_sim_state(std::string& error) {
    if (!g_state || !g_bus) return true;
    const bool ok = g_state->save(*g_bus, error);
    g_state.reset();  // lets the next process in
    return ok;
}

}  // namespace kavex_tool
