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

// The bus-file keys of the faults a module starts with ("" for none).
std::string fault_keys(const DOZ::Sim::Sim_Faults& f) {
    std::string s;
    if (f.vanish_before_transfer) s += sformat(" vanish_at=%llu", static_cast<unsigned long long>(*f.vanish_before_transfer));
    if (!f.fail_transfers.empty()) {
        s += " fail_at=";
        const char* sep = "";
        for (uint64_t n : f.fail_transfers) {
            s += sformat("%s%llu", sep, static_cast<unsigned long long>(n));
            sep = ",";
        }
    }
    if (f.count_endpoint) s += sformat(" fault_ep=0x%02X", *f.count_endpoint);
    if (f.never_return) s += " never_return=1";
    return s;
}

// The bus-file keys of the boot and the wire time, where they differ from
// the defaults ("" for none).
std::string boot_keys(const Sim_Module_Config& c) {
    std::string s;
    if (c.id_option) s += sformat(" option=0x%04X", *c.id_option);
    if (c.never_back) s += std::string(" never_back=") + DOZ::Sim::fw_state_name(*c.never_back);
    if (c.back_on_search) s += sformat(" back_on_search=%u", *c.back_on_search);
    if (c.linger_ms) s += sformat(" linger_ms=%llu", static_cast<unsigned long long>(c.linger_ms));
    if (c.transfer_us) s += sformat(" transfer_us=%u", c.transfer_us);
    if (c.wall_us) s += sformat(" wall_us=%u", c.wall_us);
    const DOZ::Sim::Wire_Config w;
    if (c.wire.link != w.link) s += std::string(" link=") + DOZ::Sim::link_speed_name(c.wire.link);
    if (c.wire.turnaround_ns)
        s += sformat(" turnaround_us=%llu", static_cast<unsigned long long>(*c.wire.turnaround_ns / 1000));
    if (c.wire.ep2_buffers != w.ep2_buffers) s += sformat(" ep2_buffers=%u", c.wire.ep2_buffers);
    if (c.wire.drain_bytes_per_s != w.drain_bytes_per_s)
        s += sformat(" drain_rate=%llu", static_cast<unsigned long long>(c.wire.drain_bytes_per_s));
    return s;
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
    s += sformat(" eeprom=%zu reenum_ms=%llu", c.eeprom_size, static_cast<unsigned long long>(c.reenum_delay_ms));
    if (c.clock_byte) s += sformat(" clock_byte=%u", c.clock_byte);
    s += fault_keys(c.faults) + boot_keys(c) + "\n";
    return s;
}

std::string optional_json(const std::optional<uint8_t>& v) { return v ? std::to_string(*v) : "null"; }

std::string module_json(const Sim_Module_Config& c) {
    return sformat("{\"vid\": %u, \"pid\": %u, \"cat\": %u, \"subcat\": %u, \"aux\": %u, \"sn\": %u, ", c.vendor_id,
                   c.product_id, c.cat, c.subcat, c.aux, c.sn) +
           "\"name\": " + json_text(c.name) + ", \"alias\": " + json_text(c.alias) + ", \"company\": " +
           json_text(c.company) + ", \"date\": " + json_text(sformat("%04u-%02u-%02u", 2000u + c.year, c.month, c.day)) +
           ", \"fw\": " + json_text(DOZ::Sim::fw_state_name(c.fw_state)) +
           sformat(", \"fw_version\": %u, \"fw_subversion\": %u, ", c.fw_version, c.fw_subversion) +
           "\"fw_cat\": " + optional_json(c.fw_cat) + ", \"fw_aux\": " + optional_json(c.fw_aux) +
           ", \"fw_name\": " + json_text(c.fw_name) + ", \"fw_alias\": " + json_text(c.fw_alias) +
           sformat(", \"eeprom\": %zu, \"reenum_ms\": %llu, \"clock_byte\": %u", c.eeprom_size,
                   static_cast<unsigned long long>(c.reenum_delay_ms), c.clock_byte) +
           ", \"faults\": " + json_text(fault_keys(c.faults).empty() ? "" : fault_keys(c.faults).substr(1)) + "}";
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

    if (!write_to && g.json) {
        std::fprintf(out(), "{\"source\": %s, \"modules\": [", source ? json_text(*source).c_str() : "null");
        for (std::size_t i = 0; i < modules.size(); ++i)
            std::fprintf(out(), "%s\n  %s", i ? "," : "", module_json(modules[i]).c_str());
        std::fprintf(out(), "%s]}\n", modules.empty() ? "" : "\n");
        return EXIT_OK;
    }
    if (!write_to) {
        std::fputs(text.c_str(), out());
        return EXIT_OK;
    }
    std::ofstream f(*write_to, std::ios::binary | std::ios::trunc);
    if (!(f << text) || !(f.flush()))
        return fail(EXIT_FAILED, "cannot write " + *write_to);
    if (g.json)
        std::fprintf(out(), "{\"written\": %s, \"modules\": %zu}\n", json_text(*write_to).c_str(), modules.size());
    else
        std::fprintf(out(), "%zu module(s) written to %s\n", modules.size(), write_to->c_str());
    return EXIT_OK;
}

}  // namespace kavex_tool
