// Common_API run control and the properties sent as command lines.
#include <kavex/common_api.h>
#include "device/doz_common_parser.h"
#include "device/signature_manager.h"
#include "support/format.h"

namespace DOZ {

namespace {

// The signature entry for f MHz; after disposal the manager is gone and the
// default entry stands in.
const SIGNATURE& signature_for(SIGNATURE_MANAGER* m, uint16_t f) {
    // Static, so the reference returned stays valid after the call.
    static const SIGNATURE fallback;
    return m ? m->get(f) : fallback;
}

}  // namespace

// The signature settings go out before the command because stop() forces three of them to fixed
// values; arming after a stop would otherwise run with those.
void Common_API::arm() {
    const Operation scope(*this);
    restore_gal_signature();
    command("!arm");
}

void Common_API::restart() {
    const Operation scope(*this);
    restore_gal_signature();
    command("!restart");
}

// Forces ate and ck2s off and rsel on before the stop command. These stay in force until
// restore_gal_signature() runs, as it does in arm(), restart() and on entering slave mode.
void Common_API::stop() {
    const Operation scope(*this);
    set_ate(false);
    set_asic_ck2s(false);
    set_gal_rsel(true);
    command("!stop");
}

void Common_API::download() { const Operation scope(*this); command("!download"); }
void Common_API::flush() { const Operation scope(*this); command("!flush"); }
void Common_API::memory_clock_toggle() { const Operation scope(*this); command("kk"); }

// Sends again just the three settings that stop() overrides, taken from the entry for the present
// clock. The other signature fields are not touched by stop() and are not resent.
void Common_API::restore_gal_signature() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    const uint16_t f = clock_mhz(d.wave.clock);
    // Three look-ups, as the three signature getters do: in EEPROM mode each
    // one reads the slot again.
    set_gal_rsel(signature_for(sgn_manager.get(), f).rsel);
    set_ate(signature_for(sgn_manager.get(), f).ate);
    set_asic_ck2s(signature_for(sgn_manager.get(), f).ck2s);
    d.log.report(static_cast<int32_t>(f), "Clock=%d\n");
}

void Common_API::sync_timing_reset() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.fpga.sync_timing_control_reset();
    // A pulse: ckrst is raised and then lowered, after the FPGA's timing control has been reset.
    // Without the second call it would be left at 1.
    d.module.ckrst(1);
    d.module.ckrst(0);
}

void Common_API::save_eprom_waveform() { const Operation scope(*this); command("%eprom_set 0"); }
void Common_API::run_eprom_waveform() { const Operation scope(*this); command("%eprom_load 0"); }
int16_t Common_API::asic_reg_status(int16_t x) { const Operation scope(*this); return dev().asic.asic_reg_status(x); }
void Common_API::write_guard_page() { const Operation scope(*this); dev().dump_data_aux(); }
void Common_API::user_page_purge() { const Operation scope(*this); dev().pages.purge(); }

void Common_API::select_user_page(int16_t v) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    if (v < 0 || static_cast<uint32_t>(v) >= d.pages.UPAGE_NUMBER_get())
        note(Outcome_Code::bad_argument, sformat("no user page %d (0..%u)", v, d.pages.UPAGE_NUMBER_get() - 1));
    // The waveform is read from the page only when the selection succeeds, so a refused page
    // leaves the current waveform as it was.
    if (d.pages.select_user_page(v)) d.pages.user_page_get_wf(*d.wave.wf);
}

void Common_API::set_auto_armed(bool v) {
    const Operation scope(*this);
    _auto_armed = v;
    command(v ? "!trigger_auto 1" : "!trigger_auto 0");
}

void Common_API::set_synci_enable(bool v) {
    const Operation scope(*this);
    _synci_enable = v;
    command(v ? "!synci 1" : "!synci 0");
}

void Common_API::set_synco_enable(bool v) {
    const Operation scope(*this);
    _synco_enable = v;
    command(v ? "!synco 1" : "!synco 0");
}

void Common_API::set_slave_mode(bool v) {
    const Operation scope(*this);
    _slave_mode = v;
    // Entering slave mode needs the signature settings back first, as arm() does; leaving it sends
    // the command alone.
    if (v) {
        restore_gal_signature();
        command("!slave 1");
    } else {
        command("!slave 0");
    }
}

void Common_API::set_marker_enable(bool v) {
    const Operation scope(*this);
    _marker_enable = v;
    command(v ? "!marker 1" : "!marker 0");
}

