/*
 * Turns the waveform part of a command line into a Waveform_Options record, and the generator's
 * current record into plot data. take_waveform_option consumes one option per call; a value given
 * by parameter name stays as text, because the style may be chosen later on the line.
 * resolve_waveform therefore has to run after the last option: it refuses combinations that do not
 * mix, looks the names up in the chosen style and writes their values into para_d or para_u.
 * Option names come from the generator's own parameter labels, while STYLES supplies the style
 * names and RULES the ranges and help texts.
 */
#include "waveform_options.h"

#include <cctype>
#include <cmath>
#include <filesystem>

#include "cli.h"
#include "text_format.h"

namespace kavex_tool {

namespace {

// Pairs the spelling typed after --style with the generator's code. The names have to be lower
// case, because style_code lowers the user's text before it compares.
struct Style_Name {
    const char* name;
    uint32_t code;
};
using DOZ::AWG::AWG_API;
constexpr Style_Name STYLES[] = {
    {"sine", DOZ::SINE},          {"sin_ab", DOZ::SIN_AB},       {"two_tone", DOZ::TWO_TONE},
    {"n_tone", DOZ::N_TONE},      {"sin_ab_phased", DOZ::SIN_AB_PHASED},
    {"chirp_pch", DOZ::CHIRP_PCH}, {"chirp_pct", DOZ::CHIRP_PCT}, {"ramp", DOZ::RAMP},
    {"sinc", DOZ::SINC},          {"pulse", DOZ::PULSE},         {"pns", DOZ::PNS},
    {"constant", DOZ::CONSTANT},  {"pns_word", DOZ::PNS_WORD},   {"freq_hop", DOZ::FREQ_HOP},
    {"dc_screen", DOZ::DC_SCREEN}, {"test_pattern", DOZ::TEST_PATTERN},
    {"user_data_table", DOZ::USER_DATA_TABLE},
};

// "I=V" with I in 0..7.
bool split_index(const std::string& text, uint32_t& index, std::string& value) {
    // "3=0x10" gives index 3 and the text "0x10". The value is cut at the first '=' and stays
    // text, since --u and --d parse it differently; it is written even when the index is then
    // refused.
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    value = text.substr(eq + 1);
    return parse_u32(text.substr(0, eq), AWG_API::PARA_MAX - 1, index);
}

// What a named parameter takes: its unit, its range and what an unset one
// is. Frequencies in Hz are relative to the generator's clock (at most half
// of it); chirp frequencies are in cycles per sample.
struct Param_Rule {
    const char* style;   // null: any style
    const char* option;
    const char* unit;    // for reading SI prefixes and the unit ("" none)
    double min, max;     // max < 0: half the clock
    const char* help;    // unit, range, default for --help
};
// Stands for a maximum that depends on the clock, which resolve_waveform gets as an argument. The
// true maxima in the table are positive, so a negative one cannot be mistaken for them.
constexpr double HALF_CLOCK = -1.0;
// rule_of takes the first row that matches, so a row bound to a style must stand before the
// general row of the same option. With the two amp rows swapped, sinc would lose its range of
// -1..1 to the general 0..1.
constexpr Param_Rule RULES[] = {
    {"sine", "freq", "Hz", 0.0, HALF_CLOCK, "Hz, 0 < f <= clock/2 (default: 4 periods over the length)"},
    {nullptr, "fstart", "", 0.0, 0.5, "cycles per sample, 0..0.5 (default 0)"},
    {nullptr, "fstop", "", 0.0, 0.5, "cycles per sample, 0..0.5 (default 0)"},
    {"constant", "value", "", 0.0, 4095.0, "12-bit code 0..0xFFF (default 0)"},
    {"sinc", "amp", "", -1.0, 1.0, "fraction of full scale, -1..1 (default 0)"},
    {nullptr, "amp", "", 0.0, 1.0, "fraction of full scale, 0..1 (default 0)"},
    {nullptr, "div-b", "", 1.0, 4294967295.0, "divisor, 1..0xFFFFFFFF"},
    {nullptr, "div-d", "", 1.0, 4294967295.0, "divisor, 1..0xFFFFFFFF"},
    {nullptr, "ini-phase", "deg", -1e9, 1e9, "degrees (default 0)"},
    {nullptr, "tr-fraction-of-to", "", 0.0, 1.0, "fraction of To, 0..1 (default 0)"},
    {nullptr, "tf-fraction-of-to", "", 0.0, 1.0, "fraction of To, 0..1 (default 0)"},
};

// Works from the style's name in STYLES. A code that is not in that table leaves style null and
// can match the general rows alone. A null result means no range is known, and resolve_waveform
// then takes whatever parses.
const Param_Rule* rule_of(uint32_t code, const std::string& option) {
    const char* style = nullptr;
    for (const auto& st : STYLES)
        if (st.code == code) style = st.name;
    for (const Param_Rule& r : RULES)
        if (r.option == option && (!r.style || (style && std::string(r.style) == style))) return &r;
    return nullptr;
}

// Asks about every style in the table, not the chosen one, so that a parameter may stand before
// --style on the command line. Whether it suits the chosen style is settled in resolve_waveform.
bool is_param_option(const std::string& option) {
    for (const auto& st : STYLES)
        for (const Style_Param& p : style_params(st.code))
            if (p.option == option) return true;
    return false;
}

}  // namespace

std::string param_option_name(const std::string& label) {
    std::string o;
    int depth = 0;
    bool gap = false;
    for (char c : label) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A closing parenthesis without an opening one is dropped; the test keeps the
            // unsigned-like count from going below zero.
            if (depth) --depth;
        } else if (depth == 0) {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                // The hyphen is written when the next word starts, not when the gap is seen, so
                // leading, trailing and repeated separators leave no stray hyphens: "Freq. (Hz)
                // (Dec)" ends as "freq".
                if (gap && !o.empty()) o += '-';
                gap = false;
                o += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            } else {
                gap = true;
            }
        }
    }
    return o;
}

