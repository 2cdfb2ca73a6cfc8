// The backend for modules on this computer's bus, on libusb-1.0.
//
// Transfers are synchronous except the queue of OUT transfers in flight
// (usb_backend.h): libusb's asynchronous transfers, one per submit_out, whose
// events the calling thread handles while it waits for the queue (no thread is
// started). A queued transfer carries no libusb timeout; a watchdog gives up
// when no transfer of the queue has completed for the caller's timeout.
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include <kavex/usb_backend.h>

namespace USB {

namespace {

// Return codes from blocking transfers and from submission end up here. Not-found is folded into
// no_device along with an unplugged module, and USBX::record marks the module gone on that status.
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

// Not-found and no-device both mean gone, the same answer open() gives when the key from the
// listing no longer matches a device.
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

// Owns one libusb session. A failed init leaves ctx null, which enumerate() and open() test before
// any libusb call. Copying is deleted because two owners would call libusb_exit twice on the same
// session.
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

// COMPLETED maps to ok here even if the transfer was short, so collect() compares the lengths
// itself before it relies on this mapping.
Transfer_Status map_transfer_status(libusb_transfer_status st) {
    switch (st) {
        case LIBUSB_TRANSFER_COMPLETED: return Transfer_Status::ok;
        case LIBUSB_TRANSFER_TIMED_OUT: return Transfer_Status::timeout;
        case LIBUSB_TRANSFER_CANCELLED: return Transfer_Status::timeout;  // only the watchdog cancels a first transfer
        case LIBUSB_TRANSFER_STALL: return Transfer_Status::pipe;
        case LIBUSB_TRANSFER_NO_DEVICE: return Transfer_Status::no_device;
        case LIBUSB_TRANSFER_OVERFLOW: return Transfer_Status::overflow;
        default: return Transfer_Status::io;
    }
}

// The bus number sits above the 8-bit device address, so sorting by key orders by bus first: bus
// 3, address 12 gives 3 * 256 + 12 = 780.
uint64_t make_key(libusb_device* dev) {
    return (static_cast<uint64_t>(libusb_get_bus_number(dev)) << 8) | libusb_get_device_address(dev);
}

// One open module: blocking control and endpoint transfers plus a queue of OUT transfers.
// submit_out() appends at the back, on_done() marks slots finished during event handling, and
// collect() pops them from the front. On a failure the whole queue is cancelled, so nothing
// submitted before it lingers for the next call.
class Libusb_Device : public Usb_Device {
public:
    Libusb_Device(std::shared_ptr<Context> context, libusb_device_handle* h)
        : context_(std::move(context)), h_(h) {
        // Must come before the claim: with this set, libusb detaches a kernel driver while
        // claiming and attaches it again on release.
        libusb_set_auto_detach_kernel_driver(h_, 1);
        claim_rc_ = libusb_claim_interface(h_, 0);
        claimed_ = claim_rc_ == LIBUSB_SUCCESS;
        learn_endpoint_types();
        // At least 1 ms of wire: 104 packets of 512 bytes at high speed (52
        // transfers of 1023 bytes), 19 of 64 at full speed (2 transfers).
        const int packet = libusb_get_max_packet_size(libusb_get_device(h_), 0x02);
        // A negative error code from the packet size query also falls into the small depth of 4.
        default_depth_ = packet >= 512 ? 64 : 4;
        depth_ = default_depth_;
    }
    ~Libusb_Device() override {
        // Queued transfers still use the handle and the slots' buffers, so they are reaped before
        // the interface is released and the handle closed.
        cancel_from(0);
        if (claimed_) libusb_release_interface(h_, 0);
        libusb_close(h_);
    }
    Libusb_Device(const Libusb_Device&) = delete;
    bool claimed() const { return claimed_; }
    int claim_rc() const { return claim_rc_; }
    Libusb_Device& operator=(const Libusb_Device&) = delete;

    Transfer_Result control_transfer(const Control_Setup& s, std::span<uint8_t> data,
                                     unsigned timeout_ms) override {
        // The length field of a USB setup packet has 16 bits, so a longer request is refused
        // before the cast below could truncate it.
        if (data.size() > 0xFFFF) return {Transfer_Status::invalid, 0};
        // libusb takes a timeout of 0 as no limit; raising it to 1 ms keeps a caller's 0 from
        // blocking forever.
        const int rc = libusb_control_transfer(h_, s.request_type, s.request, s.value, s.index, data.data(),
                                               static_cast<uint16_t>(data.size()), std::max(1u, timeout_ms));
        // A negative return is an error code; otherwise it is the number of bytes moved, which may
        // be less than asked.
        if (rc < 0) return {map_error(rc), 0};
        return {Transfer_Status::ok, static_cast<std::size_t>(rc)};
    }

