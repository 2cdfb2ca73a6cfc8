// The DSM2 family under the module interface: the FPGA makes its chirps, so
// it has nothing to stream; run is free run (arm: armed), stop the abort,
// and it takes no trigger of its own.
#include <kavex/dsm2_api.h>

#include "families/dsm2/dsm2_models.h"
#include "families/dsm2/dsm2_module.h"

namespace DOZ::DSM2 {

namespace {

Model_Identity identify(uint32_t cat, uint32_t subcat, uint32_t aux) {
    Model_Identity id;
    if (const DSM2_Model* m = dsm2_model(cat, subcat, aux)) {
        id.row = true;
        id.module_id = m->module_id ? m->module_id : 0x3200;
        id.model = m->name ? m->name : "DSM2";
    }
    return id;
}

bool has_module_id(uint32_t module_id) {
    for (const DSM2_Model& m : dsm2_models())
        if (m.module_id == module_id && module_id != 0) return true;
    return false;
}

class Dsm2_Module : public Driver::Module::Impl {
public:
    DSMX2 dsm2;

    Common_API& api() override { return dsm2; }
    Outcome open(uint32_t sn, Open_Kind kind, const Open_Options&) override {
        if (kind == Open_Kind::configure)
            dsm2.ini(sn);
        else
            dsm2.ini_identify(sn, kind == Open_Kind::resume);
        return dsm2.get_outcome();
    }
    bool supports(Verb v) const override { return v != Verb::trigger; }
    void arm() override { dsm2.set_arm(true); }
    void run() override { dsm2.set_free_run(true); }
    void stop() override { dsm2.set_abort(true); }
    std::string done_text(Verb v) override {
        switch (v) {
            case Verb::download: return "settings written";
            case Verb::arm: return "arm sent";
            case Verb::run: return "free run sent";
            case Verb::stop: return "abort sent";
            case Verb::trigger: return "";
        }
        return "";
    }
    // Run, arm and abort are bits of FPGA register 9; the status word is the
    // controller's.
    std::string status_note(Verb v, const Module_Status&) override {
        if (v == Verb::download || v == Verb::trigger) return "";
        return "a DSM2 keeps its run, arm and abort state in its FPGA, which the status word does not show";
    }
    std::string not_supported_text(Verb v) const override {
        if (v == Verb::trigger) return "a DSM2 module takes no trigger: arming it starts it";
        return Impl::not_supported_text(v);
    }
    void parser(const std::string& line) override { dsm2.parser(line); }
};

std::unique_ptr<Driver::Module::Impl> make() { return std::make_unique<Dsm2_Module>(); }

}  // namespace

}  // namespace DOZ::DSM2

namespace DOZ {

const Family_Driver& dsm2_driver() {
    static const Family_Driver d{Family::dsm2, 2e9, false, 0x3200, DSM2::identify, DSM2::has_module_id,
                                 DSM2::build_dsm2_table, DSM2::make};
    return d;
}

}  // namespace DOZ
