// UIDC2: the firmware command channel of one module. A module connection with
// the short command forms every hardware part uses, and a host-side image of
// the controller ports A..E and of the module's 12 IO-connector bytes.
//
// The command forms send one EP1 packet each and read nothing; cpu_response()
// reads the one answer of a request that has one. Opcodes are the low 8 bits
// of their 32-bit argument, values the low 8 bits of theirs.
#pragma once

#include <cstdint>
#include <optional>

#include "usb/usb_idc.h"

namespace USB {

struct PORT_IO {
    uint32_t dir = 255;  // a 1 bit marks an input
    uint32_t value = 0;
};

// Where an IO-connector pin or an SC1 pin lives in an image.
struct Pin_Place {
    bool valid = false;
    int index = 0;  // IO byte (0..11) or port (0..5)
    int bit = 0;    // 0..7
};

// Pin 1..48 -> bytes 0..5, pin 51..98 -> bytes 6..11; odd pins fill the even
// bytes, even pins the odd bytes, most significant bit first. Pins 49, 50 and
// pins outside 1..98 have no place.
Pin_Place which_port_pin(int pin);
// SC1 pins: pairs (odd, even) of ports (3, 2), (1, 0), (5, 4) for pin groups
// 1..16, 17..32, 33..48; other pins have no place.
Pin_Place which_sc1_pin(int pin);

class UIDC2 : public USB_IDC {
public:
    UIDC2() = default;

    // opcode, [value bytes], 0
    void cpu_command0(uint32_t opcode);
    void cpu_command1(uint32_t opcode, bool v);
    void cpu_command1(uint32_t opcode, uint32_t v);
    void cpu_command1(uint32_t opcode, int v) { cpu_command1(opcode, static_cast<uint32_t>(v)); }
    void cpu_command2(uint32_t opcode, uint32_t a, uint32_t b);
    void cpu_command3(uint32_t opcode, uint32_t a, uint32_t b, uint32_t c);
    // One EP1 IN packet: byte 0 / all 64 bytes into the caller's buffer.
    uint32_t cpu_response();
    void cpu_response(uint8_t* bytes64);
    void ini() {}

    // Port image and its transfers. Ports 0..4 are A..E; the operations that send
    // take p in 0..4 only and do nothing for other ports.
    void write_port();
    void write_port(int p);
    void write_port_dir(int p);
    void read_port();
    void read_port(int p);
    uint32_t get_port(int p) const;
    void set_port(int p, uint32_t v);
    uint32_t get_port_pin(int p, int b) const;
    void set_port_pin(int p, int b, uint32_t v);
    void set_port_dir(int p, int b, uint32_t v);

    // IO-connector image and its transfers. write_io(n) takes n in 0..5 (bytes
    // 2n, 2n + 1) and does nothing for other n.
    void read_io();
    void write_io();
    void write_io(int n);
    uint32_t get_io_pin(int pin) const;
    void set_io_pin(int pin, uint32_t v);
    void set_io_pin_dir(int pin, uint32_t v);

    // Sets or clears an SC1 pin's bit and sends its port; a pin that maps to no
    // bit or to a port above 4 changes nothing and sends nothing.
    void set_sc1_pin(int pin, uint32_t v);

    // Prints the port and IO images on the console.
    void report();
    using USB_IDC::report;

    PORT_IO io[12];
    PORT_IO port[6];
    uint32_t debug = 0;  // bit 0: trace port and IO transfers on the console
    // The last value any part sent on the ASIC's PE line (opcode 52): the ASIC
    // part and the module's run controls both switch it, and only the ASIC
    // part keeps a shadow. None until the first is sent.
    std::optional<bool> pe_line;

private:
    void send_full(uint32_t opcode, const uint8_t* params, int count);
};

}  // namespace USB
