/*
 * Runs a bounded loop of wait, read and test, and reports which of three ways it ended.
 */
#include "families/kit/status_poll.h"

#include "support/common.h"

namespace DOZ::Kit {

Poll_Result Status_Poll::run(const USB::USBX& usb) const {
    for (uint32_t i = 0; i < count; ++i) {
        if (interval_ms) my_delay(interval_ms);
        const uint32_t before = usb.failures ? usb.failures->failed : 0;
        const uint32_t status = read();
        if (each) each(status);
        // Tested before done(): a failed read that gave 0 would pass the default done test as
        // written.
        if (usb.failures && usb.failures->failed > before) return Poll_Result::failed;
        if (done(status)) return Poll_Result::done;
    }
    return Poll_Result::gave_up;
}

}  // namespace DOZ::Kit
