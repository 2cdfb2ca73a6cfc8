#pragma once
// Clock_Module: an external clock synthesiser attached to a module, programmed
// by frames (request 251) that the module firmware passes on to it. It sends
// on its own copy of the module's connection, which shares the open device
// with the owner; until it is bound by assign_usb it sends nothing.
#include <cstdint>
#include <optional>

#include "usb/usb_idc.h"

namespace DOZ {

class Clock_Module {
public:
    static constexpr uint32_t DEFAULT_ADDR = 96;

    // Unbound, address 96; touches no module and opens no file.
    Clock_Module() = default;

    // Becomes a copy of the module's connection (sharing its open device).
    void assign_usb(const USB::USB_IDC& connection);
    bool is_bound() const { return connection.has_value(); }
    void set_addr(uint32_t a) { addr = a; }

    // Sweep start, stop and step frequencies in Hz, and the channel number.
    void set_start(double hz) { set_IDC(1, hz); }
    void set_stop(double hz) { set_IDC(2, hz); }
    void set_step(double hz) { set_IDC(3, hz); }
    void set_channel(double c) { set_IDC(0, c * 1000.0); }

    // One frame: 251, addr, 4, (selector & 0x0F) << 4 | 3, then k = trunc(hz /
    // 1000) as 24 bits high byte first, then 0. A negative or NaN frequency
    // sends k = 0; k beyond 32 bits is held at 0xFFFFFFFF before its low 24
    // bits are taken. Nothing is sent while unbound.
    void set_IDC(uint32_t selector, double hz);

    uint32_t addr = DEFAULT_ADDR;
    std::optional<USB::USB_IDC> connection;
};

// The kHz count a frame carries for a frequency in Hz (see set_IDC).
uint32_t clock_module_khz(double hz);

}  // namespace DOZ
