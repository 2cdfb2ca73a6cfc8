// The checks of the settings tables: one value against its row (kind,
// range, unit), a batch against the rows and the rules between settings.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include "api/module_driver.h"
#include "support/format.h"

namespace DOZ {

Outcome refused(const std::string& message) {
    Outcome o;
    o.code = Outcome_Code::bad_argument;
    o.message = message;
    return o;
}

Outcome not_supported(const std::string& message) {
    Outcome o;
    o.code = Outcome_Code::not_supported;
    o.message = message;
    return o;
}

namespace Table {

// Zero and negative limits go through %.0f, because converting a negative double to unsigned is
// undefined. So zero has no 0x even in hex: 0 and 4294967295 give "0..0xFFFFFFFF", and -5 and 10
// give "-5..10".
std::string span_text(double min, double max, bool hex) {
    auto one = [hex](double v) {
        if (v <= 0) return sformat("%.0f", v);
        return hex ? sformat("0x%llX", static_cast<unsigned long long>(v))
                   : sformat("%llu", static_cast<unsigned long long>(v));
    };
    return one(min) + ".." + one(max);
}

std::string value_text(const Setting& s, double v) {
    switch (s.kind) {
        case Setting_Kind::boolean: return v != 0 ? "on" : "off";
        case Setting_Kind::enumeration:
            for (const Setting_Choice& c : s.choices)
                if (static_cast<double>(c.value) == v) return c.name;
            return sformat("%.0f", v);
        case Setting_Kind::raw_word: return sformat("0x%llX", static_cast<unsigned long long>(v));
        case Setting_Kind::integer:
            if (v < 0) return sformat("%.0f", v);
            return s.hex ? sformat("0x%llX", static_cast<unsigned long long>(v))
                         : sformat("%llu", static_cast<unsigned long long>(v));
        case Setting_Kind::real: return format_quantity(v, s.unit);
        case Setting_Kind::list: return sformat("%.0f row(s)", v);
    }
    return "";
}

std::string default_of_record() { return "a new waveform record"; }

namespace {

// One mnemonic of a header: its letters, its digits, and how many letters
// its short form has.
struct Mnemonic {
    std::string letters, digits;
    std::size_t short_length = 0;
};

// Splits a key at '.' and '_' into the words of a SCPI header. "auto_trigger_period" gives auto,
// trigger and period with short lengths 4, 4 and 3, which header_text writes as
// AUTO:TRIGger:PERiod. Empty words between separators are dropped.
std::vector<Mnemonic> mnemonics(std::string_view key) {
    std::vector<Mnemonic> out;
    std::size_t from = 0;
    while (from <= key.size()) {
        const std::size_t end = std::min(key.find_first_of("._", from), key.size());
        const std::string_view word = key.substr(from, end - from);
        from = end + 1;
        if (word.empty()) continue;
        Mnemonic m;
        std::size_t letters = 0;
        while (letters < word.size() && std::isalpha(static_cast<unsigned char>(word[letters]))) ++letters;
        for (std::size_t i = 0; i < word.size(); ++i)
            (i < letters ? m.letters : m.digits) += static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
        // The short form: four letters, three when the fourth is a vowel;
        // a word of four letters or fewer is its own short form.
        m.short_length = letters;
        if (letters > 4) m.short_length = std::string_view("aeiou").find(m.letters[3]) != std::string_view::npos ? 3 : 4;
        out.push_back(std::move(m));
    }
    return out;
}

std::string header_text(const std::vector<Mnemonic>& ms) {
    std::string out;
    for (const Mnemonic& m : ms) {
        if (!out.empty()) out += ':';
        for (std::size_t i = 0; i < m.letters.size(); ++i)
            out += static_cast<char>(i < m.short_length ? std::toupper(static_cast<unsigned char>(m.letters[i]))
                                                        : m.letters[i]);
        out += m.digits;
    }
    return out;
}

// True when a mnemonic sent could stand for both (one's short or long form
// is the other's).
bool mistaken(const Mnemonic& a, const Mnemonic& b) {
    // Equal letters mean the same mnemonic, which rows may share, and different digits already
    // tell two apart, so neither is a clash.
    if (a.letters == b.letters || a.digits != b.digits) return false;
    const std::string sa = a.letters.substr(0, a.short_length), sb = b.letters.substr(0, b.short_length);
    // fstart and fstop clash because both shorten to fst. freq and frequency clash because the
    // short form of the second is the whole of the first.
    return sa == sb || sa == b.letters || a.letters == sb;
}

// Headers that two rows share up to a mnemonic a client could send for
// either (fstart and fstop: FST) get short forms long enough to tell them
// apart (FSTArt, FSTOp).
void distinct_headers(std::vector<std::vector<Mnemonic>>& headers) {
    // Longer short forms for one pair can alter how those headers compare with others, so passes
    // repeat until one changes nothing. It ends because short_length only grows and stops at the
    // word's length.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t a = 0; a < headers.size(); ++a)
            for (std::size_t b = a + 1; b < headers.size(); ++b) {
                std::vector<Mnemonic>& x = headers[a];
                std::vector<Mnemonic>& y = headers[b];
                // Finds the first mnemonic where the two headers part. Later ones need no look, as
                // a client's text is already told apart there. When one header is merely the start
                // of the other there is no such place and no change.
                std::size_t i = 0;
                while (i < x.size() && i < y.size() && x[i].letters == y[i].letters && x[i].digits == y[i].digits) ++i;
                if (i == x.size() || i == y.size() || !mistaken(x[i], y[i])) continue;
                // Both sides grow where they can. fstart and fstop go from fst to fsta and fsto;
                // of freq and frequency only the second has room and becomes frequ, which is
                // enough.
                for (Mnemonic* m : {&x[i], &y[i]})
                    if (m->short_length < m->letters.size()) {
                        ++m->short_length;
                        changed = true;
                    }
            }
    }
}

}  // namespace

void add_auto_trigger(Settings_Table::Impl& t) {
    // fpga is optional, and an empty one is not equal to false, so a table alone keeps both rows;
    // only a module known to have no FPGA drops them.
    if (t.context.fpga == false) return;
    Setting_Row on = row("auto_trigger", "Auto trigger", Setting_Kind::boolean, 0, 1, "on or off",
                         "the FPGA triggers the module itself, once per auto trigger period (register 17 bit 1)");
    on.s.reported = true;
    on.s.at_once = true;
    on.s.default_of = "none: the module keeps what it has";
    on.get = [](Common_API& a) { return a.get_auto_trig_enable() ? 1.0 : 0.0; };
    on.set = [](Common_API& a, double x) { a.set_auto_trig_enable(x != 0); };
    t.rows.push_back(std::move(on));
    // The FPGA keeps the period as 48 counts per unit, truncated, in 32 bits.
    constexpr double COUNTS = 48.0;
    // 4294967295 / 48 = 89478485.3125 is the largest period whose count fits in 32 bits; the range
    // text spells out the same number and has to change with COUNTS.
    Setting_Row period = row("auto_trigger_period", "Auto trigger period", Setting_Kind::real, 0,
                             4294967295.0 / COUNTS, "0..89478485.3125 (kept as 48 FPGA counts per unit, truncated)",
                             "the period of the auto trigger (registers 39..42)");
    period.s.reported = true;
    period.s.at_once = true;
    period.s.default_of = "none: the module keeps what it has";
    period.get = [](Common_API& a) { return a.get_auto_trig_period(); };
    period.set = [](Common_API& a, double x) { a.set_auto_trig_period(x); };
    t.rows.push_back(std::move(period));
}

std::string number_text(const Setting& s, double v) {
    // Whole values are written digit by digit, because %.17g turns 1e17 into "1e+17", which
    // parse_whole does not take. The upper limit keeps the conversion to unsigned long long in
    // range; other values keep 17 digits, enough to read the same double back.
    if (s.kind != Setting_Kind::real && v >= 0 && v == std::floor(v) && v < 1.8446744073709552e19)
        return sformat("%llu", static_cast<unsigned long long>(v));
    return sformat("%.17g", v);
}

std::string json_string(const std::string& text) {
    std::string o = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            o += sformat("\\u%04x", c);
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

Setting_Row row(std::string key, std::string label, Setting_Kind kind, double min, double max, std::string range,
                std::string help) {
    Setting_Row r;
    Setting& s = r.s;
    s.option = key.substr(key.rfind('.') == std::string::npos ? 0 : key.rfind('.') + 1);
    std::replace(s.option.begin(), s.option.end(), '_', '-');
    s.key = std::move(key);
    s.label = std::move(label);
    s.kind = kind;
    s.min = min;
    s.max = max;
    // hex has to be set before the range is made, as span_text writes the limits with it. The
    // getter, setter and bounds stay null for the family to fill in.
    s.hex = kind == Setting_Kind::raw_word;
    s.range = range.empty() ? span_text(min, max, s.hex) : std::move(range);
    s.help = std::move(help);
    return r;
}

}  // namespace Table

namespace {

std::string lower(std::string_view s) {
    std::string l(s);
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A whole number: decimal, or hexadecimal with 0x (SCPI also #H, #Q, #B);
// a leading zero is no octal prefix.
bool parse_whole(std::string_view text, Unit_Mode mode, double& out) {
    // out is written only on success. "010" is 10, "0x1F" is 31, and in SCPI mode "#Q17" is 15 and
    // "#B101" is 5.
    std::string t(trim(text));
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t = t.substr(2);
    } else if (mode == Unit_Mode::scpi && t.size() > 2 && t[0] == '#') {
        const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(t[1])));
        base = b == 'H' ? 16 : b == 'Q' ? 8 : b == 'B' ? 2 : 0;
        if (base == 0) return false;
        t = t.substr(2);
    }
    // The largest unsigned 64-bit number has 20 decimal digits, so longer texts are refused here,
    // leading zeros and binary digits counted alike.
    if (t.empty() || t.size() > 20) return false;
    // Needed before strtoull, which would itself accept leading blanks, a sign ("-1" wraps to a
    // huge number) and a second 0x.
    for (char c : t) {
        const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                   : c >= '0' && c < '0' + std::min(base, 10);
        if (!ok) return false;
    }
    // strtoull sets errno on overflow but does not clear it, so an old error would otherwise
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(t.c_str(), &end, base);
    if (errno || *end) return false;
    out = static_cast<double>(v);
    return true;
}

// Why a count written with an SI prefix ("10k", "2M", and "10K", whose K is
// none) is refused, and the number it stands for; "" for other texts.
std::string prefix_hint(std::string_view text, Unit_Mode mode) {
    if (mode != Unit_Mode::si) return "";
    std::string t(trim(text));
    Quantity q;
    std::string detail;
    bool big_k = false;
    // Parsed without a unit, so that what is left to find is a number with a prefix. "10K" fails
    // first, is tried again as "10k", and yields 10000 to write instead.
    if (!parse_quantity(t, "", mode, q, detail)) {
        const std::size_t k = t.find('K');
        if (k == std::string::npos) return "";
        t[k] = 'k';
        big_k = true;
        if (!parse_quantity(t, "", mode, q, detail)) return "";
    }
    if (q.prefix.empty()) return "";
    std::string h = "a count takes no SI prefix";
    if (big_k) h += " ('K' is none in any case: k is kilo)";
    if (q.value >= 0 && q.value < 1e19 && q.value == std::floor(q.value)) h += sformat("; write %.0f", q.value);
    return h;
}

bool parse_bool(std::string_view text, double& out) {
    const std::string t = lower(trim(text));
    if (t == "1" || t == "on" || t == "true" || t == "yes") return out = 1, true;
    if (t == "0" || t == "off" || t == "false" || t == "no") return out = 0, true;
    return false;
}

std::string choice_list(const Setting& s) {
    std::string l;
    for (const Setting_Choice& c : s.choices) l += (l.empty() ? "" : ", ") + c.name;
    return l;
}

// The row's bounds for these values.
Setting_Bounds bounds_of(const Setting_Row& r, const Setting_Values& values, const Table_Context& ctx) {
    if (r.bounds) return r.bounds(values, ctx);
    Setting_Bounds b;
    b.min = r.s.min;
    b.max = r.s.max;
    b.min_exclusive = r.min_exclusive;
    b.range = r.s.range;
    return b;
}

bool within(const Setting_Bounds& b, double v) {
    // A NaN fails these comparisons, so it lies outside all bounds.
    return (b.min_exclusive ? v > b.min : v >= b.min) && v <= b.max;
}

// The values of a table alone: the defaults, and the table's clock for the
// clock setting (the clock the table is made for).
class Defaults : public Setting_Values {
public:
    explicit Defaults(const Settings_Table::Impl& t) : t_(t) {}
    std::optional<double> value(std::string_view key) const override {
        const Setting_Row* r = t_.row(key);
        // The clock the table was made for goes before the row's default, so frequency limits
        // drawn from the clock fit this table and not the default clock.
        if (r && key == "clock" && t_.context.clock > 0) return t_.context.clock;
        return r ? r->s.default_value : std::nullopt;
    }
    bool given(std::string_view) const override { return false; }

private:
    const Settings_Table::Impl& t_;
};

// The batch's values over the current ones.
class Batch_Values : public Setting_Values {
public:
    // Both references are kept, not copied: the table and the function must outlive this object,
    // which is why it is made and used within one call.
    Batch_Values(const Settings_Table::Impl& t, const std::function<std::optional<double>(const Setting_Row&)>& current)
        : t_(t), current_(current) {}
    std::map<std::string, double, std::less<>> batch;
    std::optional<double> value(std::string_view key) const override {
        if (const auto it = batch.find(key); it != batch.end()) return it->second;
        const Setting_Row* r = t_.row(key);
        if (!r) return std::nullopt;
        return current_(*r);
    }
    bool given(std::string_view key) const override { return batch.find(key) != batch.end(); }

private:
    const Settings_Table::Impl& t_;
    const std::function<std::optional<double>(const Setting_Row&)>& current_;
};

}  // namespace

