#include "bus_check.h"

#include "cli.h"

#include <cstdio>

#include "text_format.h"

namespace kavex_tool {

std::vector<Bus_Module> bus_modules() { return DOZ::list_modules(false).modules; }

std::string module_name_or_unknown(const Bus_Module& m) { return m.name.empty() ? "?" : m.name; }

std::vector<USB::Link_Speed> bus_link_speeds() {
    std::vector<USB::Link_Speed> out;
    USB::Usb_Backend& backend = *USB::backend();
    for (const USB::Device_Entry& e : backend.enumerate(USB::Device_Class::module)) {
        if (!USB::may_open(e.vendor_id, e.product_id)) continue;
        USB::Open_Result r = backend.open(e);
        if (r.device) out.push_back(r.device->link_speed());
    }
    return out;
}

std::string link_speed_warning(USB::Link_Speed speed) {
    if (speed != USB::Link_Speed::full && speed != USB::Link_Speed::low) return "";
    return std::string("the module's link runs at ") + USB::link_speed_text(speed) +
           ": a download takes about 40 times as long as at high speed; plug it into a USB 2.0 high-speed port, "
           "not through a full-speed hub";
}

// Keeps refused equal to the sum of the four causes: a successful open returns before the shared
// increment, and each failure adds one to its cause and one to the total. Counting busy, none,
// access from zero leaves busy 1, access 1, refused 2.
void Bus_Access::count(USB::Open_Error error) {
    switch (error) {
        case USB::Open_Error::none: return;
        case USB::Open_Error::access: ++access; break;
        case USB::Open_Error::busy: ++busy; break;
        case USB::Open_Error::gone: ++gone; break;
        case USB::Open_Error::other: ++other; break;
    }
    ++refused;
}

Bus_Access bus_access(USB::Usb_Backend& backend) {
    Bus_Access a;
    // The module class includes every Cypress device; only those that can be
    // modules are opened (opening claims them from their driver).
    for (const USB::Device_Entry& e : backend.enumerate(USB::Device_Class::module)) {
        // Skipped before the counter, so devices covers only those an open was tried on.
        if (!USB::may_open(e.vendor_id, e.product_id)) continue;
        ++a.devices;
        a.count(backend.open(e).error);
    }
    return a;
}

Bus_Access bus_access() {
    return bus_access(*USB::backend());
}

std::string udev_rules_text() {
    return "Install the udev rules once (README, \"Real modules: udev rules\") and replug the module:\n"
           "  sudo install -m 644 udev/60-kavex.rules /etc/udev/rules.d/\n"
           "  sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=usb\n";
}

// Each non-zero cause adds its own text ending in a newline, so several causes stack up; all zero
// gives an empty string.
std::string access_hint(const Bus_Access& a) {
    std::string m;
    if (a.access)
        m += sformat("%u USB device(s) of the module class cannot be opened: this user has no\npermission. ", a.access) +
             udev_rules_text();
    if (a.busy)
        m += sformat("%u USB device(s) of the module class are held by another program: close it (another\n"
                     "kavex, a vendor tool) and try again.\n",
                     a.busy);
    if (a.gone) m += sformat("%u USB device(s) left the bus while being opened: check the cable and replug.\n", a.gone);
    if (a.other) m += sformat("%u USB device(s) of the module class cannot be opened (unknown cause).\n", a.other);
    return m;
}

std::string open_hint(USB::Open_Error error) {
    switch (error) {
        case USB::Open_Error::access:
            return "This user has no permission on its device node. " + udev_rules_text();
        case USB::Open_Error::busy: return "Another program holds it: close that program (another kavex, a vendor tool).\n";
        case USB::Open_Error::gone: return "It left the bus: check the cable and replug it.\n";
        case USB::Open_Error::other: return "The open failed for an unknown cause: replug it and try again.\n";
        case USB::Open_Error::none: break;
    }
    return "It no longer answers the search: 'kavex list' shows what is on the bus.\n";
}

std::string refusal_causes(const Bus_Access& a) {
    std::string m;
    // Puts the separator before each entry but the first and skips zero counts: busy 2 and other 1
    // give "2 busy, 1 unknown cause".
    const auto add = [&m](uint32_t n, const char* what) {
        if (n) m += (m.empty() ? "" : ", ") + sformat("%u %s", n, what);
    };
    add(a.access, USB::open_error_name(USB::Open_Error::access));
    add(a.busy, "busy");
    add(a.gone, USB::open_error_name(USB::Open_Error::gone));
    add(a.other, "unknown cause");
    return m;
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
            m += sformat(" %u (%s, pid 0x%04X)", b.sn, module_name_or_unknown(b).c_str(), b.product_id);
        m += "\n";
    }
    m += "'kavex list' lists the modules ('kavex --sim list' the simulated bus).\n";
    if (access.refused) m += access_hint(access);
    return m;
}

std::optional<Bus_Module> find_module(uint32_t sn, std::optional<uint32_t> pid) {
    const std::vector<Bus_Module> on_bus = bus_modules();
    for (const auto& b : on_bus)
        if (b.sn == sn && (!pid || b.product_id == *pid)) return b;
    const std::string message = missing_module_message(sn, pid, on_bus, bus_access());
    std::fprintf(stderr, "kavex: %s", message.c_str());
    note_failure(EXIT_FAILED, message, "not_found");
    return std::nullopt;
}

}  // namespace kavex_tool
