#include "device/module_operation.h"

#include "device/device.h"

namespace DOZ {

Module_Operation::Module_Operation(DEVICE& device)
    : device_(device), scope_(device.outcome), outermost_(scope_.outermost()), record_(device.usb.failures) {
    if (record_) {
        failed_from_ = record_->failed;
        not_open_from_ = record_->not_open;
        // A channel whose resync failed in an earlier operation is tried
        // again, once, by this one's first request.
        if (outermost_) record_->step.lost = false;
    }
}

Module_Operation::~Module_Operation() {
    if (!outermost_) return;
    const auto& now = device_.usb.failures;
    if (!now) return;
    // A search during the operation started a fresh record: all of it counts.
    const bool same = now == record_;
    const Outcome o = USB::failure_outcome(*now, device_.usb.di.sn, same ? failed_from_ : 0, same ? not_open_from_ : 0);
    if (device_.outcome.current().ok()) device_.outcome.note(o);
}

}  // namespace DOZ
