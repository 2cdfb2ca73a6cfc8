// The tool's command framework: global options, the command table, exit
// statuses, argument and output helpers shared by the subcommands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "backend_select.h"

namespace kavex_tool {

// Exit statuses. A library condition that ends the process (DOZ::Fatal_Error)
// exits with the status it carries instead.
enum Exit : int {
    EXIT_OK = 0,
    EXIT_FAILED = 1,  // the operation ran and did not succeed (missing module ...)
    EXIT_USAGE = 2,   // bad command line or bad configuration
};

struct Global_Options {
    Backend_Options backend;
    bool json = false;     // --json
    bool verbose = false;  // --verbose: the library's console traces go to stderr
    bool quiet = false;    // --quiet: no progress display
    std::optional<std::string> log_dir;  // --log-dir: where the library's files go
};

struct Command {
    const char* name;
    const char* summary;  // one line for kavex --help
    const char* help;     // the full text of kavex COMMAND --help
    // Runs with the words after the command name; returns the exit status.
    int (*run)(const Global_Options& global, const std::vector<std::string>& args);
};

// The command table, in the order kavex --help lists it.
const std::vector<Command>& commands();
const Command* find_command(const std::string& name);

// The global options as the help lists them (for the manual page).
const char* global_options_text();

// The whole tool: parses argv and runs one command. Never ends the process.
int run_tool(int argc, char** argv);

// Where the tool's own output goes: standard output, which the library's
// console traces do not reach (see separate_console).
std::FILE* out();
// Points the library's console sink (search walks, firmware-load traces) at
// stderr with `verbose`, else nowhere. Called once before any command runs.
void separate_console(bool verbose);

// "kavex: <message>\n" on stderr; returns `status`. The first failure of a
// run is kept for --json (see failure_json): `outcome` names it, a library
// outcome's name ("not_found", "transfer_failed" ...) or one of the tool's
// own ("usage", "not_armed", "wrapped", "mismatch"); when "", the outcome
// noted last (note_outcome) or, without one, "usage" for status 2 and
// "failed" otherwise.
int fail(int status, const std::string& message, const std::string& outcome = "");
// Usage error of one command: the message and a pointer to its help.
int usage_error(const Command& cmd, const std::string& message);
// Keeps the first failure of the run for --json without printing it (its
// text is on stderr already).
void note_failure(int status, const std::string& message, const std::string& outcome = "");
// The library outcome behind the next failure ("" to forget it).
void note_outcome(const std::string& outcome);
// {"error": "...", "outcome": "..."} of the run's first failure; "" when none was kept.
std::string failure_json();

// True when args hold "--help" or "-h" (then the help is printed on stdout).
bool wants_help(const Command& cmd, const std::vector<std::string>& args);

// Strict number parsing: decimal or 0x hexadecimal, the whole text, 0..max.
bool parse_u32(const std::string& text, uint32_t max, uint32_t& value);

// Texts for the two output forms: JSON string literal / plain text with
// unprintable bytes escaped (identity texts come from the module).
std::string json_text(const std::string& s);
std::string plain_text(const std::string& s);

// Installs the backend of the global options; prints the error and returns
// false when it cannot. Only the first call of a process installs; later calls
// keep that backend (and its simulated modules).
bool install_backend(const Global_Options& global);

}  // namespace kavex_tool
