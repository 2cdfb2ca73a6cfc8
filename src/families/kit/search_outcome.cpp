/*
 * Turns the state that a search left on the connection into one noted outcome. A module that was
 * found and runs other than its boot firmware gets no note.
 */
#include "families/kit/search_outcome.h"

#include "support/format.h"

namespace DOZ::Kit {

// Failed transfers are tested before busy and not_found, so a device that was present but could
// not be identified is not reported as missing.
void note_search(Outcome_Tracker& outcome, const USB::USB_IDC& usb, uint32_t pid, uint32_t sn) {
    if (!usb.is_device_exist()) {
        if (usb.failures && usb.failures->failed > 0)
            // A device of the product id could not be identified: its transfers failed.
            outcome.note(USB::failure_outcome(*usb.failures, sn, 0, 0));
        else if (usb.open_error == USB::Open_Error::busy)
            outcome.note(Outcome_Code::busy, sformat("module %u is in use by another program", sn));
        else
            outcome.note(Outcome_Code::not_found,
                         sformat("no module with serial number %u and product id %04X on the bus", sn, pid));
    } else if (usb.fw_aux == BOOT_FIRMWARE_AUX)
        outcome.note(Outcome_Code::boot_firmware_running,
                     sformat("module %u runs its boot firmware only; it ignores waveform requests", sn));
}

}  // namespace DOZ::Kit
