#include "hardware/module.h"

#include <cmath>

namespace DOZ {

namespace {
// The same command number that FW_ASIC::pe() sends. Sending it from here does not update pe_state
// there, and FW_ASIC::ip() restores PE from that shadow.
constexpr uint32_t PE = 52;
}

uint32_t module_voltage_code(uint32_t mv) {
    // 750 mV gives 256 * 750 / 3300 = 58.18, cut to 58. Computing in double keeps the product from
    // wrapping for a large mv.
    return static_cast<uint32_t>(std::trunc(256.0 * static_cast<double>(mv) / 3300.0));
}

Module::Module(USB::UIDC2& usb_, MY_LOG& log_, Module_FPGA& fpga_)
    : Module_4MUX(usb_, fpga_), usb(usb_), log(log_) {}

// Sends nothing itself and takes the next reply on the channel, so the caller must have sent its
// request just before.
uint32_t Module::reply_byte1() {
    uint32_t st = 0;
    uint32_t words[63] = {};
    usb.read(st, words);
    return words[0] & 0xFFu;
}

void Module::ready_for_restart() { usb.cpu_command0(5u); }

void Module::set_doff(bool on) {
    doff_state = on;
    usb.cpu_command1(9u, on);
}

void Module::marker_enable(uint32_t v) { usb.cpu_command1(13u, v); }
void Module::synci_enable(uint32_t v) { usb.cpu_command1(14u, v); }
void Module::synco_enable(uint32_t v) { usb.cpu_command1(15u, v); }

void Module::data_length_enable(uint32_t v) {
    // Touches bit 0 only, so the other flags in this byte survive. The flag is reduced to 0 or 1,
    // while the command below carries v itself.
    control_flags[0] = static_cast<uint8_t>((control_flags[0] & ~1u) | (v != 0 ? 1u : 0u));
    usb.cpu_command1(18u, v);
}

void Module::trigger_auto(uint32_t v) {
    log.report(v, "Module: trigger_auto: %d\n");
    usb.cpu_command1(19u, v);
}

void Module::module_status() {
    usb.cpu_command0(20u);
    status = reply_byte1();
}

void Module::set_sync_T1(uint32_t n) {
    // Masked like the byte that is sent, so the shadow wraps with it: n = 4 stores 5 and n = 255
    // stores 0.
    sync_T1 = (n + 1u) & 0xFFu;
    usb.cpu_command1(22u, n + 1u);
}

void Module::set_sync_T2(uint32_t n) {
    sync_T2 = (n + 1u) & 0xFFu;
    usb.cpu_command1(23u, n + 1u);
}

void Module::set_loop_count(uint32_t n) {
    loop_count = n & 0xFFu;
    usb.cpu_command1(24u, n);
}

void Module::synci_ki(uint32_t v) { usb.cpu_command1(25u, v); }

void Module::set_upage_count(uint32_t n) {
    upage_count = n & 0xFFu;
    // Logs the masked count, which is what the command carries: n = 300 is logged as 44.
    log.report(upage_count, "upage_count <= %d\n");
    usb.cpu_command1(26u, n);
}

void Module::set_kc1(uint32_t v) { usb.cpu_command1(30u, v); }

void Module::pe_on(bool on) {
    usb.pe_line = on;
    usb.cpu_command1(PE, on ? 1u : 0u);
}

void Module::module_arm() {
    pe_on(true);
    usb.cpu_command0(21u);
}

void Module::module_flush() { usb.cpu_command1(54u, 1u); }

void Module::module_vref(uint32_t mv) {
    // Keeps the millivolts asked for rather than the code, so reading back shows no rounding: 750
    // stays 750, although its code 58 stands for about 748 mV.
    vref = mv;
    usb.cpu_command1(60u, module_voltage_code(mv));
}

void Module::module_datan(uint32_t mv) {
    datan = mv;
    usb.cpu_command1(61u, module_voltage_code(mv));
}

void Module::module_page(uint32_t n) { usb.cpu_command1(70u, n); }
void Module::set_upage_start(uint32_t n) { usb.cpu_command1(72u, n); }
void Module::module_gal_rst(uint32_t v) { usb.cpu_command1(80u, v); }
void Module::module_gal_pre(uint32_t v) { usb.cpu_command1(81u, v); }
void Module::module_gal_rsel(uint32_t v) { usb.cpu_command1(82u, v); }
void Module::module_gal_resel(uint32_t v) { usb.cpu_command1(83u, v); }
void Module::module_gal_sesel(uint32_t v) { usb.cpu_command1(84u, v); }

uint32_t Module::gal_state() {
    usb.cpu_command0(85u);
    return reply_byte1();
}

// Costs a request and a reply on each call, as nothing is cached. A state byte of 0x06 gives true,
// 0x03 gives false.
bool Module::gal_rsel() { return (gal_state() & 4u) != 0; }

void Module::sleep(uint32_t v) { usb.cpu_command1(90u, v); }
void Module::ckrst(uint32_t v) { usb.cpu_command1(91u, v); }
void Module::intnp_oe(uint32_t v) { usb.cpu_command1(92u, v); }
void Module::int5_oe(uint32_t v) { usb.cpu_command1(93u, v); }
void Module::int5_sel(uint32_t v) { usb.cpu_command1(94u, v); }
void Module::mrkoe(uint32_t v) { usb.cpu_command1(95u, v); }
void Module::mrksel(uint32_t v) { usb.cpu_command1(96u, v); }
void Module::mrkoe1(uint32_t v) { usb.cpu_command1(97u, v); }

void Module::set_bwsl(uint32_t v) {
    // The shadow holds bit 0 alone, so v = 3 is stored as 1.
    bwsl_state = v & 1u;
    usb.cpu_command1(100u, v);
}

void Module::set_bwsh(uint32_t v) {
    bwsh_state = v & 1u;
    usb.cpu_command1(101u, v);
}

void Module::set_bws0(uint32_t v) { usb.cpu_command1(102u, v); }
void Module::set_bws1(uint32_t v) { usb.cpu_command1(103u, v); }

void Module::module_restart() {
    pe_on(true);
    usb.cpu_command0(120u);
}

void Module::module_stop() {
    usb.cpu_command1(121u, 1u);
    pe_on(false);
}

void Module::module_slave(uint32_t v) {
    pe_on(true);
    usb.cpu_command1(122u, v);
}

void Module::module_trigger() { usb.cpu_command0(123u); }

void Module::module_free_run() {
    pe_on(true);
    usb.cpu_command0(124u);
}

void Module::multi_marker_enable(uint32_t marker, bool on) {
    usb.cpu_command3(200u, 1u, marker, on ? 1u : 0u);
}

void Module::multi_marker_polarity(uint32_t marker, bool pol) {
    usb.cpu_command3(200u, 2u, marker, pol ? 1u : 0u);
}

void Module::module_gal_tms(uint32_t v) { usb.cpu_command2(200u, 10u, v); }
void Module::module_gal_tck(uint32_t v) { usb.cpu_command2(200u, 11u, v); }
void Module::module_gal_tdi(uint32_t v) { usb.cpu_command2(200u, 12u, v); }
void Module::module_gal_tdo(uint32_t v) { usb.cpu_command2(200u, 13u, v); }

DDS::DDS(USB::UIDC2& usb_) : usb(usb_) {}

void DDS::phase_reset(uint32_t v) {
    // The masked value is both stored and sent, so shadow and command agree: v = 3 sends 1 and v =
    // 2 sends 0.
    phase_reset_state = v & 1u;
    usb.cpu_command1(106u, phase_reset_state);
}

}  // namespace DOZ
