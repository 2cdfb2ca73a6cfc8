#include "commands.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <kavex/module.h>
#include <kavex/module_list.h>

#include "text_format.h"

namespace kavex_tool {

int cmd_list(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("list");
    if (wants_help(self, args)) return EXIT_OK;
    if (!args.empty()) return usage_error(self, "unexpected argument '" + args[0] + "'");
    if (!install_backend(g)) return EXIT_USAGE;
    const bool json = g.json;
    int modules = 0;
    if (json) std::fprintf(out(), "{\"modules\": [");
    const DOZ::Module_Listing listing = DOZ::list_modules();
    for (const DOZ::Module_Entry& e : listing.modules) {
        if (json) {
            std::fprintf(out(),
                "%s\n  {\"pid\": %u, \"sn\": %u, \"name\": %s, \"alias\": %s, \"cat\": %u, "
                "\"subcat\": %u, \"aux\": %u, \"families\": %s, \"family\": %s, \"firmware\": %s, "
                "\"firmware_version\": %s, \"boot_firmware\": %s}",
                modules ? "," : "", e.product_id, e.sn, json_text(e.name).c_str(), json_text(e.alias).c_str(),
                e.cat, e.subcat, e.aux, json_text(e.families).c_str(),
                e.family.empty() ? "null" : json_text(e.family).c_str(), json_text(e.firmware).c_str(),
                json_text(e.firmware_version).c_str(), e.boot_firmware ? "true" : "false");
        } else {
            if (!modules)
                std::fprintf(out(), "%-6s %-4s %-20s %-20s %-7s %-4s %s\n", "PID", "SN", "NAME", "ALIAS", "CAT",
                             "AUX", "FIRMWARE");
            const std::string cat = std::to_string(e.cat) + "." + std::to_string(e.subcat);
            std::string firmware = e.firmware.empty() ? "-" : plain_text(e.firmware) + " " + e.firmware_version;
            const std::optional<DOZ::Model_Identity> id = DOZ::identify_module(e.product_id, e.cat, e.subcat, e.aux);
            if (e.boot_firmware && id && id->boots && id->boot_image)
                firmware += sformat(" (boot firmware: 'kavex boot %u' loads the module firmware)", e.sn);
            else if (e.boot_firmware)
                firmware += " (boot firmware)";
            std::fprintf(out(), "0x%04X %-4u %-20s %-20s %-7s %-4u %s\n", e.product_id, e.sn,
                         plain_text(e.name).c_str(), plain_text(e.alias).c_str(), cat.c_str(), e.aux,
                         firmware.c_str());
        }
        ++modules;
    }
    const uint32_t unprogrammed = listing.unprogrammed;
    if (json) {
        std::fprintf(out(), "%s], \"unprogrammed\": %u}\n", modules ? "\n" : "", unprogrammed);
        return 0;
    }
    if (unprogrammed) std::fprintf(out(), "%u unprogrammed controller(s) (04B4:8613)\n", unprogrammed);
    if (modules) {
        std::fprintf(out(), "%d module(s)\n", modules);
    } else {
        std::fprintf(out(), "No modules found\n");
        // Where to go from here (on stderr, so the list itself stays plain).
        std::fprintf(stderr, "'kavex doctor' checks this computer's set-up; 'kavex --sim list' shows the simulated "
                             "bus.\n");
    }
    return 0;
}

}  // namespace kavex_tool
