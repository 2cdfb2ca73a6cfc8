#include "families/kit/write_state.h"

namespace DOZ::Kit {

Write_State::Write_State(USB::USBX& usb, const std::function<void()>& prelude, std::function<void()> finale)
    : usb_(usb), finale_(std::move(finale)) {
    prelude();
}

Write_State::~Write_State() {
    if (!open_) return;
    try {
        run_finale();
    } catch (...) {
        // Already leaving by an exception; the restore is best effort.
    }
}

void Write_State::finish() {
    if (!open_) return;
    run_finale();
}

void Write_State::run_finale() {
    open_ = false;
    const USB::Failure_Gate gate(usb_.failures);
    finale_();
}

}  // namespace DOZ::Kit