    Transfer_Result endpoint_transfer(uint8_t endpoint, std::span<uint8_t> data,
                                      unsigned timeout_ms) override {
        if (endpoint != 0x01 && endpoint != 0x81 && endpoint != 0x02 && endpoint != 0x86)
            return {Transfer_Status::invalid, 0};
        // libusb takes the length as an int, so anything above its 32-bit maximum is refused
        // before the cast.
        if (data.size() > 0x7FFFFFFF) return {Transfer_Status::invalid, 0};
        int transferred = 0;
        const int len = static_cast<int>(data.size());
        const unsigned t = std::max(1u, timeout_ms);
        // The low four bits give the endpoint number and bit 7 the direction: 0x81 looks up
        // interrupt_[1][1], 0x02 looks up interrupt_[2][0].
        const int rc = interrupt_[endpoint & 0x0F][endpoint >> 7]
                           ? libusb_interrupt_transfer(h_, endpoint, data.data(), len, &transferred, t)
                           : libusb_bulk_transfer(h_, endpoint, data.data(), len, &transferred, t);
        // The count is passed on even with an error, since a transfer that timed out may have
        // moved part of its data.
        return {map_error(rc), static_cast<std::size_t>(std::max(0, transferred))};
    }

    Link_Speed link_speed() const override {
        switch (libusb_get_device_speed(libusb_get_device(h_))) {
            case LIBUSB_SPEED_LOW: return Link_Speed::low;
            case LIBUSB_SPEED_FULL: return Link_Speed::full;
            case LIBUSB_SPEED_HIGH: return Link_Speed::high;
            case LIBUSB_SPEED_UNKNOWN: return Link_Speed::unknown;
            // Speeds above high, including those faster than super, are reported as super.
            default: return Link_Speed::super;
        }
    }

    Queue_Result submit_out(uint8_t endpoint, std::span<const uint8_t> data, unsigned timeout_ms) override {
        // The base class takes over only when nothing is in flight. If the depth was lowered to 1
        // with transfers still queued, this one goes through the queue too and keeps its place
        // behind them. The returned result covers earlier transfers that finished during this
        // call; the new one is reported by a later call.
        if (depth_ <= 1 && queue_.empty()) return Usb_Device::submit_out(endpoint, data, timeout_ms);
        Queue_Result q;
        if (endpoint != 0x02 && endpoint != 0x01) {
            q.status = Transfer_Status::invalid;
            q.failed_asked = data.size();
            return q;
        }
        // What has finished already, then room in the queue.
        poll_events(0);
        // An earlier transfer that failed ends the call here, before the new data is submitted.
        if (!collect(q)) return q;
        // When wait_front succeeds the front is done, so collect pops at least one slot per round.
        // With depth 4 and 4 in flight, one finished front leaves 3 and the loop ends.
        while (queue_.size() >= depth_)
            if (!wait_front(q, timeout_ms) || !collect(q)) return q;
        // Held by pointer because the callback receives the slot's address: moving the pointer
        // into the deque leaves the slot itself in place.
        auto slot = std::make_unique<Out_Slot>();
        // The copy lets the caller reuse its buffer as soon as this returns, while the transfer
        // may still be running.
        slot->buf.assign(data.begin(), data.end());
        slot->t = libusb_alloc_transfer(0);
        if (!slot->t) {
            fail_submit(q, Transfer_Status::io, data.size());
            return q;
        }
        // No libusb timeout: the watchdog of wait_front decides.
        if (interrupt_[endpoint & 0x0F][0])
            libusb_fill_interrupt_transfer(slot->t, h_, endpoint, slot->buf.data(), static_cast<int>(slot->buf.size()),
                                           &Libusb_Device::on_done, slot.get(), 0);
        else
            libusb_fill_bulk_transfer(slot->t, h_, endpoint, slot->buf.data(), static_cast<int>(slot->buf.size()),
                                      &Libusb_Device::on_done, slot.get(), 0);
        const int rc = libusb_submit_transfer(slot->t);
        // The refused slot is not in the queue yet, so cancel_from does not touch it; its
        // destructor frees the transfer on return.
        if (rc != LIBUSB_SUCCESS) {
            fail_submit(q, map_error(rc), data.size());
            return q;
        }
        queue_.push_back(std::move(slot));
        return q;
    }

