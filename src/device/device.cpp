#include "device/device.h"

#include <cmath>

#include "support/format.h"

namespace DOZ {

// Members are built in the order the class declares them, whatever the order of this list, so
// moving a declaration can hand a part a sibling that does not exist yet.
DEVICE::DEVICE()
    : messages(log),
      sram(usb),
      asic(usb),
      fpga(usb, log),
      specific(usb, fpga),
      module(usb, log, fpga),
      pages(usb, sram, asic, module, log),
      common(usb, log, fpga),
      source(common),
      wave(source, log) {
    // Points into this same object; a copied DEVICE would still point at the waveform of the first
    // one.
    wave.wf = &wave.wf0;
}

namespace {

// Writes the low n bytes, lowest first, and drops the rest: 0x12345 with n = 3 is stored as 45 23
// 01.
void put_le(uint8_t* at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The inverse of put_le for up to four bytes; it starts at the highest byte so that each shift
// makes room for the next lower one.
uint32_t get_le(const uint8_t* at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}

// Clock byte: the sampling clock in 100 MHz steps, rounded up by 0.1 % so
// that 2.5 GHz reads 25 in spite of binary rounding.
uint8_t clock_byte(double hz) {
    const double steps = std::trunc(hz * 1.001 / 100000000.0);
    // Written as a negated comparison so that NaN gives 0 as well as negative clocks.
    if (!(steps >= 0.0)) return 0;
    // Converting a double beyond the uint32_t range is undefined, so such values, infinity
    // included, are caught before the cast.
    if (steps >= 4294967296.0) return 0xFF;
    return static_cast<uint8_t>(static_cast<uint32_t>(steps));
}

}  // namespace

void DEVICE::eprom_waveform_packets(uint8_t p1[64], uint8_t p2[64], uint8_t hw_control) const {
    const WF& r = *wave.wf;
    // Clears both packets first, so unassigned bytes go out as 0 and not as stack contents.
    for (int i = 0; i < 64; ++i) p1[i] = p2[i] = 0;
    p1[0] = clock_byte(common.clock_hz);
    p1[1] = 0x55;
    p1[2] = 0xAA;
    put_le(p1 + 3, static_cast<uint32_t>(r.code), 2);
    put_le(p1 + 5, r.data_length, 3);
    put_le(p1 + 8, pages.upage_size_get(), 3);
    put_le(p1 + 11, r.delay, 3);
    // Each marker takes six bytes: starts at 14, 20 and 26, widths at 17, 23 and 29. The last one
    // ends at byte 31, just before the delay at 32.
    for (int m = 0; m < 3; ++m) {
        put_le(p1 + 14 + 6 * m, r.marker[m].start, 3);
        put_le(p1 + 17 + 6 * m, r.marker[m].width, 3);
    }
    put_le(p1 + 32, static_cast<uint32_t>(asic.intnp_delay), 2);
    // Only bits 2 and 3 are kept, so a register value of 0xFF is stored as 0x0C.
    p1[34] = fpga.fpga_exist ? (hw_control & 0x0C) : 0;
    p1[35] = static_cast<uint8_t>(module.loop_count);
    // With no current signature, bytes 48 to 51 stay 0.
    if (const SIGNATURE* s = common.current_signature) {
        p1[48] = s->vref;
        p1[49] = s->datan;
        // Bits 0 and 1 hold sel and bit 2 holds ate: sel 2 with ate on gives 6.
        p1[50] = static_cast<uint8_t>((s->sel & 3) | (s->ate ? 4 : 0));
        p1[51] = static_cast<uint8_t>((s->rsel ? 1 : 0) | (s->resel ? 2 : 0) | (s->sesel ? 4 : 0) |
                                      (s->dll ? 8 : 0));
    }
    for (int i = 0; i < 8; ++i) p1[56 + i] = module.control_flags[i];

    put_le(p2 + 0, r.reset_t1, 3);
    put_le(p2 + 3, r.reset_t2, 3);
    put_le(p2 + 6, r.reset_t3, 3);
    put_le(p2 + 9, r.chirp1, 4);
    put_le(p2 + 13, r.chirp2, 4);
    put_le(p2 + 17, r.chirp3, 4);
}

void DEVICE::eprom_waveform_set(int16_t id) {
    uint8_t hw = 0;
    // A record built on a failed read is not written.
    if (fpga.fpga_exist && !fpga.trusted_read(43, hw)) return;
    uint8_t p1[64], p2[64];
    eprom_waveform_packets(p1, p2, hw);
    // cpu_command2(200, 240, id) and its two packets, nothing between.
    const uint8_t request[4] = {200, 240, static_cast<uint8_t>(id & 0xFF), 0};
    const uint8_t* const packets[2] = {p1, p2};
    usb.write_record(request, 4, packets, 2, static_cast<uint32_t>(id) & 0xFF);
}

void DEVICE::eprom_waveform_get(int16_t id) {
    uint8_t p[64];
    usb.cpu_command2(200, 241, static_cast<uint32_t>(id) & 0xFF);
    // Both packets are read into the same buffer, so the fields of the first must be logged before
    // the second read overwrites them.
    usb.read_EP1(p);
    auto line = [this](const char* format, uint32_t v) { log.report(sformat(format, v)); };
    log.report(sformat("EPROM Waveform [%d]\n", id));
    line("Clock:         %-2X\n", p[0]);
    // Bytes 0x55 and 0xAA, lowest first, show as AA55 for a record written by eprom_waveform_set.
    line("ID:            %-4X\n", get_le(p + 1, 2));
    line("CODE:          %-4X\n", get_le(p + 3, 2));
    line("DATA LENGTH:   %-6X\n", get_le(p + 5, 3));
    line("INTNP DELAY:   %-4X\n", get_le(p + 32, 2));
    line("MEMORY_DEPTH:  %-6X\n", get_le(p + 8, 3));
    line("DELAY:         %-6X\n", get_le(p + 11, 3));
    line("MARKER1_START: %-6X\n", get_le(p + 14, 3));
    line("MARKER1_WIDTH: %-6X\n", get_le(p + 17, 3));
    line("MARKER2_START: %-6X\n", get_le(p + 20, 3));
    line("MARKER2_WIDTH: %-6X\n", get_le(p + 23, 3));
    line("MARKER3_START: %-6X\n", get_le(p + 26, 3));
    line("MARKER3_WIDTH: %-6X\n", get_le(p + 29, 3));
    line("HW_CONTROL:    %-2X\n", p[34]);
    line("LOOP_COUNT:    %-2X\n", p[35]);
    std::string s = "Signature::    ";
    for (int i = 48; i < 56; ++i) s += sformat(" %02X", p[i]);
    log.report(s + "\n");
    std::string c = "Contrtol::     ";
    for (int i = 56; i < 64; ++i) c += sformat(" %02X", p[i]);
    log.report(c + "\n");

    usb.read_EP1(p);
    line("RESET_T1:      %-6X\n", get_le(p + 0, 3));
    line("RESET_T2:      %-6X\n", get_le(p + 3, 3));
    line("RESET_T3:      %-6X\n", get_le(p + 6, 3));
    line("F1:            %-8X\n", get_le(p + 9, 4));
    line("F2:            %-8X\n", get_le(p + 13, 4));
    line("F3:            %-8X\n", get_le(p + 17, 4));
}

void DEVICE::eprom_waveform_load(int16_t id) {
    usb.cpu_command3(200, 242, static_cast<uint32_t>(id) & 0xFF, 0);
    uint32_t w[63];
    usb.read(w);
    uint8_t b[63];
    // Each word carries one byte of the answer in its low eight bits. This layout is not that of
    // the stored packets: F1 is at byte 0 here but at byte 9 of the second packet.
    for (int i = 0; i < 63; ++i) b[i] = static_cast<uint8_t>(w[i]);
    auto line = [this](const char* format, uint32_t v) { log.report(sformat(format, v)); };
    log.report(sformat("\nEPROM Waveform [%d] Load Read Back\n", id));
    line("F1:            %-8X\n", get_le(b + 0, 4));
    line("F2:            %-8X\n", get_le(b + 4, 4));
    line("F3:            %-8X\n", get_le(b + 8, 4));
    line("DELAY:         %-8X\n", get_le(b + 12, 4));
    line("Data Length:   %-6X\n", get_le(b + 16, 3));
    line("Marker Start:  %-6X\n", get_le(b + 19, 3));
    line("Marker Width:  %-6X\n", get_le(b + 22, 3));
    line("Eprom Index:   %-8X\n", get_le(b + 25, 4));
    line("Page Count:    %-2X\n", b[29]);
    line("NP Delay:      %-2X\n", b[30]);
}

}  // namespace DOZ
