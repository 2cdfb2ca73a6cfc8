#pragma once
// Finding one module on the bus, and the messages a person can act on when it
// is not there or cannot be opened.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kavex/module_list.h>
#include <kavex/usb_backend.h>

namespace kavex_tool {

// A module the walks found: its product id, serial number and identity
// record (DOZ::list_modules without the firmware question).
using Bus_Module = DOZ::Module_Entry;

// Every module the walks of the three product ids find (opened and asked for
// its identity), in walk order.
std::vector<Bus_Module> bus_modules();
// The module's name for messages: "?" when its record holds none.
std::string module_name_or_unknown(const Bus_Module& m);

// Devices on the bus that can be modules (USB::may_open: the other devices of
// the module class are not opened), and how many of them this process cannot
// open, by cause.
struct Bus_Access {
    uint32_t devices = 0;
    uint32_t refused = 0;  // the sum of the four below
    uint32_t access = 0;   // no permission
    uint32_t busy = 0;     // another program holds them
    uint32_t gone = 0;     // left the bus while being opened
    uint32_t other = 0;
    void count(USB::Open_Error error);
};
// Opens each device of the backend's module class that can be a module once.
Bus_Access bus_access(USB::Usb_Backend& backend);
// The same on the installed backend.
Bus_Access bus_access();

// How to install the udev rules (the README's lines).
std::string udev_rules_text();
// What to do about the devices that cannot be opened, one line per cause: the
// udev rules for those without permission.
std::string access_hint(const Bus_Access& access);
// The same for one module a search could not open (none: it did not answer
// the search any more).
std::string open_hint(USB::Open_Error error);
// "1 permission denied, 2 busy": the causes of access.refused.
std::string refusal_causes(const Bus_Access& access);

// Why no module SN (of product id pid, when given) was found: what is on the
// bus, how to list it, and the access hint when devices were refused.
std::string missing_module_message(uint32_t sn, std::optional<uint32_t> pid,
                                   const std::vector<Bus_Module>& on_bus, const Bus_Access& access);

// The module with serial number sn (and pid, when given); none after printing
// missing_module_message on stderr.
std::optional<Bus_Module> find_module(uint32_t sn, std::optional<uint32_t> pid);

}  // namespace kavex_tool