    // The queue is empty on return either way: drained on success, or cancelled by the failing
    // wait_front or collect. The result adds up what completed before that point.
    Queue_Result complete_queue(unsigned timeout_ms) override {
        Queue_Result q;
        while (!queue_.empty())
            if (!wait_front(q, timeout_ms) || !collect(q)) break;
        return q;
    }

    std::size_t queued() const override { return queue_.size(); }
    // 0 restores the depth chosen from the packet size at opening. Transfers already in flight
    // stay queued; a lower depth takes effect at the next submit.
    void set_queue_depth(std::size_t n) override { depth_ = n == 0 ? default_depth_ : n; }
    std::size_t queue_depth() const override { return depth_; }

private:
    // Keeps the transfer and its data together, since libusb reads buf until the transfer ends. t
    // is null once cancel_from has given the transfer up, and then the destructor frees nothing.
    struct Out_Slot {
        libusb_transfer* t = nullptr;
        std::vector<uint8_t> buf;
        bool done = false;
        ~Out_Slot() {
            if (t) libusb_free_transfer(t);
        }
    };

    // Runs inside libusb's event handling for any final state, cancelled included. It only sets
    // the flag; collect() reads status and length from the transfer later.
    static void LIBUSB_CALL on_done(libusb_transfer* t) {
        if (t->user_data) static_cast<Out_Slot*>(t->user_data)->done = true;
    }

    // Handles the events that are ready, waiting at most ms for one.
    void poll_events(unsigned ms) {
        // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. With
        // 0 the call handles what is ready and returns at once.
        timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
        libusb_handle_events_timeout_completed(context_->ctx, &tv, nullptr);
    }

    // Pops the finished transfers at the front, in order, into q. False after
    // a failure: the rest is cancelled and reaped, a halted endpoint cleared.
    bool collect(Queue_Result& q) {
        // Stops at the first unfinished slot, so a transfer that finished behind it waits its turn
        // and results are reported in submission order.
        while (!queue_.empty() && queue_.front()->done) {
            std::unique_ptr<Out_Slot> s = std::move(queue_.front());
            queue_.pop_front();
            const libusb_transfer& t = *s->t;
            // A completed transfer counts only if its full length went out; a short one falls
            // through and is reported as io.
            if (t.status == LIBUSB_TRANSFER_COMPLETED && t.actual_length == t.length) {
                ++q.completed;
                q.bytes += static_cast<std::size_t>(t.actual_length);
                continue;
            }
            q.status = t.status == LIBUSB_TRANSFER_COMPLETED ? Transfer_Status::io
                                                             : map_transfer_status(t.status);
            q.failed_asked = static_cast<std::size_t>(t.length);
            q.failed_done = static_cast<std::size_t>(std::max(0, t.actual_length));
            // Read before cancel_from empties the queue; afterwards it would be false in every
            // case.
            q.later_in_flight = !queue_.empty();
            const uint8_t ep = t.endpoint;
            cancel_from(0);
            // The halt is cleared after the other transfers are reaped, so none of them is still
            // pending on the endpoint.
            if (q.status == Transfer_Status::pipe) libusb_clear_halt(h_, ep);
            return false;
        }
        return true;
    }

    // Waits until the front transfer has finished. False (q holds a timeout)
    // when no transfer completed for timeout_ms: everything is cancelled.
    bool wait_front(Queue_Result& q, unsigned timeout_ms) {
        using clock = std::chrono::steady_clock;
        // The limit runs from the last progress, not from the call: with 1000 ms and a completion
        // at 900 ms, the wait gives up at about 1900 ms.
        const auto limit = std::chrono::milliseconds(std::max(1u, timeout_ms));
        auto last = clock::now();
        std::size_t seen_done = 0;
        while (!queue_.empty() && !queue_.front()->done) {
            poll_events(50);
            // Progress: any transfer of the queue completed since the last look.
            std::size_t done = 0;
            // Nothing is popped inside this loop, so the count can only grow and any difference is
            // progress. Slots already done behind the front count on the first look.
            for (const auto& s : queue_) done += s->done ? 1 : 0;
            if (done != seen_done) {
                seen_done = done;
                last = clock::now();
            }
            if (clock::now() - last >= limit) {
                q.status = Transfer_Status::timeout;
                q.failed_asked = queue_.front()->buf.size();
                // The stalled front is still in the queue here, unlike in collect(), so more than
                // one slot means others were behind it.
                q.later_in_flight = queue_.size() > 1;
                cancel_from(0);
                return false;
            }
        }
        return true;
    }

