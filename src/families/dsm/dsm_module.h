#pragma once
// The DSM family under the module interface (kavex/module.h): its settings
// table (dsm_settings.cpp) and its module object (dsm_module.cpp).
#include <kavex/dsm_api.h>

#include "api/module_driver.h"

namespace DOZ::DSM {

// The rows and rules of the DSM table for t.context (model, clock).
void build_dsm_table(Settings_Table::Impl& t);

}  // namespace DOZ::DSM

namespace DOZ::DSM {

// The picture of a chirp's half words (24-bit stream words of the low and
// high memory halves): the frequency word's top 12 bits of the widest one,
// and the marker, INT1 and DDS-reset lanes. Exported for the simulator
// library alone.
KAVEX_API Memory_Picture chirp_picture(const std::vector<uint32_t>& low, const std::vector<uint32_t>& high,
                             const Chirp_Words& bits);

}  // namespace DOZ::DSM
