/*
 * Wraps the handler already registered for opcode 107, so packets of 64 bytes or more still reach
 * it while shorter ones are recorded in Sim_Dsm_State.
 */
#include "sim/sim_dsm.h"

namespace DOZ::Sim {

void install_dsm_handlers(Sim_Firmware& fw) {
    Ep1_Handler port_read;
    if (const Ep1_Handler* h = fw.find_ep1(Fw_State::running, 107, 0)) port_read = *h;
    fw.on_ep1(107, [port_read](Sim_Ep1_Request& r) {
        if (r.packet.size() >= 64) {
            if (port_read) port_read(r);
            return;
        }
        auto& st = r.module.state<Sim_Dsm_State>();
        st.reset_by_memory = r.param(0);
        ++st.reset_by_memory_count;
    });
}

}  // namespace DOZ::Sim
