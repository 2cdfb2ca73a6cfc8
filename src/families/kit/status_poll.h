#pragma once
// The status poll of a download: up to `count` reads of the module's status,
// each after `interval_ms` on the installed time source (0: no wait), until
// the status says the RAM is written.
//
// It stops early when a read fails (the failure record of the connection
// counts a new failure): a module that left the bus is not polled a hundred
// times.
#include <cstdint>
#include <functional>

#include "usb/usbx.h"

namespace DOZ::Kit {

enum class Poll_Result {
    done,      // the status said written
    gave_up,   // `count` reads and never written
    failed,    // a status read failed
};

struct Status_Poll {
    uint32_t count = 100;
    uint32_t interval_ms = 100;
    // One status read (sends the request, gives the status word).
    std::function<uint32_t()> read;
    // True when the status says the module is done.
    std::function<bool(uint32_t)> done = [](uint32_t s) { return (s & 1u) == 0; };
    // Called with each status read (a log line), before the done test.
    std::function<void(uint32_t)> each;

    Poll_Result run(const USB::USBX& usb) const;
};

}  // namespace DOZ::Kit
