// The libusb backend against a simulated module, through a umockdev testbed.
//
// The testbed holds a root hub and one module (its descriptors with endpoints
// 0x01, 0x81, 0x02, 0x86). An ioctl handler on the module's device node plays
// the kernel's usbdevfs: each URB libusb submits is handed to the simulated
// bus, completed URBs are reaped, a module that leaves the bus completes its
// in-flight URBs with -ESHUTDOWN and fails later calls with ENODEV, and
// returns (after a RAM load) as a new device on the same port.
//
// The preload library must be in the process from its start, so the test
// runs itself again under umockdev-wrapper and checks that run's result.
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/sim_fixture.h"
#include "support/common.h"
#include "support/format.h"
#include "usb/uidc2.h"
#include "usb/usb_group.h"
#include "usb/usb_idc.h"

using namespace kavex_test;

namespace {

// Device and configuration descriptors, as sysfs holds them.
std::vector<uint8_t> module_descriptors(uint16_t vid, uint16_t pid) {
    std::vector<uint8_t> d = {18,
                              1,
                              0x00,
                              0x02,
                              0xFF,
                              0,
                              0,
                              64,
                              uint8_t(vid),
                              uint8_t(vid >> 8),
                              uint8_t(pid),
                              uint8_t(pid >> 8),
                              0x01,
                              0x00,
                              0,
                              0,
                              0,
                              1};
    const std::vector<uint8_t> cfg = {9, 2, 46,   0, 1,  1,    0, 0x80, 50,  // configuration
                                      9, 4, 0,    0, 4,  0xFF, 0, 0,    0,   // interface 0, 4 endpoints
                                      7, 5, 0x01, 2, 64, 0,    0,            // EP1 OUT bulk
                                      7, 5, 0x81, 2, 64, 0,    0,            // EP1 IN bulk
                                      7, 5, 0x02, 2, 0,  2,    0,            // EP2 OUT bulk 512
                                      7, 5, 0x86, 2, 0,  2,    0};           // EP6 IN bulk 512
    d.insert(d.end(), cfg.begin(), cfg.end());
    return d;
}

std::vector<uint8_t> hub_descriptors() {
    return {18, 1, 0x00, 0x02, 9, 0, 1,  64, 0x6B, 0x1D, 0x02, 0x00, 0x00, 0x06,
            3,  2, 1,    1,    9, 2, 25, 0,  1,    1,    0,    0xE0, 0,  //
            9,  4, 0,    0,    1, 9, 0,  0,  0,                          //
            7,  5, 0x81, 3,    4, 0, 12};
}

// Adds a USB device in umockdev's record format (which also makes its device
// node); returns its sysfs path.
std::string add_usb_device(UMockdevTestbed* tb, const char* name, const char* parent, int devnum,
                           const std::vector<uint8_t>& desc, uint16_t vid, uint16_t pid) {
    const std::string path = std::string(parent ? parent : "/sys/devices") + "/" + name;
    std::string rec = "P: " + path.substr(4) + "\n";
    rec += DOZ::sformat("N: bus/usb/001/%03d\n", devnum);
    rec += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
    rec += DOZ::sformat("E: DEVNAME=/dev/bus/usb/001/%03d\nE: BUSNUM=001\nE: DEVNUM=%03d\n", devnum, devnum);
    rec += DOZ::sformat("A: busnum=1\nA: devnum=%d\nA: speed=480\nA: bConfigurationValue=1\n", devnum);
    rec += DOZ::sformat("A: idVendor=%04x\nA: idProduct=%04x\n", vid, pid);
    rec += "H: descriptors=" + hex(desc) + "\n";
    rec.erase(std::remove(rec.begin() + static_cast<std::ptrdiff_t>(rec.find("H: ")), rec.end(), ' '), rec.end());
    rec.insert(rec.find("H:") + 2, " ");
    GError* err = nullptr;
    if (!umockdev_testbed_add_from_string(tb, rec.c_str(), &err)) {
        ADD_FAILURE() << "add_from_string: " << (err ? err->message : "?") << "\n" << rec;
        if (err) g_error_free(err);
    }
    return path;
}

// Set while the ioctl handler runs: the simulator's clock moves inside a
// transfer, and the testbed is only changed from the test's own thread.
thread_local bool in_handler = false;

struct Pending_Urb {
    UMockdevIoctlData* urb = nullptr;     // the client's URB, resolved (owned reference)
    UMockdevIoctlData* buffer = nullptr;  // its buffer, resolved (owned by urb)
    bool done = false;
    bool held = false;                    // an EP2 OUT URB the module has not taken yet
};

// The kernel side of one module's device node.
class Usbdevfs_Bridge {
public:
    Usbdevfs_Bridge(UMockdevTestbed* tb, std::shared_ptr<DOZ::Sim::Sim_Bus> bus)
        : tb_(tb), bus_(std::move(bus)) {
        hub_ = add_usb_device(tb_, "usb1", nullptr, 1, hub_descriptors(), 0x1D6B, 0x0002);
        plug_module();
        // Waits of the library (virtual time) are when the module may return.
        bus_->clock().set_observer([this](uint64_t) { sync(); });
    }
    ~Usbdevfs_Bridge() {
        bus_->clock().set_observer(nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        drop_urbs();
        if (handler_) g_object_unref(handler_);
    }

    // Applies the simulated module's presence to the testbed.
    void sync() {
        if (in_handler) return;
        std::lock_guard<std::mutex> lock(mutex_);
        bus_->enumerate(USB::Device_Class::module);  // lets due modules return
        const auto& m = bus_->module(0);
        const bool present = m.present;
        if (!present && plugged_) {
            umockdev_testbed_detach_ioctl(tb_, DOZ::sformat("/dev/bus/usb/001/%03d", devnum_).c_str(),
                                          nullptr);
            umockdev_testbed_uevent(tb_, syspath_.c_str(), "remove");
            umockdev_testbed_remove_device(tb_, syspath_.c_str());
            plugged_ = false;
        } else if (present && !plugged_) {
            ++devnum_;
            plug_module_locked();
        }
    }

    // The errno a claim of the interface fails with (EBUSY: another program
    // holds it); 0 lets it succeed.
    void fail_claims(int err) { claim_errno_ = err; }
    const std::string& hub() const { return hub_; }

    // Claims of interface 0, either way libusb asks.
    int claims_seen() const {
        return ioctls_seen(USBDEVFS_CLAIMINTERFACE) + ioctls_seen(USBDEVFS_DISCONNECT_CLAIM);
    }

    // EP2 OUT URBs stay in flight: a reap hands the oldest to the module once
    // k of them are held, or when two reaps in a row found nothing (a client
    // waiting for its queue). 0: every URB completes as it is submitted.
    void hold_bulk_out(std::size_t k) { hold_ = k; }
    // The most EP2 OUT URBs that were held at once.
    std::size_t most_held() const { return most_held_; }

    int ioctls_seen(unsigned long request) const {
        int n = 0;
        for (auto r : requests_) n += r == request;
        return n;
    }

private:
    void plug_module() {
        std::lock_guard<std::mutex> lock(mutex_);
        plug_module_locked();
    }

    void plug_module_locked() {
        const auto& m = bus_->module(0);
        syspath_ = add_usb_device(tb_, "1-1", hub_.c_str(), devnum_, module_descriptors(m.vendor_id(), m.product_id()),
                       m.vendor_id(), m.product_id());
        if (!handler_) {
            handler_ = umockdev_ioctl_base_new();
            g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&Usbdevfs_Bridge::on_ioctl), this);
        }
        GError* err = nullptr;
        const std::string node = DOZ::sformat("/dev/bus/usb/001/%03d", devnum_);
        if (!umockdev_testbed_attach_ioctl(tb_, node.c_str(), handler_, &err)) {
            ADD_FAILURE() << "attach_ioctl: " << (err ? err->message : "?");
            if (err) g_error_free(err);
        }
        // A new device: its URBs and its open handle start afresh.
        drop_urbs();
        gone_ = false;
        sim_handle_.reset();
        auto entries = bus_->enumerate(USB::Device_Class::module);
        for (const auto& e : entries)
            if (e.key == 0) sim_handle_ = bus_->open(e).device;
        plugged_generation_ = bus_->module(0).generation;
        plugged_ = true;  // adding the device has sent its "add" uevent
    }

