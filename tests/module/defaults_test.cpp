// Every setting's shown default is what an unset setting plays or holds:
// a module left at the default and one set to it end in the same state
// (its memory after a download, its registers and controls), and a reported
// setting reads back as its default.
#include <gtest/gtest.h>

#include "module/module_fixture.h"
#include "sim/sim_bus_file.h"

using namespace kavex_test;

namespace {

class Defaults_Test : public Module_Test {
protected:
    // The state after a configure open, the style of `row` (when it has one),
    // `extra` and a download (when the family has a memory).
    std::string played(uint32_t sn, const DOZ::Setting& row, bool set) {
        fresh();
        const std::unique_ptr<DOZ::Driver::Module> m = open(sn, DOZ::Open_Kind::configure);
        if (!row.style.empty()) {
            EXPECT_TRUE(m->set("code", row.style).ok()) << m->outcome().message;
        }
        if (set) {
            EXPECT_TRUE(m->set(row.key, *row.default_value).ok()) << m->outcome().message;
        }
        if (m->has_memory()) {
            EXPECT_TRUE(m->download().ok()) << m->outcome().message;
        }
        return state();
    }
};

// What the next download writes (the record, a WM table): a module left at
// a setting's default plays what one set to it plays.
TEST_F(Defaults_Test, EveryRecordSettingPlaysItsDefault) {
    for (const Bus_Module_Of& b : DEFAULT_BUS) {
        const std::unique_ptr<DOZ::Driver::Module> probe = open(b.sn, DOZ::Open_Kind::configure);
        const std::vector<DOZ::Setting> rows = probe->settings();
        for (const DOZ::Setting& s : rows) {
            if (!s.default_value || s.at_once || s.reported || s.kind == DOZ::Setting_Kind::list) continue;
            SCOPED_TRACE(std::string(DOZ::family_name(b.family)) + " " + s.key + " = " + s.default_text);
            const std::string unset = played(b.sn, s, false);
            EXPECT_EQ(changed(unset, played(b.sn, s, true)), "");
        }
    }
}

// What acts at once, and what the module reports: after the opening the
// module holds the default (a reported setting read back from the module).
TEST_F(Defaults_Test, EverySettingActingAtOnceHoldsItsDefault) {
    std::size_t reported = 0;
    for (const Bus_Module_Of& b : DEFAULT_BUS) {
        fresh();
        const std::unique_ptr<DOZ::Driver::Module> m = open(b.sn, DOZ::Open_Kind::configure);
        for (const DOZ::Setting& s : m->settings()) {
            if (!s.default_value || (!s.at_once && !s.reported)) continue;
            SCOPED_TRACE(std::string(DOZ::family_name(b.family)) + " " + s.key + " = " + s.default_text);
            const DOZ::Setting_Reading r = m->get(s.key);
            EXPECT_TRUE(r.outcome.ok()) << r.outcome.message;
            EXPECT_TRUE(r.known);
            EXPECT_EQ(r.value, *s.default_value);
            EXPECT_EQ(r.text, s.default_text);
            reported += s.reported;
        }
    }
    EXPECT_GT(reported, 0u);
}

// The style parameters' defaults are those of a new record (1 and 1.0), and
// the table says so: the styles' formulas give these codes for them.
TEST_F(Defaults_Test, ANewStylePlaysItsParametersAtOne) {
    const std::unique_ptr<DOZ::Driver::Module> m = open(1, DOZ::Open_Kind::configure);
    const struct {
        const char* style;
        std::vector<uint16_t> codes;  // the first samples
    } cases[] = {
        {"constant", {1, 1, 1}},
        {"pulse", {0, 0, 4095, 4095, 0, 0}},  // Tini, Tr, Tw, Tf of 1 sample, full amplitude
        {"ramp", {0, 1, 2, 3}},               // i x 1 / 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        ASSERT_TRUE(m->set("code", c.style).ok());
        const DOZ::Memory_Picture p = m->generator_picture();
        ASSERT_GE(p.codes.size(), c.codes.size());
        EXPECT_EQ(std::vector<uint16_t>(p.codes.begin(), p.codes.begin() + static_cast<std::ptrdiff_t>(c.codes.size())),
                  c.codes);
    }
    EXPECT_EQ(m->table().find("pulse.amp")->default_text, "1");
    EXPECT_EQ(m->table().find("constant.value")->default_of, "a new waveform record");
}

}  // namespace

namespace {

class Set_Defaults_Test : public Module_Test {};

// set_defaults writes every default a module's table gives, on every model
// (the AWG models by subcategory): refused by no rule, each reads back.
TEST_F(Set_Defaults_Test, EveryModelTakesItsDefaultsAndReadsThemBack) {
    std::vector<DOZ::Sim::Sim_Module_Config> modules = DOZ::Sim::default_bus_configs();
    for (uint8_t subcat : {0, 2, 3, 4, 5, 6}) {
        DOZ::Sim::Sim_Module_Config c = modules.at(0);
        c.subcat = subcat;
        c.sn = static_cast<uint8_t>(10 + subcat);
        c.fpga.reset();
        modules.push_back(c);
    }
    fresh(modules);
    for (const DOZ::Sim::Sim_Module_Config& c : modules) {
        const std::unique_ptr<DOZ::Driver::Module> m = open(c.sn, DOZ::Open_Kind::configure);
        SCOPED_TRACE(m->model());
        // Away from the defaults: every writable number at its top.
        for (const DOZ::Setting& s : m->settings())
            if (s.writable && s.style.empty() && s.same_as.empty() && s.kind != DOZ::Setting_Kind::list &&
                s.kind != DOZ::Setting_Kind::boolean && s.kind != DOZ::Setting_Kind::enumeration)
                m->set(s.key, s.max);
        ASSERT_TRUE(m->set_defaults().ok()) << m->outcome().message;
        for (const DOZ::Setting& s : m->settings()) {
            if (!s.default_value || s.kind == DOZ::Setting_Kind::list || !(s.style.empty() || s.style == "sine"))
                continue;
            const DOZ::Setting_Reading r = m->get(s.key);
            EXPECT_TRUE(r.known) << s.key;
            EXPECT_DOUBLE_EQ(r.value, *s.default_value) << s.key;
        }
    }
}

}  // namespace