// Returns the first row with the key, by address. The address is the row's identity in batches, so
// rows must not be added once such pointers are held.
const Setting_Row* Settings_Table::Impl::row(std::string_view key) const {
    for (const Setting_Row& r : rows)
        if (r.s.key == key) return &r;
    return nullptr;
}

Setting_Bounds Settings_Table::Impl::bounds(const Setting_Row& r, const Setting_Values& values) const {
    return bounds_of(r, values, context);
}

Setting_Bounds Settings_Table::Impl::current_bounds(
    const Setting_Row& r, const std::function<std::optional<double>(const Setting_Row&)>& current) const {
    return bounds_of(r, Batch_Values(*this, current), context);
}

// Turns a text into a value of the row's kind, or into a problem text that leaves out the key.
// values matters only for bounds that depend on other settings; rules between settings are left to
// check_batch.
Setting_Check Settings_Table::Impl::check(const Setting_Row& r, std::string_view text, Unit_Mode mode,
                                          const Setting_Values& values) const {
    const Setting& s = r.s;
    Setting_Check c;
    const std::string shown(trim(text));
    double v = 0;
    switch (s.kind) {
        case Setting_Kind::boolean:
            if (!parse_bool(text, v)) {
                c.problem = "takes on or off (1 or 0), not '" + shown + "'";
                return c;
            }
            break;
        case Setting_Kind::enumeration: {
            const std::string t = lower(shown);
            bool named = false;
            for (const Setting_Choice& ch : s.choices)
                if (lower(ch.name) == t) {
                    v = static_cast<double>(ch.value);
                    named = true;
                }
            bool ok = named;
            // A number is tried only when no name matched. With open_choices anything in min..max
            // passes; otherwise it must equal a listed code. The limits are tested here because
            // the range check after the switch leaves enumerations out.
            if (!named && parse_whole(text, mode, v)) {
                ok = v >= s.min && v <= s.max;
                if (!s.open_choices) {
                    ok = false;
                    for (const Setting_Choice& ch : s.choices) ok = ok || static_cast<double>(ch.value) == v;
                }
            }
            if (!ok) {
                c.problem = "takes " + choice_list(s) +
                            (s.open_choices ? " or a code " + Table::span_text(s.min, s.max, false) : std::string()) +
                            ", not '" + shown + "'";
                return c;
            }
            break;
        }
        case Setting_Kind::integer:
        case Setting_Kind::raw_word: {
            const Setting_Bounds b = bounds_of(r, values, context);
            if (!parse_whole(text, mode, v)) {
                c.problem = "takes a number " + Table::span_text(b.min, b.max, s.hex) +
                            " (decimal, or hexadecimal with 0x), not '" + shown + "'";
                if (const std::string h = prefix_hint(text, mode); !h.empty()) c.problem += ": " + h;
                return c;
            }
            break;
        }
        case Setting_Kind::real: {
            Quantity q;
            std::string detail;
            if (!parse_quantity(text, s.unit, mode, q, detail)) {
                c.problem = "takes a finite real number, not '" + shown + "'";
                if (detail.find("is no number") == std::string::npos) c.problem += ": " + detail;
                return c;
            }
            v = q.value;
            const Setting_Bounds b = bounds_of(r, values, context);
            // A frequency typed in milli-hertz below what the module makes
            // was most likely meant in mega-hertz.
            const bool milli = q.multiplier == 1e-3;
            // In SI mode "10mHz" is 0.01 Hz; with a resolution of 1 it gets this hint. The wording
            // lacks the phrase check_batch looks for, so the refusal stands in its first pass.
            if (milli && s.unit == "Hz" && v > 0 && (v < s.resolution || !within(b, v))) {
                c.problem = shown + " is below what the module makes (" + b.range + "): did you mean " +
                            (mode == Unit_Mode::scpi ? "MHZ (M alone is milli)?" : "MHz?");
                return c;
            }
            break;
        }
        case Setting_Kind::list: {
            // "a,b,c;a,b,c": a row per ';', up to the columns' count of numbers.
            std::vector<std::vector<double>> rows;
            std::string t(trim(text));
            std::size_t from = 0;
            while (from <= t.size()) {
                const std::size_t semi = t.find(';', from);
                const std::string part = t.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
                from = semi == std::string::npos ? t.size() + 1 : semi + 1;
                // Blank parts are skipped, so "1,2;" is one row and an empty text is none.
                if (trim(part).empty()) continue;
                std::vector<double> cells;
                std::size_t f = 0;
                bool ok = true;
                while (ok) {
                    const std::size_t comma = part.find(',', f);
                    const std::string cell = part.substr(f, comma == std::string::npos ? std::string::npos : comma - f);
                    Quantity q;
                    std::string detail;
                    // The count is tested first, so a row with more numbers than columns fails
                    // before its extra cell is parsed. Only the first column takes the setting's
                    // unit; the rest are bare numbers.
                    ok = cells.size() < s.columns.size() &&
                         parse_quantity(cell, cells.empty() ? std::string_view(s.unit) : std::string_view(), mode, q,
                                        detail);
                    if (ok && cells.empty() && q.value < 0) ok = false;
                    if (ok) cells.push_back(q.value);
                    if (comma == std::string::npos) break;
                    f = comma + 1;
                }
                if (!ok) {
                    std::string cols;
                    for (const std::string& col : s.columns) cols += (cols.empty() ? "" : ", ") + col;
                    c.problem = "takes rows of " + cols + " (a row per ';', its numbers by ','), not '" + shown + "'";
                    return c;
                }
                // With three columns, "5" becomes 5, 0, 0, so all rows have the same width.
                cells.resize(s.columns.size(), 0.0);
                rows.push_back(cells);
            }
            if (rows.size() < s.min || rows.size() > s.max) {
                c.problem = sformat("takes %.0f to %.0f row(s), not %zu", s.min, s.max, rows.size());
                return c;
            }
            // Writes the rows back in one plain form: with three columns "5;1,2" becomes
            // "5,0,0;1,2,0". set_many splits this text and not the one typed, so units and
            // prefixes are resolved by now.
            for (const auto& row : rows) {
                std::string cells;
                for (double x : row) {
                    if (!cells.empty()) cells += ',';
                    cells += sformat("%.17g", x);
                }
                if (!c.list_text.empty()) c.list_text += ';';
                c.list_text += cells;
            }
            c.ok = true;
            c.value = static_cast<double>(rows.size());
            return c;
        }
    }
    if (s.kind == Setting_Kind::integer || s.kind == Setting_Kind::raw_word || s.kind == Setting_Kind::real) {
        const Setting_Bounds b = bounds_of(r, values, context);
        if (!within(b, v)) {
            // check_batch searches problem texts for " is out of range: " to tell a range failure,
            // so this wording is part of the logic: changing it here alone would make the first
            // pass refuse values that fit the batch.
            c.problem = shown + " is out of range: " + b.range;
            return c;
        }
    }
    c.ok = true;
    c.value = v;
    return c;
}