    void drop_urbs() {
        for (auto& u : urbs_) g_object_unref(u.urb);
        urbs_.clear();
    }

    static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<Usbdevfs_Bridge*>(self)->handle(client);
    }

    static void fail(UMockdevIoctlClient* client, int err) {
        umockdev_ioctl_client_complete(client, -1, err);
    }

    gboolean handle(UMockdevIoctlClient* client) {
        std::lock_guard<std::mutex> lock(mutex_);
        in_handler = true;
        struct Reset {
            ~Reset() { in_handler = false; }
        } reset;
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        requests_.push_back(request);
        if (gone_ && request != USBDEVFS_REAPURBNDELAY && request != USBDEVFS_REAPURB &&
            request != USBDEVFS_DISCARDURB) {
            fail(client, ENODEV);
            return TRUE;
        }
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
                const uint32_t v = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
                std::memcpy(caps->data, &v, sizeof v);
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
            case USBDEVFS_GETDRIVER: fail(client, ENODATA); return TRUE;
            case USBDEVFS_CLAIMINTERFACE:
            case USBDEVFS_DISCONNECT_CLAIM:  // libusb's claim when it detaches drivers itself
                if (claim_errno_) {
                    fail(client, claim_errno_);
                    return TRUE;
                }
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            case USBDEVFS_RELEASEINTERFACE:
            case USBDEVFS_SETINTERFACE:
            case USBDEVFS_RESETEP:
            case USBDEVFS_CLEAR_HALT: umockdev_ioctl_client_complete(client, 0, 0); return TRUE;
            case USBDEVFS_CONNECT: umockdev_ioctl_client_complete(client, 0, 0); return TRUE;
            case USBDEVFS_SUBMITURB: submit(client, arg); return TRUE;
            case USBDEVFS_DISCARDURB: discard(client, arg); return TRUE;
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY: reap(client, arg); return TRUE;
            default: fail(client, ENOTTY); return TRUE;
        }
    }

    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        UMockdevIoctlData* urb_data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        auto* urb = reinterpret_cast<usbdevfs_urb*>(urb_data->data);
        UMockdevIoctlData* buf = umockdev_ioctl_data_resolve(urb_data, offsetof(usbdevfs_urb, buffer),
                                                             static_cast<gsize>(urb->buffer_length), nullptr);
        Pending_Urb p{static_cast<UMockdevIoctlData*>(g_object_ref(urb_data)), buf, false};
        urb->status = 0;
        urb->actual_length = 0;
        empty_reaps_ = 0;
        if (hold_ && sim_handle_ && urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == 0x02) {
            p.held = true;
            urbs_.push_back(p);
            std::size_t held = 0;
            for (const auto& u : urbs_) held += u.held ? 1 : 0;
            most_held_ = std::max(most_held_, held);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        USB::Transfer_Result r{USB::Transfer_Status::no_device, 0};
        if (sim_handle_ && urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->buffer_length >= 8) {
            USB::Control_Setup s;
            s.request_type = buf->data[0];
            s.request = buf->data[1];
            s.value = static_cast<uint16_t>(buf->data[2] | buf->data[3] << 8);
            s.index = static_cast<uint16_t>(buf->data[4] | buf->data[5] << 8);
            const std::size_t len = static_cast<std::size_t>(buf->data[6] | buf->data[7] << 8);
            r = sim_handle_->control_transfer(s, std::span<uint8_t>(buf->data + 8, len), 1000);
        } else if (sim_handle_) {
            r = sim_handle_->endpoint_transfer(
                urb->endpoint, std::span<uint8_t>(buf->data, static_cast<std::size_t>(urb->buffer_length)),
                1000);
        }
        if (r.status == USB::Transfer_Status::timeout) {
            urbs_.push_back(p);  // stays in flight until discarded
        } else {
            urb->status = r.ok() ? 0 : (r.status == USB::Transfer_Status::pipe ? -EPIPE : -ESHUTDOWN);
            urb->actual_length = static_cast<int>(r.count);
            p.done = true;
            urbs_.push_back(p);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        // The module left the bus during this transfer (vanished, or released
        // its CPU after a RAM load): the kernel's disconnect.
        if (!bus_->module(0).present || bus_->module(0).generation != generation_at_plug()) disconnect();
    }

    uint64_t generation_at_plug() const { return plugged_generation_; }

    void disconnect() {
        if (gone_) return;
        gone_ = true;
        for (auto& u : urbs_) {
            if (u.done) continue;
            reinterpret_cast<usbdevfs_urb*>(u.urb->data)->status = -ESHUTDOWN;
            u.done = true;
            u.held = false;
        }
    }

    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        gulong addr = 0;
        std::memcpy(&addr, arg->data, sizeof addr);
        for (auto& u : urbs_) {
            if (u.urb->client_addr != addr || u.done) continue;
            reinterpret_cast<usbdevfs_urb*>(u.urb->data)->status = -ENOENT;
            u.done = true;
            u.held = false;
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        fail(client, EINVAL);
    }

    // Hands the oldest held URB to the module, as the kernel completes it.
    void deliver_held() {
        std::size_t held = 0;
        for (const auto& u : urbs_) held += u.held ? 1 : 0;
        if (held == 0 || (held < hold_ && empty_reaps_ < 2)) return;
        for (auto& u : urbs_) {
            if (!u.held) continue;
            auto* urb = reinterpret_cast<usbdevfs_urb*>(u.urb->data);
            const USB::Transfer_Result r = sim_handle_->endpoint_transfer(
                urb->endpoint, std::span<uint8_t>(u.buffer->data, static_cast<std::size_t>(urb->buffer_length)), 1000);
            urb->status = r.ok()                                  ? 0
                          : r.status == USB::Transfer_Status::io   ? -EPROTO
                          : r.status == USB::Transfer_Status::pipe ? -EPIPE
                                                                   : -ESHUTDOWN;
            urb->actual_length = static_cast<int>(r.count);
            u.held = false;
            u.done = true;
            empty_reaps_ = 0;
            if (!bus_->module(0).present || bus_->module(0).generation != generation_at_plug()) disconnect();
            return;
        }
    }

    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        bool any_done = false;
        for (const auto& u : urbs_) any_done |= u.done;
        if (!any_done && !gone_) deliver_held();
        if (!any_done) ++empty_reaps_;
        for (auto it = urbs_.begin(); it != urbs_.end(); ++it) {
            if (!it->done) continue;
            UMockdevIoctlData* var = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
            umockdev_ioctl_data_set_ptr(var, 0, it->urb);
            UMockdevIoctlData* urb = it->urb;
            urbs_.erase(it);
            umockdev_ioctl_client_complete(client, 0, 0);
            g_object_unref(urb);
            return;
        }
        fail(client, gone_ ? ENODEV : EAGAIN);
    }

    UMockdevTestbed* tb_;
    std::shared_ptr<DOZ::Sim::Sim_Bus> bus_;
    std::mutex mutex_;
    UMockdevIoctlBase* handler_ = nullptr;
    std::string hub_, syspath_;
    int devnum_ = 2;
    bool plugged_ = false;
    bool gone_ = false;
    int claim_errno_ = 0;
    uint64_t plugged_generation_ = 0;
    std::unique_ptr<USB::Usb_Device> sim_handle_;
    std::deque<Pending_Urb> urbs_;
    std::vector<unsigned long> requests_;
    std::size_t hold_ = 0, most_held_ = 0;
    int empty_reaps_ = 0;
};

