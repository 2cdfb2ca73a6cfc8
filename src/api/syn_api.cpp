/*
 * Puts a public interface over one SYN_CLR object, which the constructor creates and release()
 * gives up. Device calls open an Operation scope and reach the object through native(). ini(sn)
 * opens the device, has module_ini() look its model up by category, subcategory and aux, and then
 * sets the lines to their starting state.
 */
#include <kavex/syn_api.h>

#include <stdexcept>

#include "api/family_api.h"
#include "families/syn/syn_clr.h"
#include "families/syn/syn_models.h"

namespace DOZ::SYN {

SYN::SYN() : syn(std::make_unique<SYN_CLR>()) {
    family_start(*this, *syn, "SYN::SYN ini\n", "SYN::syn API ini done!!\n");
    Common_API::ini();
    Common_API_SYN::ini();
    family_setup_file(*this, "syn_cfg0.ini");
}

SYN::~SYN() {
    // Dispose() may have run release() already, so the destructor calls it only for an object not
    // yet disposed.
    if (!is_disposed()) release();
}

void SYN::Dispose(bool disposing) {
    family_dispose([this] { release(); }, [this, disposing] { Common_API_SYN::Dispose(disposing); });
}

void SYN::release() {
    family_release(*this, syn);
}

// A call after release() ends in this exception instead of a null dereference.
SYN_CLR& SYN::native() const {
    if (!syn) throw std::logic_error("SYN: the module object was released by Dispose");
    return *syn;
}

void SYN::ini(uint32_t sn) {
    const Operation scope(*this);
    native().device_ini(sn);
    // Must run after device_ini(), whose device supplies the ids, and before redirect_by_sn(),
    // which builds the log file names from the module name.
    module_ini();
    native().redirect_by_sn();
    Common_API::module_ini();
    ini_default_value();
}

void SYN::module_ini() {
    const Operation scope(*this);
    SYN_CLR& d = native();
    const uint32_t cat = get_device_cat(), subcat = get_device_subcat(), aux = get_device_aux();
    // An id triple without a table row gets only the fallback name; module id, FPGA flag and ASIC
    // version keep their earlier values.
    if (const SYN_Model* m = syn_model(cat, subcat, aux)) {
        set_module_id(m->module_id);
        d.common.assign_module_name(m->name);
        if (m->fpga) d.fpga.fpga_exist = true;
        if (m->asic_version_0) set_version_asic(0);
    } else {
        d.common.assign_module_name(SYN_UNKNOWN_NAME);
    }
    d.log.report(static_cast<int32_t>(cat), "Device CAT:    %d\n");
    d.log.report(static_cast<int32_t>(subcat), "Device SUBCAT: %d\n");
    d.log.report(static_cast<int32_t>(aux), "Device AUX: %d\n");
}

void SYN::parser(const std::string& command) {
    const Operation scope(*this);
    family_parser(*this, native(), command, "SYN CMD: %s\n");
}

void SYN::set_reset(bool b) { const Operation scope(*this); native().reset(b); }
void SYN::set_frequency_code_cha(uint32_t v) { const Operation scope(*this); native().vina_set(v); }
void SYN::set_frequency_code_chb(uint32_t v) { const Operation scope(*this); native().vinb_set(v); }
void SYN::set_phase_code_cha(uint32_t v) { const Operation scope(*this); native().pina_set(v); }
void SYN::set_phase_code_chb(uint32_t v) { const Operation scope(*this); native().pinb_set(v); }

void SYN::ini_default_value() {
    const Operation scope(*this);
    set_reset(false);
    // SYNCI is raised and dropped again, so the module sees one pulse and the line ends low.
    native().synci(true);
    native().synci(false);
    native().rz(false);
}

}  // namespace DOZ::SYN
