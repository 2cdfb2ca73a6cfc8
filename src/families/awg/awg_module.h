#pragma once
// The AWG family under the module interface (kavex/module.h): its settings
// table (awg_settings.cpp) and its module object (awg_module.cpp).
#include <span>

#include "api/module_driver.h"

namespace DOZ::AWG {

// The style names the tables and the tool take, with their codes.
struct Style_Name {
    const char* name;
    uint32_t code;
};
std::span<const Style_Name> style_names();

// The record a configure open starts from: a sine of START_PERIODS periods
// over START_LENGTH samples (the rest as a new record has it).
inline constexpr uint32_t START_LENGTH = 1024;
inline constexpr double START_PERIODS = 4.0;

// The rows and rules of the AWG table for t.context (model, clock).
void build_awg_table(Settings_Table::Impl& t);

}  // namespace DOZ::AWG