// Two passes over the batch, then the rules, then the sort. The first pass collects the numbers,
// the second judges them together. After a refusal parsed may hold the rows accepted so far, so it
// is of use only with a good outcome.
Outcome Settings_Table::Impl::check_batch(const std::vector<std::pair<std::string, std::string>>& batch, Unit_Mode mode,
                                          const std::function<std::optional<double>(const Setting_Row&)>& current,
                                          std::vector<std::pair<const Setting_Row*, Setting_Check>>& parsed) const {
    parsed.clear();
    Batch_Values values(*this, current);
    std::vector<std::pair<const Setting_Row*, std::string>> given;
    // First every value on its own (so that the bounds below see the whole batch).
    for (const auto& [key, text] : batch) {
        const Setting_Row* r = row(key);
        if (!r) return refused(sformat("the %s table has no setting '%s'", family_name(family), key.c_str()));
        if (!r->s.writable || (!r->set && !r->set_list))
            return refused(sformat("%s is read only", key.c_str()));
        // The limits are those of the defaults here. If a frequency may reach half the clock and
        // the default is 2 GHz, a batch with a 3 GHz clock and 1.2 GHz fails at this point (limit
        // 1 GHz) and passes in the second pass (limit 1.5 GHz).
        const Setting_Check c = check(*r, text, mode, Defaults(*this));
        // Bounds that depend on other settings are checked in the second pass.
        if (!c.ok && !(r->bounds && c.problem.find(" is out of range: ") != std::string::npos))
            return refused(c.message(key));
        if (r->s.kind == Setting_Kind::list) {
            values.batch[key] = c.value;
        } else {
            Setting_Check raw = c;
            if (!c.ok) {
                // The number itself, for the bounds of the second pass.
                double v = 0;
                Quantity q;
                std::string e;
                if (r->s.kind == Setting_Kind::real && parse_quantity(text, r->s.unit, mode, q, e)) v = q.value;
                else parse_whole(text, mode, v);
                values.batch[key] = v;
            } else {
                values.batch[key] = c.value;
            }
        }
        // A key given twice stays here twice, while values.batch holds the later number; the
        // stable sort keeps both in batch order, so the later one is written last.
        given.emplace_back(r, text);
    }
    for (const auto& [r, text] : given) {
        const Setting_Check c = check(*r, text, mode, values);
        if (!c.ok) return refused(c.message(r->s.key));
        if (!r->s.style.empty()) {
            // A style's parameter goes with that style only.
            const Setting_Row* code = row("code");
            const std::optional<double> style = values.value("code");
            // want stays -1 when code lists no choice with the row's style name. The style
            // compared may come from this same batch, so a style and its parameters can be set
            // together.
            double want = -1;
            if (code)
                for (const Setting_Choice& ch : code->s.choices)
                    if (ch.name == r->s.style) want = static_cast<double>(ch.value);
            if (code && style && *style != want)
                return refused(sformat("%s is a parameter of style %s; the style is %s", r->s.key.c_str(),
                                       r->s.style.c_str(), Table::value_text(code->s, *style).c_str()));
        }
        parsed.emplace_back(r, c);
    }
    for (const Rule_Row& rule : rules) {
        if (rule.rule.at_download) continue;
        bool touched = false;
        for (const std::string& k : rule.rule.keys) touched = touched || values.given(k);
        // A rule counts only if the batch gives one of its keys; settings that already disagree do
        // not block an unrelated change.
        if (!touched) continue;
        const std::string why = rule.check(values, context);
        if (!why.empty()) return refused(why);
    }
    // The table's order: a clock before the frequencies it bounds, the
    // style before its parameters.
    std::stable_sort(parsed.begin(), parsed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return Outcome{};
}

// Runs once the family has filled in rows and rules. Both lists are emptied first, so a second run
// does not double them.
void Settings_Table::Impl::finish() {
    settings.clear();
    rule_texts.clear();
    const Defaults defaults(*this);
    std::vector<std::vector<Table::Mnemonic>> headers;
    // Headers are made for all rows before any is stored, since how long a short form must be
    // depends on the other rows. A row that brings its own scpi text keeps it.
    for (const Setting_Row& r : rows) headers.push_back(Table::mnemonics(r.s.key));
    Table::distinct_headers(headers);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].s.scpi.empty()) rows[i].s.scpi = Table::header_text(headers[i]);
    for (Setting_Row& r : rows) {
        if (r.bounds) {
            // The limits stored here are just the ones shown for the defaults; the checks go on
            // calling bounds.
            const Setting_Bounds b = r.bounds(defaults, context);
            r.s.min = b.min;
            r.s.max = b.max;
            r.s.range = b.range;
        }
        if (r.s.default_value && r.s.default_text.empty()) r.s.default_text = Table::value_text(r.s, *r.s.default_value);
        // The copy is taken last, after header, limits and default text are in the row; later
        // changes to a row would not reach settings.
        settings.push_back(r.s);
    }
    for (const Rule_Row& rule : rules) rule_texts.push_back(rule.rule);
}

