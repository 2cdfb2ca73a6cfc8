// The firmware every simulated bus starts with: one install call per
// subsystem's handler file, then the added families'.
#include "sim/sim_awg.h"
#include "sim/sim_dsm.h"
#include "sim/sim_families.h"
#include "sim/sim_firmware.h"
#include "sim/sim_fpga_families.h"
#include "sim/sim_hardware.h"
#include "sim/sim_memory.h"
#include "sim/sim_module_common.h"
#include "sim/sim_signature.h"

namespace DOZ::Sim {

std::shared_ptr<Sim_Firmware> make_default_firmware() {
    auto fw = std::make_shared<Sim_Firmware>();
    install_core_handlers(*fw);
    install_asic_handlers(*fw);
    install_fpga_handlers(*fw);
    install_signature_handlers(*fw);
    install_module_common_handlers(*fw);
    install_awg_handlers(*fw);
    // After the FPGA handlers: the family FPGAs chain onto their register requests.
    install_fpga_family_handlers(*fw);
    install_dsm_handlers(*fw);
    // After the ASIC handlers: the memory chains onto their page requests.
    install_memory_handlers(*fw);
    // Last: the families added to the library's own chain onto any of these.
    for (const Sim_Family* f : added_families()) f->install(*fw);
    return fw;
}

}  // namespace DOZ::Sim
