// The AWG settings table, as data: the clock, the waveform record (style,
// length, delay, each style's parameters as the style table names and
// places them, the markers), the generator's settings and the module
// controls; and the rules between them.
#include <kavex/awg_api.h>
#include <kavex/waveform_codes.h>

#include <cctype>
#include <cmath>
#include <limits>

#include "families/awg/awg_clr.h"
#include "families/awg/awg_module.h"
#include "support/format.h"
#include "waveform/waveform.h"

namespace DOZ::AWG {

namespace {

// The names double as key prefixes: add_style_params turns "sine" and "freq" into the key
// "sine.freq". PARAM_RULES, the tone row and the rules at the end of the table spell some of these
// names out again, so a renamed style must be changed there too.
constexpr Style_Name STYLES[] = {
    {"sine", SINE},           {"sin_ab", SIN_AB},       {"two_tone", TWO_TONE},
    {"n_tone", N_TONE},       {"sin_ab_phased", SIN_AB_PHASED},
    {"chirp_pch", CHIRP_PCH}, {"chirp_pct", CHIRP_PCT}, {"ramp", RAMP},
    {"sinc", SINC},           {"pulse", PULSE},         {"pns", PNS},
    {"constant", CONSTANT},   {"pns_word", PNS_WORD},   {"freq_hop", FREQ_HOP},
    {"dc_screen", DC_SCREEN}, {"test_pattern", TEST_PATTERN},
    {"user_defined", USER_DEFINED}, {"user_data_table", USER_DATA_TABLE},
};

// What each style plays, in the terms of its parameters (i: the sample of
// the data; the scaled styles go through the scaling factor to codes).
struct Style_Help {
    // The key style_help searches by. It has to equal the code in STYLES, since the two tables are
    // matched by code and not by position.
    uint32_t code;
    const char* help;
};
// The option names inside these texts are plain strings, so renaming a parameter or its option
// does not update them.
constexpr Style_Help STYLE_HELP[] = {
    {SINE, "a sine of --freq Hz at the sample clock"},
    {SIN_AB, "a sine of --div-a periods every --div-b samples"},
    {TWO_TONE, "two sines of half amplitude each: --div-a / --div-b and --div-c / --div-d periods per sample"},
    {N_TONE, "the sum of the --tone rows: frequency (Hz), gain (dB), phase (a fraction of a period)"},
    {SIN_AB_PHASED, "sin_ab starting at --ini-phase degrees"},
    {CHIRP_PCH,
     "phase-coherent chirp: the frequency holds --fstart (cycles per sample) up to sample --t1, moves to --fstop over "
     "--t2 samples (t2 0: to the end of the data) and holds it; each sample takes the phase of a steady tone of its "
     "frequency started at sample 0, so the phase jumps while the frequency moves"},
    {CHIRP_PCT,
     "phase-continuous chirp: the same frequency ramp with the phase added up sample by sample, so the phase runs on "
     "without a jump at t1 and at t1 + t2 (a swept sine)"},
    {RAMP, "i * --div-a / --div-b in whole numbers, its low 12 bits: a sawtooth that wraps past 4095"},
    {SINC, "sin(2 pi x) / (2 pi x) about the middle of the data, x = n * --x-scaling-factor, times --amp, less --offset"},
    {PULSE, "from code 0: --tini samples low, rising over --tr, --tw at --amp, falling over --tf, then low"},
    {PNS, "a pseudo-noise sequence of --order bits (tap mask --seed), one bit per --to samples, with rise and fall times "
          "as fractions of --to, at --amp"},
    {CONSTANT, "one code, --value, over the data"},
    {PNS_WORD, "bits of pseudo-noise generators placed in the code (rows of the record's list)"},
    {FREQ_HOP, "21 frequencies, 500/2000 down to 0 and up again in steps of 50/2000 cycles per sample, each held "
               "for --u 0=D samples"},
    {DC_SCREEN, "the DC screen pattern"},
    {TEST_PATTERN, "the sample index i itself (through the scaling)"},
    {USER_DEFINED, "your own samples (--samples F)"},
    {USER_DATA_TABLE, "the module's user data table"},
};

// A code without a help row gives an empty string and not null, so a style added to STYLES alone
// still builds a valid choice, just one without an explanation.
const char* style_help(uint32_t code) {
    for (const Style_Help& h : STYLE_HELP)
        if (h.code == code) return h.help;
    return "";
}

// The largest 32-bit unsigned value, 2^32 - 1. A double holds it exactly, so a setting at this
// limit converts to uint32_t without rounding up past the range.
constexpr double WORD_MAX = 4294967295.0;
// The 4 and the 1024 are written out here and again in the sine's default text, while the numbers
// themselves come from START_PERIODS and START_LENGTH. Changing those constants means editing both
// strings as well.
const char* const START_RECORD =
    "the record a configure open starts from: a new waveform record playing a sine of 4 periods over 1024 samples";
// 2^24 samples. It bounds the data length, the delay and the marker starts and widths, and it sets
// the resolution of the sine frequency.
constexpr double MAX_SAMPLES = 16777216.0;  // what the generator keeps codes for in one pass

// The rows' accessors receive a Common_API, but many of the settings exist only on AWG_API.
// static_cast makes no check at run time, so the rows of this table may be used only with an
// object that really is an AWG_API.
AWG_API& awg(Common_API& a) { return static_cast<AWG_API&>(a); }

// "Freq. (Hz) (Dec)" -> "freq", "DIV A (Hex)" -> "div_a": the words outside
// brackets, in lower case, joined by '_'.
std::string param_key(const std::string& label) {
    // For "DIV A (Hex)" the loop copies "div", notes a gap at the blank, writes "_a", notes
    // another gap and then skips "Hex" at depth 1. The last gap is never written, so the key is
    // "div_a". Two labels that differ only inside their brackets give the same key.
    std::string o;
    int depth = 0;
    bool gap = false;
    for (char c : label) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A closing bracket without an opening one leaves the depth at 0. If it went negative,
            // the rest of the label would be skipped, because characters count only at depth 0.
            if (depth) --depth;
        } else if (depth == 0) {
            // The cast is needed because isalnum and tolower are undefined for negative values
            // other than EOF, which a plain char can hold for characters outside ASCII.
            if (std::isalnum(static_cast<unsigned char>(c))) {
                // The '_' is written only when the next word starts. A run of blanks and dots
                // therefore gives a single '_', and a key neither begins nor ends with one.
                if (gap && !o.empty()) o += '_';
                gap = false;
                o += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            } else {
                gap = true;
            }
        }
    }
    return o;
}

