/*
 * Runs a download's prelude at construction and its finale once, from finish() or the destructor,
 * each behind its own failure gate. The connection's failure record is shared by both, and the
 * count taken before the prelude separates this download's failures from older ones.
 */
#include "families/kit/write_state.h"

#include "support/format.h"

namespace DOZ::Kit {

Write_State::Write_State(USB::USBX& usb, const std::function<void()>& prelude, std::function<void()> finale)
    : usb_(usb), finale_(std::move(finale)) {
    // Without a failure record there is nothing to gate on: the prelude runs in full and failed()
    // stays false.
    if (!usb_.failures) {
        prelude();
        return;
    }
    prelude_from_ = usb_.failures->failed;
    const USB::Failure_Gate gate(usb_.failures);
    prelude();
    prelude_failed_ = gate.tripped();
}

Write_State::~Write_State() {
    if (!open_) return;
    try {
        run_finale();
    } catch (...) {
        // Already leaving by an exception; the restore is best effort.
    }
}

bool Write_State::failed() const { return usb_.failures && usb_.failures->failed > prelude_from_; }

void Write_State::note_prelude_failure(Outcome_Tracker& outcome, uint32_t sn) const {
    if (!failed()) return;
    const USB::Failure_Record& f = *usb_.failures;
    // The old count is also the index of the first new failure: with 2 failures before the
    // prelude, kept[2] is named.
    const std::string what =
        prelude_from_ < f.kept.size() ? USB::describe(f.kept[prelude_from_]) : std::string("details not kept");
    if (f.gone)
        outcome.note(Outcome_Code::module_gone,
                     sformat("module %u left the bus before the waveform data (%s): no waveform data was sent", sn,
                             what.c_str()));
    else
        outcome.note(Outcome_Code::transfer_failed,
                     sformat("a transfer to module %u failed before the waveform data (%s): no waveform data was "
                             "sent",
                             sn, what.c_str()));
}

void Write_State::finish() {
    if (!open_) return;
    run_finale();
}

void Write_State::run_finale() {
    // Cleared first, so that a finale that throws out of finish() is not run again by the
    // destructor.
    open_ = false;
    const USB::Failure_Gate gate(usb_.failures);
    const USB::Restore_Scope restore(usb_.failures);
    finale_();
}

}  // namespace DOZ::Kit
