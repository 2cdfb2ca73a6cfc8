#include "commands.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "usb/usb_device_list.h"
#include "usb/usb_group.h"

namespace kavex_tool {

namespace {

// The product ids the group enumerations walk.
struct Family_Pid {
    uint32_t pid;
    const char* families;
};
constexpr Family_Pid PIDS[] = {{0x100, "AWG"}, {0x101, "DSM, DSM2, SYN"}, {0x002, "WM"}};

}  // namespace

int cmd_list(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("list");
    if (wants_help(self, args)) return EXIT_OK;
    if (!args.empty()) return usage_error(self, "unexpected argument '" + args[0] + "'");
    if (!install_backend(g)) return EXIT_USAGE;
    const bool json = g.json;
    int modules = 0;
    if (json) std::fprintf(out(), "{\"modules\": [");
    for (const auto& f : PIDS) {
        USB::USB_Group group;
        group.ini(f.pid);
        for (int i = 0; i < group.count; ++i) {
            const USB::USB_DEVICE_INFO& di = group.info_list[static_cast<std::size_t>(i)];
            const std::string name = di.name.value_or(""), alias = di.alias.value_or("");
            if (json) {
                std::fprintf(out(), 
                    "%s\n  {\"pid\": %u, \"sn\": %u, \"name\": %s, \"alias\": %s, \"cat\": %u, "
                    "\"subcat\": %u, \"aux\": %u, \"families\": %s}",
                    modules ? "," : "", f.pid, group.sn_list[i], json_text(name).c_str(),
                    json_text(alias).c_str(), di.cat, di.subcat, di.aux, json_text(f.families).c_str());
            } else {
                if (!modules)
                    std::fprintf(out(), "%-6s %-4s %-20s %-20s %-7s %s\n", "PID", "SN", "NAME", "ALIAS", "CAT",
                                "AUX");
                const std::string cat = std::to_string(di.cat) + "." + std::to_string(di.subcat);
                std::fprintf(out(), "0x%04X %-4u %-20s %-20s %-7s %u\n", f.pid, group.sn_list[i],
                            plain_text(name).c_str(), plain_text(alias).c_str(), cat.c_str(), di.aux);
            }
            ++modules;
        }
    }
    const uint32_t unprogrammed = USB::Usb_Device_List(USB::Device_Class::generic).device_count();
    if (json) {
        std::fprintf(out(), "%s], \"unprogrammed\": %u}\n", modules ? "\n" : "", unprogrammed);
        return 0;
    }
    if (unprogrammed) std::fprintf(out(), "%u unprogrammed controller(s) (04B4:8613)\n", unprogrammed);
    if (modules)
        std::fprintf(out(), "%d module(s)\n", modules);
    else
        std::fprintf(out(), "No modules found\n");
    return 0;
}

}  // namespace kavex_tool
