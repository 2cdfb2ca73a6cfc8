#include "sim/sim_bus.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "sim/sim_hardware.h"

namespace DOZ::Sim {

using USB::Transfer_Result;
using USB::Transfer_Status;

namespace {

// An open device as the host sees it. It keeps no module pointer, just slot and generation: when a
// module leaves the bus its generation goes up, and transfers through older handles then report
// no_device. The shared pointer keeps the bus alive as long as a handle exists.
class Sim_Handle : public USB::Usb_Device {
public:
    Sim_Handle(std::shared_ptr<Sim_Bus> bus, std::size_t slot, uint64_t generation)
        : bus_(std::move(bus)), slot_(slot), generation_(generation) {}
    ~Sim_Handle() override { bus_->release_handle(slot_, generation_); }
    // Not copyable, because each destructor gives back one claim in live_handles and a copy would
    // give it back twice.
    Sim_Handle(const Sim_Handle&) = delete;
    Sim_Handle& operator=(const Sim_Handle&) = delete;
    Transfer_Result control_transfer(const USB::Control_Setup& setup, std::span<uint8_t> data,
                                     unsigned timeout_ms) override {
        return bus_->control(slot_, generation_, setup, data, timeout_ms);
    }
    Transfer_Result endpoint_transfer(uint8_t ep, std::span<uint8_t> data, unsigned timeout_ms) override {
        return bus_->endpoint(slot_, generation_, ep, data, timeout_ms);
    }
    // The depth belongs to the handle, but the queue itself lives in the module's wire, so
    // queue_out() gets the depth with each call.
    USB::Queue_Result submit_out(uint8_t ep, std::span<const uint8_t> data, unsigned timeout_ms) override {
        return bus_->queue_out(slot_, generation_, ep, data, timeout_ms, depth_);
    }
    USB::Queue_Result complete_queue(unsigned) override { return bus_->complete_queue(slot_); }
    std::size_t queued() const override { return bus_->queued(slot_); }
    // The default covers more than 1 ms of the high-speed wire (52 transfers of 1023 bytes).
    void set_queue_depth(std::size_t n) override { depth_ = n == 0 ? 64 : n; }
    std::size_t queue_depth() const override { return depth_; }
    USB::Link_Speed link_speed() const override {
        if (slot_ >= bus_->module_count()) return USB::Link_Speed::unknown;
        return bus_->module(slot_).config.wire.link == Link_Speed::full ? USB::Link_Speed::full
                                                                          : USB::Link_Speed::high;
    }

private:
    std::shared_ptr<Sim_Bus> bus_;
    std::size_t slot_;
    uint64_t generation_;
    std::size_t depth_ = 64;
};

}  // namespace

// Buses are built through here so that a shared pointer owns them from the start; open() needs
// that for shared_from_this().
std::shared_ptr<Sim_Bus> Sim_Bus::create(std::shared_ptr<Virtual_Time> clock,
                                         std::shared_ptr<Sim_Firmware> firmware) {
    return std::shared_ptr<Sim_Bus>(new Sim_Bus(std::move(clock), std::move(firmware)));
}

Sim_Bus::Sim_Bus(std::shared_ptr<Virtual_Time> clock, std::shared_ptr<Sim_Firmware> firmware)
    : clock_(clock ? std::move(clock) : std::make_shared<Virtual_Time>()),
      firmware_(firmware ? std::move(firmware) : make_default_firmware()) {}

// A module's slot is its index in modules_. The returned reference stays valid when more modules
// are added, since each one is held by its own pointer. A config that doesn't mention an FPGA gets
// one.
Sim_Module& Sim_Bus::add_module(const Sim_Module_Config& cfg) {
    modules_.push_back(std::make_unique<Sim_Module>(cfg));
    Sim_Module& m = *modules_.back();
    m.state<Sim_Fpga_State>().present = cfg.fpga.value_or(true);
    return m;
}

// Without a product id the first module with the serial number wins, in the order they were added.
Sim_Module* Sim_Bus::find_module(uint8_t sn, std::optional<uint16_t> pid) {
    for (auto& m : modules_)
        if (m->config.sn == sn && (!pid || m->config.product_id == *pid)) return m.get();
    return nullptr;
}

void Sim_Bus::release_handle(std::size_t slot, uint64_t generation) {
    if (slot >= modules_.size()) return;
    Sim_Module& m = *modules_[slot];
    // A handle from before a re-enumeration must not lower the count: leave() and unplug() already
    // zeroed it, and the current count belongs to newer handles.
    if (m.generation == generation && m.live_handles > 0) --m.live_handles;
}

void Sim_Bus::charge(std::size_t slot) {
    if (slot >= modules_.size()) return;
    // A bus slowed in wall time, for trying a client that must stay live
    // while a download runs (a GUI, a server, another thread).
    if (const uint32_t wall = modules_[slot]->config.wall_us) std::this_thread::sleep_for(std::chrono::microseconds(wall));
    // The fixed cost per transfer, in virtual time: transfer_us = 250 moves the clock on by
    // 250,000 ns.
    advance_to_ns(now_ns() + modules_[slot]->config.transfer_us * 1000ull);
}

// Moves virtual time forward to t; a time already past changes nothing, so callers may pass a
// completion that lies behind them.
void Sim_Bus::advance_to_ns(uint64_t t) {
    const uint64_t now = now_ns();
    if (t <= now) return;
    pending_ns_ += t - now;
    // The clock takes whole milliseconds, so the rest waits in pending_ns_. With 700,000 ns
    // pending, a step of 500,000 advances the clock by 1 ms and keeps 200,000; dropping the rest
    // would make many short transfers cost nothing.
    if (pending_ns_ >= 1'000'000) {
        const uint64_t ms = pending_ns_ / 1'000'000;
        pending_ns_ %= 1'000'000;
        clock_->advance(ms);
    }
}

void Sim_Bus::unplug(std::size_t slot) {
    Sim_Module& m = module(slot);
    m.present = false;
    m.leave_at_ms.reset();
    m.live_handles = 0;
    ++m.generation;
    m.return_at_ms.reset();
    m.answers.clear();
    // A module that left the bus starts afresh: no record write half taken.
    m.raw_packets_left = 0;
    m.raw_sink = nullptr;
}

// Needs no new generation, as unplug() raised it. The firmware state stays as it was, unlike on a
// return through update_presence().
void Sim_Bus::plug(std::size_t slot) {
    Sim_Module& m = module(slot);
    m.present = true;
    m.return_at_ms.reset();
}

// The state after the restart is chosen now but applied when the module returns, so a module that
// lingers goes on answering with its old firmware.
void Sim_Bus::reenumerate(Sim_Module& m, std::optional<Fw_State> next) {
    m.return_state = next ? *next : firmware_->state_after_load(m);
    // The old firmware may stay on the bus a while after the release.
    if (m.config.linger_ms > 0) {
        // Until this time passes the module stays present with the same generation, and open
        // handles keep working. update_presence() then calls leave().
        m.leave_at_ms = clock_->now_ms() + m.config.linger_ms;
        return;
    }
    leave(m);
}

void Sim_Bus::leave(Sim_Module& m) {
    m.present = false;
    m.leave_at_ms.reset();
    m.live_handles = 0;
    ++m.generation;
    m.answers.clear();
    m.raw_packets_left = 0;
    m.raw_sink = nullptr;
    m.searches_away = 0;
    const bool lost = m.faults.never_return || (m.config.never_back && m.return_state == *m.config.never_back);
    if (lost)
        m.return_at_ms.reset();
    else if (m.config.back_on_search)
        m.return_at_ms = UINT64_MAX;  // set by the searches
    else
        m.return_at_ms = clock_->now_ms() + m.config.reenum_delay_ms;
}

void Sim_Bus::update_presence() {
    const uint64_t now = clock_->now_ms();
    for (auto& m : modules_) {
        // Leaving comes before the return check, so with a delay of 0 a module leaves and comes
        // back within one pass, yet still gets a new generation.
        if (m->present && m->leave_at_ms && now >= *m->leave_at_ms) leave(*m);
        if (m->present || !m->return_at_ms || now < *m->return_at_ms) continue;
        m->present = true;
        m->return_at_ms.reset();
        // Back as a freshly started device: the state chosen in reenumerate() takes effect, and
        // the CPU hold and RAM load of the previous run are forgotten.
        if (m->return_state) m->fw_state = *m->return_state;
        m->return_state.reset();
        m->cpu_held = false;
        m->ram_loaded = false;
        ++m->reenumerations;
    }
}

std::vector<USB::Device_Entry> Sim_Bus::enumerate(USB::Device_Class cls) {
    update_presence();
    // Modules that come back on a given search count this one.
    for (auto& m : modules_) {
        if (m->present || !m->return_at_ms || !m->config.back_on_search) continue;
        // With back_on_search = 2 the first search after the module left finds nothing; the second
        // sets the return time to now, and the update below puts the module into that same list.
        if (++m->searches_away >= *m->config.back_on_search) m->return_at_ms = clock_->now_ms();
    }
    update_presence();
    std::vector<USB::Device_Entry> out;
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        const Sim_Module& m = *modules_[i];
        if (!m.present || !USB::in_device_class(cls, m.vendor_id(), m.product_id())) continue;
        // The key is the slot, which open() uses as the index into modules_.
        out.push_back({m.vendor_id(), m.product_id(), i});
    }
    return out;
}

