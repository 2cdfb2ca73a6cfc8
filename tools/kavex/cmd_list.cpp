#include "commands.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/format.h"
#include "usb/uidc2.h"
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

// The family of a listed module: by product id, and for 0x101 (shared by
// three families) by the device category of its search; null when the
// category names none of them.
const char* family_of(uint32_t pid, uint32_t cat) {
    if (pid == 0x100) return "AWG";
    if (pid == 0x002) return "WM";
    if (pid != 0x101) return nullptr;
    if (cat == 3 || cat == 5) return "DSM";
    if (cat == 4) return "DSM2";
    if (cat == 6) return "SYN";
    return nullptr;
}

// The firmware a listed module runs (its answer to the firmware identity
// request): alias and version, "" when the module cannot be opened now.
struct Firmware_Text {
    std::string alias;
    std::string version;
    bool boot = false;  // the boot firmware (aux 255): the module takes no waveform yet
};

Firmware_Text firmware_of(uint32_t pid, uint32_t sn) {
    USB::UIDC2 conn;
    conn.ini_sn(pid, sn);
    if (!conn.is_device_exist()) return {};
    Firmware_Text t{conn.fw_alias.value_or(conn.fw_name.value_or("")),
                    DOZ::sformat("%u.%u", conn.fw_version, conn.fw_subversion), conn.fw_aux == 255};
    conn.kill();
    return t;
}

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
            const Firmware_Text fw = firmware_of(f.pid, group.sn_list[i]);
            if (json) {
                const char* family = family_of(f.pid, di.cat);
                std::fprintf(out(),
                    "%s\n  {\"pid\": %u, \"sn\": %u, \"name\": %s, \"alias\": %s, \"cat\": %u, "
                    "\"subcat\": %u, \"aux\": %u, \"families\": %s, \"family\": %s, \"firmware\": %s, "
                    "\"firmware_version\": %s, \"boot_firmware\": %s}",
                    modules ? "," : "", f.pid, group.sn_list[i], json_text(name).c_str(),
                    json_text(alias).c_str(), di.cat, di.subcat, di.aux, json_text(f.families).c_str(),
                    family ? json_text(family).c_str() : "null", json_text(fw.alias).c_str(),
                    json_text(fw.version).c_str(), fw.boot ? "true" : "false");
            } else {
                if (!modules)
                    std::fprintf(out(), "%-6s %-4s %-20s %-20s %-7s %-4s %s\n", "PID", "SN", "NAME", "ALIAS", "CAT",
                                "AUX", "FIRMWARE");
                const std::string cat = std::to_string(di.cat) + "." + std::to_string(di.subcat);
                std::string firmware = fw.alias.empty() ? "-" : plain_text(fw.alias) + " " + fw.version;
                if (fw.boot && f.pid == 0x101 && (di.cat == 3 || di.cat == 5))
                    firmware += DOZ::sformat(" (boot firmware: 'kavex boot %u' loads the module firmware)",
                                             group.sn_list[i]);
                else if (fw.boot)
                    firmware += " (boot firmware)";
                std::fprintf(out(), "0x%04X %-4u %-20s %-20s %-7s %-4u %s\n", f.pid, group.sn_list[i],
                            plain_text(name).c_str(), plain_text(alias).c_str(), cat.c_str(), di.aux,
                            firmware.c_str());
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
