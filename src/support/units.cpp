#include <kavex/units.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "support/format.h"

namespace DOZ {

namespace {

struct Prefix {
    const char* text;
    double factor;
};

// As SI writes them (case matters: m is milli, M mega).
constexpr Prefix SI_PREFIXES[] = {
    {"T", 1e12}, {"G", 1e9}, {"M", 1e6}, {"k", 1e3}, {"m", 1e-3},
    {"u", 1e-6}, {"\xC2\xB5", 1e-6}, {"n", 1e-9}, {"p", 1e-12},
};
// SCPI's multipliers, compared in upper case (M is milli, MA mega).
constexpr Prefix SCPI_PREFIXES[] = {
    {"EX", 1e18}, {"PE", 1e15}, {"T", 1e12}, {"G", 1e9}, {"MA", 1e6}, {"K", 1e3},
    {"M", 1e-3},  {"U", 1e-6},  {"N", 1e-9}, {"P", 1e-12}, {"F", 1e-15}, {"A", 1e-18},
};

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The length of the decimal number at the start of s (0: none).
std::size_t number_length(std::string_view s) {
    std::size_t i = 0;
    auto digit = [&](std::size_t k) { return k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])); };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t start = i;
    while (digit(i)) ++i;
    bool digits = i > start;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t frac = i;
        while (digit(i)) ++i;
        digits = digits || i > frac;
    }
    if (!digits) return 0;
    // An exponent only when digits follow the E: "1EX" is one exa.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t k = i + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (digit(k)) {
            while (digit(k)) ++k;
            i = k;
        }
    }
    return i;
}

bool ends_with_ci(std::string_view s, std::string_view tail) {
    if (tail.empty() || s.size() < tail.size()) return false;
    return upper(s.substr(s.size() - tail.size())) == upper(tail);
}

// 'text' (built by appending: GCC 12 at -O3 warns falsely of overlapping
// copies in "'" + std::string(...)).
std::string quoted(std::string_view text) {
    std::string q;
    q.reserve(text.size() + 2);
    q += '\'';
    q += text;
    q += '\'';
    return q;
}

std::string prefix_list(const Prefix* begin, const Prefix* end) {
    std::string l;
    for (const Prefix* p = begin; p != end; ++p) {
        if (std::string_view(p->text) == "\xC2\xB5") continue;
        l += (l.empty() ? "" : ", ") + std::string(p->text);
    }
    return l;
}

}  // namespace

bool parse_quantity(std::string_view text, std::string_view unit, Unit_Mode mode, Quantity& out, std::string& error) {
    const std::string_view t = trim(text);
    const std::size_t n = number_length(t);
    if (n == 0) {
        error = quoted(text) + " is no number";
        return false;
    }
    const std::string digits(t.substr(0, n));
    char* end = nullptr;
    const double number = std::strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size() || !std::isfinite(number)) {
        error = quoted(text) + " is no finite number";
        return false;
    }
    const std::string_view suffix = trim(t.substr(n));
    Quantity q;
    if (!suffix.empty()) {
        std::string_view p = suffix;
        if (mode == Unit_Mode::scpi && upper(unit) == "HZ" && upper(suffix) == "MHZ") {
            // SCPI's one exception: MHZ is mega-hertz.
            q.prefix = std::string(suffix.substr(0, 1));
            q.multiplier = 1e6;
            q.unit_written = true;
            p = {};
        } else if (!unit.empty() && ends_with_ci(suffix, unit)) {
            p = suffix.substr(0, suffix.size() - unit.size());
            q.unit_written = true;
        }
        if (!p.empty()) {
            const Prefix* begin = mode == Unit_Mode::si ? std::begin(SI_PREFIXES) : std::begin(SCPI_PREFIXES);
            const Prefix* last = mode == Unit_Mode::si ? std::end(SI_PREFIXES) : std::end(SCPI_PREFIXES);
            const std::string key = mode == Unit_Mode::si ? std::string(p) : upper(p);
            const Prefix* found = nullptr;
            for (const Prefix* x = begin; x != last; ++x)
                if (key == x->text) found = x;
            if (!found) {
                const std::string list = prefix_list(begin, last);
                const std::string then = unit.empty() ? "" : "; then " + (mode == Unit_Mode::si ? std::string(unit) : upper(unit));
                if (mode == Unit_Mode::si && p == "K")
                    error = "'K' is no SI prefix (k is kilo)";
                else if (mode == Unit_Mode::si)
                    error = quoted(suffix) + " is no SI prefix" + (unit.empty() ? "" : " or unit") + " (" + list +
                            then + ")";
                else
                    error = quoted(suffix) + " is no SCPI suffix (" + list + then + ")";
                return false;
            }
            q.prefix = std::string(p);
            q.multiplier = found->factor;
        }
    }
    q.value = number * q.multiplier;
    if (!std::isfinite(q.value)) {
        error = quoted(text) + " is beyond any number this takes";
        return false;
    }
    out = q;
    return true;
}

std::string format_quantity(double value, std::string_view unit) {
    if (unit.empty() || value == 0 || !std::isfinite(value)) {
        std::string plain = sformat("%.10g", value);
        if (!unit.empty()) {
            plain += ' ';
            plain += unit;
        }
        return plain;
    }
    static constexpr Prefix STEPS[] = {{"T", 1e12}, {"G", 1e9}, {"M", 1e6}, {"k", 1e3}, {"", 1},
                                       {"m", 1e-3}, {"u", 1e-6}, {"n", 1e-9}, {"p", 1e-12}};
    const double a = std::fabs(value);
    const Prefix* pick = &STEPS[std::size(STEPS) - 1];
    for (const Prefix& p : STEPS)
        if (a >= p.factor * (1 - 1e-12)) {
            pick = &p;
            break;
        }
    if (a >= 1e15) pick = &STEPS[4];  // beyond the prefixes: the plain number
    return sformat("%.10g", value / pick->factor) + " " + pick->text + std::string(unit);
}

}  // namespace DOZ