// What a named parameter takes where the style table says no more than its
// kind: unit, range, resolution.
struct Param_Rule {
    const char* style;  // null: any style
    // The key as param_key builds it from the style table's label. A label reworded there stops
    // matching, and the parameter silently falls back to the limits of its kind.
    const char* param;
    const char* unit;
    // Closed limits, except that min_exclusive takes the lower one out. The sine row has 0 for
    // both because its upper limit depends on the clock; sine_bounds works out its limits instead.
    double min, max;
    bool min_exclusive;
    // Null leaves the wording to add_style_params, which then writes a general text for the
    // parameter's kind. The numbers in a text given here repeat min and max and must be kept in
    // step with them.
    const char* range;
    const char* label;
};
// Order matters, as rule_of takes the first match: a row for one style must stand before the row
// for any style with the same parameter. "amp" of sinc finds -1..1 because its row comes first;
// "amp" of any other style passes over it and gets 0..1. With the two rows swapped, sinc would
// lose its negative amplitudes.
constexpr Param_Rule PARAM_RULES[] = {
    {"sine", "freq", "Hz", 0.0, 0.0, true, nullptr, "Sine frequency"},
    {nullptr, "fstart", "", 0.0, 1.0, false, "cycles per sample, 0..1 (above 0.5 it aliases)", "Start frequency"},
    {nullptr, "fstop", "", 0.0, 1.0, false, "cycles per sample, 0..1 (above 0.5 it aliases)", "Stop frequency"},
    {"constant", "value", "", 0.0, 4095.0, false, "12-bit code 0..0xFFF", "Constant code"},
    {"sinc", "amp", "", -1.0, 1.0, false, "fraction of full scale, -1..1", "Amplitude"},
    {nullptr, "amp", "", 0.0, 1.0, false, "fraction of full scale, 0..1", "Amplitude"},
    {nullptr, "div_b", "", 1.0, WORD_MAX, false, "divisor, 1..0xFFFFFFFF", "Divisor B"},
    {nullptr, "div_d", "", 1.0, WORD_MAX, false, "divisor, 1..0xFFFFFFFF", "Divisor D"},
    {nullptr, "ini_phase", "deg", -1e9, 1e9, false, "degrees, -1e9..1e9", "Initial phase"},
    {nullptr, "tr_fraction_of_to", "", 0.0, 1.0, false, "fraction of To, 0..1", "Rise time"},
    {nullptr, "tf_fraction_of_to", "", 0.0, 1.0, false, "fraction of To, 0..1", "Fall time"},
    {"pns", "order", "", 1.0, 31.0, false, "register length in bits, 1..31", "PN order"},
    {"pns", "to", "samples", 1.0, WORD_MAX, false, "samples per PN step, 1..0xFFFFFFFF", "PN step period"},
};