USB::Open_Result Sim_Bus::open(const USB::Device_Entry& entry) {
    update_presence();
    if (entry.key >= modules_.size()) return {nullptr, USB::Open_Error::gone};
    Sim_Module& m = *modules_[entry.key];
    // The entry may be old: a module that has since left, or returned with other ids, counts as
    // gone and has to be searched again.
    if (!m.present || m.vendor_id() != entry.vendor_id || m.product_id() != entry.product_id)
        return {nullptr, USB::Open_Error::gone};
    // As the kernel does: the interface a live handle claimed cannot be claimed again.
    if (exclusive_open_ && m.live_handles > 0) return {nullptr, USB::Open_Error::busy};
    ++m.live_handles;
    return {std::make_unique<Sim_Handle>(shared_from_this(), entry.key, m.generation), USB::Open_Error::none};
}

// Charges first, so time_ms already includes the transfer's fixed cost. Callers that go on to run
// a handler keep the index instead of this reference, since another entry may be added meanwhile.
Sim_Transfer& Sim_Bus::record(std::size_t slot, Sim_Kind kind, uint8_t ep, unsigned timeout_ms) {
    charge(slot);
    Sim_Transfer t;
    t.time_ms = clock_->now_ms();
    t.slot = slot;
    t.sn = slot < modules_.size() ? modules_[slot]->config.sn : 0;
    t.kind = kind;
    t.endpoint = ep;
    t.timeout_ms = timeout_ms;
    transcript_.push_back(std::move(t));
    return transcript_.back();
}

