// The wire model: EP2 data transfers take the time of their packets in
// (micro)frames, a synchronous call adds the host turnaround, and a module
// whose EP2 buffers are full refuses packets until its firmware drains one.
// Expected times are worked out by hand from the link's geometry: high speed
// 512-byte packets, 13 in a 125 us microframe; full speed 64-byte packets,
// 19 in a 1 ms frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sim_fixture.h"
#include "sim/sim_bus_file.h"
#include "sim/sim_memory.h"
#include "usb/uidc2.h"

using namespace kavex_test;

namespace {

class Sim_Wire_Test : public Sim_Bus_Test {
protected:
    DOZ::Sim::Sim_Module& open(const DOZ::Sim::Wire_Config& w) {
        auto cfg = awg_config(9);
        cfg.wire = w;
        auto& m = add_module(cfg);
        chan.ini_sn(0x100, 9);
        EXPECT_TRUE(chan.is_device_exist());
        return m;
    }
    // Host time of `count` synchronous EP2 transfers of `bytes` bytes each.
    uint64_t send(std::size_t count, std::size_t bytes) {
        std::vector<uint8_t> data(bytes, 0);
        const uint64_t t0 = bus->now_ns();
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_TRUE(chan.handle->endpoint_transfer(0x02, data, 5000).ok());
        return bus->now_ns() - t0;
    }
    USB::UIDC2 chan;
};

TEST_F(Sim_Wire_Test, SynchronousTransfersTakeTheirFramesAndATurnaround) {
    using DOZ::Sim::Link_Speed;
    struct Case {
        const char* name;
        Link_Speed link;
        std::optional<uint64_t> turnaround_ns;
        std::size_t bytes;
        uint64_t ns_each;     // per transfer
        uint64_t packets_each;
    } cases[] = {
        // 512 + 511 in one microframe, then one microframe of turnaround.
        {"high 1023", Link_Speed::high, std::nullopt, 1023, 250'000, 2},
        {"high 1023 no turnaround", Link_Speed::high, 0, 1023, 125'000, 2},
        {"high 1024: two full packets", Link_Speed::high, std::nullopt, 1024, 250'000, 2},
        {"high 13 packets fill a microframe", Link_Speed::high, 0, 13 * 512, 125'000, 13},
        {"high 14 packets need two", Link_Speed::high, 0, 14 * 512, 250'000, 14},
        {"high zero-length packet", Link_Speed::high, std::nullopt, 0, 250'000, 1},
        // 15 x 64 + 63 fit in one 1 ms frame, then one frame of turnaround.
        {"full 1023", Link_Speed::full, std::nullopt, 1023, 2'000'000, 16},
        {"full 20 packets need two frames", Link_Speed::full, 0, 20 * 64, 2'000'000, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DOZ::Sim::Wire_Config w;
        w.link = c.link;
        w.turnaround_ns = c.turnaround_ns;
        w.drain_bytes_per_s = 1'000'000'000;  // never the limit here
        auto& m = open(w);
        const auto before = m.wire.counters;
        EXPECT_EQ(send(4, c.bytes), 4 * c.ns_each);
        EXPECT_EQ(m.wire.counters.ep2_packets - before.ep2_packets, 4 * c.packets_each);
        EXPECT_EQ(m.wire.counters.ep2_transfers - before.ep2_transfers, 4u);
        EXPECT_EQ(m.wire.counters.naks, 0u);
        chan.kill();
        bus->unplug(bus->module_count() - 1);
    }
}

TEST_F(Sim_Wire_Test, FullBuffersHoldTheWireUntilTheFirmwareDrainsOne) {
    // One buffer, drained at 512 000 B/s: a 512-byte packet holds it 1 ms.
    // Transfer 1: its first packet goes at once, its second waits for the
    // buffer (1 ms), so it ends with the microframe at 1.125 ms plus the
    // turnaround: 1.25 ms. Every later packet waits for the one before it to
    // drain: 1 ms each, so 2 ms a transfer after the first.
    DOZ::Sim::Wire_Config w;
    w.ep2_buffers = 1;
    w.drain_bytes_per_s = 512'000;
    auto& m = open(w);
    const uint64_t took = send(4, 1023);
    EXPECT_NEAR(static_cast<double>(took), 7'250'000.0, 10'000.0);
    EXPECT_EQ(m.wire.counters.naks, 7u);  // every packet but the first
    // Four buffers take the first transfer without a wait.
    w.ep2_buffers = 4;
    chan.kill();
    bus->unplug(0);
    auto& m4 = open(w);
    EXPECT_EQ(send(1, 1023), 250'000u);
    EXPECT_EQ(m4.wire.counters.naks, 0u);
}

TEST_F(Sim_Wire_Test, TheMemoryIsBusyUntilTheBuffersAreDrained) {
    DOZ::Sim::Wire_Config w;
    w.drain_bytes_per_s = 1'000'000;  // 1 byte a microsecond
    auto& m = open(w);
    // One stream packet: header, 2 words (9 bytes), the stream's only packet.
    std::vector<uint8_t> packet = {0x03, 6, 0, 1, 2, 3, 4, 5, 6};
    const uint64_t t0 = bus->now_ns();
    ASSERT_TRUE(chan.handle->endpoint_transfer(0x02, packet, 5000).ok());
    // Arrived in the first slot (125/13 us), then 9 us of draining.
    EXPECT_EQ(m.wire.drained_at_ns(), t0 + 125'000 / 13 + 9'000);
    EXPECT_EQ(m.state<DOZ::Sim::Sim_Memory>().page_words(0, 0), (std::vector<uint32_t>{0x030201, 0x060504}));
}

TEST_F(Sim_Wire_Test, BusFileKeysOfTheWire) {
    std::vector<DOZ::Sim::Sim_Module_Config> out;
    std::string error;
    ASSERT_TRUE(DOZ::Sim::parse_bus_text(
        "module sn=1 link=full turnaround_us=40 ep2_buffers=2 drain_rate=1000000\nmodule sn=2\n", out, error))
        << error;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].wire.link, DOZ::Sim::Link_Speed::full);
    EXPECT_EQ(out[0].wire.turnaround_ns, 40'000u);
    EXPECT_EQ(out[0].wire.ep2_buffers, 2u);
    EXPECT_EQ(out[0].wire.drain_bytes_per_s, 1'000'000u);
    EXPECT_EQ(out[1].wire.link, DOZ::Sim::Link_Speed::high);
    EXPECT_FALSE(out[1].wire.turnaround_ns);
    EXPECT_EQ(out[1].wire.ep2_buffers, 4u);
    for (const char* bad : {"module link=super", "module ep2_buffers=0", "module drain_rate=0"})
        EXPECT_FALSE(DOZ::Sim::parse_bus_text(bad, out, error)) << bad;
}

}  // namespace