// The result points into the constant table, so it stays valid and needs no release. Null means
// that no rule exists, and callers must then use the default limits of the parameter's kind.
const Param_Rule* rule_of(const char* style, const std::string& param) {
    for (const Param_Rule& r : PARAM_RULES)
        if (r.param == param && (!r.style || std::string(r.style) == style)) return &r;
    return nullptr;
}

// A clock among the values wins over the context's. A clock and a frequency in the same set of
// values are thus judged against each other, and the context's clock counts only where the values
// hold none.
double clock_of(const Setting_Values& v, const Table_Context& ctx) { return v.value("clock").value_or(ctx.clock); }

// The sine frequency: more than 0, at most half the clock.
Setting_Bounds sine_bounds(const Setting_Values& v, const Table_Context& ctx) {
    // At a clock of 2 GHz the sine may run from just above 0 up to and including 1 GHz. The
    // half_clock rule in build_awg_table accepts the same upper edge, so a change to one limit has
    // to be made in both.
    const double clock = clock_of(v, ctx);
    Setting_Bounds b;
    b.min = 0;
    b.min_exclusive = true;
    b.max = clock / 2;
    b.range = "Hz, 0 < f <= clock/2 (" + format_quantity(clock / 2, "Hz") + " at a clock of " +
              format_quantity(clock, "Hz") + ")";
    return b;
}

// Makes one row for each parameter the style table lists, with its key, limits and help text, and
// accessors bound to the record slot that holds it. The limits come from PARAM_RULES where a rule
// matches, otherwise from the parameter's kind.
void add_style_params(Settings_Table::Impl& t) {
    for (const Style_Name& st : STYLES) {
        const Style_Info info = AWG_API::style_info(st.code);
        // Styles that take a list have no fixed slots to bind, and styles without parameters have
        // nothing to show, so neither gets rows here.
        if (info.need_list || info.params.empty()) continue;
        // Real and integer parameters are counted apart, as the record keeps them in separate
        // slots. A style listing a real, an integer and another real uses real slot 0, integer
        // slot 0 and real slot 1. The order in the style table therefore decides the slots, and
        // moving a parameter there changes which slot its key reads and writes.
        uint32_t reals = 0, integers = 0;
        for (std::size_t j = 0; j < info.params.size(); ++j) {
            const Style_Info::Param& p = info.params[j];
            const std::string param = param_key(p.label);
            const Param_Rule* rule = rule_of(st.name, param);
            // Looked up in the full label, because param_key has already dropped everything in
            // brackets from the key.
            const bool hex = p.label.find("(Hex)") != std::string::npos;
            const int32_t slot = static_cast<int32_t>(p.real ? reals++ : integers++);
            Setting_Row r;
            if (p.real) {
                // The lower limit is the negated max(): for a double, numeric_limits::min() is the
                // smallest positive normal number and not the most negative one.
                const double min = rule ? rule->min : -std::numeric_limits<double>::max();
                const double max = rule ? rule->max : std::numeric_limits<double>::max();
                r = Table::row(std::string(st.name) + "." + param, rule ? rule->label : p.label, Setting_Kind::real,
                               min, max, rule && rule->range ? rule->range : "any finite real number",
                               sformat("%s of style %s (the record's real parameter %d)", p.label.c_str(), st.name, slot));
                // The slot is captured by value, since the row keeps this function long after the
                // loop's variable is gone.
                r.get = [slot](Common_API& a) { return awg(a).get_para_d(slot); };
                r.set = [slot](Common_API& a, double x) { awg(a).set_para_d(slot, x); };
                r.s.default_value = 1.0;
            } else {
                const double min = rule ? rule->min : 0;
                const double max = rule ? rule->max : WORD_MAX;
                r = Table::row(std::string(st.name) + "." + param, rule ? rule->label : p.label, Setting_Kind::integer,
                               min, max, rule && rule->range ? rule->range : Table::span_text(min, max, hex),
                               sformat("%s of style %s (the record's integer parameter %d)", p.label.c_str(), st.name,
                                       slot));
                r.s.hex = hex;
                r.get = [slot](Common_API& a) { return static_cast<double>(awg(a).get_para_u(slot)); };
                // Settings travel as doubles, so the value is cut to a whole number here: 7.9
                // would be stored as 7. Converting a negative double to an unsigned type is
                // undefined, which is why the default lower limit of 0 matters.
                r.set = [slot](Common_API& a, double x) { awg(a).set_para_u(slot, static_cast<uint64_t>(x)); };
                r.s.default_value = 1.0;
            }
            if (rule) r.s.unit = rule->unit;
            r.min_exclusive = rule && rule->min_exclusive;
            r.s.style = st.name;
            r.s.default_of = Table::default_of_record();
            // The sine's frequency is the one style parameter whose default and limits follow the
            // clock, so the general values set above are replaced for it.
            if (st.code == SINE && param == "freq") {
                // With a context clock of 2 GHz this is 4 * 2e9 / 1024 = 7.8125 MHz, which fits
                // exactly 4 periods into the 1024 samples. It is worked out once, when the table
                // is built, from the clock in the context at that time.
                r.s.default_value = START_PERIODS * t.context.clock / START_LENGTH;
                r.s.default_text = format_quantity(*r.s.default_value, "Hz") + " (4 periods over 1024 samples at " +
                                   format_quantity(t.context.clock, "Hz") + ")";
                r.s.default_of = START_RECORD;
                r.bounds = sine_bounds;
                // At 2 GHz this is 2e9 / 16777216, about 119.2 Hz.
                r.s.resolution = t.context.clock / MAX_SAMPLES;  // one period over the longest waveform
            }
            t.rows.push_back(std::move(r));
        }
    }
}

