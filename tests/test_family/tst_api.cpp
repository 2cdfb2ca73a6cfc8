/*
 * Wraps one TST_CLR for callers: the constructor creates it, ini or ini_identify opens a module
 * and names its model, and the setters then fill the settings that go() downloads. Public calls
 * open an Operation scope and reach the object through native(), which throws once the object has
 * been released.
 */
#include "tst_api.h"

#include <stdexcept>

#include "api/family_api.h"
#include "tst_clr.h"
#include "tst_models.h"

namespace DOZ::TST {

TST_API::TST_API() : tst(std::make_unique<TST_CLR>()) {
    family_start(*this, *tst, nullptr, "TST API ini done!!\n");
    family_setup_file(*this, "TST_cfg0.ini");
}

TST_API::~TST_API() {
    if (!is_disposed()) release();
}

// Hands family_dispose two steps, the release of this class's own object and the base class's
// Dispose; the destructor releases only if no Dispose came before.
void TST_API::Dispose(bool disposing) {
    family_dispose([this] { release(); }, [this, disposing] { Common_API::Dispose(disposing); });
}

void TST_API::release() { family_release(*this, tst); }

TST_CLR& TST_API::native() const {
    if (!tst) throw std::logic_error("TST_API: the module object was released by Dispose");
    return *tst;
}

// A model missing from the table gets only the unknown name; the module id and fpga_exist keep
// their values.
void TST_API::module_ini() {
    TST_CLR& d = native();
    if (const TST_Model* m = tst_model(get_device_cat(), get_device_subcat(), get_device_aux())) {
        set_module_id(m->module_id);
        d.common.assign_module_name(m->name);
        d.fpga.fpga_exist = m->fpga;
    } else {
        d.common.assign_module_name(TST_UNKNOWN_NAME);
    }
}

void TST_API::ini(uint32_t sn) { ini_identify(sn, false); }

void TST_API::ini_identify(uint32_t sn, bool operations) {
    const Operation scope(*this);
    TST_CLR& d = native();
    d.device_ini(sn);
    // Without a device there is no identity to look up, so naming and the register read are
    // skipped.
    if (!d.usb.is_device_exist()) return;
    module_ini();
    if (operations && d.fpga.fpga_exist) d.fpga.fpga_sfr_map_read();
}

void TST_API::parser(const std::string& command) {
    const Operation scope(*this);
    family_parser(*this, native(), command, "TST CMD: %s\n");
}

// Shape, level, length, period and rate are only stored until go(); gain, run and stop write to
// the module at once.
void TST_API::set_shape(uint8_t v) { const Operation scope(*this); native().shape = v; }
void TST_API::set_level(uint8_t v) { const Operation scope(*this); native().level = v; }
void TST_API::set_length(uint32_t v) { const Operation scope(*this); native().length = v; }
void TST_API::set_period(uint32_t v) { const Operation scope(*this); native().period = v; }
void TST_API::set_rate(double hz) { const Operation scope(*this); native().rate = hz; }
void TST_API::set_gain(uint8_t v) { const Operation scope(*this); native().gain(v); }
void TST_API::go() { const Operation scope(*this); native().dump_data(); }
void TST_API::run() { const Operation scope(*this); native().run(true); }
void TST_API::stop() { const Operation scope(*this); native().run(false); }

}  // namespace DOZ::TST
