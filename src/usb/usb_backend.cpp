#include <kavex/usb_backend.h>

#include <mutex>

namespace USB {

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

void install_backend(std::shared_ptr<Usb_Backend> b) {
    std::lock_guard<std::mutex> lock(backend_mutex);
    installed = std::move(b);
}

std::shared_ptr<Usb_Backend> backend() {
    std::lock_guard<std::mutex> lock(backend_mutex);
    if (!installed) installed = make_libusb_backend();
    return installed;
}

}  // namespace USB