Sim_Module* Sim_Bus::reach(std::size_t slot, uint64_t generation, uint8_t endpoint, bool& failed) {
    failed = false;
    update_presence();
    if (slot >= modules_.size()) return nullptr;
    Sim_Module& m = *modules_[slot];
    if (!m.present || m.generation != generation) return nullptr;
    ++m.transfers_made;
    if (m.faults.count_endpoint && *m.faults.count_endpoint != endpoint) return &m;
    if (m.faults.vanish_before_transfer && m.transfer_count >= *m.faults.vanish_before_transfer) {
        unplug(slot);
        return nullptr;
    }
    failed = m.faults.fail_transfers.count(m.transfer_count) != 0;
    ++m.transfer_count;
    return &m;
}

Transfer_Result Sim_Bus::control(std::size_t slot, uint64_t generation, const USB::Control_Setup& setup,
                                 std::span<uint8_t> data, unsigned timeout_ms) {
    bool failed = false;
    Sim_Module* m = reach(slot, generation, 0, failed);
    const std::size_t index = transcript_.size();
    {
        Sim_Transfer& t = record(slot, Sim_Kind::control, 0, timeout_ms);
        t.setup = setup;
    }
    const bool in = (setup.request_type & 0x80) != 0;
    if (!in) transcript_[index].bytes.assign(data.begin(), data.end());
    if (!m) {
        transcript_[index].status = Transfer_Status::no_device;
        return {Transfer_Status::no_device, 0};
    }
    if (failed) {
        transcript_[index].status = Transfer_Status::io;
        return {Transfer_Status::io, 0};
    }
    // A request the current firmware state doesn't know ends in pipe, the way a device stalls its
    // control endpoint.
    const Control_Handler* h = firmware_->find_control(m->fw_state, setup.request);
    if (!h) {
        transcript_[index].handled = false;
        transcript_[index].status = Transfer_Status::pipe;
        return {Transfer_Status::pipe, 0};
    }
    // For an IN request count starts at 0, so the handler has to set it to return data; an OUT
    // request starts as fully taken.
    Sim_Control_Request req{*m, *this, setup, data, in ? 0 : data.size()};
    const Transfer_Status st = (*h)(req);
    // Looked up again: a handler may add to the transcript.
    Sim_Transfer& rec = transcript_[index];
    rec.status = st;
    // Limited to the host's buffer: a count of 100 with 64 bytes of room returns 64. A failed
    // request returns 0.
    const std::size_t count = st == Transfer_Status::ok ? std::min(req.count, data.size()) : 0;
    if (in) rec.bytes.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
    return {st, count};
}

