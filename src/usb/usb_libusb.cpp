// The backend for modules on this computer's bus, on libusb-1.0.
#include <libusb.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <tuple>

#include <kavex/usb_backend.h>

namespace USB {

namespace {

Transfer_Status map_error(int rc) {
    switch (rc) {
        case LIBUSB_SUCCESS: return Transfer_Status::ok;
        case LIBUSB_ERROR_TIMEOUT: return Transfer_Status::timeout;
        case LIBUSB_ERROR_NO_DEVICE: return Transfer_Status::no_device;
        case LIBUSB_ERROR_NOT_FOUND: return Transfer_Status::no_device;
        case LIBUSB_ERROR_PIPE: return Transfer_Status::pipe;
        case LIBUSB_ERROR_OVERFLOW: return Transfer_Status::overflow;
        case LIBUSB_ERROR_INVALID_PARAM: return Transfer_Status::invalid;
        default: return Transfer_Status::io;
    }
}

Open_Error map_open_error(int rc) {
    switch (rc) {
        case LIBUSB_SUCCESS: return Open_Error::none;
        case LIBUSB_ERROR_ACCESS: return Open_Error::access;
        case LIBUSB_ERROR_BUSY: return Open_Error::busy;
        case LIBUSB_ERROR_NO_DEVICE: return Open_Error::gone;
        case LIBUSB_ERROR_NOT_FOUND: return Open_Error::gone;
        default: return Open_Error::other;
    }
}

struct Context {
    libusb_context* ctx = nullptr;
    Context() {
        if (libusb_init(&ctx) != LIBUSB_SUCCESS) ctx = nullptr;
    }
    ~Context() {
        if (ctx) libusb_exit(ctx);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

uint64_t make_key(libusb_device* dev) {
    return (static_cast<uint64_t>(libusb_get_bus_number(dev)) << 8) | libusb_get_device_address(dev);
}

class Libusb_Device : public Usb_Device {
public:
    Libusb_Device(std::shared_ptr<Context> context, libusb_device_handle* h)
        : context_(std::move(context)), h_(h) {
        libusb_set_auto_detach_kernel_driver(h_, 1);
        claim_rc_ = libusb_claim_interface(h_, 0);
        claimed_ = claim_rc_ == LIBUSB_SUCCESS;
        learn_endpoint_types();
    }
    ~Libusb_Device() override {
        if (claimed_) libusb_release_interface(h_, 0);
        libusb_close(h_);
    }
    Libusb_Device(const Libusb_Device&) = delete;
    bool claimed() const { return claimed_; }
    int claim_rc() const { return claim_rc_; }
    Libusb_Device& operator=(const Libusb_Device&) = delete;

    Transfer_Result control_transfer(const Control_Setup& s, std::span<uint8_t> data,
                                     unsigned timeout_ms) override {
        if (data.size() > 0xFFFF) return {Transfer_Status::invalid, 0};
        const int rc = libusb_control_transfer(h_, s.request_type, s.request, s.value, s.index, data.data(),
                                               static_cast<uint16_t>(data.size()), std::max(1u, timeout_ms));
        if (rc < 0) return {map_error(rc), 0};
        return {Transfer_Status::ok, static_cast<std::size_t>(rc)};
    }

    Transfer_Result endpoint_transfer(uint8_t endpoint, std::span<uint8_t> data,
                                      unsigned timeout_ms) override {
        if (endpoint != 0x01 && endpoint != 0x81 && endpoint != 0x02 && endpoint != 0x86)
            return {Transfer_Status::invalid, 0};
        if (data.size() > 0x7FFFFFFF) return {Transfer_Status::invalid, 0};
        int transferred = 0;
        const int len = static_cast<int>(data.size());
        const unsigned t = std::max(1u, timeout_ms);
        const int rc = interrupt_[endpoint & 0x0F][endpoint >> 7]
                           ? libusb_interrupt_transfer(h_, endpoint, data.data(), len, &transferred, t)
                           : libusb_bulk_transfer(h_, endpoint, data.data(), len, &transferred, t);
        return {map_error(rc), static_cast<std::size_t>(std::max(0, transferred))};
    }

private:
    // EP1 may be an interrupt endpoint on some firmware; the descriptor says.
    void learn_endpoint_types() {
        libusb_config_descriptor* cfg = nullptr;
        if (libusb_get_active_config_descriptor(libusb_get_device(h_), &cfg) != LIBUSB_SUCCESS || !cfg)
            return;
        for (int i = 0; i < cfg->bNumInterfaces; ++i) {
            const libusb_interface& itf = cfg->interface[i];
            for (int a = 0; a < itf.num_altsetting; ++a) {
                const libusb_interface_descriptor& alt = itf.altsetting[a];
                for (int e = 0; e < alt.bNumEndpoints; ++e) {
                    const uint8_t addr = alt.endpoint[e].bEndpointAddress;
                    const bool irq = (alt.endpoint[e].bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) ==
                                     LIBUSB_TRANSFER_TYPE_INTERRUPT;
                    interrupt_[addr & 0x0F][addr >> 7] = irq;
                }
            }
        }
        libusb_free_config_descriptor(cfg);
    }

    std::shared_ptr<Context> context_;
    libusb_device_handle* h_;
    bool claimed_ = false;
    int claim_rc_ = LIBUSB_SUCCESS;
    bool interrupt_[16][2] = {};
};

class Libusb_Backend : public Usb_Backend {
public:
    Libusb_Backend() : context_(std::make_shared<Context>()) {}

    std::vector<Device_Entry> enumerate(Device_Class cls) override {
        std::vector<std::tuple<uint64_t, Device_Entry>> found;
        if (!context_->ctx) return {};
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(context_->ctx, &list);
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS) continue;
            if (!in_device_class(cls, d.idVendor, d.idProduct)) continue;
            const uint64_t key = make_key(list[i]);
            found.emplace_back(key, Device_Entry{d.idVendor, d.idProduct, key});
        }
        if (list) libusb_free_device_list(list, 1);
        // Bus and address order: the same bus lists the same way every time.
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
        std::vector<Device_Entry> out;
        for (auto& f : found) out.push_back(std::get<1>(f));
        return out;
    }

