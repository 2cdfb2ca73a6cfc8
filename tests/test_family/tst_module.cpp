// The test family under the module interface: its download writes the
// samples into the module's memory and runs them; run and stop are the
// control register's run bit; it has no arm and no trigger.
#include "api/module_driver.h"
#include "support/format.h"
#include "tst_api.h"
#include "tst_clr.h"
#include "tst_models.h"

namespace DOZ::TST {

// Defined in tst_settings.cpp; declared here so that tst_driver() can store its address.
void build_tst_table(Settings_Table::Impl& t);

namespace {

// Without a matching row, id.row and module_id keep their defaults and only the placeholder name
// is set.
Model_Identity identify(uint32_t cat, uint32_t subcat, uint32_t aux) {
    Model_Identity id;
    if (const TST_Model* m = tst_model(cat, subcat, aux)) {
        id.row = true;
        id.module_id = m->module_id;
        id.model = m->name;
        id.lines = {{"Memory", "256 one-byte samples"}};
        id.json = {{"memory_samples", "256"}};
    } else {
        id.model = TST_UNKNOWN_NAME;
    }
    return id;
}

bool has_module_id(uint32_t module_id) {
    for (const TST_Model& m : tst_models())
        if (m.module_id == module_id) return true;
    return false;
}

class Tst_Module : public Driver::Module::Impl {
public:
    TST_API tst;

    Common_API& api() override { return tst; }
    // Configure takes the full ini(); the other kinds go through ini_identify(), whose flag is
    // true for resume and false for look. The outcome returned is the one the API object holds
    // after that call.
    Outcome open(uint32_t sn, Open_Kind kind, const Open_Options&) override {
        if (kind == Open_Kind::configure)
            tst.ini(sn);
        else
            tst.ini_identify(sn, kind == Open_Kind::resume);
        return tst.get_outcome();
    }
    bool supports(Verb v) const override { return v == Verb::download || v == Verb::run || v == Verb::stop; }
    void download() override { tst.go(); }
    void run() override { tst.run(); }
    void stop() override { tst.stop(); }
    std::string done_text(Verb v) override {
        switch (v) {
            case Verb::download: return sformat("%u samples downloaded, running", tst.tst->length);
            case Verb::run: return "running";
            case Verb::stop: return "stopped";
            default: return "";
        }
    }
    bool has_memory() const override { return true; }
    void parser(const std::string& line) override { tst.parser(line); }

    // The picture is computed from the host's record through sample(), not read back from the
    // module, so it also shows settings not yet downloaded.
    Memory_Picture generator_picture() override {
        Memory_Picture p;
        const TST_CLR& d = *tst.tst;
        // Stops at 256 samples, the size of the module's memory, whatever the length says; a
        // length of 64 gives 64 codes.
        for (uint32_t n = 0; n < d.length && n < 256; ++n) p.codes.push_back(d.sample(n));
        p.page_starts = {0};
        p.title = sformat("TST %s, level %u, period %u: %u samples", d.shape ? "square" : "ramp", d.level, d.period,
                          d.length);
        return p;
    }
};

std::unique_ptr<Driver::Module::Impl> make() { return std::make_unique<Tst_Module>(); }

}  // namespace

}  // namespace DOZ::TST

namespace DOZ {

const Family_Driver& tst_driver() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The values are positional and must follow the member order of Family_Driver;
    // 0x7E00 repeats the module_id of the row in tst_models.cpp.
    static const Family_Driver d{Family::tst, 2e9, true, 0x7E00, TST::identify, TST::has_module_id, TST::build_tst_table,
                                 TST::make};
    return d;
}

}  // namespace DOZ