// Another program's device beside the module (a USB-serial adapter on a
// Cypress controller) with its kernel driver bound. Its node answers as the
// kernel would, so an open, claim or driver detach would succeed; every ioctl
// that reaches it is noted.
class Bystander {
public:
    Bystander(UMockdevTestbed* tb, const std::string& hub, int devnum, uint16_t vid, uint16_t pid) {
        add_usb_device(tb, DOZ::sformat("1-%d", devnum).c_str(), hub.c_str(), devnum, module_descriptors(vid, pid),
                       vid, pid);
        handler_ = umockdev_ioctl_base_new();
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&Bystander::on_ioctl), this);
        GError* err = nullptr;
        if (!umockdev_testbed_attach_ioctl(tb, DOZ::sformat("/dev/bus/usb/001/%03d", devnum).c_str(), handler_, &err)) {
            ADD_FAILURE() << "attach_ioctl: " << (err ? err->message : "?");
            if (err) g_error_free(err);
        }
    }
    ~Bystander() { g_object_unref(handler_); }
    Bystander(const Bystander&) = delete;
    Bystander& operator=(const Bystander&) = delete;

    std::vector<unsigned long> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        auto* me = static_cast<Bystander*>(self);
        std::lock_guard<std::mutex> lock(me->mutex_);
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        me->requests_.push_back(request);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        if (request == USBDEVFS_GETDRIVER) {
            UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
            auto* gd = reinterpret_cast<usbdevfs_getdriver*>(d->data);
            std::strcpy(gd->driver, "cypress_m8");
        } else if (request == USBDEVFS_GET_CAPABILITIES) {
            UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
            const uint32_t v = USBDEVFS_CAP_ZERO_PACKET;
            std::memcpy(caps->data, &v, sizeof v);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }

    UMockdevIoctlBase* handler_ = nullptr;
    std::mutex mutex_;
    std::vector<unsigned long> requests_;
};