// The tones of n_tone: rows of frequency, gain and phase.
void add_tones(Settings_Table::Impl& t) {
    // The limits 1 and 64 count rows, not a value within them. The columns are fixed at three, and
    // their order here is the order in which set_list stores them.
    Setting_Row r = Table::row("n_tone.tones", "Tones", Setting_Kind::list, 1, 64,
                               "1 to 64 rows of frequency (Hz, 0 or more), gain (dB), phase (periods)",
                               "the tones of style n_tone, one row each: frequency, gain, phase as a fraction of a "
                               "period");
    r.s.option = "tone";
    r.s.unit = "Hz";
    r.s.columns = {"frequency (Hz)", "gain (dB)", "phase (periods)"};
    r.s.style = "n_tone";
    // No tones, which lies below the row's own minimum of 1 on purpose: it describes a new record,
    // and the tones rule in build_awg_table refuses n_tone in that state.
    r.s.default_value = 0;
    r.s.default_text = "none (the idle code 0x800)";
    r.s.default_of = Table::default_of_record();
    // Writes cells parted by ',' and rows parted by ';'. Two tones of 1 MHz at 0 dB and 2 MHz at
    // -6 dB with phase 0.25 read "1000000,0,0;2000000,-6,0.25". An empty grid gives an empty
    // string. Ten significant digits are kept, so a longer number is rounded in the text.
    r.get_list = [](Common_API& a) {
        std::string s;
        for (const auto& row : awg(a).awg->wave.para_grid) {
            std::string cells;
            for (double x : row) {
                if (!cells.empty()) cells += ',';
                cells += sformat("%.10g", x);
            }
            if (!s.empty()) s += ';';
            s += cells;
        }
        return s;
    };
    r.set_list = [](Common_API& a, const std::vector<std::vector<double>>& rows) {
        AWG_API& x = awg(a);
        // The grid is given its size before any cell is assigned. A row with fewer than three
        // numbers leaves its remaining cells as para_grid_ini set them, and numbers past the third
        // are ignored.
        x.para_grid_ini(static_cast<uint32_t>(rows.size()), 3);
        for (uint32_t i = 0; i < rows.size(); ++i)
            for (uint32_t c = 0; c < 3 && c < rows[i].size(); ++c) x.para_grid_assign(i, c, rows[i][c]);
    };
    t.rows.push_back(std::move(r));
}

