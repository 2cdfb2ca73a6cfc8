#pragma once
// The buffer downloaders two-stage boots loaded, by module (see
// kavex/downloader_memo.h). The downloader answers the firmware and device
// identity requests and nothing else, so a module found running it is told
// apart from its firmware by its firmware identity answer alone, alias
// included: a boot remembers the answer its first stage brought back, and a
// later open of the module (by any object of the process, or of a process
// that shares the memo file) that finds the same answer runs the second stage
// instead of sending the family's commands to the downloader. A boot that
// ends on the module's firmware forgets it. Guarded: boots of different
// modules may run in different threads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <kavex/downloader_memo.h>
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

// The module of the installed USB backend with product id `pid` and serial
// number `sn` runs the downloader that answered `reply`.
void remember_downloader(uint32_t pid, uint32_t sn, const Firmware_Reply& reply);
void forget_downloader(uint32_t pid, uint32_t sn);
// True when the connection is open on module (pid, its serial number) and
// its firmware answered as the downloader a boot loaded into that module.
// An entry for the module whose answer differs, read in step, is dropped.
bool runs_known_downloader(const USB::USB_IDC& c, uint32_t pid);

// One line of the memo file.
struct Downloader_Entry {
    std::string backend;  // the USB backend's name ("libusb", "sim")
    uint32_t pid = 0;
    uint32_t sn = 0;
    Firmware_Reply reply;
    bool operator==(const Downloader_Entry&) const = default;
};
constexpr std::string_view DOWNLOADER_MEMO_MAGIC = "kavex-downloaders 1";
// The entry's line, without its line end.
std::string downloader_line(const Downloader_Entry& e);
// The entry a line gives (without its line end), or none when it is no
// entry: another word or key order, a number out of range (pid 0..0xFFFF,
// the others 0..255), a backend name not of [a-z0-9_-] (1 to 32), a text
// longer than 59 bytes, with a NUL, a bad escape or no closing quote, or
// anything after the last text.
std::optional<Downloader_Entry> parse_downloader_line(std::string_view line);

}  // namespace DOZ