    Open_Result open(const Device_Entry& entry) override {
        if (!context_->ctx) return {nullptr, Open_Error::other};
        // Another program's device is never opened: opening claims it and
        // detaches its kernel driver.
        if (!may_open(entry.vendor_id, entry.product_id)) return {nullptr, Open_Error::other};
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(context_->ctx, &list);
        libusb_device_handle* h = nullptr;
        // Not at its place any more, or another device took it: gone.
        Open_Error error = Open_Error::gone;
        for (ssize_t i = 0; i < n; ++i) {
            if (make_key(list[i]) != entry.key) continue;
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS) break;
            if (d.idVendor != entry.vendor_id || d.idProduct != entry.product_id) break;
            const int rc = libusb_open(list[i], &h);
            if (rc != LIBUSB_SUCCESS) h = nullptr;
            error = map_open_error(rc);
            break;
        }
        if (list) libusb_free_device_list(list, 1);
        if (!h) return {nullptr, error == Open_Error::none ? Open_Error::other : error};
        auto dev = std::make_unique<Libusb_Device>(context_, h);
        // A module another program holds: its interface cannot be claimed.
        if (!dev->claimed()) {
            const int rc = dev->claim_rc();
            return {nullptr, rc == LIBUSB_ERROR_NO_DEVICE ? Open_Error::gone : Open_Error::busy};
        }
        return {std::move(dev), Open_Error::none};
    }

    std::string name() const override { return "libusb"; }

private:
    std::shared_ptr<Context> context_;
};

}  // namespace

std::shared_ptr<Usb_Backend> make_libusb_backend() {
    return std::make_shared<Libusb_Backend>();
}

}  // namespace USB