// The second byte serves as sub-command, 0 if the packet has just one. An unknown command is no
// transfer error: the host sees success, and handled = false is the one trace of it.
void Sim_Bus::dispatch_ep1(Sim_Module& m, std::span<const uint8_t> packet, Sim_Transfer& t) {
    const uint8_t sub = packet.size() > 1 ? packet[1] : 0;
    const Ep1_Handler* h = packet.empty() ? nullptr : firmware_->find_ep1(m.fw_state, packet[0], sub);
    if (!h) {
        t.handled = false;
        return;
    }
    Sim_Ep1_Request req{m, *this, packet};
    (*h)(req);
}

Transfer_Result Sim_Bus::read_ep1(Sim_Module& m, std::span<uint8_t> data, unsigned timeout_ms) {
    if (m.faults.never_answer) m.answers.clear();
    if (m.answers.empty()) {
        // Waiting for an answer that doesn't come uses up the whole timeout in virtual time.
        clock_->advance(timeout_ms);
        return {Transfer_Status::timeout, 0};
    }
    std::vector<uint8_t> packet = std::move(m.answers.front());
    m.answers.pop_front();
    // Applied before the cut below, so both faults together give a short packet of garbage. The
    // filler runs through capital letters in steps of seven: 0x41, 0x48, 0x4F, 0x56, then 0x43.
    if (m.faults.garbage_answer) {
        packet.resize(64);
        for (std::size_t i = 0; i < 64; ++i) packet[i] = static_cast<uint8_t>(0x41 + (i * 7) % 26);
    }
    if (m.faults.short_answer) packet.resize(std::min(packet.size(), *m.faults.short_answer));
    // The packet has already left the queue, so an answer too large for the buffer is lost, not
    // kept for the next read.
    if (packet.size() > data.size()) return {Transfer_Status::overflow, 0};
    std::copy(packet.begin(), packet.end(), data.begin());
    return {Transfer_Status::ok, packet.size()};
}

