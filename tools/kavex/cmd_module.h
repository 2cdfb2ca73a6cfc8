#pragma once
// What the module commands share (cmd_module.cpp): reading a command line's
// options against a module's table, checking them before the module is
// opened, and putting them into the open module.
#include <string>
#include <utility>
#include <vector>

#include <kavex/module.h>

#include "cli.h"
#include "options.h"
#include "session.h"

namespace kavex_tool {

// Reads the command's words: the serial number `sn` (once), the `flags`
// (into flags_seen), the command's own options with a value (`own`: name,
// value filled in) and the table's options into `batch`. False with
// `status` after a usage error.
bool read_module_options(const Command& self, const std::vector<std::string>& args, uint32_t sn,
                         const DOZ::Settings_Table& table, const std::vector<std::string>& flags,
                         std::vector<std::string>& flags_seen, std::vector<std::pair<std::string, std::string>>& own,
                         Option_Batch& batch, int& status);
// The batch against the table (every value, and the rules between them)
// before the module is opened. False with `status`.
bool check_batch(const Command& self, const Option_Batch& batch, const DOZ::Settings_Table& table, int& status);
// The batch into the open module: the file or the samples, then the settings.
bool apply_batch(Session& s, const Option_Batch& batch, const DOZ::Settings_Table& table, int& status);
// A refusal that names a setting's key, with its command-line option instead.
std::string with_option_names(std::string message, const Option_Batch& batch, const DOZ::Settings_Table& table);

}  // namespace kavex_tool
