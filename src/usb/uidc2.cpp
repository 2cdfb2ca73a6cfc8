/*
 * Builds command packets for one module and keeps host-side images of its port and IO-connector
 * bytes. The pin and port setters change the images alone, the write operations send them, and the
 * read operations overwrite the values with the module's answer, so pins are set first and written
 * after. set_sc1_pin() does both in one call. Short commands go out at their own length, while
 * port and IO transfers pass through send_full() as 64-byte packets.
 */
#include "usb/uidc2.h"

#include <kavex/console.h>

#include <cstdio>

#include "support/common.h"

namespace USB {

using DOZ::console_flush;
using DOZ::console_printf;
using DOZ::console_write;

// The upper half repeats the lower one, so pins above 50 are moved down by 50 and their bytes up
// by 6. Pin 18 gives i = 8, hence byte 3, bit 7; pin 51 becomes pin 1 and lands in byte 6, bit 7.
Pin_Place which_port_pin(int pin) {
    if (pin < 1 || pin > 98 || pin == 49 || pin == 50) return {};
    int base = 0;
    if (pin > 50) {
        base = 6;
        pin -= 50;
    }
    Pin_Place place;
    place.valid = true;
    if (pin % 2 == 1) {
        const int i = pin / 2;
        place.index = base + 2 * (i / 8);
        place.bit = 7 - (i % 8);
    } else {
        const int i = (pin - 1) / 2;
        place.index = base + 2 * (i / 8) + 1;
        place.bit = 7 - (i % 8);
    }
    return place;
}

// Bits count up with the pin here, unlike in which_port_pin(): pins 1 and 2 are bit 0 of ports 3
// and 2, pins 15 and 16 are bit 7 of the same ports.
Pin_Place which_sc1_pin(int pin) {
    if (pin < 1) return {};
    const bool odd = (pin % 2) == 1;
    const int i = (pin - 1) / 2;
    Pin_Place place;
    place.valid = true;
    if (i < 8) {
        place.index = odd ? 3 : 2;
        place.bit = i;
    } else if (i < 16) {
        place.index = odd ? 1 : 0;
        place.bit = i - 8;
    } else if (i < 24) {
        place.index = odd ? 5 : 4;
        place.bit = i - 16;
    } else {
        // A fresh place is returned because place.valid is already true by now.
        return {};
    }
    return place;
}

void UIDC2::cpu_command0(uint32_t opcode) {
    const uint8_t p[2] = {static_cast<uint8_t>(opcode), 0};
    write_EP1(p, 2);
}

// With this overload and the uint32_t one alone, a call with an int would be ambiguous; the int
// overload in the class settles it.
void UIDC2::cpu_command1(uint32_t opcode, bool v) {
    const uint8_t p[3] = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(v ? 1 : 0), 0};
    write_EP1(p, 3);
}

void UIDC2::cpu_command1(uint32_t opcode, uint32_t v) {
    const uint8_t p[3] = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(v), 0};
    write_EP1(p, 3);
}

void UIDC2::cpu_command2(uint32_t opcode, uint32_t a, uint32_t b) {
    const uint8_t p[4] = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(a), static_cast<uint8_t>(b), 0};
    write_EP1(p, 4);
}

void UIDC2::cpu_command3(uint32_t opcode, uint32_t a, uint32_t b, uint32_t c) {
    const uint8_t p[5] = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                          static_cast<uint8_t>(c), 0};
    write_EP1(p, 5);
}

uint32_t UIDC2::cpu_response() {
    uint8_t r[64];
    read_EP1(r);
    return r[0];
}

void UIDC2::cpu_response(uint8_t* bytes64) {
    read_EP1(bytes64);
}

void UIDC2::send_full(uint32_t opcode, const uint8_t* params, int count) {
    uint8_t packet[64] = {};
    packet[0] = static_cast<uint8_t>(opcode);
    // Byte 0 holds the opcode, so 63 parameters fit; further ones are dropped and unused bytes
    // stay 0.
    for (int i = 0; i < count && i < 63; ++i) packet[i + 1] = params[i];
    write_EP1(packet, 64);
}

static bool sendable_port(int p) {
    return p >= 0 && p <= 4;
}
// Port 5 exists in the image only, so the getters and setters accept it while the transfers refuse
// it.
static bool image_port(int p) {
    return p >= 0 && p < 6;
}

void UIDC2::write_port() {
    uint8_t params[5];
    for (int k = 0; k < 5; ++k) params[k] = static_cast<uint8_t>(port[k].value);
    send_full(0x00, params, 5);
}

void UIDC2::write_port(int p) {
    if (!sendable_port(p)) return;
    const uint8_t v = static_cast<uint8_t>(port[p].value);
    send_full(0x41 + p, &v, 1);
}

void UIDC2::write_port_dir(int p) {
    if (!sendable_port(p)) return;
    // The image marks inputs with 1 and the packet carries the inverse: dir 0xF0 goes out as 0x0F.
    const uint8_t v = static_cast<uint8_t>(~port[p].dir & 0xFF);
    send_full(0x61 + p, &v, 1);
}

