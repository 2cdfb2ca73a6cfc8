/*
 * Turns what the search left in the USB object into at most one note; a module found with other
 * firmware gets none.
 */
#include "families/kit/search_outcome.h"

#include "support/format.h"

namespace DOZ::Kit {

void note_search(Outcome_Tracker& outcome, const USB::USB_IDC& usb, uint32_t pid, uint32_t sn) {
    // Absence is tested first, so fw_aux counts only for a module that was found.
    if (!usb.is_device_exist())
        outcome.note(Outcome_Code::not_found,
                     sformat("no module with serial number %u and product id %04X on the bus", sn, pid));
    else if (usb.fw_aux == BOOT_FIRMWARE_AUX)
        outcome.note(Outcome_Code::boot_firmware_running,
                     sformat("module %u runs its boot firmware only; it ignores waveform requests", sn));
}

}  // namespace DOZ::Kit
