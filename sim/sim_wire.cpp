/*
 * Places transfers on virtual time as numbered packet slots, counted from time zero across frame
 * boundaries. slot_start and first_slot_at convert between slots and nanoseconds, and carry uses
 * both to step through a transfer's packets. What one carry call leaves in next_slot_, buffers_
 * and last_drain_end_ delays the next, so calls must come in wire order.
 */
#include "sim/sim_wire.h"

#include <algorithm>

namespace DOZ::Sim {

const char* link_speed_name(Link_Speed s) { return s == Link_Speed::full ? "full" : "high"; }

std::optional<Link_Speed> parse_link_speed(const std::string& text) {
    if (text == "high") return Link_Speed::high;
    if (text == "full") return Link_Speed::full;
    return std::nullopt;
}

Link_Geometry link_geometry(Link_Speed s) {
    if (s == Link_Speed::full) return {64, 19, 1'000'000};
    return {512, 13, 125'000};
}

Sim_Wire::Sim_Wire(const Wire_Config& cfg) : cfg_(cfg), geo_(link_geometry(cfg.link)) {
    // carry reads the front of the buffer queue when it is full and divides by the drain rate, so
    // neither may be zero.
    cfg_.ep2_buffers = std::max<uint32_t>(cfg_.ep2_buffers, 1);
    cfg_.drain_bytes_per_s = std::max<uint64_t>(cfg_.drain_bytes_per_s, 1);
}

uint64_t Sim_Wire::turnaround_ns() const { return cfg_.turnaround_ns ? *cfg_.turnaround_ns : geo_.frame_ns; }

// At high speed slot 14 is slot 1 of frame 1: 125000 + 125000 / 13 = 134615 ns.
uint64_t Sim_Wire::slot_start(uint64_t slot) const {
    const uint64_t per = geo_.packets_per_frame;
    return (slot / per) * geo_.frame_ns + (slot % per) * geo_.frame_ns / per;
}

uint64_t Sim_Wire::first_slot_at(uint64_t t) const {
    const uint64_t per = geo_.packets_per_frame;
    const uint64_t frame = t / geo_.frame_ns;
    const uint64_t into = t - frame * geo_.frame_ns;
    uint64_t k = (into * per + geo_.frame_ns - 1) / geo_.frame_ns;
    // Rounding of slot_start may put slot k a nanosecond early; step past it.
    while (k < per && frame * geo_.frame_ns + k * geo_.frame_ns / per < t) ++k;
    // k equal to per means t lies after the frame's last slot start.
    return k >= per ? (frame + 1) * per : frame * per + k;
}

uint64_t Sim_Wire::carry(uint64_t start_ns, std::size_t n, uint32_t max_packet, bool ep2_out) {
    const std::size_t packets = n == 0 ? 1 : (n + max_packet - 1) / max_packet;
    uint64_t slot = std::max(next_slot_, first_slot_at(start_ns));
    std::size_t left = n;
    for (std::size_t p = 0; p < packets; ++p) {
        const std::size_t bytes = std::min<std::size_t>(left, max_packet);
        left -= bytes;
        if (ep2_out) {
            // Buffers the firmware has emptied by the time this slot begins are free.
            while (!buffers_.empty() && buffers_.front() <= slot_start(slot)) buffers_.pop_front();
            if (buffers_.size() >= cfg_.ep2_buffers) {
                // NAK: the host tries again in every slot until a buffer frees.
                const uint64_t free_at = buffers_.front();
                // The front buffer frees after this slot begins, so the retry slot is later than
                // the refused one.
                const uint64_t retry = first_slot_at(free_at);
                ++counters.naks;
                counters.nak_ns += slot_start(retry) - slot_start(slot);
                slot = retry;
                buffers_.pop_front();
            }
            const uint64_t arrived = slot_start(slot + 1);
            const uint64_t begin = std::max(arrived, last_drain_end_);
            // 512 bytes at 48 MB/s take 10666 ns.
            last_drain_end_ = begin + bytes * 1'000'000'000ull / cfg_.drain_bytes_per_s;
            buffers_.push_back(last_drain_end_);
            ++counters.ep2_packets;
        }
        ++counters.packets;
        ++slot;
    }
    next_slot_ = slot;
    ++counters.transfers;
    const uint64_t last = slot - 1;
    // At high speed slot 12 completes at 125000 ns, slot 13 at 250000 ns.
    return (last / geo_.packets_per_frame + 1) * geo_.frame_ns;
}

}  // namespace DOZ::Sim