// The record's parameter slots by index (--u I=V, --d I=V): no style's range.
void add_slots(Settings_Table::Impl& t) {
    // These rows reach the same slots as the named style parameters, so one slot can be read and
    // written under two keys: para_d0 and sine.freq are such a pair. The half_clock rule has to
    // allow for that.
    for (int32_t i = 0; i < static_cast<int32_t>(AWG_API::PARA_MAX); ++i) {
        Setting_Row u = Table::row(sformat("para_u%d", i), sformat("Integer parameter %d", i), Setting_Kind::integer, 0,
                                   WORD_MAX, "", sformat("the record's integer parameter %d, whatever the style", i));
        u.s.option.assign(1, 'u');  // (a one-letter literal assigned trips a false -Wrestrict of GCC 12 at -O3)
        // All the integer slots share the option letter 'u', so the index is what tells their rows
        // apart.
        u.s.index = i;
        u.s.default_value = 1;
        u.s.default_of = Table::default_of_record();
        u.get = [i](Common_API& a) { return static_cast<double>(awg(a).get_para_u(i)); };
        u.set = [i](Common_API& a, double x) { awg(a).set_para_u(i, static_cast<uint64_t>(x)); };
        t.rows.push_back(std::move(u));
    }
    // A second loop, so that all the integer rows come before the real ones in the table.
    for (int32_t i = 0; i < static_cast<int32_t>(AWG_API::PARA_MAX); ++i) {
        Setting_Row d = Table::row(sformat("para_d%d", i), sformat("Real parameter %d", i), Setting_Kind::real,
                                   -std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                                   "any finite real number", sformat("the record's real parameter %d, whatever the style", i));
        d.s.option.assign(1, 'd');
        d.s.index = i;
        d.s.default_value = 1.0;
        d.s.default_of = Table::default_of_record();
        if (i == 0) {
            // The slot of the sine's frequency in the record a configure open starts from.
            d.s.default_value = START_PERIODS * t.context.clock / START_LENGTH;
            d.s.default_of = START_RECORD;
        }
        d.get = [i](Common_API& a) { return awg(a).get_para_d(i); };
        d.set = [i](Common_API& a, double x) { awg(a).set_para_d(i, x); };
        t.rows.push_back(std::move(d));
    }
}

// Pointers to the accessors of one marker. Common_API has separate functions for each marker
// number, and this lets a single loop build the same four rows for all of them.
struct Marker_Access {
    uint32_t (Common_API::*get_start)() const;
    void (Common_API::*set_start)(uint32_t);
    uint32_t (Common_API::*get_width)() const;
    void (Common_API::*set_width)(uint32_t);
    bool (Common_API::*get_enabled)() const;
    void (Common_API::*set_enabled)(bool);
    bool (Common_API::*get_polarity)() const;
    void (Common_API::*set_polarity)(bool);
};
// The entries must follow the field order of Marker_Access exactly. Start and width accessors have
// the same type, as do enabled and polarity, so the compiler would accept a swapped pair and the
// rows would set the wrong property.
constexpr Marker_Access MARKERS[] = {
    {&Common_API::get_marker1_start, &Common_API::set_marker1_start, &Common_API::get_marker1_width,
     &Common_API::set_marker1_width, &Common_API::get_marker1_enabled, &Common_API::set_marker1_enabled,
     &Common_API::get_marker1_polarity, &Common_API::set_marker1_polarity},
    {&Common_API::get_marker2_start, &Common_API::set_marker2_start, &Common_API::get_marker2_width,
     &Common_API::set_marker2_width, &Common_API::get_marker2_enabled, &Common_API::set_marker2_enabled,
     &Common_API::get_marker2_polarity, &Common_API::set_marker2_polarity},
    {&Common_API::get_marker3_start, &Common_API::set_marker3_start, &Common_API::get_marker3_width,
     &Common_API::set_marker3_width, &Common_API::get_marker3_enabled, &Common_API::set_marker3_enabled,
     &Common_API::get_marker3_polarity, &Common_API::set_marker3_polarity},
};