void UIDC2::read_port() {
    const uint8_t zero = 0;
    send_full(0x6B, &zero, 1);
    uint8_t r[64];
    read_EP1(r);
    // The port values start at byte 3 of the answer; port[5] keeps its old value.
    for (int k = 0; k < 5; ++k) port[k].value = r[3 + k];
    if (debug & 1) {
        console_printf("Read Ports");
        for (int k = 0; k < 5; ++k) console_printf(" %02X", port[k].value);
        console_printf("\n");
    }
}

void UIDC2::read_port(int p) {
    if (!sendable_port(p)) return;
    const uint8_t zero = 0;
    send_full(0x66 + p, &zero, 1);
    uint8_t r[64];
    read_EP1(r);
    port[p].value = r[3];
    if (debug & 1) console_printf("Read Port %c %02X\n", 'A' + p, port[p].value);
}

uint32_t UIDC2::get_port(int p) const {
    return image_port(p) ? port[p].value : 0;
}

void UIDC2::set_port(int p, uint32_t v) {
    if (image_port(p)) port[p].value = v;
}

uint32_t UIDC2::get_port_pin(int p, int b) const {
    return image_port(p) ? DOZ::bit(port[p].value, b) : 0;
}

void UIDC2::set_port_pin(int p, int b, uint32_t v) {
    if (image_port(p)) port[p].value = DOZ::set_bit(port[p].value, b, v);
}

void UIDC2::set_port_dir(int p, int b, uint32_t v) {
    if (image_port(p)) port[p].dir = DOZ::set_bit(port[p].dir, b, v);
}

void UIDC2::read_io() {
    // The first parameter selects the form of 0xFE: 1 asks for the bytes, 0 writes all twelve,
    // 0xF0 writes one pair.
    const uint8_t params[2] = {1, 0};
    send_full(0xFE, params, 2);
    uint8_t r[64];
    read_EP1(r);
    for (int k = 0; k < 12; ++k) io[k].value = r[3 + k];
    if (debug & 1) {
        console_printf("Read IO");
        for (int k = 0; k < 12; ++k) console_printf(" %02X", io[k].value);
        console_printf("\n");
    }
}

void UIDC2::write_io() {
    uint8_t params[14] = {0, 0};
    // Input pins go out as 1 whatever their value bit: value 0x05 with dir 0xF0 sends 0xF5, while
    // the image keeps 0x05.
    for (int k = 0; k < 12; ++k) params[2 + k] = static_cast<uint8_t>(io[k].value | io[k].dir);
    if (debug & 1) {
        console_printf("Write IO");
        for (int k = 0; k < 12; ++k) console_printf(" %02X", io[k].value);
        console_printf("\n");
    }
    send_full(0xFE, params, 14);
}

void UIDC2::write_io(int n) {
    if (n < 0 || n > 5) return;
    const uint8_t params[4] = {0xF0, static_cast<uint8_t>(n),
                               static_cast<uint8_t>(io[2 * n].value | io[2 * n].dir),
                               static_cast<uint8_t>(io[2 * n + 1].value | io[2 * n + 1].dir)};
    if (debug & 1)
        console_printf("Write IOIO[%d]:%02XIO[%d]:%02X\n", 2 * n, io[2 * n].value, 2 * n + 1,
                    io[2 * n + 1].value);
    send_full(0xFE, params, 4);
}

// Reads the image, so it is only as recent as the last read_io() or set_io_pin().
uint32_t UIDC2::get_io_pin(int pin) const {
    const Pin_Place pl = which_port_pin(pin);
    return pl.valid ? DOZ::bit(io[pl.index].value, pl.bit) : 0;
}

void UIDC2::set_io_pin(int pin, uint32_t v) {
    const Pin_Place pl = which_port_pin(pin);
    if (pl.valid) io[pl.index].value = DOZ::set_bit(io[pl.index].value, pl.bit, v);
}

void UIDC2::set_io_pin_dir(int pin, uint32_t v) {
    const Pin_Place pl = which_port_pin(pin);
    if (pl.valid) io[pl.index].dir = DOZ::set_bit(io[pl.index].dir, pl.bit, v);
}

void UIDC2::set_sc1_pin(int pin, uint32_t v) {
    const Pin_Place pl = which_sc1_pin(pin);
    if (!pl.valid || pl.index > 4) return;
    port[pl.index].value = DOZ::set_bit(port[pl.index].value, pl.bit, v);
    // The whole port byte goes out, so the other seven bits are sent as the image has them.
    write_port(pl.index);
}

void UIDC2::report() {
    console_printf("PORT:");
    for (int k = 0; k < 5; ++k) console_printf(" %02X", port[k].value);
    console_printf("\nIO:");
    for (int k = 0; k < 12; ++k) console_printf(" %02X", io[k].value);
    console_printf("\n");
}

}  // namespace USB
