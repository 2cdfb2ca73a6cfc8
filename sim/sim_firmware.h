// What the simulated firmware answers: tables of request handlers.
//
// Each subsystem adds its handlers from its own file with one install function
// (install_core_handlers, and later ones for the ASIC, FPGA, EEPROM records,
// waveform memory ...), which make_default_firmware() calls in turn. A handler
// is keyed by EP1 opcode (optionally with the sub-command in parameter byte 0,
// as for opcode 200), by control request, or is the EP2 / EP6 handler, and
// answers only in the firmware states it was registered for. Registering the
// same key again replaces the handler.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <vector>

#include "sim/sim_module.h"
#include <kavex/usb_backend.h>

namespace DOZ::Sim {

class Sim_Bus;

// One EP1 OUT packet as a handler sees it.
struct Sim_Ep1_Request {
    Sim_Module& module;
    Sim_Bus& bus;
    std::span<const uint8_t> packet;  // 1..64 bytes as sent

    uint8_t opcode() const { return packet.empty() ? 0 : packet[0]; }
    // Parameter byte i (packet byte i + 1); 0 beyond the packet.
    uint8_t param(std::size_t i) const { return i + 1 < packet.size() ? packet[i + 1] : 0; }
    // Queues the one 64-byte answer; bytes not given are 0.
    void reply(std::span<const uint8_t> bytes) const;
    void reply(std::initializer_list<uint8_t> bytes) const;
};

// One control transfer. For an IN request the handler fills `data` and sets
// `count`; for an OUT request `data` is what was sent.
struct Sim_Control_Request {
    Sim_Module& module;
    Sim_Bus& bus;
    USB::Control_Setup setup;
    std::span<uint8_t> data;
    std::size_t count = 0;
    bool device_to_host() const { return (setup.request_type & 0x80) != 0; }
};

using Ep1_Handler = std::function<void(Sim_Ep1_Request&)>;
// Returns ok, or pipe to stall the request.
using Control_Handler = std::function<USB::Transfer_Status(Sim_Control_Request&)>;
using Bulk_Out_Handler = std::function<USB::Transfer_Status(Sim_Module&, Sim_Bus&, std::span<const uint8_t>)>;
using Bulk_In_Handler = std::function<USB::Transfer_Result(Sim_Module&, Sim_Bus&, std::span<uint8_t>)>;
// Bits a subsystem contributes to the status word (for example bit 0 while an
// EP2 stream is still being written).
using Status_Source = std::function<uint8_t(const Sim_Module&, Sim_Bus&)>;
// The state a module comes back in after a RAM load and CPU release.
using Load_Rule = std::function<Fw_State(const Sim_Module&)>;

class Sim_Firmware {
public:
    Sim_Firmware();

    void on_ep1(uint8_t opcode, Ep1_Handler h, unsigned states = FW_RUNNING);
    void on_ep1_sub(uint8_t opcode, uint8_t sub, Ep1_Handler h, unsigned states = FW_RUNNING);
    void on_control(uint8_t request, Control_Handler h, unsigned states);
    void on_ep2(Bulk_Out_Handler h, unsigned states = FW_RUNNING);
    void on_ep6(Bulk_In_Handler h, unsigned states = FW_RUNNING);
    void add_status_source(Status_Source s);
    void set_load_rule(Load_Rule r) { load_rule_ = std::move(r); }

    // Lookups for the bus: null when nothing answers in that state.
    const Ep1_Handler* find_ep1(Fw_State s, uint8_t opcode, uint8_t sub) const;
    const Control_Handler* find_control(Fw_State s, uint8_t request) const;
    const Bulk_Out_Handler* find_ep2(Fw_State s) const;
    const Bulk_In_Handler* find_ep6(Fw_State s) const;
    uint8_t status_bits(const Sim_Module& m, Sim_Bus& bus) const;
    Fw_State state_after_load(const Sim_Module& m) const { return load_rule_(m); }

private:
    template <class H>
    struct Entry {
        H handler;
        unsigned states = 0;
    };
    template <class H>
    static const H* pick(const Entry<H>* e, Fw_State s) {
        return (e && e->handler && (e->states & fw_bit(s))) ? &e->handler : nullptr;
    }

    std::array<Entry<Ep1_Handler>, 256> ep1_;
    std::map<uint16_t, Entry<Ep1_Handler>> ep1_sub_;  // opcode << 8 | sub
    std::array<Entry<Control_Handler>, 256> control_;
    Entry<Bulk_Out_Handler> ep2_;
    Entry<Bulk_In_Handler> ep6_;
    std::vector<Status_Source> status_sources_;
    Load_Rule load_rule_;
};

// Controller RAM and CPU (0xA0, 0xA3), boot EEPROM (0xA9), identity (0xFF,
// 0xFD, 0xFC), status (0xDC), ports and IO connector.
void install_core_handlers(Sim_Firmware& fw);

// Every subsystem's handlers.
std::shared_ptr<Sim_Firmware> make_default_firmware();

}  // namespace DOZ::Sim
