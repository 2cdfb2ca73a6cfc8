#pragma once
// The buffer downloaders the two-stage boots of this process loaded, by
// module. The downloader answers the firmware and device identity requests
// and nothing else, so a module found running it is told apart from its
// firmware by its firmware identity answer alone, alias included: a boot
// remembers the answer its first stage brought back, and a later open of the
// module (by any object of the process) that finds the same answer runs the
// second stage instead of sending the family's commands to the downloader.
// A boot that ends on the module's firmware forgets it. Guarded: boots of
// different modules may run in different threads.
#include <cstdint>
#include <string>

#include "usb/usb_idc.h"

namespace DOZ {

// A firmware identity answer (0xFF) as a search read it.
struct Firmware_Reply {
    std::string name;
    std::string alias;
    uint32_t version = 0, subversion = 0, cat = 0, aux = 0;
    bool operator==(const Firmware_Reply&) const = default;
};

Firmware_Reply firmware_reply_of(const USB::USB_IDC& c);

void remember_downloader(uint32_t pid, uint32_t sn, const Firmware_Reply& reply);
void forget_downloader(uint32_t pid, uint32_t sn);
// True when the connection is open on module (pid, its serial number) and
// its firmware answered as the downloader a boot of this process loaded into
// that module.
bool runs_known_downloader(const USB::USB_IDC& c, uint32_t pid);

}  // namespace DOZ
