#pragma once
// The scoped write state of a download: a family puts the module into its
// memory-write state (the prelude) and must restore what it saved (the
// finale) on every way out. Write_State runs the finale when finish() is
// called or when the scope is left without it (an early return, an
// exception); dismiss() keeps the module in the write state, for the paths
// that leave it so on purpose.
//
// The prelude runs behind a failure gate: its first failed transfer stops
// the rest of it (prelude_failed() then says so, and the family sends no
// waveform data). The finale puts back what the prelude changed while the
// module answers: an EP1 write of it that fails with the module still there
// goes once more, after the channel is back in step (USB::Restore_Scope);
// it stops at a write that fails twice or at a module that left the bus, so
// a module gone is not sent a whole restore sequence into the void.
#include <cstdint>
#include <functional>
#include <memory>

#include <kavex/outcome.h>
#include "usb/usbx.h"

namespace DOZ::Kit {

class Write_State {
public:
    // Runs `prelude` now; `finale` later (see above). `usb` is the module's
    // connection (its failure record gates both).
    Write_State(USB::USBX& usb, const std::function<void()>& prelude, std::function<void()> finale);
    ~Write_State();
    Write_State(const Write_State&) = delete;
    Write_State& operator=(const Write_State&) = delete;

    // A transfer of the prelude failed: the rest of it was not sent.
    bool prelude_failed() const { return prelude_failed_; }
    // A transfer failed since the prelude began (in it, or in the page
    // set-up that follows it before the data).
    bool failed() const;
    // The outcome of a download that stopped before its waveform data:
    // module_gone or transfer_failed, naming the first failed transfer.
    void note_prelude_failure(Outcome_Tracker& outcome, uint32_t sn) const;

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
    bool prelude_failed_ = false;
    uint32_t prelude_from_ = 0;  // failures on the record when the prelude began
};

}  // namespace DOZ::Kit
