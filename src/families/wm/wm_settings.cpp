// The WM settings table, as data: what the next download writes (the
// table's style and its sample-rate numbers A and B) and the DAC and timing
// controls, which act at once and which the module cannot report.
#include <kavex/wm_api.h>

#include "families/wm/wm_clr.h"
#include "families/wm/wm_module.h"
#include "support/format.h"

namespace DOZ::WM {

namespace {

// The cast is unchecked, so the rows of this table may be run only against an object that is a
// WM_API; with another Common_API the behaviour is undefined.
WM_API& wm(Common_API& a) { return static_cast<WM_API&>(a); }

const char* const AFTER_OPEN = "the module object after opening";

}  // namespace

// Appends its rows to what t already holds: style, A and B first, then the register controls. The
// first three read their value from the host's device object, so a get costs no USB traffic, and
// what they set reaches the module only with the next download.
void build_wm_table(Settings_Table::Impl& t) {
    Setting_Row style = Table::row("style", "Table style", Setting_Kind::enumeration, 0, 1, "sine or ramp",
                                   "the 4096 samples the download writes: a sine or a ramp at the rate A / B");
    // By the formula the sine peaks at 2022.4 * 2 = 4044.8, whole part 4044, so it fits 12 bits.
    // With A = 1 and B = 32 a period takes 32 samples and the peak is at n = 8. The ramp divides
    // first: n = 31 gives 0, n = 32 gives A; with A = 64 it reaches 4096 at n = 2048 and wraps to
    // 0.
    style.s.choices = {{"sine", 0, "2022.4 * (1 + sin(n * A / B * 6.2831852)), 0..4044"},
                       {"ramp", 1, "(n / B) * A in whole numbers, its low 12 bits (it wraps past 4095)"}};
    style.s.default_value = 0;
    style.s.default_of = AFTER_OPEN;
    style.get = [](Common_API& a) { return static_cast<double>(wm(a).wm->ramp_mode); };
    // The WM keywords "!ramp" and "!sine" choose it.
    style.set = [](Common_API& a, double x) { wm(a).parser(x != 0 ? "!ramp\n" : "!sine\n"); };
    t.rows.push_back(std::move(style));

    Setting_Row a = Table::row("freq_a", "Rate numerator A", Setting_Kind::integer, 0, 4294967295.0, "",
                               "the numerator of the table's sample rate");
    a.s.range = "0..0xFFFFFFFF";
    a.s.default_value = 1;
    a.s.default_of = AFTER_OPEN;
    a.get = [](Common_API& x) { return static_cast<double>(wm(x).wm->freq_A); };
    // A double holds every 32-bit whole number exactly, so values up to 4294967295 survive the
    // trip through the setting unchanged.
    a.set = [](Common_API& x, double v) { wm(x).set_freq_A(static_cast<uint32_t>(v)); };
    t.rows.push_back(std::move(a));

    // The range starts at 1, unlike A's, because B is a divisor.
    Setting_Row b = Table::row("freq_b", "Rate divisor B", Setting_Kind::integer, 1, 4294967295.0, "",
                               "the divisor of the table's sample rate");
    b.s.range = "1..0xFFFFFFFF";
    b.s.default_value = 32;
    b.s.default_of = AFTER_OPEN;
    b.get = [](Common_API& x) { return static_cast<double>(wm(x).wm->freq_B); };
    b.set = [](Common_API& x, double v) { wm(x).set_freq_B(static_cast<uint32_t>(v)); };
    t.rows.push_back(std::move(b));

    // One register control as data. The setter is a plain function pointer, so its lambda can
    // capture nothing; start is empty where the value after opening is not known.
    struct Control {
        const char* key;
        const char* label;
        Setting_Kind kind;
        double max;
        const char* help;
        void (*set)(WM_API&, double);
        std::optional<double> start;
    };
    const Control controls[] = {
        {"dac_reset", "DAC reset", Setting_Kind::boolean, 1, "the DACs held in reset (register 12 bit 5, active low)",
         [](WM_API& w, double v) { w.set_dac_reset(v != 0); }, 0.0},
        {"index_reset", "Index reset", Setting_Kind::boolean, 1, "the table index held at 0 (register 15 bit 1)",
         [](WM_API& w, double v) { w.set_index_reset(v != 0); }, std::nullopt},
        {"rz", "Return to zero", Setting_Kind::boolean, 1, "the DACs return to zero (register 12 bit 7)",
         [](WM_API& w, double v) { w.set_rz(v != 0); }, std::nullopt},
        {"sel", "Output select", Setting_Kind::integer, 3, "register 12 bits 0 and 1",
         [](WM_API& w, double v) { w.set_sel(static_cast<uint8_t>(v)); }, std::nullopt},
        {"tsel0", "Timing select 0", Setting_Kind::integer, 3, "register 14 bits 4 and 5",
         [](WM_API& w, double v) { w.set_tsel0(static_cast<uint8_t>(v)); }, std::nullopt},
        {"tsel1", "Timing select 1", Setting_Kind::integer, 3, "register 14 bits 6 and 7",
         [](WM_API& w, double v) { w.set_tsel1(static_cast<uint8_t>(v)); }, std::nullopt},
        {"tsel2", "Timing select 2", Setting_Kind::integer, 3, "register 14 bits 2 and 3",
         [](WM_API& w, double v) { w.set_tsel2(static_cast<uint8_t>(v)); }, std::nullopt},
        {"tsel3", "Timing select 3", Setting_Kind::integer, 3, "register 16 bits 0 and 1",
         [](WM_API& w, double v) { w.set_tsel3(static_cast<uint8_t>(v)); }, std::nullopt},
    };
    for (const Control& c : controls) {
        Setting_Row r = Table::row(c.key, c.label, c.kind, 0, c.max, c.kind == Setting_Kind::boolean ? "on or off" : "",
                                   c.help);
        r.s.at_once = true;
        r.s.default_value = c.start;
        // This tests whether a start is there, not its value: the 0.0 of dac_reset counts as known
        // and gets AFTER_OPEN.
        r.s.default_of = c.start ? AFTER_OPEN : "none: the module keeps what it has";
        // Copies the pointer out, because the row outlives the local controls array; capturing c
        // by reference would dangle.
        const auto set = c.set;
        r.set = [set](Common_API& x, double v) { set(wm(x), v); };
        t.rows.push_back(std::move(r));
    }
}

}  // namespace DOZ::WM
