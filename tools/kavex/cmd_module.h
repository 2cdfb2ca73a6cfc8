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

// The batch's waveform file checked before it is read: the keys it gives
// that cannot be read, each with its line on stderr, refuse the file (status
// 1) unless --accept-defaults. A file that cannot be read at all, or names
// no style, is left to the read, which says why. True when the command may
// go on.
bool check_waveform_file(const Option_Batch& batch, int& status);
// After the file was read: one line on stderr for the keys it does not give
// (each with its default under --show-defaults).
void report_file_defaults(const Option_Batch& batch);
// The samples of the module's current record that wrap: a warning on
// stderr, or with --no-wrap the refusal (status 1). True when the command
// may go on; `wraps` holds the count.
bool check_wrap(DOZ::Driver::Module& m, const Option_Batch& batch, DOZ::Wrapped_Samples& wraps, int& status);
// Triggers the module `count` times when it is armed; otherwise false with
// `error` (how to arm it: `how_to_arm`) and `outcome` ("not_armed", or the
// status request's). `o`: the trigger's outcome.
bool trigger_armed(DOZ::Driver::Module& m, uint32_t count, const std::string& how_to_arm, DOZ::Outcome& o,
                   std::string& error, std::string& outcome);
// --no-wrap before the module is opened: the batch on a model without a
// module behind it (the record an opening starts from), refused (status 1)
// when a sample would wrap. True when the command may go on; what the model
// cannot tell (a file it cannot read) is left to the module's own check.
bool refuse_wrap_early(DOZ::Family family, uint32_t module_id, const Option_Batch& batch, int& status);
// "37 of 4096 samples wrap (the first at address 1932)".
std::string wrap_text(const DOZ::Wrapped_Samples& w);

}  // namespace kavex_tool
