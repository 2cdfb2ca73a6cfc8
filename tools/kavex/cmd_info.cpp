// kavex info SN: identity record, manufacture record and firmware identity.
#include <cstdio>

#include "bus_check.h"
#include "commands.h"
#include "support/format.h"
#include "usb/uidc2.h"

namespace kavex_tool {

using DOZ::sformat;

int cmd_info(const Global_Options& g, const std::vector<std::string>& args) {
    const Command& self = *find_command("info");
    if (wants_help(self, args)) return EXIT_OK;
    std::optional<uint32_t> sn, pid;
    for (std::size_t i = 0; i < args.size(); ++i) {
        uint32_t v = 0;
        if (args[i] == "--pid") {
            if (i + 1 >= args.size() || !parse_u32(args[i + 1], 0xFFFF, v))
                return usage_error(self, "--pid needs a product id (0..0xFFFF)");
            pid = v;
            ++i;
        } else if (!sn && parse_u32(args[i], 255, v)) {
            sn = v;
        } else {
            return usage_error(self, "'" + args[i] + "' is not a serial number (0..255)");
        }
    }
    if (!sn) return usage_error(self, "which module? give its serial number");
    if (!install_backend(g)) return EXIT_USAGE;
    const std::optional<Bus_Module> found = find_module(*sn, pid);
    if (!found) return EXIT_FAILED;

    USB::UIDC2 conn;
    conn.ini_sn(found->pid, *sn);
    if (!conn.is_device_exist()) {
        return fail(EXIT_FAILED, sformat("module %u (pid 0x%04X) was listed but cannot be opened now", *sn,
                                         found->pid) + "\n" + access_hint(1));
    }
    conn.device_info();
    conn.device_info1();
    const USB::USB_DEVICE_INFO& di = conn.di;
    const USB::USB_DEVICE_INFO1& d1 = conn.di1;
    const std::string date = sformat("%04u-%02u-%02u", 2000 + d1.year, d1.month, d1.day);
    std::FILE* o = out();
    if (g.json) {
        std::fprintf(o,
                     "{\"pid\": %u, \"sn\": %u, \"name\": %s, \"alias\": %s, \"cat\": %u, \"subcat\": %u, "
                     "\"aux\": %u, \"company\": %s, \"date\": %s, \"firmware\": {\"name\": %s, \"alias\": %s, "
                     "\"version\": %u, \"subversion\": %u, \"cat\": %u, \"aux\": %u}}\n",
                     found->pid, di.sn, json_text(di.name.value_or("")).c_str(),
                     json_text(di.alias.value_or("")).c_str(), di.cat, di.subcat, di.aux,
                     json_text(d1.company.value_or("")).c_str(), json_text(date).c_str(),
                     json_text(conn.fw_name.value_or("")).c_str(), json_text(conn.fw_alias.value_or("")).c_str(),
                     conn.fw_version, conn.fw_subversion, conn.fw_cat, conn.fw_aux);
    } else {
        std::fprintf(o, "Module      SN %u, product id 0x%04X\n", di.sn, found->pid);
        std::fprintf(o, "Name        %s\n", plain_text(di.name.value_or("")).c_str());
        std::fprintf(o, "Alias       %s\n", plain_text(di.alias.value_or("")).c_str());
        std::fprintf(o, "Category    %u.%u, aux %u\n", di.cat, di.subcat, di.aux);
        std::fprintf(o, "Made        %s, %s\n", plain_text(d1.company.value_or("")).c_str(), date.c_str());
        std::fprintf(o, "Firmware    %s (%s) %u.%u, cat %u, aux %u\n",
                     plain_text(conn.fw_name.value_or("")).c_str(), plain_text(conn.fw_alias.value_or("")).c_str(),
                     conn.fw_version, conn.fw_subversion, conn.fw_cat, conn.fw_aux);
    }
    conn.kill();
    return EXIT_OK;
}

}  // namespace kavex_tool
