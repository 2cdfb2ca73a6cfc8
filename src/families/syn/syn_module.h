#pragma once
// The SYN family under the module interface (kavex/module.h): its settings
// table (syn_settings.cpp) and its module object (syn_module.cpp).
#include "api/module_driver.h"

namespace DOZ::SYN {

// The rows of the SYN table: the channels' frequency and phase codes.
void build_syn_table(Settings_Table::Impl& t);

}  // namespace DOZ::SYN
