// kavex sim: the simulated bus as a bus file (shown or written).
#include <cstdio>
#include <fstream>

#include "commands.h"
#include "sim/sim_bus_file.h"
#include "support/format.h"

namespace kavex_tool {

using DOZ::sformat;
using DOZ::Sim::Sim_Module_Config;

namespace {

// Texts come from a parsed bus file or the built-in bus, so they hold no '"'
// or '#'; those with spaces (or none at all) are quoted.
std::string value_text(const std::string& v) {
    if (v.empty() || v.find_first_of(" \t") != std::string::npos) return "\"" + v + "\"";
    return v;
}

std::string module_line(const Sim_Module_Config& c) {
    std::string s = sformat("module vid=0x%04X pid=0x%03X cat=%u subcat=%u aux=%u sn=%u", c.vendor_id,
                            c.product_id, c.cat, c.subcat, c.aux, c.sn);
    s += " name=" + value_text(c.name) + " alias=" + value_text(c.alias);
    s += " company=" + value_text(c.company);
    s += sformat(" date=%04u-%02u-%02u fw=%s", 2000u + c.year, c.month, c.day, DOZ::Sim::fw_state_name(c.fw_state));
    s += sformat(" fw_version=%u fw_subversion=%u", c.fw_version, c.fw_subversion);
    if (c.fw_cat) s += sformat(" fw_cat=%u", *c.fw_cat);
    if (c.fw_aux) s += sformat(" fw_aux=%u", *c.fw_aux);
    s += " fw_name=" + value_text(c.fw_name) + " fw_alias=" + value_text(c.fw_alias);
    s += sformat(" eeprom=%zu reenum_ms=%llu\n", c.eeprom_size, static_cast<unsigned long long>(c.reenum_delay_ms));
    return s;
}

}  // namespace

int cmd_sim(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("sim");
    if (wants_help(self, args)) return EXIT_OK;
    std::optional<std::string> write_to;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--write" && i + 1 < args.size()) {
            write_to = args[++i];
        } else if (args[i] == "--write") {
            return usage_error(self, "--write needs a file name");
        } else {
            return usage_error(self, "unexpected argument '" + args[i] + "'");
        }
    }
    std::vector<Sim_Module_Config> modules = DOZ::Sim::default_bus_configs();
    std::optional<std::string> source = g.backend.sim_bus;
    if (!source) {
        if (const char* f = std::getenv("KAVEX_SIM_BUS"); f && *f) source = f;
    }
    std::string error;
    if (source && !DOZ::Sim::load_bus_file(*source, modules, error)) return fail(EXIT_USAGE, error);

    std::string text = "# Simulated bus for kavex --sim-bus (" +
                       (source ? "from " + *source : std::string("the built-in bus")) + ")\n";
    text += "# module key=value ...; values with spaces in double quotes; '#' starts a comment\n";
    for (const auto& c : modules) text += module_line(c);

    if (!write_to) {
        std::fputs(text.c_str(), out());
        return EXIT_OK;
    }
    std::ofstream f(*write_to, std::ios::binary | std::ios::trunc);
    if (!(f << text) || !(f.flush()))
        return fail(EXIT_FAILED, "cannot write " + *write_to);
    std::fprintf(out(), "%zu module(s) written to %s\n", modules.size(), write_to->c_str());
    return EXIT_OK;
}

}  // namespace kavex_tool
