/*
 * Rebuilds a module's waveform memory from the EP2 packets sent to it. receive checks each packet,
 * follows one open stream at a time and stores its 24-bit words under (RAM port, page, half). Some
 * of the EP1 handlers choose the target, write_page and half, which receive copies when a stream
 * opens, so a change made in mid-stream takes effect with the next stream. The status source
 * compares the bus clock with busy_until_us, which receive moves forward.
 */
#include "sim/sim_memory.h"

#include <algorithm>

#include "sim/sim_bus.h"
#include "support/format.h"

namespace DOZ::Sim {

const char* ep2_fault_name(Ep2_Fault f) {
    switch (f) {
        case Ep2_Fault::short_packet: return "short packet";
        case Ep2_Fault::reserved_bits: return "reserved header bits set";
        case Ep2_Fault::length_mismatch: return "length field does not match the packet";
        case Ep2_Fault::partial_word: return "data length not a whole number of words";
        case Ep2_Fault::no_open_stream: return "continuation without an open stream";
        case Ep2_Fault::ram_changed: return "continuation to another RAM port";
        case Ep2_Fault::stream_not_closed: return "new stream before the last one closed";
        case Ep2_Fault::past_upage_end: return "stream longer than its uPage";
    }
    return "?";
}

std::optional<uint32_t> Sim_Memory::word(int ram, int page, uint32_t offset, int half) const {
    auto it = pages.find({static_cast<uint8_t>(ram), static_cast<uint8_t>(page), static_cast<uint8_t>(half)});
    // filled is the bound, not words.size(): a page is allocated at full length with zeros, and
    // its unwritten tail must read as none.
    if (it == pages.end() || offset >= it->second.filled) return std::nullopt;
    return it->second.words[offset];
}

std::vector<uint32_t> Sim_Memory::page_words(int ram, int page, int half) const {
    auto it = pages.find({static_cast<uint8_t>(ram), static_cast<uint8_t>(page), static_cast<uint8_t>(half)});
    if (it == pages.end()) return {};
    return std::vector<uint32_t>(it->second.words.begin(), it->second.words.begin() + it->second.filled);
}

void Sim_Memory::receive(const uint8_t* bytes, std::size_t n, double written_us) {
    // Counted before any check, so refused packets take an index as well and the first packet is
    // 0.
    const uint64_t index = packets++;
    // Only records the fault; processing stops where the caller returns with it, and goes on for
    // stream_not_closed and past_upage_end.
    auto refuse = [&](Ep2_Fault f, std::string detail) { errors.push_back({f, index, std::move(detail)}); };

    if (n < 3) return refuse(Ep2_Fault::short_packet, sformat("%zu bytes", n));
    const uint8_t code = bytes[0];
    const uint32_t length = bytes[1] | (static_cast<uint32_t>(bytes[2]) << 8);
    if (code & 0x0C) return refuse(Ep2_Fault::reserved_bits, sformat("header %02X", code));
    if (length != n - 3)
        return refuse(Ep2_Fault::length_mismatch, sformat("length field %u, %zu data bytes", length, n - 3));
    if (length % 3 != 0) return refuse(Ep2_Fault::partial_word, sformat("%u data bytes", length));

    const uint8_t kind = code & 3;
    // Header bits 7-6 are the low two bits of the port and bits 5-4 the high two: 0x90 gives 2 + 4
    // = port 6.
    const uint8_t ram = static_cast<uint8_t>(((code >> 6) & 3) | (((code >> 4) & 3) << 2));
    const bool opens = kind == 0 || kind == 3;
    const bool closes = kind == 2 || kind == 3;
    if (opens) {
        if (stream_open) refuse(Ep2_Fault::stream_not_closed, sformat("RAM %u", stream_ram));
        stream_open = true;
        stream_ram = ram;
        stream_page = write_page;
        stream_half = half;
        stream_offset = 0;
        stuck = stuck_ram && *stuck_ram == ram;
    } else if (!stream_open) {
        // An empty closing packet after the stream's own end (a second flush
        // of the port) closes nothing and is taken without complaint.
        if (kind == 2 && length == 0) return;
        return refuse(Ep2_Fault::no_open_stream, sformat("kind %u to RAM %u", kind, ram));
    } else if (ram != stream_ram) {
        return refuse(Ep2_Fault::ram_changed, sformat("stream RAM %u, packet RAM %u", stream_ram, ram));
    }

    const uint32_t count = length / 3;
    Page& page = pages[{stream_ram, stream_page, stream_half}];
    if (page.words.size() < upage_words) page.words.resize(upage_words, 0);
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* w = bytes + 3 + 3 * i;
        // The offset stops at upage_words, so all later words of this stream are dropped too. With
        // 10 words per page, a 12-word stream stores 10 and drops 2.
        if (stream_offset >= upage_words) {
            ++dropped;
            continue;
        }
        // Low byte first: 56 34 12 becomes 0x123456.
        page.words[stream_offset] = w[0] | (static_cast<uint32_t>(w[1]) << 8) | (static_cast<uint32_t>(w[2]) << 16);
        ++stream_offset;
        // A shorter stream to the same page starts at word 0 again but must not lower the mark, as
        // the older words beyond it are still there.
        page.filled = std::max(page.filled, stream_offset);
    }
    if (dropped) {
        dropped_words += dropped;
        refuse(Ep2_Fault::past_upage_end,
               sformat("%u words past uPage %u of RAM %u", dropped, stream_page, stream_ram));
    }
    // Writing starts when the packet is in memory or when earlier work ends, whichever is later;
    // dropped words cost time too. Busy until 100, written at 80, 10 words at 2 us: busy until
    // 120.
    busy_until_us = std::max(busy_until_us, written_us) + count * us_per_word;
    if (closes) {
        stream_open = false;
        ++streams;
    }
}