USB::Queue_Result Sim_Bus::queue_out(std::size_t slot, uint64_t generation, uint8_t ep,
                                     std::span<const uint8_t> data, unsigned timeout_ms, std::size_t depth) {
    Sim_Module* m = slot < modules_.size() ? modules_[slot].get() : nullptr;
    const uint64_t t0 = now_ns();
    // A full queue: the host waits for its oldest transfer to complete.
    while (m && !m->wire.in_flight.empty() && m->wire.in_flight.size() >= std::max<std::size_t>(depth, 1)) {
        advance_to_ns(m->wire.in_flight.front());
        m->wire.in_flight.pop_front();
    }
    // The wait is added here because endpoint() starts its own measurement after it.
    if (m) m->wire.counters.ep2_ns += now_ns() - t0;
    // OUT transfers never write into the span.
    const Transfer_Result r =
        endpoint(slot, generation, ep, std::span<uint8_t>(const_cast<uint8_t*>(data.data()), data.size()),
                 timeout_ms, true);
    // Transfers to a module that is gone won't complete, so complete_queue() must not wait for
    // them.
    if (m && r.status == Transfer_Status::no_device) m->wire.in_flight.clear();
    return USB::queue_result_of(r, data.size());
}

USB::Queue_Result Sim_Bus::complete_queue(std::size_t slot) {
    if (slot >= modules_.size()) return {};
    Sim_Module& m = *modules_[slot];
    if (m.wire.in_flight.empty()) return {};
    const uint64_t t0 = now_ns();
    // The host learns of the last completion, then turns around.
    advance_to_ns(m.wire.in_flight.back() + m.wire.turnaround_ns());
    m.wire.busy(t0, now_ns());
    m.wire.in_flight.clear();
    m.wire.counters.ep2_ns += now_ns() - t0;
    return {};
}

std::size_t Sim_Bus::queued(std::size_t slot) const {
    return slot < modules_.size() ? modules_[slot]->wire.in_flight.size() : 0;
}

