// Common_API: the sample clock and the calibration signature that goes with it.
#include <cmath>
#include <memory>

#include <kavex/common_api.h>
#include "device/doz_common_parser.h"
#include "device/signature_manager.h"

namespace DOZ {

namespace {

// mV per vref or datan code step (3300 mV / 256).
constexpr double SIGNATURE_MV_PER_CODE = 12.890625;

// The fraction is dropped: code 1 gives 12 mV, code 128 gives 1650 and code 255 gives 3287.
uint32_t signature_mv(uint8_t code) {
    return static_cast<uint32_t>(static_cast<double>(code) * SIGNATURE_MV_PER_CODE);
}

}  // namespace

// Turns a clock in Hz into the whole-megahertz index of the signature look-ups: 1999999 Hz gives
// 1.
uint16_t Common_API::clock_mhz(double hz) {
    const double mhz = std::trunc(hz / 1000000.0);
    // A negative or NaN clock has no unsigned index; converting it would be undefined.
    if (!(mhz >= 0.0) || mhz > 4294967295.0) return 0;
    // Only the low 16 bits are kept, so 65537 MHz gives index 1.
    return static_cast<uint16_t>(static_cast<uint32_t>(mhz) & 0xFFFF);
}

double Common_API::get_Clock() const { return dev().wave.clock; }

void Common_API::set_Clock(double hz) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.wave.clock = hz;
    d.common.clock_hz = hz;
    // Allocated once and then assigned in place, because current_signature below is a raw pointer
    // into this object.
    if (!chosen_signature_) chosen_signature_ = std::make_shared<SIGNATURE>();
    if (sgn_manager) *chosen_signature_ = sgn_manager->get(clock_mhz(hz));
    d.common.current_signature = chosen_signature_.get();
    d.pages.aux_pending = true;
    d.fpga.fpga_ck_fe_reset();
}

// set_Clock() must run first, since it creates and fills the signature read below. With automatic
// update on and an FPGA present, the EEPROM signature update does the rest; otherwise each field
// of the entry is sent by its own setter.
void Common_API::set_Clock_Frequency(double hz) {
    const Operation scope(*this);
    set_Clock(hz);
    if (get_auto_sgn_update() && get_is_fpga_exist()) {
        dev().common.eprom_signature_update();
        return;
    }
    const SIGNATURE s = *chosen_signature_;
    set_ate(s.ate);
    set_asic_ck2s(s.ck2s);
    set_memory_dll(s.dll);
    set_vref(signature_mv(s.vref));
    set_datan(signature_mv(s.datan));
    set_intnp_delay(static_cast<int16_t>(s.intnp_delay));
    set_gal_rsel(s.rsel);
    set_gal_sesel(s.sesel);
    set_gal_resel(s.resel);
}

uint32_t Common_API::get_clock_readback() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    const uint32_t v = d.fpga.clock_readback();
    const uint32_t id = d.common.module_id;
    // These two module ids have their reading halved: a raw 200 is returned as 100.
    return (id == 0x1000 || id == 0x1700) ? v >> 1 : v;
}

void Common_API::clock_freq_changed_ack() { const Operation scope(*this); dev().fpga.clock_freq_changed_ack(); }

bool Common_API::get_auto_sgn_update() { const Operation scope(*this); return dev().fpga.auto_sgn_get(); }

void Common_API::set_auto_sgn_update(bool on) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.fpga.auto_sgn_set(on);
    // The manager's EEPROM mode needs both the switch and an FPGA. It is set before the signature
    // update that follows.
    if (sgn_manager) sgn_manager->eprom_mode = on && get_is_fpga_exist();
    if (on) d.common.eprom_signature_update();
}

bool Common_API::get_sgn_timing_control(uint32_t i) { const Operation scope(*this); fpga_only("the timing control"); return dev().fpga.timing_control_get(i); }

void Common_API::set_sgn_timing_control(uint32_t i, bool on) {
    const Operation scope(*this); fpga_only("the timing control");
    // Automatic signature update takes precedence: while it is on, a manual setting is dropped and
    // not sent.
    if (get_auto_sgn_update()) return;
    dev().fpga.timing_control_set(i, on);
}

}  // namespace DOZ