// The run under the wrapper is marked by KAVEX_UMOCKDEV_RUN (set below).
bool in_wrapper() {
    return std::getenv("KAVEX_UMOCKDEV_RUN") != nullptr;
}

// Runs this test executable again under umockdev-wrapper with one filter.
void run_under_wrapper(const std::string& filter) {
    if (std::system("command -v umockdev-wrapper >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "umockdev-wrapper is not installed (Debian package umockdev)";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    const std::string cmd = "KAVEX_UMOCKDEV_RUN=1 ASAN_OPTIONS='" + asan + "' umockdev-wrapper '" + self +
                            "' --gtest_filter='" + filter + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

class Libusb_Umockdev_Test : public Temp_Dir_Test {
protected:
    void SetUp() override {
        Temp_Dir_Test::SetUp();
        if (!in_wrapper()) return;
        tb = umockdev_testbed_new();
        bus = DOZ::Sim::Sim_Bus::create();
        auto cfg = awg_config(7);
        cfg.fw_state = DOZ::Sim::Fw_State::boot;
        cfg.reenum_delay_ms = 1500;
        bus->add_module(cfg);
        bridge = std::make_unique<Usbdevfs_Bridge>(tb, bus);
        // The library talks to libusb; waits run on the simulator's clock.
        USB::install_backend(USB::make_libusb_backend());
        DOZ::install_time_source(bus->clock_ptr());
    }
    void TearDown() override {
        if (in_wrapper()) {
            USB::install_backend(nullptr);
            DOZ::install_time_source(nullptr);
            bridge.reset();
            g_object_unref(tb);
        }
        Temp_Dir_Test::TearDown();
    }
    UMockdevTestbed* tb = nullptr;
    std::shared_ptr<DOZ::Sim::Sim_Bus> bus;
    std::unique_ptr<Usbdevfs_Bridge> bridge;
};

TEST_F(Libusb_Umockdev_Test, SearchTransfersAndReenumeration) {
    if (!in_wrapper()) return run_under_wrapper("Libusb_Umockdev_Test.SearchTransfersAndReenumeration");

    USB::USB_Group group;
    group.ini(0x100);
    ASSERT_EQ(group.count, 1) << group.report_text.str();
    EXPECT_EQ(group.sn_list[0], 7u);

    USB::UIDC2 c;
    c.timeouts.ep1_ms = 200;
    c.ini_sn(0x100, 7);
    ASSERT_TRUE(c.is_device_exist()) << c.message();
    EXPECT_EQ(c.fw_aux, 255u);
    EXPECT_NE(c.message().find("Walk 0 device, VID:5168 PID:0100\n"), std::string::npos);

    // EP1 out and in, exact bytes on the simulated module's side.
    bus->clear_transcript();
    c.cpu_command3(200, 1, 2, 3);
    bus->module(0).status_word = 0x5A;
    EXPECT_EQ(c.status(), 0x5Au);
    ASSERT_GE(bus->transcript().size(), 3u);
    EXPECT_EQ(hex(bus->transcript()[0].bytes), "C8 01 02 03 00");

    // A request with no answer times out in libusb (the URB is discarded).
    c.cpu_command0(0x77);
    uint8_t r[64];
    std::memset(r, 0xEE, sizeof r);
    c.read_EP1(r);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[63], 0);
    EXPECT_GE(bridge->ioctls_seen(USBDEVFS_DISCARDURB), 1);

    // EP2, control out and in.
    DOZ::Sim::Sim_Module& m = bus->module(0);
    std::vector<uint8_t> got;
    bus->firmware().on_ep2(
        [&got](DOZ::Sim::Sim_Module&, DOZ::Sim::Sim_Bus&, std::span<const uint8_t> d) {
            got.assign(d.begin(), d.end());
            return USB::Transfer_Status::ok;
        },
        DOZ::Sim::FW_ANY_FIRMWARE);
    std::vector<uint8_t> words(1024);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint8_t>(i * 3);
    c.write_EP2(words.data(), 1024);
    EXPECT_EQ(got, words);
    const uint8_t rom[4] = {0xC0, 0xFF, 0xEE, 0x01};
    c.write_rom(0x0100, 4, rom);
    EXPECT_EQ(m.eeprom[0x0103], 0x01);
    uint8_t back[4] = {};
    c.read_fw(0x0100, 4, back);
    EXPECT_EQ(std::memcmp(back, rom, 4), 0);

    // A RAM load and CPU release: the module leaves the bus and returns.
    const uint8_t hold = 1, release = 0, code[2] = {0x02, 0x10};
    c.write_ram(0xA0, 0xE600, 1, &hold);
    c.write_ram(0xA0, 0x0000, 2, code);
    c.write_ram(0xA0, 0xE600, 1, &release);
    EXPECT_FALSE(m.present);
    c.status();  // on the old device: ENODEV, zeros
    bridge->sync();
    c.kill();
    c.ini_sn(0x100, 7);
    EXPECT_FALSE(c.is_device_exist());
    DOZ::my_delay(1500);  // virtual: the module comes back
    c.ini_sn(0x100, 7);
    ASSERT_TRUE(c.is_device_exist()) << c.message();
    EXPECT_EQ(c.fw_name, "Buffer Downloader");
    EXPECT_EQ(m.ram[0x0001], 0x10);
}

// The queue of EP2 transfers in flight on libusb: several URBs in flight at
// once, the module receiving them in order; a failure in the middle counts
// only the transfers completed before it and cancels the rest; a stall clears
// the endpoint's halt; a module that leaves the bus ends the queue as gone.
TEST_F(Libusb_Umockdev_Test, TransfersInFlight) {
    if (!in_wrapper()) return run_under_wrapper("Libusb_Umockdev_Test.TransfersInFlight");
    USB::UIDC2 c;
    c.ini_sn(0x100, 7);
    ASSERT_TRUE(c.is_device_exist()) << c.message();
    DOZ::Sim::Sim_Module& m = bus->module(0);
    std::vector<std::vector<uint8_t>> got;
    bus->firmware().on_ep2(
        [&got](DOZ::Sim::Sim_Module&, DOZ::Sim::Sim_Bus&, std::span<const uint8_t> d) {
            got.emplace_back(d.begin(), d.end());
            return USB::Transfer_Status::ok;
        },
        DOZ::Sim::FW_ANY_FIRMWARE);
    EXPECT_GE(c.handle->queue_depth(), 52u);  // the default: 1 ms of the high-speed wire
    c.handle->set_queue_depth(8);
    bridge->hold_bulk_out(8);
    auto packet = [](int i) {
        std::vector<uint8_t> p(1023);
        for (std::size_t k = 0; k < p.size(); ++k) p[k] = static_cast<uint8_t>(i * 31 + k);
        return p;
    };
    auto queue = [&](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            const auto p = packet(i);
            c.queue_EP2(p.data(), static_cast<uint32_t>(p.size()));
        }
        c.complete_EP2_queue();
    };

    queue(0, 20);
    EXPECT_EQ(bridge->most_held(), 8u);
    ASSERT_EQ(got.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], packet(i)) << i;
    EXPECT_EQ(c.failures->bulk_sent, 20u);
    EXPECT_EQ(c.failures->failed, 0u);

    // The fifth of the next transfers fails: four counted, the ones in flight
    // behind it cancelled (the module never takes them), the later ones not
    // sent (the gate), and the link still works.
    got.clear();
    m.faults.count_endpoint = 0x02;
    m.faults.fail_transfers = {m.transfer_count + 4};
    {
        const USB::Failure_Gate gate(c.failures);  // as a download's data phase
        queue(20, 20);
    }
    EXPECT_EQ(c.failures->failed, 1u);
    EXPECT_EQ(c.failures->bulk_sent, 24u);
    ASSERT_TRUE(c.failures->first);
    EXPECT_EQ(c.failures->first->endpoint, 0x02);
    EXPECT_EQ(c.failures->first->status, USB::Transfer_Status::io);
    EXPECT_TRUE(c.failures->later_may_have_arrived);
    EXPECT_EQ(got.size(), 4u);
    bus->module(0).status_word = 0x5A;
    EXPECT_EQ(c.status(), 0x5Au);

    // A stalled transfer: the endpoint's halt is cleared before the next stream.
    m.faults.fail_transfers.clear();
    int stall_at = 2;
    bus->firmware().on_ep2(
        [&got, &stall_at](DOZ::Sim::Sim_Module&, DOZ::Sim::Sim_Bus&, std::span<const uint8_t> d) {
            if (stall_at-- == 0) return USB::Transfer_Status::pipe;
            got.emplace_back(d.begin(), d.end());
            return USB::Transfer_Status::ok;
        },
        DOZ::Sim::FW_ANY_FIRMWARE);
    const int clears = bridge->ioctls_seen(USBDEVFS_CLEAR_HALT);
    {
        const USB::Failure_Gate gate(c.failures);
        queue(60, 10);
    }
    EXPECT_EQ(c.failures->failed, 2u);
    EXPECT_EQ(c.failures->kept.back().status, USB::Transfer_Status::pipe);
    EXPECT_EQ(c.failures->bulk_sent, 26u);
    EXPECT_EQ(bridge->ioctls_seen(USBDEVFS_CLEAR_HALT), clears + 1);

    // The module leaves at the fourth: three counted, the device gone.
    m.faults.fail_transfers.clear();
    m.faults.vanish_before_transfer = m.transfer_count + 3;
    {
        const USB::Failure_Gate gate(c.failures);
        queue(40, 20);
    }
    EXPECT_TRUE(c.failures->gone);
    EXPECT_EQ(c.failures->bulk_sent, 29u);
    EXPECT_EQ(c.failures->failed, 3u);
}

