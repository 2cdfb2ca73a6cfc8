// Common_API properties that call a hardware part or read and write one of
// its fields.
#include <kavex/common_api.h>
#include "device/doz_common_parser.h"
#include "support/format.h"

namespace DOZ {

// Maps the API's properties onto the parts behind dev(): common, fpga, asic, module, wave, pages
// and log. Some setters only store a field, while others call a method of the part, so a stored
// value does not by itself mean that the module was told. The setters that change a part's state
// open an Operation first, except for the progress observer, and it lasts until the method
// returns. Settings that exist only on FPGA modules pass through fpga_only before the FPGA is
// touched. Getters mostly read stored fields; the non-const ones call into a part.
std::string Common_API::get_module_name() const { return dev().common.module_name; }
uint32_t Common_API::get_module_id() const { return dev().common.module_id; }
void Common_API::set_module_id(uint32_t v) { const Operation scope(*this); dev().common.module_id = v; }
uint32_t Common_API::get_module_id_sub() const { return dev().common.module_id_sub; }
void Common_API::set_module_id_sub(uint32_t v) { const Operation scope(*this); dev().common.module_id_sub = v; }
uint32_t Common_API::get_module_build() const { return dev().common.module_build; }
uint32_t Common_API::get_module_build_sub() const { return dev().common.module_build_sub; }
// Same value as get_module_id, kept in step by calling it; a change to one therefore shows in
// both.
uint32_t Common_API::get_module_id_number() const { return get_module_id(); }
double Common_API::get_version_app() const { return dev().common.version_app; }
void Common_API::set_version_app(double v) { const Operation scope(*this); dev().common.version_app = v; }
uint32_t Common_API::get_version_asic() const { return dev().common.version_asic; }
void Common_API::set_version_asic(uint32_t v) { const Operation scope(*this); dev().common.version_asic = v; }
bool Common_API::get_is_fpga_exist() const { return dev().fpga.fpga_exist; }
uint8_t Common_API::get_channel_select() const { return dev().channel_select; }
void Common_API::set_channel_select(uint8_t v) { const Operation scope(*this); dev().channel_select = v; }
// Only the low 16 bits are returned, so a stored 65536 would read as 0.
uint16_t Common_API::get_progress() const { return static_cast<uint16_t>(dev().progress); }
void Common_API::set_progress(uint16_t v) { const Operation scope(*this); dev().progress = v; }
// Replaces the previous observer and opens no Operation. The argument is taken by value and moved
// in, so the caller's own copy is unaffected.
void Common_API::set_progress_observer(Progress_Observer observer) { dev().progress_observer = std::move(observer); }
// Calls the FPGA part rather than returning a stored field, hence the Operation and the missing
// const.
uint32_t Common_API::get_module_status() { const Operation scope(*this); return dev().fpga.module_status(); }

// The call to module_status() has to come before the read: the result is taken from the status
// field, not from the call.
uint32_t Common_API::get_status() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.module.module_status();
    return d.module.status;
}

// The status is narrowed to a signed 16-bit value, so a word with bit 15 set reads as negative:
// 0x8000 becomes -32768.
int16_t Common_API::get_asic_status() { const Operation scope(*this); return static_cast<int16_t>(dev().asic.asic_status()); }

// Acts as a push button: true triggers the reset call, and false does nothing, so there is no
// state to set back.
void Common_API::set_asic_reset_status(bool v) {
    const Operation scope(*this);
    if (v) dev().asic.asic_reset_status();
}

// Works like set_asic_reset_status: only true has an effect.
void Common_API::set_asic_reset_into(bool v) {
    const Operation scope(*this);
    if (v) dev().asic.asic_reset_into();
}

