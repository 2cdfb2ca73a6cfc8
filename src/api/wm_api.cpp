/*
 * Puts a public interface over one WM_CLR object, owned from construction until release(). Device
 * calls open an Operation scope and then go through native() to the object, so they throw once it
 * is gone. ini(sn) is the way in: it opens the device, identifies the model from its three ids and
 * applies the default line state.
 */
#include <kavex/wm_api.h>

#include <stdexcept>

#include "api/family_api.h"
#include "families/wm/wm_clr.h"
#include "families/wm/wm_models.h"

namespace DOZ::WM {

WM_API::WM_API() : wm(std::make_unique<WM_CLR>()) {
    family_start(*this, *wm, nullptr, "WM::WM API ini done!!\n");
    family_setup_file(*this, "WM_cfg0.ini");
}

WM_API::~WM_API() {
    // Skipped after Dispose(), which hands the same release() to family_dispose.
    if (!is_disposed()) release();
}

void WM_API::Dispose(bool disposing) {
    family_dispose([this] { release(); }, [this, disposing] { Common_API::Dispose(disposing); });
}

void WM_API::release() {
    family_release(*this, wm);
}

WM_CLR& WM_API::native() const {
    // Checked on each access because release() can leave the pointer empty while the API object
    // itself lives on.
    if (!wm) throw std::logic_error("WM_API: the module object was released by Dispose");
    return *wm;
}

void WM_API::ini(uint32_t sn) {
    const Operation scope(*this);
    native().device_ini(sn);
    // The ids that module_ini() looks up belong to the opened device, so device_ini() has to come
    // first. The next call names its class to reach the base version, since the plain name runs
    // the one in this class.
    module_ini();
    Common_API::module_ini();
    ini_default_value();
}

void WM_API::module_ini() {
    const Operation scope(*this);
    WM_CLR& d = native();
    const uint32_t cat = get_device_cat(), subcat = get_device_subcat(), aux = get_device_aux();
    // Without a matching row only the name is set, to the fallback; the module id and ASIC version
    // are left alone.
    if (const WM_Model* m = wm_model(cat, subcat, aux)) {
        set_module_id(m->module_id);
        d.common.assign_module_name(m->name);
        // The flag is only raised here, never cleared, so a value set earlier survives a model
        // without an FPGA.
        if (m->fpga) d.fpga.fpga_exist = true;
        if (m->asic_version_0) set_version_asic(0);
    } else {
        d.common.assign_module_name(WM_UNKNOWN_NAME);
    }
    d.log.report(d.fpga.fpga_exist ? "true" : "faalse", "FPGA Exist: %s\n");
    d.log.report(static_cast<int32_t>(cat), "Device CAT:    %d\n");
    d.log.report(static_cast<int32_t>(subcat), "Device SUBCAT: %d\n");
    d.log.report(static_cast<int32_t>(aux), "Device AUX: %d\n");
}

void WM_API::parser(const std::string& command) {
    const Operation scope(*this);
    family_parser(*this, native(), command, "WM CMD: %s\n");
}

// Of the setters below only the DAC reset is called, with false; the other lines are not touched
// by this step.
void WM_API::ini_default_value() { const Operation scope(*this); set_dac_reset(false); }

void WM_API::set_dac_reset(bool b) { const Operation scope(*this); native().dac_reset(b); }
void WM_API::set_index_reset(bool b) { const Operation scope(*this); native().index_reset(b); }
void WM_API::set_rz(bool b) { const Operation scope(*this); native().rz(b); }
void WM_API::set_sel(uint8_t v) { const Operation scope(*this); native().sel(v); }
void WM_API::set_tsel0(uint8_t v) { const Operation scope(*this); native().tsel0(v); }
void WM_API::set_tsel1(uint8_t v) { const Operation scope(*this); native().tsel1(v); }
void WM_API::set_tsel2(uint8_t v) { const Operation scope(*this); native().tsel2(v); }
void WM_API::set_tsel3(uint8_t v) { const Operation scope(*this); native().tsel3(v); }
// Stores the value in a field without calling a method, unlike set_freq_B.
void WM_API::set_freq_A(uint32_t a) { const Operation scope(*this); native().freq_A = a; }
void WM_API::set_freq_B(uint32_t b) { const Operation scope(*this); native().set_freq_B(b); }
// Runs the family's dump_data hook, the same one the "!download" command uses.
void WM_API::go() { const Operation scope(*this); native().dump_data(); }
void WM_API::reset_master() { const Operation scope(*this); native().reset_master(); }
void WM_API::ddrrst() { const Operation scope(*this); native().ddrrst(); }
void WM_API::tc(uint8_t x, bool y) { const Operation scope(*this); native().tc(x, y); }

}  // namespace DOZ::WM