TEST_F(Libusb_Umockdev_Test, NoModuleAttached) {
    if (!in_wrapper()) return run_under_wrapper("Libusb_Umockdev_Test.NoModuleAttached");
    bus->unplug(0);
    bridge->sync();  // only the root hub is left
    USB::USB_IDC c;
    c.ini_sn(0x100, 7);
    EXPECT_FALSE(c.is_device_exist());
    EXPECT_EQ(c.status_flags, USB::USBX::SEARCHED);
    EXPECT_EQ(c.message(), "ini_sn( 0100, 7 )\nTotally 0 Devices\nDevice PID0100 SN:7 not found!!\n");
    EXPECT_EQ(c.fw_name, "No Kavex Firmware");
}

// A Cypress-based device of another program beside the module: the walks list
// it by its ids and never open it, while the module opens and answers.
TEST_F(Libusb_Umockdev_Test, OtherCypressDeviceIsNeverOpened) {
    if (!in_wrapper()) return run_under_wrapper("Libusb_Umockdev_Test.OtherCypressDeviceIsNeverOpened");
    Bystander serial(tb, bridge->hub(), 10, 0x04B4, 0x0008);

    USB::USB_Group group;  // what kavex list does
    group.ini(0x100);
    ASSERT_EQ(group.count, 1) << group.report_text.str();
    EXPECT_NE(group.report_text.str().find("Walk 1 device, VID:04B4 PID:0008\n"), std::string::npos)
        << group.report_text.str();

    USB::UIDC2 c;
    c.timeouts.ep1_ms = 200;
    c.ini_sn(0x100, 7);
    ASSERT_TRUE(c.is_device_exist()) << c.message();
    EXPECT_NE(c.message().find("Walk 0 device, VID:5168 PID:0100\n"), std::string::npos);
    bus->module(0).status_word = 0x5A;
    EXPECT_EQ(c.status(), 0x5Au);
    c.kill();

    c.USB::USB_IDC::ini(0x100, -1, 0);
    EXPECT_TRUE(c.is_device_exist()) << c.message();
    c.kill();
    c.ini_sn(0x100, 99);  // walks to the end of the bus
    EXPECT_FALSE(c.is_device_exist());
    EXPECT_NE(c.message().find("Walk 1 device, VID:04B4 PID:0008\n"), std::string::npos) << c.message();
    c.ini_generic();  // no unprogrammed controller: falls back to the module class
    EXPECT_FALSE(c.is_device_exist());
    EXPECT_EQ(c.message(), "Walk 2 devices\nWalk device 5168 0100\nWalk device 04B4 0008\nCypress Device Not Found!!\n");

    // Asked directly, the backend refuses it too.
    const auto entries = USB::backend()->enumerate(USB::Device_Class::module);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].vendor_id, 0x04B4);
    USB::Open_Result r = USB::backend()->open(entries[1]);
    EXPECT_EQ(r.device, nullptr);
    EXPECT_EQ(r.error, USB::Open_Error::other);

    // Not one usbdevfs request reached its node: no claim, no driver detach.
    EXPECT_TRUE(serial.requests().empty()) << serial.requests().size() << " ioctl(s)";
    EXPECT_GE(bridge->claims_seen(), 1);
}

