#pragma once
// The DSM2 family under the module interface (kavex/module.h): its settings
// table (dsm2_settings.cpp) and its module object (dsm2_module.cpp).
#include "api/module_driver.h"

namespace DOZ::DSM2 {

// The rows of the DSM2 table: the chirp registers, read back from the module.
void build_dsm2_table(Settings_Table::Impl& t);

}  // namespace DOZ::DSM2
