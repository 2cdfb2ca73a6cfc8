// kavex sim: the simulated bus as a bus file (shown or written).
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <kavex/sim.h>

#include "commands.h"
#include "text_format.h"

namespace kavex_tool {

using DOZ::Sim::Sim_Bus_Entry;

namespace {

// Keeps "not set" apart from zero: an empty optional gives null, a stored 0 gives 0. to_string
// takes the byte as a number, not a character.
std::string optional_json(const std::optional<uint8_t>& v) { return v ? std::to_string(*v) : "null"; }

// Builds one module's JSON object by hand. Text fields go through json_text, which supplies the
// quotes, and the date is padded with zeros, so month 3 and day 5 end in "-03-05".
std::string module_json(const Sim_Bus_Entry& c) {
    return sformat("{\"vid\": %u, \"pid\": %u, \"cat\": %u, \"subcat\": %u, \"aux\": %u, \"sn\": %u, ", c.vendor_id,
                   c.product_id, c.cat, c.subcat, c.aux, c.sn) +
           "\"name\": " + json_text(c.name) + ", \"alias\": " + json_text(c.alias) + ", \"company\": " +
           json_text(c.company) + ", \"date\": " + json_text(sformat("%04u-%02u-%02u", c.year, c.month, c.day)) +
           ", \"fw\": " + json_text(c.firmware) +
           sformat(", \"fw_version\": %u, \"fw_subversion\": %u, ", c.fw_version, c.fw_subversion) +
           "\"fw_cat\": " + optional_json(c.fw_cat) + ", \"fw_aux\": " + optional_json(c.fw_aux) +
           ", \"fw_name\": " + json_text(c.fw_name) + ", \"fw_alias\": " + json_text(c.fw_alias) +
           sformat(", \"eeprom\": %zu, \"reenum_ms\": %llu, \"clock_byte\": %u", c.eeprom_size,
                   static_cast<unsigned long long>(c.reenum_ms), c.clock_byte) +
           ", \"faults\": " + json_text(c.faults) + "}";
}

}  // namespace

int cmd_sim(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("sim");
    if (wants_help(self, args)) return EXIT_OK;
    std::optional<std::string> write_to;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The next word is taken as the file name whatever it looks like, and a repeated --write
        // replaces the earlier name.
        if (args[i] == "--write" && i + 1 < args.size()) {
            write_to = args[++i];
        } else if (args[i] == "--write") {
            return usage_error(self, "--write needs a file name");
        } else {
            return usage_error(self, "unexpected argument '" + args[i] + "'");
        }
    }
    std::vector<Sim_Bus_Entry> modules;
    // The command-line bus wins, then KAVEX_SIM_BUS, where an empty value counts as unset. With
    // neither, source stays empty and the built-in bus is described.
    std::optional<std::string> source = g.backend.sim_bus;
    if (!source) {
        if (const char* f = std::getenv("KAVEX_SIM_BUS"); f && *f) source = f;
    }
    std::string error;
    if (!DOZ::Sim::describe_simulated_bus(source, modules, error)) return fail(EXIT_USAGE, error);

    std::string text = "# Simulated bus for kavex --sim-bus (" +
                       (source ? "from " + *source : std::string("the built-in bus")) + ")\n";
    text += "# module key=value ...; values with spaces in double quotes; '#' starts a comment\n";
    // Lines are joined as they are; no line feed is added here, so each must bring its own.
    for (const auto& c : modules) text += c.line;

    if (!write_to && g.json) {
        std::fprintf(out(), "{\"source\": %s, \"modules\": [", source ? json_text(*source).c_str() : "null");
        for (std::size_t i = 0; i < modules.size(); ++i)
            std::fprintf(out(), "%s\n  %s", i ? "," : "", module_json(modules[i]).c_str());
        // With no modules the line feed is left out and the list closes as "[]" on one line.
        std::fprintf(out(), "%s]}\n", modules.empty() ? "" : "\n");
        return EXIT_OK;
    }
    if (!write_to) {
        std::fputs(text.c_str(), out());
        return EXIT_OK;
    }
    // Opened, and so truncated, only after the bus was described without error; a bad bus file
    // leaves an existing target alone.
    std::ofstream f(*write_to, std::ios::binary | std::ios::trunc);
    // A failed open also fails the write, and the flush brings out errors that buffering would
    // hide until the file closes.
    if (!(f << text) || !(f.flush()))
        return fail(EXIT_FAILED, "cannot write " + *write_to);
    // The file holds the bus text either way; --json changes only this report.
    if (g.json)
        std::fprintf(out(), "{\"written\": %s, \"modules\": %zu}\n", json_text(*write_to).c_str(), modules.size());
    else
        std::fprintf(out(), "%zu module(s) written to %s\n", modules.size(), write_to->c_str());
    return EXIT_OK;
}

}  // namespace kavex_tool
