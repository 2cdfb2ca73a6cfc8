// USB_Group: walks the modules of the installed backend and lists the serial
// numbers of all modules with a given product id.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "usb/usb_device_list.h"
#include "usb/usb_text.h"
#include "usb/usbx.h"

namespace USB {

class USB_Group : public USBX {
public:
    static constexpr int SN_CAPACITY = 128;
    static constexpr std::size_t REPORT_CAPACITY = 4095;

    USB_Group() = default;

    // Appends the serial numbers of the modules with product id `pid` (vendor id
    // 0x5555 or 0x5168) to sn_list, in enumeration order; a second ini appends
    // again. No entry beyond the 128th is stored (the walk still reports them).
    // Each module is opened, asked for its identity (0xFD) and closed again.
    void ini(uint32_t pid);
    // count = 0, report_text and info_list emptied.
    void kill();
    // Appends to report_text, cut at 4095 characters.
    void report(const char* text) override;

    std::shared_ptr<Usb_Device_List> cy_device;
    uint32_t pid = 0;
    uint32_t sn_list[SN_CAPACITY] = {};
    int32_t count = 0;
    Capped_Text report_text{REPORT_CAPACITY};
    // The identity record of each entry of sn_list, in the same order.
    std::vector<USB_DEVICE_INFO> info_list;
};

}  // namespace USB
