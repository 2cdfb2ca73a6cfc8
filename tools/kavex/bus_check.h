#pragma once
// Finding one module on the bus, and the messages a person can act on when it
// is not there or cannot be opened.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usb/usbx.h"

namespace kavex_tool {

// The product ids the tool walks, with the families behind each.
struct Family_Pid {
    uint32_t pid;
    const char* families;
};
inline constexpr Family_Pid FAMILY_PIDS[] = {{0x100, "AWG"}, {0x101, "DSM, DSM2, SYN"}, {0x002, "WM"}};

struct Bus_Module {
    uint32_t pid = 0;
    USB::USB_DEVICE_INFO info;
};

// Every module the walks of the three product ids find (opened and asked for
// its identity), in walk order.
std::vector<Bus_Module> bus_modules();

// Devices of the module class on the bus, and how many of them this process
// may not open (no permission, or another program holds them).
struct Bus_Access {
    uint32_t devices = 0;
    uint32_t refused = 0;
};
Bus_Access bus_access();

// How to install the udev rules (the README's lines).
std::string udev_rules_text();
// What to do about devices that cannot be opened: the udev rules.
std::string access_hint(uint32_t refused);

// Why no module SN (of product id pid, when given) was found: what is on the
// bus, how to list it, and the access hint when devices were refused.
std::string missing_module_message(uint32_t sn, std::optional<uint32_t> pid,
                                   const std::vector<Bus_Module>& on_bus, const Bus_Access& access);

// The module with serial number sn (and pid, when given); none after printing
// missing_module_message on stderr.
std::optional<Bus_Module> find_module(uint32_t sn, std::optional<uint32_t> pid);

}  // namespace kavex_tool
