/*
 * Drives a DSM2 module through an owned native object, with most settings passed straight to it.
 * ini(sn) opens the device, applies what the model table knows, redirects by serial number and
 * writes the defaults. The chirp setters also read the chirp words back and derive data length and
 * marker width from them, so a chirp change overwrites both. Abort excludes free run and arm, and
 * the setters keep these consistent. Once the native object is released, native() throws.
 */
#include <kavex/dsm2_api.h>

#include <stdexcept>

#include "api/family_api.h"
#include "families/dsm2/dsm2_clr.h"
#include "families/dsm2/dsm2_models.h"
#include "support/format.h"

namespace DOZ::DSM2 {

// family_start comes first because it points the API's device at the native object, on which the
// later steps work.
DSMX2::DSMX2() : dsm(std::make_unique<DSM2_CLR>()) {
    family_start(*this, *dsm, "DSM2::DSM2 ini\n", "DSM2::DSM API ini done!!\n");
    Common_API::ini();
    Common_API_DSM2::ini();
    family_setup_file(*this, "dsm2_cfg0.ini");
}

// Disposal may already have released the native object, so the release step runs only when it has
// not.
DSMX2::~DSMX2() {
    if (!is_disposed()) release();
}

void DSMX2::Dispose(bool disposing) {
    family_dispose([this] { release(); }, [this, disposing] { Common_API_DSM2::Dispose(disposing); });
}

void DSMX2::release() {
    family_release(*this, dsm);
}

DSM2_CLR& DSMX2::native() const {
    if (!dsm) throw std::logic_error("DSMX2: the module object was released by Dispose");
    return *dsm;
}

// The order matters: module_ini needs the categories of an opened device, and the defaults are
// written to the module last. The base module_ini is called here explicitly because this class's
// own version does not call it.
void DSMX2::ini(uint32_t sn) {
    const Operation scope(*this);
    native().device_ini(sn);
    module_ini();
    native().redirect_by_sn();
    Common_API::module_ini();
    ini_default_value();
}

void DSMX2::module_ini() {
    const Operation scope(*this);
    DSM2_CLR& d = native();
    const uint32_t cat = get_device_cat(), subcat = get_device_subcat(), aux = get_device_aux();
    // A model missing from the table changes nothing, and a zero, null or false field in a found
    // entry leaves that setting alone.
    if (const DSM2_Model* m = dsm2_model(cat, subcat, aux)) {
        if (m->module_id != 0) set_module_id(m->module_id);
        if (m->name != nullptr) d.common.assign_module_name(m->name);
        if (m->fpga) d.fpga.fpga_exist = true;
        if (m->asic_version_0) set_version_asic(0);
    }
    d.log.report(static_cast<int32_t>(cat), "Device CAT:    %d\n");
    d.log.report(static_cast<int32_t>(subcat), "Device SUBCAT: %d\n");
    d.log.report(static_cast<int32_t>(aux), "Device AUX: %d\n");
}

void DSMX2::parser(const std::string& command) {
    const Operation scope(*this);
    family_parser(*this, native(), command, "DSM CMD: %s\n");
}

// Data length is the number of chirp3 steps from chirp1 to chirp2, plus one. With the defaults,
// (0x10000000 - 0x1000000) / 0x1000000 = 15, so the length is 16 and the marker width 15 / 4 = 3.
void DSMX2::claculate_datalength() {
    DSM2_CLR& d = native();
    // A failed read cannot be told from a real zero by its value, so the failure count is compared
    // before and after the reads.
    const uint32_t failed_before = d.usb.failures->failed;
    const uint64_t c3 = get_chirp3() & 0xFFFFFFFFu;
    // A chirp3 that really reads zero has no step to divide by, so the length and marker width
    // stay as they are.
    if (d.usb.failures->failed == failed_before && c3 == 0) return;
    const uint64_t c2 = c3 != 0 ? get_chirp2() : 0;
    const uint64_t c1 = c3 != 0 ? get_chirp1() : 0;
    if (d.usb.failures->failed != failed_before) {
        note(d.usb.failures->gone ? Outcome_Code::module_gone : Outcome_Code::transfer_failed,
             sformat("module %u: the chirp words could not be read back; data length and marker width "
                     "were not written",
                     d.usb.di.sn));
        return;
    }
    // As the module's arithmetic: unsigned 64-bit, so chirp2 below chirp1 wraps.
    const uint32_t n = static_cast<uint32_t>((c2 - c1) / c3);
    set_datalength(n + 1);
    // The marker covers a quarter of the steps, at most 63 / 4 = 15. From 64 steps up the width is
    // left unchanged.
    if (n < 64) set_marker_width(static_cast<uint8_t>(n / 4));
}

uint64_t DSMX2::get_chirp1() { const Operation scope(*this); return native().chirp1_get(); }
uint64_t DSMX2::get_chirp2() { const Operation scope(*this); return native().chirp2_get(); }
uint64_t DSMX2::get_chirp3() { const Operation scope(*this); return native().chirp3_get(); }

// Only the low 32 bits are sent. Setting several chirp words in a row recomputes the length after
// each one, from whatever the other two hold at that moment.
void DSMX2::set_chirp1(uint64_t v) {
    const Operation scope(*this);
    native().chirp1_set(static_cast<uint32_t>(v));
    claculate_datalength();
}

void DSMX2::set_chirp2(uint64_t v) {
    const Operation scope(*this);
    native().chirp2_set(static_cast<uint32_t>(v));
    claculate_datalength();
}

void DSMX2::set_chirp3(uint64_t v) {
    const Operation scope(*this);
    native().chirp3_set(static_cast<uint32_t>(v));
    claculate_datalength();
}

uint64_t DSMX2::get_reset_t1() { const Operation scope(*this); return native().reset_t1_get(); }
uint64_t DSMX2::get_reset_t2() { const Operation scope(*this); return native().reset_t2_get(); }
uint64_t DSMX2::get_reset_t3() { const Operation scope(*this); return native().reset_t3_get(); }
void DSMX2::set_reset_t1(uint64_t v) { const Operation scope(*this); native().reset_t1_set(static_cast<uint32_t>(v)); }
void DSMX2::set_reset_t2(uint64_t v) { const Operation scope(*this); native().reset_t2_set(static_cast<uint32_t>(v)); }
void DSMX2::set_reset_t3(uint64_t v) { const Operation scope(*this); native().reset_t3_set(static_cast<uint32_t>(v)); }
uint32_t DSMX2::get_datalength() { const Operation scope(*this); return native().datalength_get(); }
void DSMX2::set_datalength(uint32_t v) { const Operation scope(*this); native().datalength_set(v); }
uint8_t DSMX2::get_marker_start() { const Operation scope(*this); return static_cast<uint8_t>(native().marker_start_get()); }
void DSMX2::set_marker_start(uint8_t v) { const Operation scope(*this); native().marker_start_set(v); }
uint8_t DSMX2::get_marker_width() { const Operation scope(*this); return static_cast<uint8_t>(native().marker_width_get()); }
void DSMX2::set_marker_width(uint8_t v) { const Operation scope(*this); native().marker_width_set(v); }
bool DSMX2::get_marker_enable() { const Operation scope(*this); return native().marker_enable_get(); }
void DSMX2::set_marker_enable(bool b) { const Operation scope(*this); native().marker_enable_set(b); }
bool DSMX2::get_marker_polarity() { const Operation scope(*this); return native().marker_polarity_get(); }
void DSMX2::set_marker_polarity(bool b) { const Operation scope(*this); native().marker_polarity_set(b); }

// The value travels as command text, 1200 becoming "!datan 1200" with its newline. It goes
// directly to the native parser, so unlike parser() it keeps the newline, writes no command line
// to the API log and does not call update().
void DSMX2::set_strobe_vref(uint32_t v) {
    const Operation scope(*this);
    const std::string text = api_text(sformat("!datan %d\n", static_cast<int>(v)), STROBE_BUFFER);
    native().parser(text.c_str());
}

void DSMX2::set_free_run(bool b) {
    const Operation scope(*this);
    if (b) set_abort(false);
    native().free_run(b);
}

void DSMX2::set_arm(bool b) {
    const Operation scope(*this);
    if (b) set_abort(false);
    native().arm(b);
}

// Aborting also switches off free run and arm. Those setters clear the abort only when switched
// on, so the calls with false do not come back here.
void DSMX2::set_abort(bool b) {
    const Operation scope(*this);
    native().abort(b);
    if (b) {
        set_free_run(false);
        set_arm(false);
    }
}

void DSMX2::set_triangle_chirp(bool b) { const Operation scope(*this); native().triangle_chirp(b); }
void DSMX2::set_ddsrst(bool b) { const Operation scope(*this); native().ddsrst(b); }

void DSMX2::set_log_comments(const std::string& text) {
    const Operation scope(*this);
    native().api_log_write(api_text(text, COMMENT_BUFFER) + "\n");
}

void DSMX2::ini_default_value() {
    const Operation scope(*this);
    set_chirp1(0x1000000);
    set_chirp2(0x10000000);
    set_chirp3(0x1000000);
    set_reset_t1(0);
    set_reset_t2(0);
    set_reset_t3(0);
    set_marker_start(0);
    // Must follow the chirp words, whose setters derive a marker width of their own and would
    // overwrite this 7.
    set_marker_width(7);
    set_ddsrst(false);
    set_arm(false);
    set_free_run(true);
    set_marker_start(0);
    // The newline is required: parser() drops the last character of its text, so without it
    // "!clock 1" would lose its 1.
    parser("!clock 1\n");
    parser("!clock_div 2\n");
    parser("!datan 1200\n");
}

void DSMX2::ini_WF_manager() {
    const Operation scope(*this);
    Common_API::ini_WF_manager();
    ini_default_value();
}

}  // namespace DOZ::DSM2
