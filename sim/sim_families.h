#pragma once
// What a family added to the library's own (KAVEX_ADDED_FAMILIES in
// kavex/module.h) brings to the simulator: the requests its module's
// firmware answers, installed after every built-in handler, and how its
// memory reads back. Its folder defines DOZ::Sim::<enumerator>_simulation().
#include <string>
#include <vector>

#include <kavex/module.h>
#include <kavex/sim.h>

#include "sim/sim_firmware.h"

namespace DOZ::Sim {

struct Sim_Family {
    Family family;
    void (*install)(Sim_Firmware& fw);
    // The module's memory as a picture after a download in this process
    // (compared with the generator's); null: the family has no memory to read.
    bool (*read_memory)(Driver::Module& m, Module_Memory& out, std::string& error);
};

#define KAVEX_SIM_FAMILY_DECLARATION(e, name, pid, cats) const Sim_Family& e##_simulation();
KAVEX_ADDED_FAMILIES(KAVEX_SIM_FAMILY_DECLARATION)
#undef KAVEX_SIM_FAMILY_DECLARATION

// The added families' simulations, in the list's order.
const std::vector<const Sim_Family*>& added_families();

}  // namespace DOZ::Sim
