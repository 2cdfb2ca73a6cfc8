// SRAM_PORT: the EP2 write port into the module's waveform RAM.
//
// Packs the 24-bit words of one stream into EP2 packets of at most 1023 bytes:
// a 3-byte header (RAM port code and packet kind, then the data length, low
// byte first) and up to 340 words of 3 bytes each, low byte first. A stream
// runs from assign_ram() to flush_ram_port(); the firmware writes it into the
// RAM port at the uPage last loaded into the ASIC.
//
// Every packet goes out through the channel's queue_EP2: one transfer per
// packet, in order, kept in flight on the device's queue (the next transfer of
// another kind completes them); a failure shows in the failure record.
#pragma once

#include <cstdint>
#include <vector>

#include "usb/uidc2.h"

namespace DOZ {

class SRAM_PORT {
public:
    static constexpr uint32_t PACKET_SIZE = 1023;
    static constexpr uint32_t HEADER_SIZE = 3;
    static constexpr uint32_t WORDS_PER_PACKET = (PACKET_SIZE - HEADER_SIZE) / 3;  // 340

    // Packet kinds (header byte 0, bits 1-0).
    static constexpr uint8_t KIND_FIRST = 0;  // first packet of a longer stream
    static constexpr uint8_t KIND_MORE = 1;   // continuation, more follows
    static constexpr uint8_t KIND_LAST = 2;   // last packet after earlier ones
    static constexpr uint8_t KIND_ONLY = 3;   // the only packet of a stream

    // stream_flags bit 0: a packet of the current stream has been sent.
    static constexpr uint32_t STREAM_STARTED = 0x1;

    // Sends through `channel` (not owned; it must outlive the port). Calls ini(0).
    explicit SRAM_PORT(USB::UIDC2& channel);
    SRAM_PORT(const SRAM_PORT&) = delete;
    SRAM_PORT& operator=(const SRAM_PORT&) = delete;

    // Fresh buffer of PACKET_SIZE bytes, an empty stream to RAM port `ram`.
    void ini(uint32_t ram);
    // Starts a new stream to RAM port `ram`; words not yet sent are dropped.
    void assign_ram(uint32_t ram);
    // Header byte 0 without the kind: bits 7-6 = ram & 3, bits 5-4 = (ram >> 2) & 3.
    // Ports above 15 lose their high bits.
    uint8_t ram_code() const;
    // Appends the low 24 bits of `word`; a full packet (340 words) is sent at once.
    // Nothing happens after kill().
    void write_ram_port(uint32_t word);
    // The same for n words in order: the packets on the wire are exactly those
    // of n single-word calls.
    void write_ram_port(const uint32_t* words, uint32_t n);
    // Sends what is buffered as the stream's last packet (kind 2, or 3 when no
    // packet went out before), also when it holds no words. Nothing after kill().
    void flush_ram_port();
    // Frees the buffer and zeroes every field; ini() makes the port usable again.
    void kill();

    // Where the data bytes of the packet start (null after kill()).
    uint8_t* data() { return buffer.empty() ? nullptr : buffer.data() + HEADER_SIZE; }

    uint32_t packet_size = PACKET_SIZE;
    uint32_t stream_flags = 0;
    std::vector<uint8_t> buffer;
    uint32_t fill = 0;  // data bytes in the packet so far
    uint32_t ram = 0;

private:
    void send(uint8_t kind);
    USB::UIDC2& channel_;
};

}  // namespace DOZ
