#pragma once
// The scoped write state of a download: a family puts the module into its
// memory-write state (the prelude) and must restore what it saved (the
// finale) on every way out. Write_State runs the finale when finish() is
// called or when the scope is left without it (an early return, an
// exception); dismiss() keeps the module in the write state, for the paths
// that leave it so on purpose.
//
// The finale runs behind a failure gate on the module's connection: it goes
// as far as the module answers and stops at its first failed or timed-out
// transfer, so a module that left the bus is not sent a whole restore
// sequence into the void.
#include <functional>
#include <memory>

#include "usb/usbx.h"

namespace DOZ::Kit {

class Write_State {
public:
    // Runs `prelude` now; `finale` later (see above). `usb` is the module's
    // connection (its failure record gates the finale).
    Write_State(USB::USBX& usb, const std::function<void()>& prelude, std::function<void()> finale);
    ~Write_State();
    Write_State(const Write_State&) = delete;
    Write_State& operator=(const Write_State&) = delete;

    // Runs the finale now (once).
    void finish();
    // Leaves the module in the write state: no finale.
    void dismiss() { open_ = false; }
    bool open() const { return open_; }

private:
    void run_finale();
    USB::USBX& usb_;
    std::function<void()> finale_;
    bool open_ = true;
};

}  // namespace DOZ::Kit
