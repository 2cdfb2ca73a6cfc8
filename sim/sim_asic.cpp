// Handlers for the ASIC lines and registers and the module's one-byte
// controls.
#include "sim/sim_hardware.h"

namespace DOZ::Sim {

namespace {

// Commands with one value byte (ASIC lines and module controls).
constexpr uint8_t ONE_VALUE[] = {9,  12, 13, 14, 15, 18, 19, 22, 23, 24, 25, 26, 30, 40, 41, 42,
                                 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 60, 61, 70, 71,
                                 72, 80, 81, 82, 83, 84, 90, 91, 92, 93, 94, 95, 96, 97, 100, 101,
                                 102, 103, 106, 121, 122};
// Commands without a value.
constexpr uint8_t NO_VALUE[] = {5, 21, 120, 123, 124};

// The 18-bit operand of a full-packet command: bytes 0 and 1, then bits
// 7-6 of byte 2 as bits 16-17.
uint32_t operand18(const Sim_Ep1_Request& r) {
    // Bytes 0x34, 0x12 and 0x80 give 0x21234: 0x80 >> 6 is 2, which lands in bits 16-17. The low
    // six bits of byte 2 are dropped.
    return r.param(0) | (uint32_t{r.param(1)} << 8) | (((uint32_t{r.param(2)} >> 6) & 3u) << 16);
}

void note_value(Sim_Ep1_Request& r) {
    auto& a = r.module.state<Sim_Asic_State>();
    a.line[r.opcode()] = r.param(0);
    ++a.count[r.opcode()];
    auto& c = r.module.state<Sim_Control_State>();
    switch (r.opcode()) {
        // 121 disarms whatever its value byte says, while 122 takes the slave flag from it.
        case 121: c.armed = false; break;
        case 122: c.slave = r.param(0) != 0; break;
        default: break;
    }
}

// Counterpart of note_value() for packets without a value: line[] stays untouched. Opcode 5 has no
// effect beyond its count.
void note_plain(Sim_Ep1_Request& r) {
    ++r.module.state<Sim_Asic_State>().count[r.opcode()];
    auto& c = r.module.state<Sim_Control_State>();
    switch (r.opcode()) {
        case 21:
        case 120:
        case 124: c.armed = true; break;
        case 123: ++c.triggers; break;
        default: break;
    }
}

uint8_t gal_state(Sim_Module& m) {
    const auto& c = m.state<Sim_Control_State>();
    if (c.gal_state_forced) return *c.gal_state_forced;
    const auto& a = m.state<Sim_Asic_State>();
    uint8_t v = 0;
    for (int i = 0; i < 5; ++i) {
        const auto& line = a.line[static_cast<std::size_t>(80 + i)];
        if (line && *line != 0) v = static_cast<uint8_t>(v | (1u << i));
    }
    return v;
}

// Some one-value opcodes are also port opcodes of the core ('a', 'd'..'g',
// 'j'); the port commands are full packets, the line commands short ones, so
// full packets keep going to the handler registered before.
void on_line(Sim_Firmware& fw, uint8_t opcode, void (*line)(Sim_Ep1_Request&)) {
    const Ep1_Handler* found = fw.find_ep1(Fw_State::running, opcode, 0);
    // A copy, since the lambda below outlives this call and on_ep1() registers the same opcode
    // again; it must not depend on the entry found.
    Ep1_Handler before = found ? *found : Ep1_Handler();
    if (!before) {
        fw.on_ep1(opcode, line);
        return;
    }
    fw.on_ep1(opcode, [before, line](Sim_Ep1_Request& r) {
        if (r.packet.size() == 64) {
            before(r);
        } else {
            line(r);
        }
    });
}

// Counts before it applies, so a command whose operand is then ignored (4 with a register index
// above 2) still shows in count.
void go_handler(Sim_Firmware& fw, uint8_t opcode, void (*apply)(Sim_Asic_State&, Sim_Ep1_Request&)) {
    fw.on_ep1(opcode, [apply](Sim_Ep1_Request& r) {
        auto& a = r.module.state<Sim_Asic_State>();
        ++a.count[r.opcode()];
        apply(a, r);
    });
}

}  // namespace

uint16_t sim_module_status_word(Sim_Module& m) {
    const auto& c = m.state<Sim_Control_State>();
    const auto& f = m.state<Sim_Fpga_State>();
    // Flags are ORed onto the stored word, so a bit already set in status_word stays set even when
    // its flag is false.
    uint16_t w = c.status_word;
    if (c.armed) w |= SIM_ARMED;
    if (c.slave) w |= SIM_SLAVE;
    if (c.clock_freq_change) w |= SIM_CLOCK_FREQ_CHANGE;
    if (f.auto_sgn) w |= SIM_AUTO_SGN;
    // These bits mirror FPGA registers and are left out without an FPGA. sfr[10] = 5 sets both
    // SIM_BURST_MODE and SIM_INF_LOOP.
    if (f.present) {
        if (f.sfr[10] & 4u) w |= SIM_BURST_MODE;
        if (f.sfr[10] & 1u) w |= SIM_INF_LOOP;
        if (f.sfr[17] & 2u) w |= SIM_AUTO_TRIG;
        if (f.sfr[17] & 4u) w |= SIM_WITH_GUARD_PAGE;
    }
    return w;
}

// Must run after the port commands are registered: on_line() looks up the earlier handler at this
// moment and can't forward to one added later.
void install_asic_handlers(Sim_Firmware& fw) {
    for (uint8_t op : ONE_VALUE) on_line(fw, op, note_value);
    for (uint8_t op : NO_VALUE) on_line(fw, op, note_plain);

    go_handler(fw, 1, [](Sim_Asic_State& a, Sim_Ep1_Request& r) { a.k = operand18(r); });
    go_handler(fw, 2, [](Sim_Asic_State& a, Sim_Ep1_Request& r) { a.conf = operand18(r); });
    go_handler(fw, 3, [](Sim_Asic_State& a, Sim_Ep1_Request& r) { a.di = operand18(r); });
    go_handler(fw, 4, [](Sim_Asic_State& a, Sim_Ep1_Request& r) {
        if (r.param(1) < 3) a.reg[r.param(1)] = r.param(0);
    });
    go_handler(fw, 6, [](Sim_Asic_State& a, Sim_Ep1_Request& r) { a.kbus = r.param(0); });
    // Adds up, unlike the assignments above: operands 100 and 50 leave k_cycles 150 higher.
    go_handler(fw, 8, [](Sim_Asic_State& a, Sim_Ep1_Request& r) { a.k_cycles += operand18(r); });

    // Status word: byte 0 status, bytes 1-2 the word, low byte first.
    fw.on_ep1(20, [](Sim_Ep1_Request& r) {
        const uint16_t w = sim_module_status_word(r.module);
        r.reply({0, static_cast<uint8_t>(w & 0xFFu), static_cast<uint8_t>(w >> 8)});
    });
    fw.on_ep1(85, [](Sim_Ep1_Request& r) { r.reply({0, gal_state(r.module)}); });

    fw.on_ep1_sub(200, 1, [](Sim_Ep1_Request& r) {
        r.module.state<Sim_Control_State>().marker_enable[r.param(1)] = r.param(2) != 0;
    });
    fw.on_ep1_sub(200, 2, [](Sim_Ep1_Request& r) {
        r.module.state<Sim_Control_State>().marker_polarity[r.param(1)] = r.param(2) != 0;
    });
    fw.on_ep1_sub(200, 3, [](Sim_Ep1_Request& r) {
        r.reply({0, r.module.state<Sim_Asic_State>().status_byte});
    });
    fw.on_ep1_sub(200, 4, [](Sim_Ep1_Request& r) {
        auto& a = r.module.state<Sim_Asic_State>();
        a.status_byte = 0;
        ++a.status_resets;
    });
    fw.on_ep1_sub(200, 5, [](Sim_Ep1_Request& r) { ++r.module.state<Sim_Asic_State>().into_resets; });
    fw.on_ep1_sub(200, 6, [](Sim_Ep1_Request& r) {
        const auto& a = r.module.state<Sim_Asic_State>();
        const uint8_t n = r.param(1);
        r.reply({0, n < 3 ? a.reg[n] : uint8_t{0}});
    });
    // Each handler captures its own copy of sub, since the loop variable is gone when it runs.
    // Sub-command 12 stores into gal_jtag[2].
    for (uint8_t sub = 10; sub <= 13; ++sub) {
        fw.on_ep1_sub(200, sub, [sub](Sim_Ep1_Request& r) {
            r.module.state<Sim_Control_State>().gal_jtag[sub - 10] = r.param(1);
        });
    }
}

}  // namespace DOZ::Sim
