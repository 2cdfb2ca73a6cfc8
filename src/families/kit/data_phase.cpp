/*
 * Compares counters of the connection's failure record, saved when a phase starts, with their
 * values at a failure, and turns the difference into an outcome message.
 */
#include "families/kit/data_phase.h"

#include "support/format.h"

namespace DOZ::Kit {

Data_Phase::Data_Phase(const USB::USBX& usb, uint64_t planned)
    : record_(usb.failures),
      sent_from_(record_ ? record_->bulk_sent : 0),
      failed_from_(record_ ? record_->failed : 0),
      planned_(planned) {}

void Data_Phase::note_failure(Outcome_Tracker& outcome, uint32_t sn) const {
    if (!record_) return;
    const USB::Failure_Record& f = *record_;
    // The counter runs on across phases: 100 at the start and 107 now means 7 transfers of this
    // phase.
    const uint32_t sent = f.bulk_sent - sent_from_;
    const auto planned = static_cast<unsigned long long>(planned_);
    // Transfers in flight behind the failed one may have landed as well.
    const char* later = f.later_may_have_arrived ? " (later data may have reached it)" : "";
    if (f.gone) {
        outcome.note(Outcome_Code::module_gone,
                     sformat("module %u left the bus after %u of %llu data transfers%s; its memory is incomplete", sn,
                             sent, planned, later));
        return;
    }
    // The failure count at the start doubles as the index of this phase's first failure: after 2
    // earlier ones it is kept[2]. The bounds check covers a failure whose details were not kept.
    const std::string what =
        failed_from_ < f.kept.size() ? USB::describe(f.kept[failed_from_]) : std::string("a transfer failed");
    outcome.note(Outcome_Code::transfer_failed,
                 sformat("a transfer to module %u failed after %u of %llu data transfers%s (%s); its memory is "
                         "incomplete and the waveform was dropped",
                         sn, sent, planned, later, what.c_str()));
}

}  // namespace DOZ::Kit