// Unlike the two reset properties above, this and the switches after it pass both true and false
// on to the ASIC part.
void Common_API::set_asic_ks(bool v) { const Operation scope(*this); dev().asic.ks(v); }
void Common_API::set_asic_wr(bool v) { const Operation scope(*this); dev().asic.wr(v); }
void Common_API::set_asic_ke(bool v) { const Operation scope(*this); dev().asic.ke(v); }
void Common_API::set_asic_ckie(bool v) { const Operation scope(*this); dev().asic.ckie(v); }
void Common_API::set_asic_stop(bool v) { const Operation scope(*this); dev().asic.stop(v); }
void Common_API::set_asic_hstc(bool v) { const Operation scope(*this); dev().asic.hstc(v); }
void Common_API::set_asic_hspc(bool v) { const Operation scope(*this); dev().asic.hspc(v); }
void Common_API::set_asic_rpss(bool v) { const Operation scope(*this); dev().asic.rpss(v); }
void Common_API::set_asic_ck2s(bool v) { const Operation scope(*this); dev().asic.ck2s(v); }

// The value is logged before it is sent, so the log line is there even if the ASIC call does not
// complete.
void Common_API::set_asic_pe(bool v) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.log.report(v, "PE: %s\n");
    d.asic.pe(v);
}

// The log shows the signed value while the ASIC gets the 16-bit pattern. The inner cast prevents
// sign extension: -1 is logged as -1 and sent as 0xFFFF, where a direct cast to uint32_t would
// give 0xFFFFFFFF.
void Common_API::set_asic_ip(int16_t v) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.log.report(static_cast<int32_t>(v), "IP: %d\n");
    // The ASIC takes the page as an unsigned word (it keeps 16 bits of it).
    d.asic.ip(static_cast<uint32_t>(static_cast<uint16_t>(v)));
}

// Keeps the requested state in _ate as well as passing it to the ASIC; a change made through
// dev().asic alone would leave _ate behind.
void Common_API::set_ate(bool v) {
    const Operation scope(*this);
    _ate = v;
    dev().asic.ate(v);
}

void Common_API::set_memory_dll(bool v) {
    const Operation scope(*this);
    _dll = v;
    dev().module.set_doff(v);
}

uint32_t Common_API::get_vref() const { return dev().module.vref; }
// Goes through module_vref instead of assigning the field that get_vref reads, so the module part
// handles the change; set_datan does the same through module_datan.
void Common_API::set_vref(uint32_t mv) { const Operation scope(*this); dev().module.module_vref(mv); }
uint32_t Common_API::get_datan() const { return dev().module.datan; }
void Common_API::set_datan(uint32_t mv) { const Operation scope(*this); dev().module.module_datan(mv); }
uint16_t Common_API::get_VREF_write() const { return static_cast<uint16_t>(dev().module.VREF_write); }
// The module part takes these switches as words, so true is sent as 1 and false as 0.
void Common_API::set_int5_oe(bool v) { const Operation scope(*this); dev().module.int5_oe(v ? 1u : 0u); }
void Common_API::set_int5_sel(bool v) { const Operation scope(*this); dev().module.int5_sel(v ? 1u : 0u); }
void Common_API::set_intnp_oe(bool v) { const Operation scope(*this); dev().module.intnp_oe(v ? 1u : 0u); }
int16_t Common_API::get_intnp_width() const { return static_cast<int16_t>(dev().asic.intnp_width); }
void Common_API::set_intnp_width(int16_t v) { const Operation scope(*this); dev().asic.intnp_width = v; }
int16_t Common_API::get_intnp_delay() const { return static_cast<int16_t>(dev().asic.intnp_delay); }

// The delay lives in two places, the ASIC part and the page part, and both must change together.
// get_intnp_delay reads only the ASIC copy, so it would not reveal a page copy left behind.
void Common_API::set_intnp_delay(int16_t v) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.asic.intnp_delay = v;
    d.pages.aux_delay = static_cast<uint32_t>(v);
}