namespace {

// Registers `mine` for opcode, after whatever handler the opcode already had.
void chain_ep1(Sim_Firmware& fw, uint8_t opcode, Ep1_Handler mine) {
    // Looked up before on_ep1 is called and captured by value, so the earlier handler can run
    // first and see the same request.
    Ep1_Handler before;
    if (const Ep1_Handler* h = fw.find_ep1(Fw_State::running, opcode, 0)) before = *h;
    fw.on_ep1(opcode, [before, mine](Sim_Ep1_Request& r) {
        if (before) before(r);
        mine(r);
    });
}

}  // namespace

void install_memory_handlers(Sim_Firmware& fw) {
    fw.on_ep2([](Sim_Module& m, Sim_Bus& bus, std::span<const uint8_t> bytes) {
        // The wire model has put the packet in the EP2 buffers (the bus carries
        // an EP2 packet before its handler runs): it is in memory once drained.
        m.state<Sim_Memory>().receive(bytes.data(), bytes.size(),
                                      static_cast<double>(std::max(m.wire.drained_at_ns(), bus.now_ns())) / 1000.0);
        return USB::Transfer_Status::ok;
    });
    chain_ep1(fw, 26, [](Sim_Ep1_Request& r) { r.module.state<Sim_Memory>().upage_count = r.param(0); });
    chain_ep1(fw, 72, [](Sim_Ep1_Request& r) { r.module.state<Sim_Memory>().upage_start = r.param(0); });
    chain_ep1(fw, 73, [](Sim_Ep1_Request& r) {
        Sim_Memory& mem = r.module.state<Sim_Memory>();
        mem.aux_delay = r.param(0);
        mem.aux_guard = r.param(1);
        ++mem.aux_writes;
    });
    chain_ep1(fw, 71, [](Sim_Ep1_Request& r) { r.module.state<Sim_Memory>().named_page = r.param(0); });
    chain_ep1(fw, 40, [](Sim_Ep1_Request& r) {
        Sim_Memory& mem = r.module.state<Sim_Memory>();
        const bool on = r.param(0) != 0;
        // The falling edge of the reset pulse loads the named page.
        if (mem.reset_line && !on) {
            // Request 71 alone redirects nothing; the name counts at this edge, and a 0 without a
            // preceding 1 loads nothing.
            mem.write_page = mem.named_page;
            ++mem.page_loads;
        }
        mem.reset_line = on;
    });
    for (uint8_t op : {uint8_t{100}, uint8_t{101}, uint8_t{102}, uint8_t{103}}) {
        chain_ep1(fw, op, [](Sim_Ep1_Request& r) {
            if (r.param(0) == 0) return;
            Sim_Memory& mem = r.module.state<Sim_Memory>();
            mem.half = (r.opcode() == 101 || r.opcode() == 103) ? 1 : 0;
            ++mem.half_selects;
        });
    }
    fw.add_status_source([](const Sim_Module& m, Sim_Bus& bus) -> uint8_t {
        // state() would create the struct, so a module that never used its memory is answered here
        // with bit 0 clear.
        if (!m.has_state<Sim_Memory>()) return 0;
        // Status sources see a const module; the bus holds every module non-const.
        return const_cast<Sim_Module&>(m).state<Sim_Memory>().busy(static_cast<double>(bus.now_ns()) / 1000.0) ? 1 : 0;
    });
}

}  // namespace DOZ::Sim