    void fail_submit(Queue_Result& q, Transfer_Status st, std::size_t asked) {
        q.status = st;
        q.failed_asked = asked;
        q.later_in_flight = !queue_.empty();
        cancel_from(0);
    }

    // Cancels every queued transfer from index `from` on and reaps them all.
    void cancel_from(std::size_t from) {
        // Cancelling only asks; a slot is finished once its callback has run, so the events must
        // still be handled below before the transfers are freed. Finished slots are skipped.
        for (std::size_t i = from; i < queue_.size(); ++i)
            if (!queue_[i]->done) libusb_cancel_transfer(queue_[i]->t);
        // Bounds the wait so that a transfer that does not come back cannot hang a caller or the
        // destructor.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        auto pending = [&] {
            for (std::size_t i = from; i < queue_.size(); ++i)
                if (!queue_[i]->done) return true;
            return false;
        };
        while (pending() && std::chrono::steady_clock::now() < until) poll_events(50);
        // A transfer that never came back cannot be freed safely; it is left to
        // libusb, and its callback finds no slot.
        for (std::size_t i = from; i < queue_.size(); ++i)
            if (!queue_[i]->done) {
                queue_[i]->t->user_data = nullptr;
                queue_[i]->t = nullptr;
            }
        // Erasing frees the reaped transfers through Out_Slot. Any that completed behind a failed
        // one go too, without being added to q.completed.
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(from), queue_.end());
    }

    // EP1 may be an interrupt endpoint on some firmware; the descriptor says.
    void learn_endpoint_types() {
        libusb_config_descriptor* cfg = nullptr;
        // Without a descriptor the table stays false throughout and transfers go out as bulk.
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
                    // If several alternate settings describe the same address, the last one
                    // visited decides.
                    interrupt_[addr & 0x0F][addr >> 7] = irq;
                }
            }
        }
        libusb_free_config_descriptor(cfg);
    }

    // Shared with the backend so that libusb_exit cannot run before this device's handle is
    // closed, even if the backend is destroyed first.
    std::shared_ptr<Context> context_;
    libusb_device_handle* h_;
    bool claimed_ = false;
    int claim_rc_ = LIBUSB_SUCCESS;
    // Indexed by endpoint number, then direction (1 for IN); true means interrupt transfers.
    bool interrupt_[16][2] = {};
    std::deque<std::unique_ptr<Out_Slot>> queue_;
    std::size_t depth_ = 64;
    std::size_t default_depth_ = 64;
};

// Lists the bus and opens modules by the key from that listing. It keeps no device pointers
// between the two calls: open() takes a new list and checks that the same kind of device is still
// at that place.
class Libusb_Backend : public Usb_Backend {
public:
    Libusb_Backend() : context_(std::make_shared<Context>()) {}

    std::vector<Device_Entry> enumerate(Device_Class cls) override {
        std::vector<std::tuple<uint64_t, Device_Entry>> found;
        if (!context_->ctx) return {};
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(context_->ctx, &list);
        // On failure n is negative, so the loop does not run and the result is empty.
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS) continue;
            if (!in_device_class(cls, d.idVendor, d.idProduct)) continue;
            const uint64_t key = make_key(list[i]);
            found.emplace_back(key, Device_Entry{d.idVendor, d.idProduct, key});
        }
        // Drops the list's device references too; the entries hold plain numbers and need none of
        // them.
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
            // An address can be reused after a replug, so a matching key alone is not enough; with
            // other ids the error stays gone.
            if (d.idVendor != entry.vendor_id || d.idProduct != entry.product_id) break;
            const int rc = libusb_open(list[i], &h);
            if (rc != LIBUSB_SUCCESS) h = nullptr;
            error = map_open_error(rc);
            break;
        }
        // A successful libusb_open holds its own reference to the device, so releasing the list
        // leaves h valid.
        if (list) libusb_free_device_list(list, 1);
        // Keeps a null device from being paired with Open_Error::none.
        if (!h) return {nullptr, error == Open_Error::none ? Open_Error::other : error};
        // From here the object owns h, so the failed-claim return below closes the handle through
        // the destructor.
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

// The way in from other files, as the classes above are local to this one. A failed libusb start
// is not reported here: the backend then lists nothing and open() answers other.
std::shared_ptr<Usb_Backend> make_libusb_backend() {
    return std::make_shared<Libusb_Backend>();
}

}  // namespace USB
