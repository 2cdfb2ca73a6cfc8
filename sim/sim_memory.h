// The waveform memory of a simulated module and the requests that fill it.
//
// EP2 streams (headed packets, see memory/sram_port.h) are written into RAM
// port r (from the header) at the uPage latched by the ASIC: request 71 names
// the page and the following reset pulse (request 40 with 1, then 0) loads it.
// Every stream starts at the first word of that uPage; words that would run
// past its end are dropped and counted. A packet whose header is malformed or
// whose length field disagrees with the bytes that came is dropped whole and
// recorded as an error. An empty closing packet (kind 2, no words) with no
// stream open, which a second flush of the port sends, is taken silently. The module also keeps what it was told about its
// pages: page count (26), page start (72) and the auxiliary page (73).
//
// Memories with 36-bit words are written as two 18-bit halves: a select of
// the low half (100 or 102 with a non-zero value) or of the high half (101 or
// 103 with a non-zero value) routes the streams that follow to that half; a
// zero value changes nothing. Streams go to the low half until a select.
//
// Bit 0 of the status word stays set while the memory is still busy writing:
// until the firmware has drained the last EP2 packet from its buffers into
// memory (the wire model's drain, sim_wire.h), and then for `us_per_word`
// microseconds per word of every accepted packet, after whatever it was still
// writing (0 unless a test wants a slower memory).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/sim_firmware.h"
#include "sim/sim_module.h"

namespace DOZ::Sim {

// Why an EP2 packet was refused (or, for the last two, what went wrong in a
// stream that was still taken).
enum class Ep2_Fault {
    short_packet,        // fewer than the 3 header bytes
    reserved_bits,       // header byte 0 bits 3-2 not 0
    length_mismatch,     // length field differs from the data bytes that came
    partial_word,        // data length not a multiple of 3
    no_open_stream,      // continuation or last packet with no stream open
    ram_changed,         // continuation to another RAM port than the stream's
    stream_not_closed,   // a new stream began before the last one ended (taken)
    past_upage_end,      // the stream ran past the end of its uPage (rest dropped)
};
const char* ep2_fault_name(Ep2_Fault f);

struct Ep2_Error {
    Ep2_Fault fault;
    uint64_t packet;       // index of the EP2 packet among those the module got
    std::string detail;
};

struct Sim_Memory : Sim_State {
    static constexpr int RAM_PORTS = 16;

    // Geometry and timing (tests may change them).
    uint32_t upage_words = 0xFFF0;
    double us_per_word = 0.0;

    // What the firmware was told.
    uint8_t upage_count = 0;   // request 26
    uint8_t upage_start = 0;   // request 72
    uint8_t aux_delay = 0;     // request 73, first value
    uint8_t aux_guard = 0;     // request 73, second value
    uint32_t aux_writes = 0;   // times request 73 came
    uint8_t named_page = 0;    // request 71, not yet loaded
    bool reset_line = false;   // request 40
    uint8_t write_page = 0;    // the uPage streams go to (loaded by the reset pulse)
    uint32_t page_loads = 0;   // reset pulses seen
    uint8_t half = 0;          // 0 low, 1 high: the half streams go to
    uint32_t half_selects = 0; // selects seen (either half)

    // Fault: streams to this RAM port never finish; the busy bit stays set
    // until a stream to another RAM port begins.
    std::optional<uint8_t> stuck_ram;
    bool stuck = false;

    // The stream being received.
    bool stream_open = false;
    uint8_t stream_ram = 0;
    uint8_t stream_page = 0;
    uint8_t stream_half = 0;
    uint32_t stream_offset = 0;  // next word within the uPage

    // Everything received.
    uint64_t packets = 0;
    uint64_t streams = 0;        // closed streams
    uint64_t dropped_words = 0;  // words past the end of a uPage
    std::vector<Ep2_Error> errors;
    double busy_until_us = 0.0;

    // The words of (ram, page, half); a page never written reads as empty.
    // `filled` is one past the highest word written.
    struct Page {
        std::vector<uint32_t> words;
        uint32_t filled = 0;
    };
    std::map<std::tuple<uint8_t, uint8_t, uint8_t>, Page> pages;

    // Word `offset` of uPage `page` of RAM port `ram` (in the low half, or the
    // high half for half 1); none when never written.
    std::optional<uint32_t> word(int ram, int page, uint32_t offset, int half = 0) const;
    // The written words of a uPage (up to `filled`); empty when never written.
    std::vector<uint32_t> page_words(int ram, int page, int half = 0) const;
    bool busy(double now_us) const { return stuck || now_us < busy_until_us; }

    // Takes one EP2 packet that the firmware has in memory at virtual time
    // written_us (microseconds).
    void receive(const uint8_t* bytes, std::size_t n, double written_us);
};

// EP2, requests 26, 40, 71, 72, 73, the half selects 100 to 103 and status
// bit 0. A handler that was already registered for one of these requests
// still runs, before this one, so this is installed after the ASIC handlers.
void install_memory_handlers(Sim_Firmware& fw);

}  // namespace DOZ::Sim