std::vector<Style_Param> style_params(uint32_t code) {
    std::vector<Style_Param> out;
    const DOZ::AWG::Style_Info s = AWG_API::style_info(code);
    // A list style takes its parameters as the columns of its rows, not as
    // record slots: it has no named options.
    if (s.need_list) return out;
    // Real parameters fill para_d in their order, the others para_u in theirs.
    uint32_t reals = 0, integers = 0;
    for (const DOZ::AWG::Style_Info::Param& q : s.params) {
        Style_Param p;
        p.label = q.label;
        p.option = param_option_name(p.label);
        p.real = q.real;
        // The two kinds are counted apart: parameters real, integer, real get para_d[0], para_u[0]
        // and para_d[1].
        p.index = p.real ? reals++ : integers++;
        out.push_back(p);
    }
    return out;
}

std::string style_params_help() {
    std::string s;
    for (const auto& st : STYLES) {
        const auto params = style_params(st.code);
        // n_tone is handled before the empty test, because its values come through --tone and not
        // through named options.
        if (st.code == DOZ::N_TONE) {
            s += sformat("    %-14s --tone FREQ[,GAIN_DB[,PHASE]], once per tone (Hz, dB, phase in periods)\n", st.name);
            continue;
        }
        if (params.empty()) continue;
        s += sformat("    %s\n", st.name);
        for (const auto& p : params) {
            const Param_Rule* r = rule_of(st.code, p.option);
            s += sformat("      --%-20s %s\n", p.option.c_str(),
                         r ? r->help : (p.real ? "real number (default 0)" : "0..0xFFFFFFFF (default 0)"));
        }
    }
    return s;
}

