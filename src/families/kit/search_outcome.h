#pragma once
// What a family's search for its module came to, as an outcome: not_found
// when no module with that product id and serial number answered; busy when
// none did and a device of the product id was held by another object or
// program; transfer_failed or module_gone when a device could not be
// identified for failed transfers; and boot_firmware_running when the module
// found runs only its boot firmware (firmware aux code 255), which ignores
// the family's requests.
#include <cstdint>

#include <kavex/outcome.h>
#include "usb/usb_idc.h"

namespace DOZ::Kit {

constexpr uint32_t BOOT_FIRMWARE_AUX = 255;

void note_search(Outcome_Tracker& outcome, const USB::USB_IDC& usb, uint32_t pid, uint32_t sn);

}  // namespace DOZ::Kit
