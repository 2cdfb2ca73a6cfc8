// The WM family under the module interface: its download writes the 4096
// samples and runs them (go); stop is its master reset; it has no run of
// its own (the download starts it), no arm and no trigger.
#include <kavex/wm_api.h>

#include "families/wm/wm_clr.h"
#include "families/wm/wm_models.h"
#include "families/wm/wm_module.h"
#include "support/format.h"

namespace DOZ::WM {

namespace {

Model_Identity identify(uint32_t cat, uint32_t subcat, uint32_t aux) {
    Model_Identity id;
    if (const WM_Model* m = wm_model(cat, subcat, aux)) {
        id.row = true;
        id.module_id = m->module_id;
        id.model = m->name;
    } else {
        id.model = WM_UNKNOWN_NAME;
    }
    return id;
}

bool has_module_id(uint32_t module_id) {
    for (const WM_Model& m : wm_models())
        if (m.module_id == module_id) return true;
    return false;
}

class Wm_Module : public Driver::Module::Impl {
public:
    WM_API wm;

    Common_API& api() override { return wm; }
    Outcome open(uint32_t sn, Open_Kind kind, const Open_Options&) override {
        if (kind == Open_Kind::configure)
            wm.ini(sn);
        else
            wm.ini_identify(sn, kind == Open_Kind::resume);
        return wm.get_outcome();
    }
    bool supports(Verb v) const override { return v == Verb::download || v == Verb::stop; }
    void download() override { wm.go(); }
    void stop() override { wm.reset_master(); }
    std::string done_text(Verb v) override {
        switch (v) {
            case Verb::download: return "table downloaded, running";
            case Verb::stop: return "master reset sent";
            default: return "";
        }
    }
    std::string not_supported_text(Verb v) const override {
        if (v == Verb::run) return "a WM module runs its table when it is downloaded";
        return Impl::not_supported_text(v);
    }
    bool has_memory() const override { return true; }
    void parser(const std::string& line) override { wm.parser(line); }

    // The table as the download computes it, sample by sample.
    // A sample past 4095 (a ramp that climbs past it) keeps its low 12 bits:
    // the table's bit planes hold 12.
    Memory_Picture generator_picture() override {
        Memory_Picture p;
        const WM_CLR& d = *wm.wm;
        p.wraps.total = WM_SAMPLES;
        for (uint32_t n = 0; n < WM_SAMPLES; ++n) {
            const uint32_t v = d.fc(n);
            p.codes.push_back(static_cast<uint16_t>(v & 0xFFF));
            if (v <= 0xFFF) continue;
            if (p.wrapped.empty()) p.wrapped.assign(WM_SAMPLES, false);
            p.wrapped[n] = true;
            if (p.wraps.count++ == 0) p.wraps.first = n;
        }
        p.page_starts = {0};
        p.title = sformat("WM %s table, A = %u, B = %u: 4096 samples", d.ramp_mode ? "ramp" : "sine", d.freq_A,
                          d.freq_B);
        return p;
    }
    Wrapped_Samples wrapped_samples() override { return generator_picture().wraps; }

    static constexpr uint32_t WM_SAMPLES = 4096;
};

std::unique_ptr<Driver::Module::Impl> make() { return std::make_unique<Wm_Module>(); }

}  // namespace

}  // namespace DOZ::WM

namespace DOZ {

const Family_Driver& wm_driver() {
    static const Family_Driver d{Family::wm, 2e9, true, 0x4000, WM::identify, WM::has_module_id, WM::build_wm_table,
                                 WM::make};
    return d;
}

}  // namespace DOZ