Transfer_Result Sim_Bus::endpoint(std::size_t slot, uint64_t generation, uint8_t ep, std::span<uint8_t> data,
                                  unsigned timeout_ms, bool queued) {
    const bool in = (ep & 0x80) != 0;
    if (ep != 0x01 && ep != 0x81 && ep != 0x02 && ep != 0x86) {
        Sim_Transfer& t = record(slot, in ? Sim_Kind::ep_in : Sim_Kind::ep_out, ep, timeout_ms);
        t.status = Transfer_Status::invalid;
        return {t.status, 0};
    }
    bool failed = false;
    Sim_Module* m = reach(slot, generation, ep, failed);
    const uint64_t start_ns = now_ns();
    // The data transfers of a download are kept only when a test asks.
    const bool kept = ep != 0x02 || keep_bulk_;
    const std::size_t index = transcript_.size();
    if (kept) {
        record(slot, in ? Sim_Kind::ep_in : Sim_Kind::ep_out, ep, timeout_ms);
    } else {
        charge(slot);
        scratch_ = Sim_Transfer{};
    }
    auto rec = [&]() -> Sim_Transfer& { return kept ? transcript_[index] : scratch_; };
    if (!in && kept) rec().bytes.assign(data.begin(), data.end());
    if (!m) {
        rec().status = Transfer_Status::no_device;
        return {Transfer_Status::no_device, 0};
    }
    if (failed) {
        Transfer_Status st = Transfer_Status::io;
        std::size_t moved = 0;
        if (ep == 0x81) {
            // The answer this read was to take: still queued (the data packet
            // was missed), lost, late (it comes after the host gave up), or
            // taken in part before the host gave up.
            const Answer_Fault f = m->faults.answer_fault;
            if ((f == Answer_Fault::lost || f == Answer_Fault::partial) && !m->answers.empty()) {
                const std::vector<uint8_t> packet = std::move(m->answers.front());
                m->answers.pop_front();
                if (f == Answer_Fault::partial) {
                    moved = std::min(std::max<std::size_t>(packet.size() / 2, 1), data.size());
                    std::copy_n(packet.begin(), moved, data.begin());
                    rec().bytes.assign(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(moved));
                }
            }
            if (f == Answer_Fault::late || f == Answer_Fault::partial) {
                clock_->advance(timeout_ms);
                st = Transfer_Status::timeout;
            }
        }
        rec().status = st;
        return {st, moved};
    }

    if (m->cpu_held) {
        // The controller's CPU is held in reset: no firmware services the
        // endpoints, the core NAKs them until the host gives up.
        clock_->advance(timeout_ms);
        rec().status = Transfer_Status::timeout;
        rec().handled = false;
        return {Transfer_Status::timeout, 0};
    }

    Transfer_Result r{Transfer_Status::ok, in ? 0 : data.size()};
    bool handled = true;
    std::optional<uint64_t> wire_done;
    if (ep == 0x01) {
        if (m->fw_state == Fw_State::unprogrammed) {
            handled = false;
        } else if (m->raw_packets_left > 0) {
            --m->raw_packets_left;
            auto sink = m->raw_sink;
            if (m->raw_packets_left == 0) m->raw_sink = nullptr;
            if (sink) sink(std::span<const uint8_t>(data.data(), data.size()));
        } else {
            Sim_Transfer scratch;
            dispatch_ep1(*m, std::span<const uint8_t>(data.data(), data.size()), scratch);
            handled = scratch.handled;
        }
    } else if (ep == 0x81) {
        r = read_ep1(*m, data, timeout_ms);
    } else if (ep == 0x02) {
        // The packets reach the module's buffers before its firmware takes them.
        wire_done = m->wire.carry(start_ns, data.size(), m->wire.geometry().bulk_packet, true);
        if (const Bulk_Out_Handler* h = firmware_->find_ep2(m->fw_state))
            r.status = (*h)(*m, *this, std::span<const uint8_t>(data.data(), data.size()));
        else
            handled = false;
        if (!r.ok()) r.count = 0;
    } else {
        if (const Bulk_In_Handler* h = firmware_->find_ep6(m->fw_state)) {
            r = (*h)(*m, *this, data);
        } else {
            handled = false;
            clock_->advance(timeout_ms);
            r = {Transfer_Status::timeout, 0};
        }
    }
    if (r.ok() || wire_done) {
        // The packets on the wire, then the host's turnaround of a synchronous
        // call; a queued transfer completes while the host goes on.
        const uint32_t max_packet = ep == 0x86 ? m->wire.geometry().bulk_packet : 64;
        const uint64_t done = wire_done ? *wire_done : m->wire.carry(start_ns, r.count, max_packet, false);
        if (ep == 0x02) m->wire.busy(start_ns, queued ? done : done + m->wire.turnaround_ns());
        if (queued) {
            m->wire.in_flight.push_back(done);
            ++m->wire.counters.queued;
            m->wire.counters.max_in_flight =
                std::max(m->wire.counters.max_in_flight, static_cast<uint32_t>(m->wire.in_flight.size()));
        } else {
            advance_to_ns(done + m->wire.turnaround_ns());
        }
    }
    if (ep == 0x02) {
        Wire_Counters& c = m->wire.counters;
        ++c.ep2_transfers;
        c.ep2_bytes += r.count;
        c.ep2_ns += now_ns() - start_ns;
    }
    Sim_Transfer& t = rec();
    t.handled = handled;
    t.status = r.status;
    if (in)
        t.bytes.assign(data.begin(),
                       data.begin() + static_cast<std::ptrdiff_t>(std::min(r.count, data.size())));
    return r;
}

// Lists packets as the host sent them, including those that failed or found no device, because the
// bytes are recorded before the outcome is known.
std::vector<std::vector<uint8_t>> Sim_Bus::ep1_out_packets(std::optional<std::size_t> slot) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& t : transcript_)
        if (t.kind == Sim_Kind::ep_out && t.endpoint == 0x01 && (!slot || t.slot == *slot))
            out.push_back(t.bytes);
    return out;
}

void install_sim_bus(const std::shared_ptr<Sim_Bus>& bus) {
    USB::install_backend(bus);
    // Bus and time source share one clock, so code that asks the installed source sees the time
    // that transfers use up.
    install_time_source(bus->clock_ptr());
}

void uninstall_sim_bus() {
    USB::install_backend(nullptr);
    install_time_source(nullptr);
}

}  // namespace DOZ::Sim
