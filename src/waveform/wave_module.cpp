#include "waveform/wave_module.h"

namespace DOZ {

User_Channel Module_Values::user_channel(uint32_t channel) const {
    User_Channel c;
    if (channel > 1) return c;
    const std::vector<uint32_t>& d = user_data[channel];
    const std::vector<uint32_t>& k = user_control[channel];
    c.size = static_cast<uint32_t>(d.size());
    c.data = d.data();
    // Control words count only when they cover every data word.
    c.control = (!k.empty() && k.size() >= d.size()) ? k.data() : nullptr;
    return c;
}

}  // namespace DOZ