void Common_API::set_asic_reset(bool v) { const Operation scope(*this); command(v ? "@reset 1" : "@reset 0"); }
void Common_API::set_asic_ckrst(bool v) { const Operation scope(*this); command(v ? "!ckrst 1\n" : "!ckrst 0\n"); }
// Inverted: true sends 0, here and in set_gal_pre(), whereas the rsel, resel and sesel setters
// send 1 for true.
void Common_API::set_gal_rst(bool v) { const Operation scope(*this); command(v ? "!rst 0" : "!rst 1"); }
void Common_API::set_gal_pre(bool v) { const Operation scope(*this); command(v ? "!pre 0" : "!pre 1"); }
void Common_API::set_gal_rsel(bool v) { const Operation scope(*this); command(v ? "!rsel 1" : "!rsel 0"); }
void Common_API::set_gal_resel(bool v) { const Operation scope(*this); command(v ? "!resel 1" : "!resel 0"); }
void Common_API::set_gal_sesel(bool v) { const Operation scope(*this); command(v ? "!sesel 1" : "!sesel 0"); }
void Common_API::set_memory_clock(int16_t v) { const Operation scope(*this); command(v != 0 ? "k1" : "k0"); }

// The value is sent in hexadecimal: 26 goes out as "k 1a".
void Common_API::set_memory_clock_advance(uint32_t v) {
    const Operation scope(*this);
    command(api_text(sformat("k %x", v), NAME_BUFFER).c_str());
}

// The doubled percent sign is the format's escape, so 300 goes out as "%aux_upage 12 300", in
// decimal.
void Common_API::set_aux_length(uint16_t v) {
    const Operation scope(*this);
    command(api_text(sformat("%%aux_upage 12 %d\n", static_cast<int>(v)), NAME_BUFFER).c_str());
}

// The command's argument is not the rate itself: rate 4 is sent as "@div 3". A value other than 2
// or 4, such as 3 or -1, falls back to rate 1, and the field holds the rate chosen, not the one
// asked for.
void Common_API::set_over_sampling_rate(int16_t v) {
    const Operation scope(*this);
    switch (v) {
    case 2:
        _over_sampling_rate = 2;
        command("@div 2");
        break;
    case 4:
        _over_sampling_rate = 4;
        command("@div 3");
        break;
    default:
        _over_sampling_rate = 1;
        command("@div 1");
        break;
    }
}

namespace {

// Depth register commands: the first step at least as deep as v.
struct Depth_Step {
    // Inclusive: a depth equal to the limit still takes this step.
    uint32_t at_most;
    const char* text;
};
// Must stay in ascending order, since the first match wins. Each step is four times as deep as the
// one before and sets one more low bit in the hexadecimal value.
constexpr Depth_Step DEPTH_A0[] = {{16, "r2 0"},     {64, "r2 1"},      {256, "r2 3"},
                                   {1024, "r2 7"},   {4096, "r2 F"},    {16384, "r2 1F"},
                                   {65536, "r2 3F"}, {262144, "r2 7F"}};
// Here each step is sixteen times as deep as the one before.
constexpr Depth_Step DEPTH_AC[] = {{16, "r2 8"}, {256, "r2 9"}, {4096, "r2 B"}, {65536, "r2 F"}};

// For v = 300, DEPTH_A0 passes over 16, 64 and 256 and stops at 1024, giving "r2 7"; DEPTH_AC
// stops at 4096, giving "r2 B". N comes from the array, so a row can be added without changing a
// count.
template <std::size_t N>
const char* depth_command(const Depth_Step (&steps)[N], uint32_t v, const char* larger) {
    for (const auto& s : steps)
        if (v <= s.at_most) return s.text;
    // Reached when v is above the last limit, such as 262145 with DEPTH_A0, which then gives "r2
    // FF".
    return larger;
}

}  // namespace

void Common_API::set_memory_depth(uint32_t v) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    if (d.common.version_asic == 0x0A0) command(depth_command(DEPTH_A0, v, "r2 FF"));
    else if (d.common.version_asic == 0x0AC) command(depth_command(DEPTH_AC, v, "r2 F"));
    // The waveform keeps the depth as requested, not rounded up to the step sent, and keeps it
    // even for an ASIC version that gets no command.
    if (d.wave.wf != nullptr) d.wave.wf->memory_depth = v;
}

uint32_t Common_API::get_memory_depth() const {
    const DOZ_Common_Parser& d = dev();
    return d.wave.wf != nullptr ? d.wave.wf->memory_depth : 0;
}

void Common_API::set_VREF_write(uint16_t mv) {
    const Operation scope(*this);
    command(api_text(sformat("!vref_write %d", static_cast<int>(mv)), NAME_BUFFER).c_str());
}

void Common_API::set_user_page(int16_t v) {
    const Operation scope(*this);
    const uint32_t pages = dev().pages.UPAGE_NUMBER_get();
    if (v < 0 || static_cast<uint32_t>(v) >= pages)
        note(Outcome_Code::bad_argument, sformat("no user page %d (0..%u)", v, pages - 1));
    // The page is selected before the stop and restart, so the restart comes with the new page
    // chosen. restart() also puts back the signature settings that stop() has just overridden.
    // Unlike select_user_page(), this does not read the page's waveform into the current one.
    dev().pages.select_user_page(v);
    stop();
    restart();
}

}  // namespace DOZ
