#include "waveform_options.h"

#include <cctype>
#include <cmath>

#include "cli.h"
#include "memory/user_page.h"
#include "support/format.h"
#include "support/warning_sink.h"
#include "support/paths.h"
#include "waveform/wf_style.h"

namespace kavex_tool {

using DOZ::sformat;

namespace {

struct Style_Name {
    const char* name;
    uint32_t code;
};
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
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    value = text.substr(eq + 1);
    return parse_u32(text.substr(0, eq), DOZ::WF::PARA_MAX - 1, index);
}

const DOZ::Style_Table& styles() {
    static const DOZ::Style_Table table = [] {
        DOZ::Style_Table t;
        DOZ::setup_style(t);
        return t;
    }();
    return table;
}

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
            if (depth) --depth;
        } else if (depth == 0) {
            if (std::isalnum(static_cast<unsigned char>(c))) {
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
    if (code >= DOZ::style_count) return out;
    const DOZ::WF_style& s = styles()[code];
    for (uint32_t j = 0; j < s.n && j < s.para_name.size(); ++j) {
        Style_Param p;
        p.label = s.para_name[j];
        p.option = param_option_name(p.label);
        p.index = j;
        p.real = s.para_type[j] == static_cast<uint8_t>(DOZ::Waveform_Parameter_Type::d);
        out.push_back(p);
    }
    return out;
}

std::string style_params_help() {
    std::string s;
    for (const auto& st : STYLES) {
        const auto params = style_params(st.code);
        if (params.empty()) continue;
        std::string line = sformat("    %-14s", st.name);
        for (const auto& p : params) line += " --" + p.option;
        s += line + "\n";
    }
    return s;
}

bool resolve_waveform(Waveform_Options& wanted, std::string& error) {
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
    const std::vector<Style_Param> params = style_params(wanted.code);
    for (const auto& [name, text] : wanted.named) {
        const Style_Param* p = nullptr;
        for (const auto& q : params)
            if (q.option == name) p = &q;
        if (!p) {
            std::string have;
            for (const auto& q : params) have += (have.empty() ? "" : ", ") + ("--" + q.option);
            error = sformat("style %s has no parameter --%s", styles()[wanted.code % DOZ::style_count].name.c_str(),
                            name.c_str()) +
                    (have.empty() ? std::string(" (it takes none by name)") : " (it takes " + have + ")");
            return false;
        }
        if (p->real) {
            double x = 0;
            if (!parse_real(text, x)) {
                error = "--" + name + " takes a finite real number, not '" + text + "'";
                return false;
            }
            wanted.para_d[p->index] = x;
        } else {
            uint32_t n = 0;
            if (!parse_u32(text, 0xFFFFFFFF, n)) {
                error = "--" + name + " takes a number 0..0xFFFFFFFF, not '" + text + "'";
                return false;
            }
            wanted.para_u[p->index] = n;
        }
    }
    wanted.named.clear();
    return true;
}

std::optional<uint32_t> style_code(const std::string& text) {
    std::string t;
    for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& s : STYLES)
        if (t == s.name) return s.code;
    uint32_t v = 0;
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
    const std::string& opt = args[i];
    const bool named = opt.size() > 2 && opt.compare(0, 2, "--") == 0 && is_param_option(opt.substr(2));
    if (opt != "--style" && opt != "--length" && opt != "--delay" && opt != "--u" && opt != "--d" &&
        opt != "--file" && opt != "--samples" && !named)
        return 0;
    if (i + 1 >= args.size()) {
        error = opt + " needs a value";
        return -1;
    }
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
    } else {
        wanted.file = v;
    }
    return 1;
}

bool apply_waveform(const Waveform_Options& wanted, DOZ::WAVEFORM& wave, std::string& error) {
    DOZ::WF& r = *wave.wf;
    if (wanted.file) {
        if (!DOZ::is_readable_file(*wanted.file)) {
            error = "cannot read the waveform file " + *wanted.file;
            return false;
        }
        const DOZ::WF before = r;
        r.set_filename(*wanted.file);
        if (wanted.file->find_first_of("/\\") == std::string::npos) r.dir.reset();
        // The reader's warnings about the file: one line each on stderr once
        // the file is taken (a refused file gets its one error line only).
        std::vector<std::string> warnings;
        {
            struct Collect {
                explicit Collect(std::vector<std::string>& w) {
                    DOZ::set_warning_sink([&w](std::string_view l) { w.emplace_back(l); });
                }
                ~Collect() { DOZ::set_warning_sink(nullptr); }
            } const collect(warnings);
            r.analyze();
        }
        // The reader's default for a missing key is -1: no style to generate.
        if (r.code < 0) {
            r = before;
            error = *wanted.file + " is no waveform file: it names no WAVEFORM_CODE";
            return false;
        }
        for (const auto& w : warnings) std::fprintf(stderr, "kavex: warning: %s\n", w.c_str());
        return true;
    }
    r.code = static_cast<int32_t>(wanted.code);
    r.data_length = wanted.length;
    r.delay = wanted.delay;
    r.memory_depth = wanted.delay + wanted.length;
    for (const auto& [i, v] : wanted.para_u) r.para_u[i] = v;
    for (const auto& [i, v] : wanted.para_d) r.para_d[i] = v;
    if (wanted.code == DOZ::SINE && !wanted.para_d.count(0)) r.para_d[0] = 4.0 * wave.clock / wanted.length;
    r.set_name(wave.style_name(wanted.code));
    return true;
}

Plot_Data generator_plot(DOZ::WAVEFORM& wave, uint32_t upage_words) {
    const DOZ::WF& r = *wave.wf;
    const uint32_t code = static_cast<uint32_t>(r.code);
    const uint64_t total = static_cast<uint64_t>(r.delay) + r.data_length;
    Plot_Data d;
    d.codes.reserve(total);
    d.markers.reserve(total);
    wave.window_length = r.data_length;
    wave.ini();
    for (uint64_t a = 0; a < total; ++a) {
        const uint32_t addr = static_cast<uint32_t>(a);
        d.codes.push_back(static_cast<uint16_t>(wave.fc(addr, code) & 0xFFF));
        d.markers.push_back(static_cast<uint8_t>(wave.marker_bit(0, addr, code) | wave.marker_bit(1, addr, code) << 1 |
                                                 wave.marker_bit(2, addr, code) << 2));
    }
    // The download's word count: samples per word index, rounded up to 4 words.
    const uint32_t spw = std::max<uint32_t>(1, DOZ::samples_per_word(wave.module().module_id()));
    uint32_t words = static_cast<uint32_t>((total + spw - 1) / spw);
    words = (words + 3) / 4 * 4;
    const int pages = static_cast<int>((words + upage_words - 1) / upage_words);
    uint64_t at = 0;
    for (uint32_t w : DOZ::distribute_upage_words(words, pages, upage_words)) {
        if (at < total) d.page_starts.push_back(static_cast<uint32_t>(at));
        at += static_cast<uint64_t>(w) * spw;
    }
    d.title = sformat("%s (code %u), %u samples, delay %u", wave.style_name(code).c_str(), code, r.data_length,
                      r.delay);
    return d;
}

}  // namespace kavex_tool
