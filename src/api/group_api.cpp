/*
 * Holds the group of USB modules that share one product id and gives their number and serial
 * numbers. After Dispose the group is gone and both getters answer 0.
 */
#include <kavex/group_api.h>

#include "usb/usb_group.h"

namespace DOZ {

template <uint32_t PID, class Family>
Group_API<PID, Family>::Group_API() : ug(std::make_unique<USB::USB_Group>()) {
    ug->ini(PID);
}

// Takes over a group that was already searched, so no new search is made.
template <uint32_t PID, class Family>
Group_API<PID, Family>::Group_API(std::unique_ptr<USB::USB_Group> found) : ug(std::move(found)) {}

template <uint32_t PID, class Family>
Group_API<PID, Family>::~Group_API() {
    Dispose();
}

template <uint32_t PID, class Family>
uint16_t Group_API<PID, Family>::get_number() const {
    return ug ? static_cast<uint16_t>(ug->count) : uint16_t{0};
}

template <uint32_t PID, class Family>
uint16_t Group_API<PID, Family>::get_sn(uint16_t i) const {
    // The index must fit both the count and the fixed list, because the count alone does not bound
    // the array.
    if (!ug || ug->count <= 0 || i >= ug->count || i >= USB::USB_Group::SN_CAPACITY) return 0;
    return static_cast<uint16_t>(ug->sn_list[i]);
}

template <uint32_t PID, class Family>
void Group_API<PID, Family>::Dispose() {
    if (!ug) return;
    ug->kill();
    ug.reset();
}

// The template bodies are in this source, so a new family needs its own instantiation line.
template class Group_API<family_product_id(Family::awg), AWG::AWG_Family>;
template class Group_API<family_product_id(Family::dsm), DSM::DSM_Family>;
template class Group_API<family_product_id(Family::dsm2), DSM2::DSM2_Family>;
template class Group_API<family_product_id(Family::syn), SYN::SYN_Family>;
template class Group_API<family_product_id(Family::wm), WM::WM_Family>;

}  // namespace DOZ
