#pragma once
// The WM family under the module interface (kavex/module.h): its settings
// table (wm_settings.cpp) and its module object (wm_module.cpp).
#include "api/module_driver.h"

namespace DOZ::WM {

// The rows of the WM table: the table's style and rate, the DAC controls.
void build_wm_table(Settings_Table::Impl& t);

}  // namespace DOZ::WM