// Reads the current record's code directly, while set_code goes through wave.wf_code. Assigning
// the field in the setter would bypass whatever the wave part does with a new code.
int32_t Common_API::get_code() const { return dev().wave.wf->code; }
void Common_API::set_code(int32_t v) { const Operation scope(*this); dev().wave.wf_code(v); }
uint32_t Common_API::get_data_length() const { return dev().wave.wf->data_length; }
// Changes only the current record; no module call is made here. The offset, the delay and the
// parameters u0 to u7 work the same way.
void Common_API::set_data_length(uint32_t v) { const Operation scope(*this); dev().wave.wf->data_length = v; }
void Common_API::set_data_length_offset(uint32_t v) { const Operation scope(*this); dev().wave.wf->data_length_offset = v; }
// Despite its place among the record properties, this one calls the module part and stores nothing
// in the record.
void Common_API::set_data_length_enable(bool v) { const Operation scope(*this); dev().module.data_length_enable(v ? 1u : 0u); }
uint32_t Common_API::get_delay() const { return dev().wave.wf->delay; }
void Common_API::set_delay(uint32_t v) { const Operation scope(*this); dev().wave.wf->delay = v; }
// The number in the property name is the index into para_u, so u0 to u7 cover indexes 0 to 7;
// another property needs an array that is long enough.
void Common_API::set_waveform_parameter_u0(uint32_t v) { const Operation scope(*this); dev().wave.wf->para_u[0] = v; }
void Common_API::set_waveform_parameter_u1(uint32_t v) { const Operation scope(*this); dev().wave.wf->para_u[1] = v; }
void Common_API::set_waveform_parameter_u2(uint32_t v) { const Operation scope(*this); dev().wave.wf->para_u[2] = v; }
void Common_API::set_waveform_parameter_u3(uint32_t v) { const Operation scope(*this); dev().wave.wf->para_u[3] = v; }
void Common_API::set_waveform_parameter_u4(uint32_t v) { const Operation scope(*this); dev().wave.wf->para_u[4] = v; }
void Common_API::set_waveform_parameter_u5(uint32_t v) { const Operation scope(*this); dev().wave.wf->para_u[5] = v; }
void Common_API::set_waveform_parameter_u6(uint32_t v) { const Operation scope(*this); dev().wave.wf->para_u[6] = v; }
void Common_API::set_waveform_parameter_u7(uint32_t v) { const Operation scope(*this); dev().wave.wf->para_u[7] = v; }

// Only true fires the trigger; setting false neither cancels nor changes anything.
void Common_API::set_trigger(bool v) {
    const Operation scope(*this);
    if (v) dev().module.module_trigger();
}

uint32_t Common_API::get_loop_count() const { return dev().module.loop_count; }
// The counts and sync times are written through the module part's own setters, while their getters
// return the fields it holds.
void Common_API::set_loop_count(uint32_t v) { const Operation scope(*this); dev().module.set_loop_count(v); }
uint32_t Common_API::get_upage_count() const { return dev().module.upage_count; }
void Common_API::set_upage_count(uint32_t v) { const Operation scope(*this); dev().module.set_upage_count(v); }
uint32_t Common_API::get_sync_T1() const { return dev().module.sync_T1; }
void Common_API::set_sync_T1(uint32_t v) { const Operation scope(*this); dev().module.set_sync_T1(v); }
uint32_t Common_API::get_sync_T2() const { return dev().module.sync_T2; }
void Common_API::set_sync_T2(uint32_t v) { const Operation scope(*this); dev().module.set_sync_T2(v); }

// After the new phase is written, ckrst is pulsed to 1 and back to 0. The pulse must follow the
// FPGA write, and the second call is needed so that ckrst is not left at 1.
void Common_API::set_sync_timing_phase(uint8_t v) {
    const Operation scope(*this); fpga_only("the sync timing phase");
    DOZ_Common_Parser& d = dev();
    d.fpga.sync_timing_control_phase(v);
    d.module.ckrst(1);
    d.module.ckrst(0);
}

