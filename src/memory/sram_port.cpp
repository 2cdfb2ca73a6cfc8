#include "memory/sram_port.h"

#include <algorithm>

namespace DOZ {

SRAM_PORT::SRAM_PORT(USB::UIDC2& channel) : channel_(channel) { ini(0); }

void SRAM_PORT::ini(uint32_t r) {
    stream_flags = 0;
    assign_ram(r);
    packet_size = PACKET_SIZE;
    buffer.assign(packet_size, 0);
    fill = 0;
}

void SRAM_PORT::assign_ram(uint32_t r) {
    ram = r;
    stream_flags = 0;
    fill = 0;
}

uint8_t SRAM_PORT::ram_code() const {
    return static_cast<uint8_t>(((ram & 3u) << 6) | (((ram >> 2) & 3u) << 4));
}

void SRAM_PORT::write_ram_port(uint32_t word) {
    // A killed port has no buffer; the word cannot be held anywhere.
    if (buffer.size() < HEADER_SIZE || fill + 3 > buffer.size() - HEADER_SIZE) return;
    uint8_t* d = data();
    d[fill] = static_cast<uint8_t>(word);
    d[fill + 1] = static_cast<uint8_t>(word >> 8);
    d[fill + 2] = static_cast<uint8_t>(word >> 16);
    fill += 3;
    if (fill >= packet_size - HEADER_SIZE) {
        const bool started = (stream_flags & STREAM_STARTED) != 0;
        stream_flags |= STREAM_STARTED;
        send(started ? KIND_MORE : KIND_FIRST);
    }
}

void SRAM_PORT::write_ram_port(const uint32_t* words, uint32_t n) {
    // The whole-packet fast path needs the usual geometry; anything else goes
    // word by word.
    if (buffer.size() < HEADER_SIZE || packet_size != buffer.size() || (packet_size - HEADER_SIZE) % 3 != 0) {
        for (uint32_t k = 0; k < n; ++k) write_ram_port(words[k]);
        return;
    }
    const uint32_t room_bytes = packet_size - HEADER_SIZE;
    while (n > 0) {
        const uint32_t take = std::min(n, (room_bytes - fill) / 3);
        uint8_t* d = data() + fill;
        for (uint32_t k = 0; k < take; ++k) {
            const uint32_t w = words[k];
            d[3 * k] = static_cast<uint8_t>(w);
            d[3 * k + 1] = static_cast<uint8_t>(w >> 8);
            d[3 * k + 2] = static_cast<uint8_t>(w >> 16);
        }
        fill += 3 * take;
        words += take;
        n -= take;
        if (fill >= room_bytes) {
            const bool started = (stream_flags & STREAM_STARTED) != 0;
            stream_flags |= STREAM_STARTED;
            send(started ? KIND_MORE : KIND_FIRST);
        }
    }
}

void SRAM_PORT::flush_ram_port() {
    if (buffer.size() < HEADER_SIZE) return;
    // The started bit stays set: a second flush without assign_ram sends an
    // empty closing packet, as the firmware expects of every stream end.
    send((stream_flags & STREAM_STARTED) ? KIND_LAST : KIND_ONLY);
}

void SRAM_PORT::kill() {
    buffer.clear();
    buffer.shrink_to_fit();
    packet_size = 0;
    stream_flags = 0;
    fill = 0;
    ram = 0;
}

void SRAM_PORT::send(uint8_t kind) {
    buffer[0] = static_cast<uint8_t>(ram_code() | kind);
    buffer[1] = static_cast<uint8_t>(fill);
    buffer[2] = static_cast<uint8_t>(fill >> 8);
    // The stream's packets stay in flight; the next other transfer completes them.
    channel_.queue_EP2(buffer.data(), fill + HEADER_SIZE);
    fill = 0;
}

}  // namespace DOZ
