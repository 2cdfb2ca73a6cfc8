/*
 * Reduces a frequency to whole kHz and sends it as a seven-word frame, on the connection copied in
 * by assign_usb.
 */
#include "hardware/clock_module.h"

#include <cmath>

namespace DOZ {

uint32_t clock_module_khz(double hz) {
    // A double outside the range of u32 has no defined conversion: clamp it.
    const double k = std::trunc(hz / 1000.0);
    if (k >= 4294967295.0) return 0xFFFFFFFFu;
    if (k > 0.0) return static_cast<uint32_t>(k);
    // NaN fails both comparisons and ends here.
    return 0;
}

void Clock_Module::assign_usb(const USB::USB_IDC& owner) { connection.emplace(owner); }

void Clock_Module::set_IDC(uint32_t selector, double hz) {
    if (!connection) return;
    // For 100 MHz k is 100000, or 0x0186A0, sent as 01, 86, A0.
    const uint32_t k = clock_module_khz(hz);
    const uint32_t words[7] = {addr,
                               4u,
                               ((selector & 0x0Fu) << 4) | 3u,
                               (k >> 16) & 0xFFu,
                               (k >> 8) & 0xFFu,
                               k & 0xFFu,
                               0u};
    connection->write(251u, words, 7);
}

}  // namespace DOZ
