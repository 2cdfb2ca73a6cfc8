// The narrow seam between the module connection code and a USB implementation.
//
// A backend knows how to list the devices of a device class, open one, and move
// bytes on an open device: control transfers on endpoint 0 and transfers on the
// module endpoints 0x01, 0x81, 0x02 and 0x86. Everything above that (packet
// shaping, chunking, CPU hold and release, retries, re-enumeration waits) lives
// in USBX / USB_IDC / UIDC2 and the firmware code, once.
//
// One backend per process. The application installs it with install_backend();
// when nothing is installed, backend() creates the libusb one on first use.
#pragma once

#include <kavex/export.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace USB {

// The two device classes a search walks.
//  module:  devices with vendor id 0x5555 or 0x5168, and Cypress devices
//           (vendor id 0x04B4), which is where a generic search falls back to.
//           Listing one reads its ids only; most Cypress devices are not ours
//           and are never opened (see may_open).
//  generic: the unprogrammed controller, vendor 0x04B4, product 0x8613.
enum class Device_Class { module, generic };

constexpr uint16_t VID_KAVEX = 0x5168;
constexpr uint16_t VID_KAVEX_OLD = 0x5555;
constexpr uint16_t VID_CYPRESS = 0x04B4;
constexpr uint16_t PID_FX2_UNPROGRAMMED = 0x8613;

// True when a device with these ids belongs to the class.
KAVEX_API bool in_device_class(Device_Class cls, uint16_t vendor_id, uint16_t product_id);

// True when a device with these ids can be a module: vendor id 0x5555 or
// 0x5168, or the unprogrammed controller 0x04B4:0x8613. Only such a device is
// opened; opening claims interface 0 and detaches its kernel driver, which must
// not happen to another program's device (a USB-serial adapter, another
// instrument on the same controller).
KAVEX_API bool may_open(uint16_t vendor_id, uint16_t product_id);

// Outcome of one transfer. `count` is the number of data bytes moved; a partial
// IN transfer (count < requested) leaves the rest of the caller's buffer as it
// was. The names are the ones libusb uses, so logs read the same on both
// backends.
enum class Transfer_Status {
    ok,
    timeout,    // nothing (or not everything) moved before the timeout ran out
    no_device,  // the device has left the bus or the handle is closed
    pipe,       // the endpoint stalled (request not supported)
    overflow,   // the device sent more than requested
    io,         // any other failure
    invalid,    // bad argument (endpoint, length)
};

struct KAVEX_API Transfer_Result {
    Transfer_Status status = Transfer_Status::ok;
    std::size_t count = 0;
    bool ok() const { return status == Transfer_Status::ok; }
};

// "LIBUSB_ERROR_TIMEOUT" and so on; "LIBUSB_SUCCESS" for ok.
KAVEX_API const char* status_name(Transfer_Status status);

// The setup stage of a control transfer. Bit 7 of request_type gives the
// direction of the data stage (set = device to host).
struct KAVEX_API Control_Setup {
    uint8_t request_type = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
};

// The speed a device's link runs at (what the host negotiated with it).
enum class Link_Speed { unknown, low, full, high, super };
// "high speed (480 Mbit/s)" and so on.
KAVEX_API const char* link_speed_text(Link_Speed speed);
// "high", "full", ... (for JSON).
KAVEX_API const char* link_speed_name(Link_Speed speed);

// What a call on the queue of OUT transfers in flight saw finish, in queue
// order: `completed` transfers (`bytes` data bytes) went through, then, when
// status is not ok, one failed (it moved `failed_done` of `failed_asked`
// bytes). A failure cancels and reaps every transfer queued after it before
// the call returns; `later_in_flight` says some of them were already in flight,
// so their data may have reached the device.
struct KAVEX_API Queue_Result {
    Transfer_Status status = Transfer_Status::ok;
    std::size_t completed = 0;
    std::size_t bytes = 0;
    std::size_t failed_asked = 0;
    std::size_t failed_done = 0;
    bool later_in_flight = false;
    bool ok() const { return status == Transfer_Status::ok; }
};

// The queue result of one transfer of `asked` bytes done synchronously.
inline Queue_Result queue_result_of(const Transfer_Result& r, std::size_t asked) {
    Queue_Result q;
    if (r.ok()) {
        q.completed = 1;
        q.bytes = r.count;
    } else {
        q.status = r.status;
        q.failed_asked = asked;
        q.failed_done = r.count;
    }
    return q;
}

