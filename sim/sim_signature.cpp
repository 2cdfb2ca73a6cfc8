/*
 * Writes and returns signature slots and logs which are applied, all in one state struct per
 * module.
 */
#include "sim/sim_signature.h"

namespace DOZ::Sim {

void install_signature_handlers(Sim_Firmware& fw) {
    fw.on_ep1_sub(200, 245, [](Sim_Ep1_Request& r) {
        // The mask keeps the index below 128: 0x85 selects slot 5.
        auto& slot = r.module.state<Sim_Signature_State>().slots[r.param(1) & 0x7F];
        for (std::size_t i = 0; i < 8; ++i) slot[i] = r.param(2 + i);
    });
    fw.on_ep1_sub(200, 246, [](Sim_Ep1_Request& r) {
        r.reply(r.module.state<Sim_Signature_State>().slots[r.param(1) & 0x7F]);
    });
    fw.on_ep1_sub(200, 247, [](Sim_Ep1_Request& r) {
        r.module.state<Sim_Signature_State>().applied.push_back(r.param(1));
    });
}

}  // namespace DOZ::Sim
