#pragma once
// The simulated bus the public install call (kavex/sim.h) put in place, for
// the simulator's own code and the tests that look inside it.
#include <memory>

#include <kavex/sim.h>

#include "sim/sim_bus.h"

namespace DOZ::Sim {

// The installed bus; null when none is installed.
std::shared_ptr<Sim_Bus> installed_bus();

}  // namespace DOZ::Sim
