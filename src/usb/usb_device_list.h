// The enumeration object a search walks: the devices of one class, one of them
// open at a time (the place the vendor's device object has in the original
// library). Built on the installed backend.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <kavex/usb_backend.h>

namespace USB {

// An open device as a connection holds it, shared with the connection's
// copies. The connection that opened it closes it for all of them
// (close()): copies borrow the device, so one the owner has let go is never
// kept open (and refused to the next search) by a copy. A closed device
// answers every transfer with no_device.
class Shared_Device : public Usb_Device {
public:
    explicit Shared_Device(std::unique_ptr<Usb_Device> device) : device_(std::move(device)) {}
    void close() { device_.reset(); }
    bool is_open() const { return device_ != nullptr; }

    Transfer_Result control_transfer(const Control_Setup& setup, std::span<uint8_t> data,
                                     unsigned timeout_ms) override {
        return device_ ? device_->control_transfer(setup, data, timeout_ms)
                       : Transfer_Result{Transfer_Status::no_device, 0};
    }
    Transfer_Result endpoint_transfer(uint8_t endpoint, std::span<uint8_t> data, unsigned timeout_ms) override {
        return device_ ? device_->endpoint_transfer(endpoint, data, timeout_ms)
                       : Transfer_Result{Transfer_Status::no_device, 0};
    }
    Link_Speed link_speed() const override { return device_ ? device_->link_speed() : Link_Speed::unknown; }
    Queue_Result submit_out(uint8_t endpoint, std::span<const uint8_t> data, unsigned timeout_ms) override {
        if (device_) return device_->submit_out(endpoint, data, timeout_ms);
        return queue_result_of(Transfer_Result{Transfer_Status::no_device, 0}, data.size());
    }
    Queue_Result complete_queue(unsigned timeout_ms) override {
        return device_ ? device_->complete_queue(timeout_ms) : Queue_Result{};
    }
    std::size_t queued() const override { return device_ ? device_->queued() : 0; }
    void set_queue_depth(std::size_t n) override {
        if (device_) device_->set_queue_depth(n);
    }
    std::size_t queue_depth() const override { return device_ ? device_->queue_depth() : 1; }

private:
    std::unique_ptr<Usb_Device> device_;
};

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
    // connection keeps the device open by holding it (and closes it for its
    // copies with Shared_Device::close).
    std::shared_ptr<Shared_Device> device_handle() const { return current_; }

    // Releases the current device (this list's reference only).
    void close();

private:
    std::shared_ptr<Usb_Backend> backend_;
    std::vector<Device_Entry> entries_;
    std::shared_ptr<Shared_Device> current_;
    uint16_t vendor_id_ = 0;
    uint16_t product_id_ = 0;
    Open_Error last_open_error_ = Open_Error::none;
};

}  // namespace USB
