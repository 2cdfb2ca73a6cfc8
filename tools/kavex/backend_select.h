// Which USB backend the tool uses: the simulated bus for --sim or
// KAVEX_BACKEND=sim (its bus file from --sim-bus or KAVEX_SIM_BUS, else the
// built-in one module of each family; its modules' state kept in the file
// --sim-state or KAVEX_SIM_STATE names), the modules on this computer's bus
// otherwise.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <kavex/time_source.h>

namespace kavex_tool {

struct Backend_Options {
    bool sim = false;                    // --sim
    std::optional<std::string> sim_bus;  // --sim-bus FILE
    // --sim-state FILE (or KAVEX_SIM_STATE): the modules' state is read from
    // FILE and written back at the end (see kavex/sim.h).
    std::optional<std::string> sim_state;
};

// Installs the chosen backend (and, for the simulator, its virtual clock).
// False with `error` set for an unknown KAVEX_BACKEND or a bad bus file.
bool select_backend(const Backend_Options& opts, std::string& error);

// Writes the simulated modules' state back to the --sim-state file and
// releases its lock (nothing without one). False with `error` when it cannot.
bool save_sim_state(std::string& error);
// True when the simulated bus keeps its state in a file.
bool sim_state_in_use();

// True when select_backend installed the simulated bus.
bool sim_bus_in_use();
// The time source select_backend installed: the bus's virtual clock, or the
// steady clock.
std::shared_ptr<DOZ::Time_Source> installed_clock();

}  // namespace kavex_tool
