#include "backend_select.h"

#include <cstdlib>

#include "sim/sim_bus.h"
#include "sim/sim_bus_file.h"
#include "usb/usb_backend.h"

namespace kavex_tool {

namespace {
std::shared_ptr<DOZ::Sim::Sim_Bus> g_bus;
std::shared_ptr<DOZ::Time_Source> g_clock;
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
    if (opts.sim_bus) sim = true;  // a bus file is for the simulated bus
    if (!sim) {
        USB::install_backend(USB::make_libusb_backend());
        g_clock = std::make_shared<DOZ::Steady_Time>();
        DOZ::install_time_source(g_clock);
        return true;
    }
    std::vector<DOZ::Sim::Sim_Module_Config> modules = DOZ::Sim::default_bus_configs();
    if (bus_file && !DOZ::Sim::load_bus_file(*bus_file, modules, error)) return false;
    g_bus = DOZ::Sim::make_bus(modules);
    g_clock = g_bus->clock_ptr();
    DOZ::Sim::install_sim_bus(g_bus);
    return true;
}

}  // namespace kavex_tool