// The generic search opens the unprogrammed controller, not the other
// Cypress device listed before it.
TEST_F(Libusb_Umockdev_Test, GenericSearchOpensOnlyTheUnprogrammedController) {
    if (!in_wrapper()) return run_under_wrapper("Libusb_Umockdev_Test.GenericSearchOpensOnlyTheUnprogrammedController");
    Bystander serial(tb, bridge->hub(), 10, 0x04B4, 0x0008);
    // The module comes back unprogrammed (04B4:8613), at a higher address.
    bus->module(0).fw_state = DOZ::Sim::Fw_State::unprogrammed;
    bus->unplug(0);
    bridge->sync();
    Bystander fx2(tb, bridge->hub(), 5, 0x04B4, 0x1004);  // another instrument, listed first
    bus->plug(0);
    bridge->sync();
    const int claims = bridge->claims_seen();

    USB::USB_IDC c;
    c.ini_generic();
    ASSERT_TRUE(c.is_device_exist()) << c.message();
    EXPECT_EQ(c.message(), "Walk 1 devices\nFound Cypress Device 8613_04B4\n");
    EXPECT_EQ(bridge->claims_seen(), claims + 1);
    uint8_t b[2] = {};
    c.read_fw(0x0000, 2, b);  // the controller answers on the opened handle

    USB::USB_Group group;
    group.ini(0x100);
    EXPECT_EQ(group.count, 0);
    EXPECT_TRUE(serial.requests().empty()) << serial.requests().size() << " ioctl(s)";
    EXPECT_TRUE(fx2.requests().empty()) << fx2.requests().size() << " ioctl(s)";
}

