// The requests every firmware state shares: controller RAM and CPU, boot
// EEPROM, identity, status word, ports and IO connector.
#include <algorithm>
#include <cstring>

#include "sim/sim_bus.h"
#include "sim/sim_firmware.h"

namespace DOZ::Sim {

using USB::Transfer_Status;

namespace {

// Address in controller RAM whose bit 0 holds the CPU when set and lets it run when clear.
constexpr uint16_t CPUCS = 0xE600;

// Copies text into packet from `at`, NUL-terminated, never past byte 63.
std::size_t put_text(uint8_t* packet, std::size_t at, const std::string& text) {
    for (char c : text) {
        if (at >= 64) return at;
        packet[at++] = static_cast<uint8_t>(c);
    }
    // Text that reaches byte 63 gets no NUL, and the returned position 64 makes a following
    // put_text write nothing.
    if (at < 64) packet[at++] = 0;
    return at;
}

// Reads and writes controller RAM, cut at its end, and follows a firmware load through three
// steps: a 0xA0 write sets the hold bit, writes made while held mark RAM as loaded, and a 0xA0
// write that clears the bit makes the module re-enumerate. Releasing the CPU with nothing loaded
// only lets it run on.
Transfer_Status ram_request(Sim_Control_Request& r, bool is_a0) {
    Sim_Module& m = r.module;
    const std::size_t addr = r.setup.value;
    const std::size_t n = std::min(r.data.size(), m.ram.size() - addr);
    if (r.device_to_host()) {
        std::copy_n(m.ram.begin() + static_cast<std::ptrdiff_t>(addr), n, r.data.begin());
        r.count = n;
        return Transfer_Status::ok;
    }
    std::copy_n(r.data.begin(), n, m.ram.begin() + static_cast<std::ptrdiff_t>(addr));
    // Any 0xA0 write that covers the register counts, not just one that starts there: two bytes at
    // 0xE5FF reach 0xE600. Such a write returns before the load mark below, so holding the CPU is
    // not itself taken for a load.
    if (is_a0 && addr <= CPUCS && CPUCS < addr + n) {
        const bool hold = (m.ram[CPUCS] & 1) != 0;
        const bool was_held = m.cpu_held;
        m.cpu_held = hold;
        if (was_held && !hold && m.ram_loaded) {
            // Cleared first, so that one load leads to one re-enumeration.
            m.ram_loaded = false;
            r.bus.reenumerate(m);
        }
        return Transfer_Status::ok;
    }
    if (m.cpu_held) m.ram_loaded = true;
    return Transfer_Status::ok;
}

// Unlike a RAM read, a read here reports the full length asked for, with 0xFF beyond the end: 8
// bytes at 252 of a 256-byte EEPROM give 4 stored bytes and four 0xFF. Writes beyond the end are
// dropped and still succeed.
Transfer_Status eeprom_request(Sim_Control_Request& r) {
    Sim_Module& m = r.module;
    const std::size_t addr = r.setup.value;
    const std::size_t n = addr < m.eeprom.size() ? std::min(r.data.size(), m.eeprom.size() - addr) : 0;
    if (r.device_to_host()) {
        std::fill(r.data.begin(), r.data.end(), 0xFF);
        std::copy_n(m.eeprom.begin() + static_cast<std::ptrdiff_t>(addr), n, r.data.begin());
        r.count = r.data.size();
    } else {
        std::copy_n(r.data.begin(), n, m.eeprom.begin() + static_cast<std::ptrdiff_t>(addr));
    }
    return Transfer_Status::ok;
}

// The version bytes come from the configuration in every state, while the boot firmware and the
// downloader report names of their own.
void firmware_info(Sim_Ep1_Request& r) {
    const Sim_Module_Config& c = r.module.config;
    uint8_t p[64] = {};
    p[0] = 0;
    p[1] = c.fw_version;
    p[2] = c.fw_subversion;
    p[3] = c.fw_cat.value_or(c.cat);
    p[4] = c.fw_aux.value_or(c.aux);
    std::string name = c.fw_name;
    std::string alias = c.fw_alias;
    if (r.module.fw_state == Fw_State::boot) {
        p[4] = 255;
        name = "Kavex Boot Firmware";
        alias = "BOOT";
    } else if (r.module.fw_state == Fw_State::downloader) {
        name = "Buffer Downloader";
        alias = "BDL";
    }
    // The inner call returns the position after the name's NUL, where the alias starts. "Buffer
    // Downloader" takes bytes 5 to 21 and its NUL byte 22, so "BDL" begins at 23.
    put_text(p, put_text(p, 5, name), alias);
    r.reply(std::span<const uint8_t>(p, 64));
}

void device_info(Sim_Ep1_Request& r) {
    const Sim_Module_Config& c = r.module.config;
    uint8_t p[64] = {};
    p[1] = c.cat;
    p[2] = c.subcat;
    p[3] = c.aux;
    p[4] = c.sn;
    put_text(p, put_text(p, 5, c.name), c.alias);
    r.reply(std::span<const uint8_t>(p, 64));
}

void device_info1(Sim_Ep1_Request& r) {
    const Sim_Module_Config& c = r.module.config;
    uint8_t p[64] = {};
    p[1] = c.year;
    p[2] = c.month;
    p[3] = c.day;
    put_text(p, 6, c.company);
    r.reply(std::span<const uint8_t>(p, 64));
}

// Output bits read back the value written, input bits read the pins. With value 0xF0, direction
// 0xCC and pins 0x0F the result is 0xC0 | 0x03 = 0xC3.
uint8_t port_read_value(const Sim_Module& m, int p) {
    return static_cast<uint8_t>((m.port_value[p] & m.port_output[p]) | (m.port_pins[p] & ~m.port_output[p]));
}

// Answers to port and IO reads: byte 1 echoes the opcode, byte 2 parameter 0,
// the values from byte 3.
void port_answer(Sim_Ep1_Request& r, const uint8_t* values, int n) {
    uint8_t p[64] = {};
    p[1] = r.opcode();
    p[2] = r.param(0);
    // Up to 61 values fit after the three leading bytes; the callers here pass 1, 5 or 12.
    std::memcpy(p + 3, values, static_cast<std::size_t>(n));
    r.reply(std::span<const uint8_t>(p, 64));
}

}  // namespace

void install_core_handlers(Sim_Firmware& fw) {
    // The controller's own RAM load answers whatever runs.
    fw.on_control(
        0xA0, [](Sim_Control_Request& r) { return ram_request(r, true); }, FW_ALL);
    fw.on_control(
        0xA3, [](Sim_Control_Request& r) { return ram_request(r, false); }, fw_bit(Fw_State::downloader));
    fw.on_control(0xA9, eeprom_request, FW_ANY_FIRMWARE);

    // The buffer downloader answers the two identity requests and nothing
    // else on EP1.
    const unsigned module_firmware = fw_bit(Fw_State::boot) | FW_RUNNING;
    fw.on_ep1(0xFF, firmware_info, FW_ANY_FIRMWARE);
    fw.on_ep1(0xFD, device_info, FW_ANY_FIRMWARE);
    fw.on_ep1(0xFC, device_info1, module_firmware);
    fw.on_ep1(
        0xDC,
        [](Sim_Ep1_Request& r) {
            // The sources are ORed, so a stuck bit can only force a 1, never hide one.
            const uint8_t st =
                static_cast<uint8_t>(r.module.status_word | r.bus.firmware().status_bits(r.module, r.bus) |
                                     r.module.faults.stuck_status_bits);
            r.reply({st});
        },
        module_firmware);

    // Ports: 0x00 all values, 'A'..'E' one value, 'a'..'e' one direction (1 bits
    // are outputs), 'f'..'j' read one, 'k' read all.
    fw.on_ep1(0x00, [](Sim_Ep1_Request& r) {
        for (int p = 0; p < 5; ++p) r.module.port_value[p] = r.param(static_cast<std::size_t>(p));
    });
    for (int p = 0; p < 5; ++p) {
        // `p` is captured by value because the handlers run long after this loop has ended.
        fw.on_ep1(static_cast<uint8_t>('A' + p),
                  [p](Sim_Ep1_Request& r) { r.module.port_value[p] = r.param(0); });
        fw.on_ep1(static_cast<uint8_t>('a' + p),
                  [p](Sim_Ep1_Request& r) { r.module.port_output[p] = r.param(0); });
        fw.on_ep1(static_cast<uint8_t>('f' + p), [p](Sim_Ep1_Request& r) {
            const uint8_t v = port_read_value(r.module, p);
            port_answer(r, &v, 1);
        });
    }
    fw.on_ep1('k', [](Sim_Ep1_Request& r) {
        uint8_t v[5];
        for (int p = 0; p < 5; ++p) v[p] = port_read_value(r.module, p);
        port_answer(r, v, 5);
    });

    // IO connector: parameters 1, 0 read all 12 bytes; 0, 0 write all 12;
    // 0xF0, n write bytes 2n and 2n + 1.
    fw.on_ep1(0xFE, [](Sim_Ep1_Request& r) {
        Sim_Module& m = r.module;
        if (r.param(0) == 1) {
            port_answer(r, m.io_value, 12);
        } else if (r.param(0) == 0) {
            for (std::size_t k = 0; k < 12; ++k) m.io_value[k] = r.param(2 + k);
        } else if (r.param(0) == 0xF0 && r.param(1) < 6) {
            m.io_value[2 * r.param(1)] = r.param(2);
            m.io_value[2 * r.param(1) + 1] = r.param(3);
        }
    });
}

}  // namespace DOZ::Sim
