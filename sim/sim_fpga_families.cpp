/*
 * Wraps the 202/23 register write and the 202/25 status read so that certain modules react to
 * them. The write wrapper notes the old byte, lets the wrapped handler store the new one, then
 * passes both to the SYN or WM function, which finds pulses by comparing them. The wrapped
 * handlers are looked up once, at install time, so they must be registered earlier.
 */
#include "sim/sim_fpga_families.h"

#include "sim/sim_hardware.h"

namespace DOZ::Sim {

namespace {

constexpr uint8_t FPGA = 202;

void on_syn_write(Sim_Module& m, uint8_t a, uint8_t before, uint8_t after) {
    auto& s = m.state<Sim_Syn_State>();
    const uint8_t* sfr = m.state<Sim_Fpga_State>().sfr;
    if (a >= 30 && a <= 35) s.pending[0] = true;
    if (a >= 40 && a <= 45) s.pending[1] = true;
    if (a == 10) {
        if ((before & 3u) == 3u && (after & 3u) == 0u) s.pulses.push_back(Sim_Syn_Pulse::reset);
        // The two nibbles must come in consecutive writes of register 10: 0x50 then 0xA0 counts,
        // 0x50, 0x00, 0xA0 does not.
        if ((before & 0xF0u) == 0x50u && (after & 0xF0u) == 0xA0u) s.pulses.push_back(Sim_Syn_Pulse::sync);
    }
    if (a == 11 && (before & 3u) == 3u && (after & 3u) == 0u) {
        s.pulses.push_back(Sim_Syn_Pulse::strobe);
        for (int ch = 0; ch < 2; ++ch) {
            // A strobe with no code write since the channel's last take-over is recorded as a
            // pulse but changes no codes.
            if (!s.pending[ch]) continue;
            const uint8_t* r = sfr + (ch == 0 ? 30 : 40);
            s.frequency[ch] = uint32_t{r[0]} | uint32_t{r[1]} << 8 | uint32_t{r[2]} << 16 | uint32_t{r[3]} << 24;
            s.phase[ch] = uint32_t{r[4]} | (uint32_t{r[5]} & 0x0Fu) << 8;
            s.take_overs.push_back({ch == 0 ? 'A' : 'B', s.frequency[ch], s.phase[ch], s.pulses.size() - 1});
            s.pending[ch] = false;
        }
    }
}

void on_wm_write(Sim_Module& m, uint8_t a, uint8_t before, uint8_t after) {
    // Writing 4 and then 6 stores a byte; writing 6 again does not, because bit 1 was already set.
    if (a != 11 || (after & 4u) == 0 || (after & 2u) == 0 || (before & 2u) != 0) return;
    auto& w = m.state<Sim_Wm_State>();
    const uint8_t* sfr = m.state<Sim_Fpga_State>().sfr;
    const uint32_t select = sfr[9], address = sfr[8], byte = sfr[10];
    const uint32_t plane = select / 4, phase = select % 4;
    if (plane >= 12 || address >= 128) return;
    ++w.strobes;
    w.written.set(select * 128 + address);
    for (uint32_t k = 0; k < 8; ++k) {
        // With select 5 (plane 1, phase 1) and address 2, bit 3 of the byte lands in bit 1 of
        // sample 2 x 32 + 3 x 4 + 1 = 77.
        uint16_t& sample = w.samples[address * 32 + k * 4 + phase];
        sample = static_cast<uint16_t>((sample & ~(1u << plane)) | (((byte >> k) & 1u) << plane));
    }
}

}  // namespace

bool is_sim_dsm2(const Sim_Module& m) { return m.config.product_id == 0x101 && m.config.cat == 4; }
bool is_sim_syn(const Sim_Module& m) { return m.config.product_id == 0x101 && m.config.cat == 6; }
bool is_sim_wm(const Sim_Module& m) { return m.config.product_id == 2; }

void install_fpga_family_handlers(Sim_Firmware& fw) {
    const Ep1_Handler* found = fw.find_ep1(Fw_State::running, FPGA, 23);
    const Ep1_Handler write = found ? *found : Ep1_Handler();
    fw.on_ep1_sub(FPGA, 23, [write](Sim_Ep1_Request& r) {
        const uint8_t a = r.param(1);
        const auto& f = r.module.state<Sim_Fpga_State>();
        // Taken by value before the write runs, because f refers to the bank that the write
        // changes.
        const uint8_t before = a < 64 ? f.sfr[a] : 0;
        if (write) write(r);
        if (!f.present || a >= 64) return;
        if (is_sim_syn(r.module)) on_syn_write(r.module, a, before, f.sfr[a]);
        if (is_sim_wm(r.module)) on_wm_write(r.module, a, before, f.sfr[a]);
    });
    found = fw.find_ep1(Fw_State::running, FPGA, 25);
    const Ep1_Handler read_hsr = found ? *found : Ep1_Handler();
    fw.on_ep1_sub(FPGA, 25, [read_hsr](Sim_Ep1_Request& r) {
        if (is_sim_dsm2(r.module) && r.param(1) == 9 && r.module.state<Sim_Fpga_State>().present) {
            r.reply({r.module.config.clock_byte});
            return;
        }
        if (read_hsr) read_hsr(r);
    });
}

}  // namespace DOZ::Sim
