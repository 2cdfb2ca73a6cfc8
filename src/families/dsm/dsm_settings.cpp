// The DSM settings table, as data: the clock, the chirp of the current
// waveform record (code, length, delay, the three chirp words and, from the
// module clock, the frequencies they stand for; the reset times and the
// marker) and the module controls the DSM start-up sets.
#include <kavex/dsm_api.h>

#include <cmath>

#include "families/dsm/dsm_module.h"
#include "support/format.h"

namespace DOZ::DSM {

namespace {

constexpr double WORD_MAX = 4294967295.0;
constexpr double WORD_SPAN = 4294967296.0;  // a frequency word per sample clock
constexpr double MAX_SAMPLES = 16777216.0;

DSMX& dsm(Common_API& a) { return static_cast<DSMX&>(a); }

const char* const AFTER_OPEN = "the module after opening (the DSM start-up defaults)";

struct Word_Access {
    const char* key;
    const char* label;
    const char* freq_key;
    const char* freq_label;
    uint64_t (DSMX::*get)() const;
    void (DSMX::*set)(uint64_t);
    double start;
};
constexpr Word_Access WORDS[] = {
    {"chirp1", "Chirp start word", "start_frequency", "Start frequency", &DSMX::get_chirp1, &DSMX::set_chirp1, 0x1000000},
    {"chirp2", "Chirp stop word", "stop_frequency", "Stop frequency", &DSMX::get_chirp2, &DSMX::set_chirp2, 0x10000000},
    {"chirp3", "Chirp step word", "frequency_step", "Frequency step", &DSMX::get_chirp3, &DSMX::set_chirp3, 0x1000000},
};

double clock_of(const Setting_Values& v, const Table_Context& ctx) { return v.value("clock").value_or(ctx.clock); }

// A frequency word stands for word / 2^32 of the clock (the relation the
// DSM user data files use for their frequencies).
Setting_Bounds frequency_bounds(const Setting_Values& v, const Table_Context& ctx) {
    const double clock = clock_of(v, ctx);
    Setting_Bounds b;
    b.min = 0;
    b.max = clock * (WORD_MAX / WORD_SPAN);
    b.range = "Hz, 0 <= f < clock (" + format_quantity(clock, "Hz") + ")";
    return b;
}

Setting_Row record_row(Setting_Row r) {
    r.s.default_of = AFTER_OPEN;
    return r;
}

}  // namespace

void build_dsm_table(Settings_Table::Impl& t) {
    Setting_Row clock = Table::row("clock", "Sample clock", Setting_Kind::real, 1e6, 12.799e9, "Hz, 1 MHz..12.799 GHz",
                                   "the module clock; setting it applies the calibration signature of that clock");
    clock.s.unit = "Hz";
    clock.s.default_value = 2e9;
    clock.s.default_of = "the generator after opening";
    clock.s.at_once = true;
    clock.get = [](Common_API& a) { return a.get_Clock(); };
    clock.set = [](Common_API& a, double x) { a.set_Clock_Frequency(x); };
    t.rows.push_back(std::move(clock));

    Setting_Row code = Table::row("code", "Chirp", Setting_Kind::enumeration, 0, 256, "",
                                  "the chirp: rising, triangle, falling (the direct page write for 253..255) or the user data");
    // The frequency word per sample after the reset times (the chirp step).
    code.s.choices = {
        {"linear", 0, "from chirp1 up by chirp3 a sample; past chirp2 it starts again at chirp1"},
        {"triangle", 1, "from chirp1 up by chirp3 a sample to chirp2, then down again to chirp1"},
        {"down", 2, "from chirp1 down by chirp3 + 1 a sample; below chirp2 it starts again at chirp1"},
        {"direct_down", 253, "down, written straight into the user page; run plays it free"},
        {"direct_triangle", 254, "triangle, written straight into the user page; run plays it free"},
        {"direct_linear", 255, "linear, written straight into the user page; run plays it free"},
        {"user", 256, "the user data words"}};
    code.s.range = "linear, triangle, down, direct_down, direct_triangle, direct_linear or user";
    code.s.default_value = 0;
    code.get = [](Common_API& a) { return static_cast<double>(a.get_code()); };
    code.set = [](Common_API& a, double x) { a.set_code(static_cast<int32_t>(x)); };
    t.rows.push_back(record_row(std::move(code)));

    Setting_Row length = Table::row("data_length", "Data length", Setting_Kind::integer, 1, MAX_SAMPLES, "",
                                    "the samples of the chirp");
    length.s.option = "length";
    length.s.unit = "samples";
    length.s.default_value = 16;
    length.get = [](Common_API& a) { return static_cast<double>(a.get_data_length()); };
    length.set = [](Common_API& a, double x) { a.set_data_length(static_cast<uint32_t>(x)); };
    t.rows.push_back(record_row(std::move(length)));

    Setting_Row delay = Table::row("delay", "Delay", Setting_Kind::integer, 0, MAX_SAMPLES, "",
                                   "the samples of word 0 before the chirp");
    delay.s.unit = "samples";
    delay.s.default_value = 0;
    delay.get = [](Common_API& a) { return static_cast<double>(a.get_delay()); };
    delay.set = [](Common_API& a, double x) { a.set_delay(static_cast<uint32_t>(x)); };
    t.rows.push_back(record_row(std::move(delay)));

    for (const Word_Access& w : WORDS) {
        Setting_Row r = Table::row(w.key, w.label, Setting_Kind::raw_word, 0, WORD_MAX, "",
                                   sformat("the chirp's %s as a frequency word", w.label + 6));
        r.s.default_value = w.start;
        r.get = [w](Common_API& a) { return static_cast<double>((dsm(a).*w.get)()); };
        r.set = [w](Common_API& a, double x) { (dsm(a).*w.set)(static_cast<uint64_t>(x)); };
        t.rows.push_back(record_row(std::move(r)));
    }
    for (const Word_Access& w : WORDS) {
        Setting_Row r = Table::row(w.freq_key, w.label, Setting_Kind::real, 0, 0, "",
                                   sformat("%s as a frequency: word = f / clock x 2^32 (the word %s)", w.freq_label, w.key));
        r.s.label = w.freq_label;
        r.s.unit = "Hz";
        r.s.same_as = w.key;
        r.bounds = frequency_bounds;
        r.s.resolution = t.context.clock / WORD_SPAN;
        r.s.default_value = w.start * t.context.clock / WORD_SPAN;
        r.get = [w](Common_API& a) { return static_cast<double>((dsm(a).*w.get)()) * a.get_Clock() / WORD_SPAN; };
        r.set = [w](Common_API& a, double f) {
            (dsm(a).*w.set)(static_cast<uint64_t>(std::floor(f / a.get_Clock() * WORD_SPAN)));
        };
        t.rows.push_back(record_row(std::move(r)));
    }

    struct Reset {
        const char* key;
        uint32_t (DSMX::*get)() const;
        void (DSMX::*set)(uint32_t);
    };
    for (const Reset& z : {Reset{"reset_t1", &DSMX::get_RESET_T1, &DSMX::set_RESET_T1},
                           Reset{"reset_t2", &DSMX::get_RESET_T2, &DSMX::set_RESET_T2},
                           Reset{"reset_t3", &DSMX::get_RESET_T3, &DSMX::set_RESET_T3}}) {
        Setting_Row r = Table::row(z.key, sformat("Reset time T%c", z.key[7]), Setting_Kind::integer, 0, WORD_MAX, "",
                                   sformat("the chirp's reset time T%c in samples", z.key[7]));
        r.s.unit = "samples";
        r.s.default_value = 0;
        r.get = [z](Common_API& a) { return static_cast<double>((dsm(a).*z.get)()); };
        r.set = [z](Common_API& a, double x) { (dsm(a).*z.set)(static_cast<uint32_t>(x)); };
        t.rows.push_back(record_row(std::move(r)));
    }

    Setting_Row mstart = Table::row("marker_start", "Marker start", Setting_Kind::integer, 0, MAX_SAMPLES, "",
                                    "the first sample of the marker (after the delay)");
    mstart.s.unit = "samples";
    mstart.s.default_value = 0;
    mstart.get = [](Common_API& a) { return static_cast<double>(dsm(a).get_marker_start()); };
    mstart.set = [](Common_API& a, double x) { dsm(a).set_marker_start(static_cast<uint32_t>(x)); };
    t.rows.push_back(record_row(std::move(mstart)));
    Setting_Row mwidth = Table::row("marker_width", "Marker width", Setting_Kind::integer, 0, MAX_SAMPLES, "",
                                    "the samples the marker lasts");
    mwidth.s.unit = "samples";
    mwidth.s.default_value = 8;
    mwidth.get = [](Common_API& a) { return static_cast<double>(dsm(a).get_marker_width()); };
    mwidth.set = [](Common_API& a, double x) { dsm(a).set_marker_width(static_cast<uint32_t>(x)); };
    t.rows.push_back(record_row(std::move(mwidth)));

    Setting_Row loops = Table::row("loop_count", "Loop count", Setting_Kind::integer, 0, WORD_MAX, "",
                                   "the times the module plays the chirp");
    loops.s.default_value = 10;
    loops.s.at_once = true;
    loops.get = [](Common_API& a) { return static_cast<double>(a.get_loop_count()); };
    loops.set = [](Common_API& a, double x) { a.set_loop_count(static_cast<uint32_t>(x)); };
    t.rows.push_back(record_row(std::move(loops)));

    Setting_Row auto_armed = Table::row("auto_armed", "Auto armed", Setting_Kind::boolean, 0, 1, "on or off",
                                        "the module arms itself again after each run");
    auto_armed.s.default_value = 1;
    auto_armed.s.at_once = true;
    auto_armed.get = [](Common_API& a) { return a.get_auto_armed() ? 1.0 : 0.0; };
    auto_armed.set = [](Common_API& a, double x) { a.set_auto_armed(x != 0); };
    t.rows.push_back(record_row(std::move(auto_armed)));
    Table::add_auto_trigger(t);

    Setting_Row by_memory = Table::row("dds_reset_by_memory", "DDS reset by memory", Setting_Kind::boolean, 0, 1,
                                       "on or off", "the memory's DDS-reset bits reset the DDS phase");
    by_memory.s.default_value = 0;
    by_memory.s.at_once = true;
    by_memory.get = [](Common_API& a) { return dsm(a).get_dds_reset_by_memory() ? 1.0 : 0.0; };
    by_memory.set = [](Common_API& a, double x) { dsm(a).set_dds_reset_by_memory(x != 0); };
    t.rows.push_back(record_row(std::move(by_memory)));

    // --- rules ------------------------------------------------------------
    for (const Word_Access& w : WORDS) {
        Rule_Row one;
        one.rule = {{w.key, w.freq_key}, sformat("%s and %s set the same word: one of them", w.key, w.freq_key), false};
        one.check = [w](const Setting_Values& v, const Table_Context&) -> std::string {
            if (v.given(w.key) && v.given(w.freq_key))
                return sformat("%s and %s set the same chirp word: give one of them", w.key, w.freq_key);
            return "";
        };
        t.rules.push_back(std::move(one));
    }
}

}  // namespace DOZ::DSM