void add_markers(Settings_Table::Impl& t) {
    // A new record's 8 samples play as whole memory words: 16 on a model
    // of 16-sample words.
    const uint32_t spw = samples_per_word(t.context.module_id);
    // 16 samples per word give a width of 16, while 4 per word keep the 8. A result of 0 from
    // samples_per_word also ends at 8.
    const double width_default = spw > 8 ? spw : 8;
    for (int k = 0; k < 3; ++k) {
        const Marker_Access& m = MARKERS[k];
        const int n = k + 1;
        Setting_Row start = Table::row(sformat("marker%d_start", n), sformat("Marker %d start", n), Setting_Kind::integer,
                                       0, MAX_SAMPLES, "", sformat("the first sample address of marker %d", n));
        start.s.unit = "samples";
        start.s.default_value = 0;
        // Capturing m copies the whole set of pointers into the function, although m itself is a
        // reference, so the row does not depend on the loop.
        start.get = [m](Common_API& a) { return static_cast<double>((a.*m.get_start)()); };
        start.set = [m](Common_API& a, double x) { (a.*m.set_start)(static_cast<uint32_t>(x)); };
        Setting_Row width = Table::row(sformat("marker%d_width", n), sformat("Marker %d width", n), Setting_Kind::integer,
                                       0, MAX_SAMPLES, "", sformat("the samples marker %d lasts", n));
        width.s.unit = "samples";
        width.s.default_value = width_default;
        width.get = [m](Common_API& a) { return static_cast<double>((a.*m.get_width)()); };
        width.set = [m](Common_API& a, double x) { (a.*m.set_width)(static_cast<uint32_t>(x)); };
        Setting_Row enabled = Table::row(sformat("marker%d_enabled", n), sformat("Marker %d enabled", n),
                                         Setting_Kind::boolean, 0, 1, "on or off", sformat("marker %d is played", n));
        enabled.s.default_value = 1;
        enabled.s.at_once = true;
        enabled.get = [m](Common_API& a) { return (a.*m.get_enabled)() ? 1.0 : 0.0; };
        // Booleans travel as doubles like the other values: the getters give 1.0 or 0.0, and any
        // value other than 0 switches the marker on.
        enabled.set = [m](Common_API& a, double x) { (a.*m.set_enabled)(x != 0); };
        Setting_Row polarity = Table::row(sformat("marker%d_polarity", n), sformat("Marker %d polarity", n),
                                          Setting_Kind::boolean, 0, 1, "on (inverted) or off",
                                          sformat("marker %d is inverted", n));
        polarity.s.default_value = 0;
        polarity.s.at_once = true;
        polarity.get = [m](Common_API& a) { return (a.*m.get_polarity)() ? 1.0 : 0.0; };
        polarity.set = [m](Common_API& a, double x) { (a.*m.set_polarity)(x != 0); };
        // The loop goes over pointers because an initializer list of the rows themselves would
        // copy them and offer only const elements. The four rows are moved from here and must not
        // be used afterwards.
        for (Setting_Row* r : {&start, &width, &enabled, &polarity}) {
            r->s.default_of = Table::default_of_record();
            t.rows.push_back(std::move(*r));
        }
    }
}

}  // namespace

// The span looks at a constant array with static lifetime, so callers may keep it for as long as
// the program runs.
std::span<const Style_Name> style_names() { return STYLES; }

