/*
 * Holds the one backend the process shares, decides which vendor and product ids belong to a
 * device class and which may be opened, and names statuses for messages. backend() creates the
 * libusb backend at the first request unless install_backend() has put another in place. The two
 * Usb_Device members run a queued write as a plain transfer, which leaves nothing to complete
 * later.
 */
#include <kavex/usb_backend.h>

#include <mutex>

namespace USB {

// The module class takes any Cypress product id, which is wider than may_open(): an id can belong
// to the class and still be refused there.
bool in_device_class(Device_Class cls, uint16_t vendor_id, uint16_t product_id) {
    if (cls == Device_Class::generic) return vendor_id == VID_CYPRESS && product_id == PID_FX2_UNPROGRAMMED;
    return vendor_id == VID_KAVEX || vendor_id == VID_KAVEX_OLD || vendor_id == VID_CYPRESS;
}

bool may_open(uint16_t vendor_id, uint16_t product_id) {
    return vendor_id == VID_KAVEX || vendor_id == VID_KAVEX_OLD ||
           (vendor_id == VID_CYPRESS && product_id == PID_FX2_UNPROGRAMMED);
}

const char* open_error_name(Open_Error error) {
    switch (error) {
        case Open_Error::none: return "opened";
        case Open_Error::access: return "permission denied";
        case Open_Error::busy: return "busy, another program holds it";
        case Open_Error::gone: return "gone from the bus";
        case Open_Error::other: return "open failed";
    }
    // Reached by a value that no case names.
    return "open failed";
}

const char* status_name(Transfer_Status status) {
    switch (status) {
        case Transfer_Status::ok: return "LIBUSB_SUCCESS";
        case Transfer_Status::timeout: return "LIBUSB_ERROR_TIMEOUT";
        case Transfer_Status::no_device: return "LIBUSB_ERROR_NO_DEVICE";
        case Transfer_Status::pipe: return "LIBUSB_ERROR_PIPE";
        case Transfer_Status::overflow: return "LIBUSB_ERROR_OVERFLOW";
        case Transfer_Status::io: return "LIBUSB_ERROR_IO";
        case Transfer_Status::invalid: return "LIBUSB_ERROR_INVALID_PARAM";
    }
    return "LIBUSB_ERROR_OTHER";
}

namespace {
std::mutex backend_mutex;
std::shared_ptr<Usb_Backend> installed;
}  // namespace

// Callers that already hold the former backend keep it alive through their shared_ptr; a null
// argument makes the next backend() create the libusb one.
void install_backend(std::shared_ptr<Usb_Backend> b) {
    std::lock_guard<std::mutex> lock(backend_mutex);
    installed = std::move(b);
}

std::shared_ptr<Usb_Backend> backend() {
    std::lock_guard<std::mutex> lock(backend_mutex);
    // Tested and set under the lock, so threads that arrive together get the same backend.
    if (!installed) installed = make_libusb_backend();
    return installed;
}

// The transfer is over when this returns, and its result is judged against the full data size.
Queue_Result Usb_Device::submit_out(uint8_t endpoint, std::span<const uint8_t> data, unsigned timeout_ms) {
    // OUT transfers never write into the span.
    const Transfer_Result r =
        endpoint_transfer(endpoint, std::span<uint8_t>(const_cast<uint8_t*>(data.data()), data.size()), timeout_ms);
    return queue_result_of(r, data.size());
}

Queue_Result Usb_Device::complete_queue(unsigned) { return {}; }

const char* link_speed_text(Link_Speed speed) {
    switch (speed) {
        case Link_Speed::low: return "low speed (1.5 Mbit/s)";
        case Link_Speed::full: return "full speed (12 Mbit/s)";
        case Link_Speed::high: return "high speed (480 Mbit/s)";
        case Link_Speed::super: return "super speed (5 Gbit/s or more)";
        case Link_Speed::unknown: break;
    }
    return "unknown speed";
}

const char* link_speed_name(Link_Speed speed) {
    switch (speed) {
        case Link_Speed::low: return "low";
        case Link_Speed::full: return "full";
        case Link_Speed::high: return "high";
        case Link_Speed::super: return "super";
        case Link_Speed::unknown: break;
    }
    return "unknown";
}

}  // namespace USB
