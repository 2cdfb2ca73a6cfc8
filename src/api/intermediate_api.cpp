/*
 * Supplies what differs between the module families above the common API: the waveform file
 * extension, set on construction, and the first module settings, which ini() writes through the
 * attached device.
 */
#include <kavex/intermediate_api.h>

#include "device/doz_common_parser.h"

namespace DOZ {

uint32_t Common_Module_API::get_option() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    // An option counts only if both sources have its bit: 0x03 and 0x06 leave 0x02.
    return d.common.get_eprom_id_option() & d.fpga.option_get();
}

Common_API_AWG::Common_API_AWG() { waveform_ext = std::string("wfa"); }

void Common_API_AWG::ini() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.module.intnp_bit = 15;
    d.module.mux_factor = 4;
}

Common_API_DSM::Common_API_DSM() { waveform_ext = std::string("wf"); }

Common_API_DSM2::Common_API_DSM2() { waveform_ext = std::string("wf2"); }
void Common_API_DSM2::ini() { const Operation scope(*this); dev().common.assign_module_name("DSM2"); }

Common_API_SYN::Common_API_SYN() { waveform_ext = std::string("???"); }
void Common_API_SYN::ini() { const Operation scope(*this); dev().common.assign_module_name("SYN"); }

}  // namespace DOZ