// --- Settings_Table -------------------------------------------------------------

Settings_Table::Settings_Table() : impl_(std::make_unique<Impl>()) {}
Settings_Table::Settings_Table(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Settings_Table::~Settings_Table() = default;
// A moved-from table has no impl_, so all that is left for it is to be destroyed or assigned to.
Settings_Table::Settings_Table(Settings_Table&&) noexcept = default;
Settings_Table& Settings_Table::operator=(Settings_Table&&) noexcept = default;

Family Settings_Table::family() const { return impl_->family; }
const std::vector<Setting>& Settings_Table::settings() const { return impl_->settings; }
const std::vector<Setting_Rule>& Settings_Table::rules() const { return impl_->rule_texts; }

const Setting* Settings_Table::find(std::string_view key) const {
    for (const Setting& s : impl_->settings)
        if (s.key == key) return &s;
    return nullptr;
}

// An option is just the last part of a key, so "a.level" and "b.level" are both found under
// "level".
std::vector<const Setting*> Settings_Table::by_option(std::string_view option) const {
    std::vector<const Setting*> out;
    for (const Setting& s : impl_->settings)
        if (s.option == option) out.push_back(&s);
    return out;
}

Setting_Check Settings_Table::check(std::string_view key, std::string_view text, Unit_Mode mode) const {
    const Setting_Row* r = impl_->row(key);
    if (!r) {
        Setting_Check c;
        c.problem = "is no setting of the " + std::string(family_name(impl_->family)) + " table";
        return c;
    }
    return impl_->check(*r, text, mode, Defaults(*impl_));
}

Outcome Settings_Table::check_all(const std::vector<std::pair<std::string, std::string>>& values, Unit_Mode mode) const {
    std::vector<std::pair<const Setting_Row*, Setting_Check>> parsed;
    return impl_->check_batch(values, mode, [](const Setting_Row& r) { return r.s.default_value; }, parsed);
}

// Makes a table without a module. Module id 0 means the family's first model, and a clock of 0 or
// less its default clock. fpga stays empty, so add_auto_trigger keeps its rows.
Settings_Table settings_table(Family family, uint32_t module_id, double clock_hz) {
    const Family_Driver& d = family_driver(family);
    auto impl = std::make_unique<Settings_Table::Impl>();
    impl->family = family;
    impl->context.module_id = module_id ? module_id : d.first_module_id;
    impl->context.clock = clock_hz > 0 ? clock_hz : d.default_clock;
    d.build_table(*impl);
    impl->finish();
    return Settings_Table(std::move(impl));
}

}  // namespace DOZ