// The conflicts between options are checked first, then the names one by one. A false return from
// the loop can leave earlier names already written to para_d or para_u while named still holds
// them all, so the record should not be used after an error.
bool resolve_waveform(Waveform_Options& wanted, std::string& error, double clock_hz) {
    if (wanted.samples && wanted.file) {
        error = "--samples and --file each give the whole waveform; give one";
        return false;
    }
    if (wanted.samples && !wanted.shape_option.empty()) {
        error = "--samples gives the samples themselves; drop " + wanted.shape_option + " (only --delay goes with it)";
        return false;
    }
    if (wanted.file && !wanted.other_option.empty()) {
        error = "--file takes the whole waveform from the file; drop " + wanted.other_option;
        return false;
    }
    // Without this test an n_tone request with no rows would pass, as set_tones does nothing for
    // an empty list.
    if (!wanted.file && wanted.code == DOZ::N_TONE && wanted.tones.empty()) {
        error = "n_tone plays the tones it is given: add --tone FREQ[,GAIN_DB[,PHASE]] once per tone";
        return false;
    }
    if (!wanted.tones.empty() && wanted.code != DOZ::N_TONE) {
        error = "--tone is for --style n_tone";
        return false;
    }
    const std::vector<Style_Param> params = style_params(wanted.code);
    for (const auto& [name, text] : wanted.named) {
        const Style_Param* p = nullptr;
        for (const auto& q : params)
            if (q.option == name) p = &q;
        if (!p) {
            std::string have;
            for (const auto& q : params) have += (have.empty() ? "" : ", ") + ("--" + q.option);
            error = sformat("style %s has no parameter --%s", AWG_API::style_info(wanted.code % AWG_API::STYLE_COUNT).name.c_str(),
                            name.c_str()) +
                    (have.empty() ? std::string(" (it takes none by name)") : " (it takes " + have + ")");
            return false;
        }
        const Param_Rule* rule = rule_of(wanted.code, name);
        double x = 0;
        if (p->real) {
            if (!parse_quantity(text, rule ? rule->unit : "", x)) {
                error = "--" + name + " takes a finite real number, not '" + text + "'";
                return false;
            }
        } else {
            uint32_t n = 0;
            if (!parse_u32(text, 0xFFFFFFFF, n)) {
                error = "--" + name + " takes a number 0..0xFFFFFFFF (decimal, or hexadecimal with 0x), not '" +
                        text + "'";
                return false;
            }
            // A double holds every 32-bit integer exactly, so integers can share the range check
            // below and be cast back without loss.
            x = n;
        }
        if (rule) {
            // At the default clock of 2e9 Hz the limit for sine's freq is 1e9: 1G passes, 1.5G is
            // refused, and so is 0 because the minimum is open.
            const double max = rule->max < 0 ? clock_hz / 2 : rule->max;
            const bool open_min = rule->max == HALF_CLOCK;  // a frequency of 0 plays nothing
            if (x < rule->min || (open_min && x <= rule->min) || x > max) {
                error = "--" + name + " " + text + " is out of range: " + rule->help +
                        (rule->max == HALF_CLOCK ? sformat(" at a clock of %g Hz", clock_hz) : std::string());
                return false;
            }
        }
        // A named value replaces what --d or --u put in the same slot, wherever it stood on the
        // command line; of two values for one name the later wins.
        if (p->real)
            wanted.para_d[p->index] = x;
        else
            wanted.para_u[p->index] = static_cast<uint32_t>(x);
    }
    // Emptied so that a second call does not write the same values over later changes to para_d
    // and para_u.
    wanted.named.clear();
    return true;
}

std::optional<uint32_t> style_code(const std::string& text) {
    std::string t;
    for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& s : STYLES)
        if (t == s.name) return s.code;
    uint32_t v = 0;
    // A number is taken without a look at STYLES, so a code for which the tool has no name gets
    // through as well.
    if (parse_u32(text, 511, v)) return v;
    return std::nullopt;
}

std::string style_names() {
    std::string s;
    for (const auto& st : STYLES) s += (s.empty() ? "" : ", ") + std::string(st.name);
    return s;
}