// Appends the rows first and then the rules. t.context must be filled in beforehand, since its
// clock and model are read here for defaults, marker words and texts. Nothing is cleared, so a
// second call on the same table would add every row and rule again.
void build_awg_table(Settings_Table::Impl& t) {
    Setting_Row clock = Table::row("clock", "Sample clock", Setting_Kind::real, 1e6, 12.799e9,
                                   "Hz, 1 MHz..12.799 GHz",
                                   "the sample clock; setting it applies the calibration signature of that clock");
    clock.s.unit = "Hz";
    clock.s.default_value = 2e9;
    clock.s.default_of = "the generator after opening";
    clock.s.at_once = true;
    clock.get = [](Common_API& a) { return a.get_Clock(); };
    clock.set = [](Common_API& a, double x) { awg(a).set_Clock_Frequency(x); };
    t.rows.push_back(std::move(clock));

    Setting_Row code = Table::row("code", "Waveform style", Setting_Kind::enumeration, 0, 512, "",
                                  "the style of the waveform: a name, or a waveform code");
    code.s.option = "style";
    // The choices come straight from STYLES, so a style added there is offered here without
    // further work.
    for (const Style_Name& st : STYLES) code.s.choices.push_back({st.name, st.code, style_help(st.code)});
    // Codes without a name are accepted as well, which is why the range text set next speaks of a
    // name or a code.
    code.s.open_choices = true;
    code.s.range = "a style name or a code 0..512";
    code.s.default_value = SINE;
    code.s.default_of = START_RECORD;
    code.s.help += "; choosing a style gives its parameters that are not set with it their defaults";
    code.get = [](Common_API& a) { return static_cast<double>(a.get_code()); };
    code.set = [](Common_API& a, double x) { a.set_code(static_cast<int32_t>(x)); };
    t.rows.push_back(std::move(code));

    // At least one sample is required, whereas the delay below may be 0.
    Setting_Row length = Table::row("data_length", "Data length", Setting_Kind::integer, 1, MAX_SAMPLES, "",
                                    "the samples of the waveform");
    length.s.option = "length";
    length.s.unit = "samples";
    length.s.default_value = START_LENGTH;
    length.s.default_of = START_RECORD;
    length.get = [](Common_API& a) { return static_cast<double>(a.get_data_length()); };
    length.set = [](Common_API& a, double x) { a.set_data_length(static_cast<uint32_t>(x)); };
    t.rows.push_back(std::move(length));

    Setting_Row delay = Table::row("delay", "Delay", Setting_Kind::integer, 0, MAX_SAMPLES, "",
                                   "the samples of the idle code before the waveform");
    delay.s.unit = "samples";
    delay.s.default_value = 0;
    delay.s.default_of = Table::default_of_record();
    delay.get = [](Common_API& a) { return static_cast<double>(a.get_delay()); };
    delay.set = [](Common_API& a, double x) { a.set_delay(static_cast<uint32_t>(x)); };
    t.rows.push_back(std::move(delay));

    // Named parameters go in before the raw slots that overlap them, so the table shows the
    // meaningful keys first.
    add_style_params(t);
    add_tones(t);
    add_slots(t);
    add_markers(t);

    Setting_Row window = Table::row("window", "Window", Setting_Kind::enumeration, 0, 3, "none, blackman, hann or hamming",
                                    "the window the generator lays over the data");
    // The numbers are the codes handed to set_window, so the order and values here must match what
    // the generator expects. They stay within 0..3, which fits the uint8_t cast below.
    window.s.choices = {{"none", 0, ""}, {"blackman", 1, ""}, {"hann", 2, ""}, {"hamming", 3, ""}};
    window.s.default_value = 0;
    window.s.default_of = "the generator after opening";
    window.get = [](Common_API& a) { return static_cast<double>(awg(a).get_window()); };
    window.set = [](Common_API& a, double x) { awg(a).set_window(static_cast<uint8_t>(x)); };
    t.rows.push_back(std::move(window));

    Setting_Row scaling = Table::row("scaling_factor", "Scaling factor", Setting_Kind::real, 0, 1, "0..1",
                                     "the amplitude factor between a style's value and the DAC code");
    scaling.s.default_value = 0.9875;
    scaling.s.default_of = "the generator after opening";
    scaling.get = [](Common_API& a) { return awg(a).get_wv_scaling_factor(); };
    scaling.set = [](Common_API& a, double x) { awg(a).set_wv_scaling_factor(x); };
    t.rows.push_back(std::move(scaling));

    Setting_Row isinc = Table::row("isinc_on", "Inverse-sinc filter", Setting_Kind::boolean, 0, 1, "on or off",
                                   "the generator filters the scaled styles with the inverse-sinc taps");
    isinc.s.default_value = 0;
    isinc.s.default_of = "the generator after opening";
    isinc.get = [](Common_API& a) { return awg(a).get_isinc_on() ? 1.0 : 0.0; };
    isinc.set = [](Common_API& a, double x) { awg(a).set_isinc_on(x != 0); };
    t.rows.push_back(std::move(isinc));

    Setting_Row loops = Table::row("loop_count", "Loop count", Setting_Kind::integer, 0, WORD_MAX, "",
                                   "the times the module plays the waveform");
    loops.s.default_value = 0;
    loops.s.default_of = "the module object after opening";
    loops.s.at_once = true;
    loops.get = [](Common_API& a) { return static_cast<double>(a.get_loop_count()); };
    loops.set = [](Common_API& a, double x) { a.set_loop_count(static_cast<uint32_t>(x)); };
    t.rows.push_back(std::move(loops));

    Setting_Row auto_armed = Table::row("auto_armed", "Auto armed", Setting_Kind::boolean, 0, 1, "on or off",
                                        "the module arms itself again after each run");
    auto_armed.s.default_value = 0;
    auto_armed.s.default_of = "the module object after opening";
    auto_armed.s.at_once = true;
    auto_armed.get = [](Common_API& a) { return a.get_auto_armed() ? 1.0 : 0.0; };
    auto_armed.set = [](Common_API& a, double x) { a.set_auto_armed(x != 0); };
    t.rows.push_back(std::move(auto_armed));
    Table::add_auto_trigger(t);

    // --- rules between settings --------------------------------------------
    Rule_Row half_clock;
    // para_d0 is the record slot the sine's frequency is kept in.
    half_clock.rule = {{"clock", "sine.freq", "para_d0"}, "a sine's frequency is at most half the sample clock", false};
    // A check returns an empty string when the rule holds and otherwise the message for the user.
    // The other rules here work the same way.
    half_clock.check = [](const Setting_Values& v, const Table_Context& ctx) -> std::string {
        // Only a sine is judged. An absent code also differs from SINE, so without a code the rule
        // passes.
        if (v.value("code") != static_cast<double>(SINE)) return "";
        // Both keys name one slot. para_d0 is judged only when it was given and sine.freq was not;
        // if both were given, or neither, sine.freq counts. The message then names the key that
        // was judged.
        const char* key = v.given("para_d0") && !v.given("sine.freq") ? "para_d0" : "sine.freq";
        const std::optional<double> f = v.value(key);
        const double clock = clock_of(v, ctx);
        // Without a frequency there is nothing to compare. With a clock of 2 GHz, 1 GHz passes and
        // 1.5 GHz is refused with the advice to use a clock of at least 3 GHz, twice the
        // frequency.
        if (!f || *f <= clock / 2) return "";
        return sformat("%s %s is above half the clock %s: give a clock of at least %s or a lower frequency", key,
                       format_quantity(*f, "Hz").c_str(), format_quantity(clock, "Hz").c_str(),
                       format_quantity(2 * *f, "Hz").c_str());
    };
    t.rules.push_back(std::move(half_clock));

    Rule_Row tones;
    tones.rule = {{"code", "n_tone.tones"}, "style n_tone plays the tones it is given: one row or more", false};
    tones.check = [](const Setting_Values& v, const Table_Context&) -> std::string {
        // Missing tones count as 0 rows, so choosing n_tone without giving any is refused just
        // like an empty list.
        if (v.value("code") != static_cast<double>(N_TONE) || v.value("n_tone.tones").value_or(0) > 0) return "";
        return "style n_tone plays the tones it is given: give n_tone.tones, one row of frequency, gain and phase "
               "per tone";
    };
    t.rules.push_back(std::move(tones));

    Rule_Row fits;
    fits.rule = {{"data_length", "delay"},
                 "the delay and the data length fit the module's free uPages (checked by the download)", true};
    // Accepts any values, because the free uPages are looked at by the download and not here. The
    // entry states the rule, so that it is listed with the others.
    fits.check = [](const Setting_Values&, const Table_Context&) { return std::string(); };
    t.rules.push_back(std::move(fits));

    // A marker edge inside a memory word cannot be stored: the marker bits
    // are taken at each word's first sample.
    Rule_Row words;
    const uint32_t spw = samples_per_word(t.context.module_id);
    words.rule = {{"marker1_start", "marker1_width", "marker2_start", "marker2_width", "marker3_start", "marker3_width"},
                  spw ? sformat("marker starts and widths are whole memory words (%u samples)", spw)
                      : std::string("marker starts and widths are whole memory words"),
                  false};
    // The word size is captured by value: it belongs to the model the table was built for and does
    // not change with the settings.
    words.check = [spw](const Setting_Values& v, const Table_Context& ctx) -> std::string {
        // With one sample per word every address is a whole word. The test also covers 0, where
        // fmod would give NaN; NaN differs from 0, so every given marker value would be refused.
        if (spw <= 1) return "";
        for (const char* k : {"marker1_start", "marker1_width", "marker2_start", "marker2_width", "marker3_start",
                              "marker3_width"}) {
            // Only values that were given are tested, so a start or width the user did not touch
            // cannot cause a refusal.
            if (!v.given(k)) continue;
            // With 16 samples per word, 32 leaves a remainder of 0 and passes, while 24 leaves 8
            // and is refused. The check stops at the first value that does not fit, so the message
            // names one key at a time.
            const double x = v.value(k).value_or(0);
            if (std::fmod(x, spw) != 0)
                return sformat("%s %.0f is finer than one memory word: this model keeps markers per word of %u samples "
                               "(give a multiple of %u)",
                               k, x, spw, spw);
        }
        (void)ctx;
        return "";
    };
    t.rules.push_back(std::move(words));
}

}  // namespace DOZ::AWG
