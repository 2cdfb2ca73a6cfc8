#include "bus_check.h"

#include <cstdio>

#include "support/format.h"
#include "usb/usb_device_list.h"
#include "usb/usb_group.h"

namespace kavex_tool {

using DOZ::sformat;

std::vector<Bus_Module> bus_modules() {
    std::vector<Bus_Module> found;
    for (const auto& f : FAMILY_PIDS) {
        USB::USB_Group group;
        group.ini(f.pid);
        for (const auto& di : group.info_list) found.push_back({f.pid, di});
    }
    return found;
}

Bus_Access bus_access() {
    Bus_Access a;
    // The module class includes the unprogrammed controllers' Cypress ids.
    USB::Usb_Device_List list(USB::Device_Class::module);
    a.devices = list.device_count();
    for (uint32_t i = 0; i < a.devices; ++i)
        if (!list.open(i)) ++a.refused;
    list.close();
    return a;
}

std::string udev_rules_text() {
    return "Install the udev rules once (README, \"Real modules: udev rules\") and replug the module:\n"
           "  sudo install -m 644 udev/60-kavex.rules /etc/udev/rules.d/\n"
           "  sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=usb\n";
}

std::string access_hint(uint32_t refused) {
    return sformat("%u USB device(s) of the module class cannot be opened: this user has no\n"
                   "permission, or another program holds them. ",
                   refused) +
           udev_rules_text();
}

std::string missing_module_message(uint32_t sn, std::optional<uint32_t> pid,
                                   const std::vector<Bus_Module>& on_bus, const Bus_Access& access) {
    std::string m = pid ? sformat("no module with serial number %u and product id 0x%04X on the bus\n", sn, *pid)
                        : sformat("no module with serial number %u on the bus\n", sn);
    if (on_bus.empty()) {
        m += "No module answers on the bus.\n";
    } else {
        m += "Serial numbers on the bus:";
        for (const auto& b : on_bus)
            m += sformat(" %u (%s, pid 0x%04X)", b.info.sn, b.info.name.value_or("?").c_str(), b.pid);
        m += "\n";
    }
    m += "'kavex list' lists the modules ('kavex --sim list' the simulated bus).\n";
    if (access.refused) m += access_hint(access.refused);
    return m;
}

std::optional<Bus_Module> find_module(uint32_t sn, std::optional<uint32_t> pid) {
    const std::vector<Bus_Module> on_bus = bus_modules();
    for (const auto& b : on_bus)
        if (b.info.sn == sn && (!pid || b.pid == *pid)) return b;
    std::fprintf(stderr, "kavex: %s", missing_module_message(sn, pid, on_bus, bus_access()).c_str());
    return std::nullopt;
}

}  // namespace kavex_tool