// Same sequence as the phase setter: check for an FPGA module, write the delay, then pulse ckrst.
void Common_API::set_sync_timing_delay(uint8_t v) {
    const Operation scope(*this); fpga_only("the sync timing delay");
    DOZ_Common_Parser& d = dev();
    d.fpga.sync_timing_control_delay(v);
    d.module.ckrst(1);
    d.module.ckrst(0);
}

// The value is asked of the FPGA on each call, so even this getter needs fpga_only and an
// Operation. The period, guard page and burst mode getters follow the same pattern.
bool Common_API::get_auto_trig_enable() { const Operation scope(*this); fpga_only("the auto trigger"); return dev().fpga.auto_trig_enable_get(); }
void Common_API::set_auto_trig_enable(bool v) { const Operation scope(*this); fpga_only("the auto trigger"); dev().fpga.auto_trig_enable_set(v); }
double Common_API::get_auto_trig_period() { const Operation scope(*this); fpga_only("the auto trigger period"); return dev().fpga.auto_trig_period_get(); }
void Common_API::set_auto_trig_period(double v) { const Operation scope(*this); fpga_only("the auto trigger period"); dev().fpga.auto_trig_period_set(v); }
bool Common_API::get_with_guard_page() { const Operation scope(*this); fpga_only("the guard page setting"); return dev().fpga.with_guard_page_get(); }
void Common_API::set_with_guard_page(bool v) { const Operation scope(*this); fpga_only("the guard page setting"); dev().fpga.with_guard_page_set(v); }
bool Common_API::get_burst_mode() { const Operation scope(*this); fpga_only("the burst mode"); return dev().fpga.burst_mode_get(); }
void Common_API::set_burst_mode(bool v) { const Operation scope(*this); fpga_only("the burst mode"); dev().fpga.burst_mode_set(v); }

// Only true passes the request to the FPGA part; false does not withdraw an earlier one.
void Common_API::set_nee_to_restsrt(bool v) {
    const Operation scope(*this);
    if (v) dev().fpga.need_to_restart();
}

int16_t Common_API::get_total_upage() const { return static_cast<int16_t>(dev().pages.total_pn_get()); }
int16_t Common_API::get_user_page() const { return dev().pages.current; }
int16_t Common_API::get_user_page_start() const { return dev().pages.get_user_page_start(); }
void Common_API::set_user_page_start(int16_t v) { const Operation scope(*this); dev().pages.set_user_page_start(v); }
int16_t Common_API::get_user_page_used_count() const { return dev().pages.get_user_page_used_count(); }

// Writes a log line on each call but opens no Operation, so polling it fills the log.
int16_t Common_API::get_upage_available() {
    DOZ_Common_Parser& d = dev();
    d.log.report("Get upage_available\n");
    return d.pages.get_upage_available();
}

uint16_t Common_API::get_guard_length() const { return static_cast<uint16_t>(dev().pages.guard_length); }

// The length is stored first because write_guard_page takes no argument; called earlier, it would
// run while the old length was still in place.
void Common_API::set_guard_length(uint16_t v) {
    const Operation scope(*this);
    dev().pages.guard_length = v;
    write_guard_page();
}

bool Common_API::get_memory_dump() const { return dev().common.memory_dump; }

// Logs the new setting before storing it; the flag is only kept here, and no dump is made by this
// call.
void Common_API::set_memory_dump(bool v) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    d.log.report(v, "Set Memory_Dump: %s\n");
    d.common.memory_dump = v;
}

// The name goes through api_text with the NAME_BUFFER size before the log takes it.
void Common_API::set_log_file_name(const std::string& name) { const Operation scope(*this); dev().log.set_name(api_text(name, NAME_BUFFER)); }

void Common_API::set_log_on(bool v) {
    const Operation scope(*this);
    if (v) dev().log.log_on();
    else dev().log.log_off();
}

// Stores nothing that can be read back: the text becomes a log entry.
void Common_API::set_Comment(const std::string& text) { const Operation scope(*this); dev().log.report(api_text(text, NAME_BUFFER)); }

}  // namespace DOZ
