// The test family's settings table, as data: the record its download writes
// (shape, level, period, length, rate), one rule between them, and the gain,
// which acts at once and which the module cannot report.
#include "api/module_driver.h"
#include "support/format.h"
#include "tst_api.h"
#include "tst_clr.h"
#include "tst_registers.h"

namespace DOZ::TST {

namespace {

// The downcast is unchecked: these callbacks may only be given a TST_API, which is what
// Tst_Module::api() returns.
TST_CLR& tst(Common_API& a) { return *static_cast<TST_API&>(a).tst; }
TST_API& api(Common_API& a) { return static_cast<TST_API&>(a); }

const char* const RECORD = "a new record";

}  // namespace

void build_tst_table(Settings_Table::Impl& t) {
    // The bounds 0 and 1 match the two choice values below, which are also the numbers
    // TST_CLR::shape stores.
    Setting_Row shape = Table::row("shape", "Shape", Setting_Kind::enumeration, 0, 1, "ramp or square",
                                   "what the download writes: a ramp up to the level, or a square wave");
    shape.s.choices = {{"ramp", 0, "a ramp from 0 up to the level"},
                       {"square", 1, "a square wave between the level and 0"}};
    shape.s.default_value = 0;
    shape.get = [](Common_API& a) { return static_cast<double>(tst(a).shape); };
    // Table values travel as double. The cast drops a fraction and is defined only for values that
    // fit the target type, so the row's range must stay within uint8_t; the same holds for the
    // level and the gain.
    shape.set = [](Common_API& a, double v) { api(a).set_shape(static_cast<uint8_t>(v)); };
    t.rows.push_back(std::move(shape));

    Setting_Row level = Table::row("level", "Level", Setting_Kind::integer, 0, 255, "", "the top sample value");
    level.s.default_value = 200;
    level.get = [](Common_API& a) { return static_cast<double>(tst(a).level); };
    level.set = [](Common_API& a, double v) { api(a).set_level(static_cast<uint8_t>(v)); };
    t.rows.push_back(std::move(level));

    // The least length is 1 because REG_LENGTH holds the length less one: 1..256 becomes 0..255,
    // which fits its single byte.
    Setting_Row length = Table::row("length", "Length", Setting_Kind::integer, 1, MEMORY, "", "the samples played");
    length.s.unit = "samples";
    length.s.default_value = 64;
    length.get = [](Common_API& a) { return static_cast<double>(tst(a).length); };
    length.set = [](Common_API& a, double v) { api(a).set_length(static_cast<uint32_t>(v)); };
    t.rows.push_back(std::move(length));

    // The upper bound is the whole memory; the rule at the end tightens it to the current length.
    Setting_Row period = Table::row("period", "Period", Setting_Kind::integer, 1, MEMORY, "",
                                    "the samples of one period of the shape");
    period.s.unit = "samples";
    period.s.default_value = 16;
    period.get = [](Common_API& a) { return static_cast<double>(tst(a).period); };
    period.set = [](Common_API& a, double v) { api(a).set_period(static_cast<uint32_t>(v)); };
    t.rows.push_back(std::move(period));

    Setting_Row rate = Table::row("rate", "Sample rate", Setting_Kind::real, 1e3, 1e7, "Hz, 1 kHz..10 MHz",
                                  "the rate the module plays its samples at");
    rate.s.unit = "Hz";
    rate.s.default_value = 1e6;
    rate.get = [](Common_API& a) { return tst(a).rate; };
    rate.set = [](Common_API& a, double v) { api(a).set_rate(v); };
    t.rows.push_back(std::move(rate));

    // The range 0..15 fills bits 0..3 of the gain register. No get is set, since there is no value
    // to read back.
    Setting_Row gain = Table::row("gain", "Gain", Setting_Kind::integer, 0, 15, "",
                                  "the output gain (register 12); the module cannot report it");
    gain.s.at_once = true;
    gain.s.default_of = "none: the module keeps what it has";
    gain.set = [](Common_API& a, double v) { api(a).set_gain(static_cast<uint8_t>(v)); };
    t.rows.push_back(std::move(gain));

    // Runs after the last push_back so that it reaches each record row; the gain is at_once and
    // keeps its own default_of text.
    for (Setting_Row& r : t.rows)
        if (!r.s.at_once) r.s.default_of = RECORD;

    Rule_Row within;
    within.rule = {{"period", "length"}, "a period is no longer than the samples written", false};
    within.check = [](const Setting_Values& v, const Table_Context&) -> std::string {
        // A missing value falls back to the one that cannot break the rule: period 1 or length
        // 256. Period 16 with length 64 passes and gives an empty string; period 80 with length 64
        // gives the message.
        const double p = v.value("period").value_or(1), n = v.value("length").value_or(MEMORY);
        if (p <= n) return "";
        return sformat("period %.0f is longer than the length %.0f: give a period of at most the length", p, n);
    };
    t.rules.push_back(std::move(within));
}

}  // namespace DOZ::TST