// An open device. Destroying it closes the device (cancelling and reaping any
// queued transfer first). Every operation blocks the calling thread until the
// transfer completes, fails or its timeout (in milliseconds, > 0) runs out;
// none blocks longer than that timeout. Operations on a device that has left
// the bus return no_device at once.
//
// Transfers in flight: the one exception to "every transfer is synchronous".
// submit_out() queues a bulk OUT transfer and returns without waiting for it
// (unless the queue is full); the bytes, their order and the packets on the
// wire are those of the same synchronous transfers (one transfer per call, no
// merging, no zero-length packet added). The caller keeps the queue to one
// stream of data and completes it (complete_queue) before any other transfer;
// no thread is started: the calling thread runs the event handling while it
// waits. A queued transfer times out only when no transfer of the queue has
// completed for timeout_ms.
class KAVEX_API Usb_Device {
public:
    virtual ~Usb_Device() = default;

    // Control transfer on endpoint 0. `data` is the data stage: sent for an OUT
    // request, filled for an IN request (its size is wLength, at most 65535).
    virtual Transfer_Result control_transfer(const Control_Setup& setup, std::span<uint8_t> data,
                                             unsigned timeout_ms) = 0;

    // Transfer on endpoint 0x01, 0x02 (host to device, sends all of `data`) or
    // 0x81, 0x86 (device to host, reads at most data.size() bytes; one packet on
    // 0x81). Any other endpoint gives `invalid`.
    virtual Transfer_Result endpoint_transfer(uint8_t endpoint, std::span<uint8_t> data,
                                              unsigned timeout_ms) = 0;

    // The speed of the device's link; does not block.
    virtual Link_Speed link_speed() const { return Link_Speed::unknown; }

    // Queues `data` (copied) as one OUT transfer on `endpoint`. Waits only
    // while the queue is full (for its oldest transfer). Reports what finished
    // during the call. A device without a queue (the default) sends it
    // synchronously.
    virtual Queue_Result submit_out(uint8_t endpoint, std::span<const uint8_t> data, unsigned timeout_ms);
    // Waits until every queued transfer has finished; what finished meanwhile.
    virtual Queue_Result complete_queue(unsigned timeout_ms);
    // Transfers queued and not yet reported.
    virtual std::size_t queued() const { return 0; }
    // At most n transfers in flight (n = 1: every transfer synchronous; 0: the
    // device's default, at least 1 ms of wire). Takes effect for later submits.
    virtual void set_queue_depth(std::size_t n) { (void)n; }
    virtual std::size_t queue_depth() const { return 1; }
};

// One device found by enumerate(). `key` is the backend's own identity for it
// (bus position, simulated slot); only the backend that made it interprets it.
struct KAVEX_API Device_Entry {
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint64_t key = 0;
};

// Why a device could not be opened.
enum class Open_Error {
    none,    // opened
    access,  // this user has no permission on the device node
    busy,    // another program or driver holds it (its interface cannot be claimed)
    gone,    // it has left the bus (or another device took its place)
    other,   // anything else
};

// "permission denied", "busy" and so on, for log lines and messages.
KAVEX_API const char* open_error_name(Open_Error error);

// The outcome of open(): the device, or null and the reason.
struct KAVEX_API Open_Result {
    std::unique_ptr<Usb_Device> device;
    Open_Error error = Open_Error::none;
};

class KAVEX_API Usb_Backend {
public:
    virtual ~Usb_Backend() = default;

    // The devices of the class now on the bus, in a stable order (the same bus
    // gives the same order). Does not open anything; never blocks on a device.
    virtual std::vector<Device_Entry> enumerate(Device_Class cls) = 0;

    // Opens the device and claims its interface 0; on failure a null device
    // and why (error is none exactly when device is set).
    virtual Open_Result open(const Device_Entry& entry) = 0;

    // Short name for logs and the tool ("libusb", "sim").
    virtual std::string name() const = 0;
};

// Installs the process-wide backend (null restores the default). Call before
// any connection is made; connections already open keep the device they have.
KAVEX_API void install_backend(std::shared_ptr<Usb_Backend> backend);

// The installed backend; the libusb backend when none was installed.
KAVEX_API std::shared_ptr<Usb_Backend> backend();

// The libusb-1.0 backend (a new instance; install_backend() makes it current).
KAVEX_API std::shared_ptr<Usb_Backend> make_libusb_backend();

}  // namespace USB
