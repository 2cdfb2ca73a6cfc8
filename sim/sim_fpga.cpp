// Handlers for the FPGA banks and the controller forms of opcode 202, the
// auto-signature and clock requests, the DAC controls and the clock-module
// frames.
#include <algorithm>

#include "sim/sim_hardware.h"

namespace DOZ::Sim {

namespace {

constexpr uint8_t FPGA = 202;

Sim_Fpga_State& fpga(Sim_Ep1_Request& r) { return r.module.state<Sim_Fpga_State>(); }

void reply_bank(Sim_Ep1_Request& r, const uint8_t* bank) { r.reply(std::span<const uint8_t>(bank, 64)); }

void install_banks(Sim_Firmware& fw) {
    fw.on_ep1_sub(FPGA, 23, [](Sim_Ep1_Request& r) {
        auto& f = fpga(r);
        if (f.present && r.param(1) < 64) f.sfr[r.param(1)] = r.param(2);
    });
    fw.on_ep1_sub(FPGA, 24, [](Sim_Ep1_Request& r) {
        const auto& f = fpga(r);
        r.reply({f.present && r.param(1) < 64 ? f.sfr[r.param(1)] : uint8_t{0}});
    });
    fw.on_ep1_sub(FPGA, 25, [](Sim_Ep1_Request& r) {
        const auto& f = fpga(r);
        r.reply({f.present ? f.hsr_value(r.param(1)) : uint8_t{0}});
    });
    fw.on_ep1_sub(FPGA, 26, [](Sim_Ep1_Request& r) {
        const auto& f = fpga(r);
        r.reply({f.present ? f.status : uint8_t{0}});
    });
    fw.on_ep1_sub(FPGA, 27, [](Sim_Ep1_Request& r) {
        const auto& f = fpga(r);
        uint8_t bank[64] = {};
        if (f.present) {
            for (uint8_t a = 0; a < 64; ++a) bank[a] = f.hsr_value(a);
        }
        reply_bank(r, bank);
    });
    fw.on_ep1_sub(FPGA, 28, [](Sim_Ep1_Request& r) {
        const auto& f = fpga(r);
        uint8_t bank[64] = {};
        if (f.present) std::copy(f.sfr, f.sfr + 64, bank);
        reply_bank(r, bank);
    });
    // The controller's own SFR block is there with or without an FPGA.
    fw.on_ep1_sub(FPGA, 29, [](Sim_Ep1_Request& r) { reply_bank(r, fpga(r).cpu_sfr); });
    // The shadow follows the two request bytes, as far as the packet goes.
    fw.on_ep1_sub(FPGA, 21, [](Sim_Ep1_Request& r) {
        auto& f = fpga(r);
        ++f.sfr_map_sets;
        if (!f.present) return;
        for (std::size_t i = 2; i < r.packet.size() && i - 2 < 64; ++i) f.sfr[i - 2] = r.packet[i];
    });
    // Every other sub-function is a controller form (ports 1-4, MUX select 10
    // and 11 + channel, MUX reset 20, clock enables 31 and 32, LA output
    // enable 40 and 41 + channel, LA polarity 43 and 44 + channel): the module
    // keeps its last value.
    fw.on_ep1(FPGA, [](Sim_Ep1_Request& r) { fpga(r).controller[r.param(0)] = r.param(1); });
}

void install_clock(Sim_Firmware& fw) {
    fw.on_ep1_sub(200, 20, [](Sim_Ep1_Request& r) { fpga(r).auto_sgn = r.param(1) != 0; });
    fw.on_ep1_sub(200, 21, [](Sim_Ep1_Request& r) { r.reply({uint8_t{fpga(r).auto_sgn ? uint8_t{1} : uint8_t{0}}}); });
    fw.on_ep1_sub(200, 22, [](Sim_Ep1_Request& r) {
        ++fpga(r).clock_acks;
        r.module.state<Sim_Control_State>().clock_freq_change = false;
    });
    fw.on_ep1_sub(200, 23, [](Sim_Ep1_Request& r) { ++r.module.state<Sim_Control_State>().restart_requests; });
    fw.on_ep1_sub(203, 3, [](Sim_Ep1_Request& r) { r.reply({fpga(r).clock_readback}); });
    fw.on_ep1_sub(203, 4, [](Sim_Ep1_Request& r) { fpga(r).clock_detect_enable = r.param(1); });
}

void install_dac(Sim_Firmware& fw) {
    // With a channel byte the packet has 5 bytes; the channel-less model's 4.
    auto dac = [](Sim_Ep1_Request& r, std::map<uint8_t, uint16_t>& per_channel, std::optional<uint16_t>& single) {
        if (r.packet.size() >= 5) {
            per_channel[r.param(1)] = static_cast<uint16_t>(r.param(2) | (r.param(3) << 8));
        } else {
            single = static_cast<uint16_t>(r.param(1) | (r.param(2) << 8));
        }
    };
    fw.on_ep1_sub(204, 1, [dac](Sim_Ep1_Request& r) {
        auto& f = fpga(r);
        dac(r, f.avc, f.ladcc);
    });
    fw.on_ep1_sub(204, 2, [dac](Sim_Ep1_Request& r) {
        auto& f = fpga(r);
        dac(r, f.dctl, f.ladctl);
    });
}

}  // namespace

uint8_t Sim_Fpga_State::hsr_value(uint8_t a) const {
    if (a >= 64) return 0;
    if (a == 59) return dna[sfr[1] & 7u];
    return hsr[a];
}

void install_fpga_handlers(Sim_Firmware& fw) {
    install_banks(fw);
    install_clock(fw);
    install_dac(fw);
    fw.on_ep1(251, [](Sim_Ep1_Request& r) {
        Sim_Clock_Frame f;
        f.addr = r.param(0);
        f.fixed = r.param(1);
        f.selector = static_cast<uint8_t>(r.param(2) >> 4);
        f.low = static_cast<uint8_t>(r.param(2) & 0x0Fu);
        f.khz = (uint32_t{r.param(3)} << 16) | (uint32_t{r.param(4)} << 8) | r.param(5);
        r.module.state<Sim_Clock_Module_State>().frames.push_back(f);
    });
}

}  // namespace DOZ::Sim
