// The wire model of the simulated bus: bulk packets in (micro)frames on
// virtual time, and the module's EP2 buffers that the firmware drains into
// its memory.
//
// High speed: packets of at most 512 bytes, at most 13 bulk packets in each
// 125 us microframe. Full speed: 64-byte packets, at most 19 in each 1 ms
// frame. A transfer of n bytes is n / max_packet full packets and one short
// packet for the rest (none when n is a multiple, one zero-length packet for
// n = 0); it completes at the end of the (micro)frame that carries its last
// packet. A synchronous call returns a host turnaround after that.
//
// EP2 OUT packets land in the module's EP2 buffers (one packet per buffer);
// the firmware empties them in order into its memory at drain_bytes_per_s.
// While every buffer is full the module refuses packets (NAK) and the wire
// waits for the first buffer to free. The drain rate is a test fixture, not a
// measured figure: its default (48 MB/s, one byte per 48 MHz interface clock)
// is a conservative guess, below the high-speed wire, so the simulator is
// never faster than a module could be.
//
// Control transfers are not put on the wire (their cost is the module's
// transfer_us, as before).
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <optional>
#include <string>

namespace DOZ::Sim {

enum class Link_Speed : uint8_t { high, full };
const char* link_speed_name(Link_Speed s);  // "high", "full"
std::optional<Link_Speed> parse_link_speed(const std::string& text);

// What a bus file says about a module's link and EP2 side.
struct Wire_Config {
    Link_Speed link = Link_Speed::high;
    // Host turnaround of a synchronous call, in ns; none: one (micro)frame.
    std::optional<uint64_t> turnaround_ns;
    uint32_t ep2_buffers = 4;                  // 512-byte EP2 buffers
    uint64_t drain_bytes_per_s = 48'000'000;   // firmware's EP2 to memory rate
};

// Geometry of a link.
struct Link_Geometry {
    uint32_t bulk_packet;      // EP2 / EP6 max packet size
    uint32_t packets_per_frame;
    uint64_t frame_ns;
};
Link_Geometry link_geometry(Link_Speed s);

// Counters of the wire, kept for every module (cheap; always on).
struct Wire_Counters {
    uint64_t transfers = 0;     // endpoint transfers put on the wire
    uint64_t packets = 0;       // their packets
    uint64_t ep2_transfers = 0;
    uint64_t ep2_packets = 0;
    uint64_t ep2_bytes = 0;     // payload bytes on EP2 (headers included: they are payload)
    uint64_t ep2_ns = 0;        // host time spent in EP2 calls and waits for their queue
    // The data phase: the time some EP2 transfer was in progress (from its
    // call or submit to its return or completion), overlaps counted once.
    uint64_t ep2_busy_ns = 0;
    uint64_t naks = 0;          // EP2 packets the module refused at least once (buffers full)
    uint64_t nak_ns = 0;        // wire time those packets waited
    uint64_t queued = 0;        // EP2 transfers that went through the queue
    uint32_t max_in_flight = 0; // most queued transfers outstanding at once
};

// One module's position on its wire (each module is on its own root port).
class Sim_Wire {
public:
    explicit Sim_Wire(const Wire_Config& cfg);

    const Wire_Config& config() const { return cfg_; }
    const Link_Geometry& geometry() const { return geo_; }
    uint64_t turnaround_ns() const;

    // Puts an endpoint transfer of n bytes with max packet size `max_packet`
    // on the wire, starting no earlier than start_ns; EP2 OUT packets go
    // through the buffers. Returns the completion time (end of the frame of
    // its last packet).
    uint64_t carry(uint64_t start_ns, std::size_t n, uint32_t max_packet, bool ep2_out);

    // When the last EP2 packet that arrived is in memory.
    uint64_t drained_at_ns() const { return last_drain_end_; }

    Wire_Counters counters;
    // Completion times of the queued transfers still in flight, oldest first.
    std::deque<uint64_t> in_flight;
    // Adds [from, to) to the data phase (ep2_busy_ns), overlaps once.
    void busy(uint64_t from, uint64_t to) {
        if (to <= busy_end_) return;
        counters.ep2_busy_ns += to - std::max(from, busy_end_);
        busy_end_ = to;
    }

private:
    uint64_t slot_start(uint64_t slot) const;
    uint64_t first_slot_at(uint64_t t_ns) const;  // first slot starting at or after t
    Wire_Config cfg_;
    Link_Geometry geo_;
    uint64_t next_slot_ = 0;
    std::deque<uint64_t> buffers_;  // drain end of each full EP2 buffer, oldest first
    uint64_t last_drain_end_ = 0;
    uint64_t busy_end_ = 0;
};

}  // namespace DOZ::Sim