// Why the module could not be opened reaches the search's log line.
TEST_F(Libusb_Umockdev_Test, OpenFailureNamesItsCause) {
    if (!in_wrapper()) return run_under_wrapper("Libusb_Umockdev_Test.OpenFailureNamesItsCause");
    // Another program has claimed the interface.
    bridge->fail_claims(EBUSY);
    USB::USB_IDC c;
    c.assign_log_file("phy.log");
    c.ini_sn(0x100, 7);
    EXPECT_FALSE(c.is_device_exist());
    EXPECT_EQ(c.open_error, USB::Open_Error::busy);
    c.phy_log.reset();
    EXPECT_NE(read_file(dir / "phy.log").find("Cannot open device 0 (VID:5168 PID:0100): busy, another program holds it\n"),
              std::string::npos)
        << read_file(dir / "phy.log");
    bridge->fail_claims(0);
    c.ini_sn(0x100, 7);
    EXPECT_TRUE(c.is_device_exist()) << c.message();
    EXPECT_EQ(c.open_error, USB::Open_Error::none);
    c.kill();

    // Listed, then unplugged before it is opened.
    USB::Usb_Device_List list(USB::Device_Class::module);
    ASSERT_EQ(list.device_count(), 1u);
    bus->unplug(0);
    bridge->sync();
    EXPECT_FALSE(list.open(0));
    EXPECT_EQ(list.last_open_error(), USB::Open_Error::gone);
}

}  // namespace
