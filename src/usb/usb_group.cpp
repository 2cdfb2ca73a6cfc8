#include "usb/usb_group.h"

#include "support/format.h"

namespace USB {

using DOZ::sformat;

void USB_Group::report(const char* text) {
    if (text) report_text.append(text);
}

void USB_Group::kill() {
    count = 0;
    report_text.clear();
    info_list.clear();
}

void USB_Group::ini(uint32_t wanted_pid) {
    pid = wanted_pid;
    report_text.clear();
    cy_device = std::make_shared<Usb_Device_List>(Device_Class::module);
    const uint32_t n = cy_device->device_count();
    report(sformat("USB_Group -> Totally %d Devices\n", n).c_str());
    for (uint32_t i = 0; i < n; ++i) {
        // The ids come from the listing: only a module of the product id is opened.
        const uint16_t vid = cy_device->vendor_id(i);
        const uint16_t dev_pid = cy_device->product_id(i);
        report(sformat("Walk %d device, VID:%04X PID:%04X\n", i, vid, dev_pid).c_str());
        if (dev_pid == pid && (vid == VID_KAVEX || vid == VID_KAVEX_OLD)) {
            if (cy_device->open(i)) {
                handle = cy_device->device_handle();
                failures = std::make_shared<Failure_Record>();
                identity_trusted = identity_read = false;
                device_info();
                if (!identity_read) {
                    // Read again in step (a module whose answer cannot be read
                    // keeps the zeros it left); the module is left in step for
                    // whoever opens it next.
                    Resync_Answers a;
                    if (resync(&a)) take_device_info(a.identity);
                }
                if (count < SN_CAPACITY) {
                    sn_list[count++] = di.sn;
                    info_list.push_back(di);
                }
            } else {
                // A module we may not open (no permission, or gone) is not listed.
                report(sformat("Cannot open device %d\n", i).c_str());
            }
        }
        handle.reset();
        cy_device->close();
    }
    cy_device.reset();
}

}  // namespace USB
