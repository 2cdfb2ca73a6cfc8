#pragma once
// The bulk data phase of a download: where it starts on the connection's
// failure record and how many EP2 transfers it would send, so that a phase
// stopped by a failed transfer can say how far it got.
#include <cstdint>
#include <memory>

#include <kavex/outcome.h>
#include "usb/usbx.h"

namespace DOZ::Kit {

class Data_Phase {
public:
    // Marks the start of the phase on `usb`'s failure record; `planned` is
    // the number of EP2 transfers the whole phase sends.
    Data_Phase(const USB::USBX& usb, uint64_t planned);

    // The outcome of a phase that stopped at a failed transfer: module_gone
    // ("module SN left the bus after K of M data transfers; its memory is
    // incomplete") or transfer_failed (naming the first failure of the phase).
    void note_failure(Outcome_Tracker& outcome, uint32_t sn) const;

private:
    std::shared_ptr<USB::Failure_Record> record_;
    uint32_t sent_from_;
    uint32_t failed_from_;
    uint64_t planned_;
};

}  // namespace DOZ::Kit
