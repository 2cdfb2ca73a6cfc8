#pragma once
// What the generator reads of its module (model id, the two channels' user
// data), taken live from the module's Module_Common part.
#include <algorithm>

#include "hardware/module_common.h"
#include "waveform/wave_module.h"

namespace DOZ {

class Module_Waveform_Source : public Waveform_Module {
public:
    explicit Module_Waveform_Source(const Module_Common& common) : common_(common) {}

    uint32_t module_id() const override { return common_.module_id; }

    User_Channel user_channel(uint32_t ch) const override {
        if (ch > 1) return {};
        const auto& data = common_.user_data[ch];
        const auto& control = common_.user_control[ch];
        User_Channel out;
        out.size = std::min<uint32_t>(common_.user_data_size[ch], static_cast<uint32_t>(data.size()));
        out.data = data.empty() ? nullptr : data.data();
        out.control = control.size() >= out.size && !control.empty() ? control.data() : nullptr;
        return out;
    }

private:
    const Module_Common& common_;
};

}  // namespace DOZ