int take_waveform_option(const std::vector<std::string>& args, std::size_t& i, Waveform_Options& wanted,
                         std::string& error) {
    // This reference stays on the option itself while i moves on to the value, so the comparisons
    // further down still see the option.
    const std::string& opt = args[i];
    const bool named = opt.size() > 2 && opt.compare(0, 2, "--") == 0 && is_param_option(opt.substr(2));
    if (opt != "--style" && opt != "--length" && opt != "--delay" && opt != "--u" && opt != "--d" &&
        opt != "--tone" && opt != "--file" && opt != "--samples" && !named)
        return 0;
    // Tested before anything is stored, so an option at the end of the line changes neither the
    // record nor i.
    if (i + 1 >= args.size()) {
        error = opt + " needs a value";
        return -1;
    }
    // Remembered at the first such option and before its value is parsed; resolve_waveform uses it
    // to name the option that clashes with --samples.
    if (opt != "--file" && opt != "--samples" && opt != "--delay" && wanted.shape_option.empty())
        wanted.shape_option = opt;
    if (opt == "--samples") {
        wanted.samples = args[++i];
        return 1;
    }
    if (opt != "--file" && wanted.other_option.empty()) wanted.other_option = opt;
    if (named) {
        wanted.named.emplace_back(opt.substr(2), args[++i]);
        return 1;
    }
    const std::string& v = args[++i];
    uint32_t n = 0, index = 0;
    std::string value;
    double x = 0;
    if (opt == "--style") {
        const auto c = style_code(v);
        if (!c) {
            error = "unknown style '" + v + "' (" + style_names() + ", or a code 0..511)";
            return -1;
        }
        wanted.code = *c;
    } else if (opt == "--length" || opt == "--delay") {
        // Up to 16 M samples: what the generator keeps codes for in one pass.
        if (!parse_u32(v, 1u << 24, n) || (opt == "--length" && n == 0)) {
            error = opt + " must be a sample count " + (opt == "--length" ? "1" : "0") + "..16777216";
            return -1;
        }
        (opt == "--length" ? wanted.length : wanted.delay) = n;
    } else if (opt == "--u") {
        // The order matters: split_index fills value, which parse_u32 reads next, and a failure of
        // either leaves para_u untouched.
        if (!split_index(v, index, value) || !parse_u32(value, 0xFFFFFFFF, n)) {
            error = "--u takes I=V: parameter index 0..7 and a value 0..0xFFFFFFFF";
            return -1;
        }
        wanted.para_u[index] = n;
    } else if (opt == "--d") {
        if (!split_index(v, index, value) || !parse_real(value, x)) {
            error = "--d takes I=V: parameter index 0..7 and a finite real value";
            return -1;
        }
        wanted.para_d[index] = x;
    } else if (opt == "--tone") {
        // FREQ[,GAIN_DB[,PHASE]]
        std::array<double, 3> row = {0.0, 0.0, 0.0};
        std::size_t from = 0, k = 0;
        bool ok = true;
        // Each pass takes one field. "1M,-3" gives "1M" for k = 0 and "-3" for k = 1, then stops
        // for want of another comma, leaving the row {1e6, -3, 0} with the default phase.
        while (ok) {
            const std::size_t comma = v.find(',', from);
            const std::string field = v.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            // The test of k comes first so that a fourth field is refused before row[3] would be
            // touched.
            if (k >= 3 || !(k == 0 ? parse_quantity(field, "Hz", row[k]) : parse_real(field, row[k]))) ok = false;
            ++k;
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        if (!ok || row[0] < 0) {
            error = "--tone takes FREQ[,GAIN_DB[,PHASE]]: a frequency in Hz (0 or more), a gain in dB and a phase";
            return -1;
        }
        if (wanted.tones.size() >= 64) {
            error = "--tone: at most 64 tones";
            return -1;
        }
        wanted.tones.push_back(row);
    } else {
        wanted.file = v;
    }
    return 1;
}

// grid_ini is called once with the row count and three columns before any cell is assigned; two
// tones make grid_ini(2, 3) and six assign calls, row by row.
void set_tones(const Waveform_Options& wanted, const std::function<void(uint32_t, uint32_t)>& grid_ini,
               const std::function<void(uint32_t, uint32_t, double)>& assign) {
    if (wanted.tones.empty()) return;
    grid_ini(static_cast<uint32_t>(wanted.tones.size()), 3);
    for (uint32_t r = 0; r < wanted.tones.size(); ++r)
        for (uint32_t c = 0; c < 3; ++c) assign(r, c, wanted.tones[r][c]);
}

Plot_Data generator_plot(DOZ::AWG::AWG_API& api) {
    // The samples are a local copy of the result, so the vectors can be moved into the plot data
    // instead of being copied.
    DOZ::AWG::AWG_API::Generator_Samples g = api.generator_samples();
    Plot_Data d;
    d.codes = std::move(g.codes);
    d.markers = std::move(g.markers);
    d.page_starts = std::move(g.page_starts);
    const auto code = static_cast<uint32_t>(api.get_code());
    d.title = sformat("%s (code %u), %u samples, delay %u", api.style().c_str(), code, api.get_data_length(),
                      api.get_delay());
    return d;
}

}  // namespace kavex_tool
