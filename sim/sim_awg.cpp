#include "sim/sim_awg.h"

#include "sim/sim_hardware.h"

namespace DOZ::Sim {

namespace {

// 104 and 105 are also the port C and D reads ('h', 'i'). The host sends the
// DAC forms only to modules without an FPGA, so such a module takes them as
// DAC commands (and answers nothing); any other keeps the port reads.
void on_dac(Sim_Firmware& fw, uint8_t opcode, void (*dac)(Sim_Awg_State&, uint8_t)) {
    const Ep1_Handler* found = fw.find_ep1(Fw_State::running, opcode, 0);
    Ep1_Handler port = found ? *found : Ep1_Handler();
    fw.on_ep1(opcode, [port, dac](Sim_Ep1_Request& r) {
        if (r.module.state<Sim_Fpga_State>().present) {
            if (port) port(r);
            return;
        }
        dac(r.module.state<Sim_Awg_State>(), r.param(0));
    });
}

}  // namespace

void install_awg_handlers(Sim_Firmware& fw) {
    on_dac(fw, 104, [](Sim_Awg_State& s, uint8_t v) {
        s.dac_select = v;
        ++s.dac_selects;
    });
    on_dac(fw, 105, [](Sim_Awg_State& s, uint8_t v) {
        s.dac_reset = v;
        ++s.dac_resets;
    });
}

}  // namespace DOZ::Sim
