#include "usb/usb_device_list.h"

namespace USB {

Usb_Device_List::Usb_Device_List(Device_Class cls, std::shared_ptr<Usb_Backend> with)
    : backend_(with ? std::move(with) : backend()) {
    entries_ = backend_->enumerate(cls);
    // The walk counts devices in 8 bits; a longer list is cut, not wrapped.
    if (entries_.size() > 255) entries_.resize(255);
}

uint32_t Usb_Device_List::device_count() const {
    return static_cast<uint32_t>(entries_.size());
}

uint16_t Usb_Device_List::vendor_id(uint32_t index) const {
    return index < entries_.size() ? entries_[index].vendor_id : 0;
}

uint16_t Usb_Device_List::product_id(uint32_t index) const {
    return index < entries_.size() ? entries_[index].product_id : 0;
}

bool Usb_Device_List::open(uint32_t index) {
    current_.reset();
    if (index >= entries_.size()) {
        vendor_id_ = 0;
        product_id_ = 0;
        last_open_error_ = Open_Error::gone;
        return false;
    }
    const Device_Entry& e = entries_[index];
    vendor_id_ = e.vendor_id;
    product_id_ = e.product_id;
    Open_Result r = backend_->open(e);
    if (r.device) current_ = std::make_shared<Shared_Device>(std::move(r.device));
    last_open_error_ = current_ ? Open_Error::none : (r.error == Open_Error::none ? Open_Error::other : r.error);
    return current_ != nullptr;
}

void Usb_Device_List::close() {
    current_.reset();
}

}  // namespace USB
