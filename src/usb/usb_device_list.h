// The enumeration object a search walks: the devices of one class, one of them
// open at a time (the place the vendor's device object has in the original
// library). Built on the installed backend.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <kavex/usb_backend.h>

namespace USB {

class Usb_Device_List {
public:
    // Lists the devices of the class on the installed backend (or on `with`).
    explicit Usb_Device_List(Device_Class cls, std::shared_ptr<Usb_Backend> with = nullptr);

    // Number of devices listed, at most 255 as the walk counts in 8 bits.
    uint32_t device_count() const;

    // The ids of device `index` as listed, without opening it (zeros when the
    // index is out of range).
    uint16_t vendor_id(uint32_t index) const;
    uint16_t product_id(uint32_t index) const;

    // Makes device `index` current: the device opened before is released first
    // (it stays open for as long as someone else holds its handle). Returns false
    // when the index is out of range or the device could not be opened; the ids
    // of the entry are still reported by vendor_id()/product_id(), and why it
    // could not be opened by last_open_error().
    bool open(uint32_t index);

    uint16_t vendor_id() const { return vendor_id_; }
    uint16_t product_id() const { return product_id_; }
    // Why the last open() failed; none after one that opened.
    Open_Error last_open_error() const { return last_open_error_; }

    // The handle of the current device; null when none is open. Shared: a
    // connection keeps the device open by holding it.
    std::shared_ptr<Usb_Device> device_handle() const { return current_; }

    // Releases the current device (this list's reference only).
    void close();

private:
    std::shared_ptr<Usb_Backend> backend_;
    std::vector<Device_Entry> entries_;
    std::shared_ptr<Usb_Device> current_;
    uint16_t vendor_id_ = 0;
    uint16_t product_id_ = 0;
    Open_Error last_open_error_ = Open_Error::none;
};

}  // namespace USB
