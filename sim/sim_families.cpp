/*
 * Collects one pointer per KAVEX_ADDED_FAMILIES entry, in list order, into a vector built on the
 * first call.
 */
#include "sim/sim_families.h"

namespace DOZ::Sim {

const std::vector<const Sim_Family*>& added_families() {
    static const std::vector<const Sim_Family*> list = {
#define KAVEX_SIM_FAMILY_ENTRY(e, name, pid, cats) &e##_simulation(),
        KAVEX_ADDED_FAMILIES(KAVEX_SIM_FAMILY_ENTRY)
#undef KAVEX_SIM_FAMILY_ENTRY
    };
    return list;
}

}  // namespace DOZ::Sim
