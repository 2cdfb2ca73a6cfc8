// The SYN family under the module interface: its codes act when they are
// set, so it has nothing to stream; run takes it out of reset, stop holds
// it in reset, and it has no arm or trigger.
#include <kavex/syn_api.h>

#include "families/syn/syn_models.h"
#include "families/syn/syn_module.h"

namespace DOZ::SYN {

namespace {

Model_Identity identify(uint32_t cat, uint32_t subcat, uint32_t aux) {
    Model_Identity id;
    if (const SYN_Model* m = syn_model(cat, subcat, aux)) {
        id.row = true;
        id.module_id = m->module_id;
        id.model = m->name;
    } else {
        id.model = SYN_UNKNOWN_NAME;
    }
    return id;
}

bool has_module_id(uint32_t module_id) {
    for (const SYN_Model& m : syn_models())
        if (m.module_id == module_id) return true;
    return false;
}

class Syn_Module : public Driver::Module::Impl {
public:
    SYN syn;

    Common_API& api() override { return syn; }
    Outcome open(uint32_t sn, Open_Kind kind, const Open_Options&) override {
        if (kind == Open_Kind::configure)
            syn.ini(sn);
        else
            syn.ini_identify(sn, kind == Open_Kind::resume);
        return syn.get_outcome();
    }
    bool supports(Verb v) const override { return v == Verb::download || v == Verb::run || v == Verb::stop; }
    void run() override { syn.set_reset(false); }
    void stop() override { syn.set_reset(true); }
    std::string done_text(Verb v) override {
        switch (v) {
            case Verb::download: return "settings written";
            case Verb::run: return "reset released";
            case Verb::stop: return "reset sent";
            default: return "";
        }
    }
    // The reset is a bit of the FPGA; the status word is the controller's.
    std::string status_note(Verb v, const Module_Status&) override {
        if (v != Verb::run && v != Verb::stop) return "";
        return "a SYN keeps its reset in its FPGA, which the status word does not show";
    }
    void parser(const std::string& line) override { syn.parser(line); }
};

std::unique_ptr<Driver::Module::Impl> make() { return std::make_unique<Syn_Module>(); }

}  // namespace

}  // namespace DOZ::SYN

namespace DOZ {

const Family_Driver& syn_driver() {
    static const Family_Driver d{Family::syn, 2e9, false, 0x3100, SYN::identify, SYN::has_module_id, SYN::build_syn_table,
                                 SYN::make};
    return d;
}

}  // namespace DOZ
