/*
 * Turns command-line words into setting keys and values by looking them up in a module's settings
 * table, and prints help and readings from the same table. Option_Reader works in two steps: take
 * collects options in any order, and finish resolves them once the style is known, since a style
 * option may come last. A second group of functions has no table at hand and only counts words, to
 * find the serial number among options. The help functions share row_text, wrapped and line, so
 * their columns agree.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "cli.h"
#include "text_format.h"

namespace kavex_tool {

namespace {

std::string lower(const std::string& s) {
    std::string l = s;
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

bool boolean_word(const std::string& w) {
    const std::string l = lower(w);
    return l == "on" || l == "off" || l == "1" || l == "0" || l == "true" || l == "false" || l == "yes" || l == "no";
}

// The row that chooses the style of the style-bound rows.
const DOZ::Setting* style_selector(const DOZ::Settings_Table& t) {
    // The row with key "code" selects the style, but only if it lists choices; without it the
    // style name stays empty in finish.
    const DOZ::Setting* s = t.find("code");
    return s && !s->choices.empty() ? s : nullptr;
}

std::string choice_name(const DOZ::Setting& s, double v) {
    // The name is what rows are matched against by style. A value without a named choice becomes
    // its number, so 17 gives "17".
    for (const DOZ::Setting_Choice& c : s.choices)
        if (static_cast<double>(c.value) == v) return c.name;
    return sformat("%.0f", v);
}

}  // namespace

int Option_Reader::take(const std::vector<std::string>& args, std::size_t& i, std::string& error) {
    const std::string& opt = args[i];
    // A bare "--" and single-dash words are left to the caller, with i unchanged.
    if (opt.size() < 3 || opt.compare(0, 2, "--") != 0) return 0;
    const std::string name = opt.substr(2);
    if (name == "accept-defaults" || name == "show-defaults" || name == "no-wrap") {
        (name == "no-wrap" ? batch_.no_wrap : name == "accept-defaults" ? batch_.accept_defaults : batch_.show_defaults) =
            true;
        return 1;
    }
    if (name == "file" || name == "samples") {
        if (i + 1 >= args.size()) {
            error = opt + " needs a value";
            return -1;
        }
        (name == "file" ? batch_.file : batch_.samples) = args[++i];
        return 1;
    }
    const std::vector<const DOZ::Setting*> rows = table_.by_option(name);
    if (rows.empty()) return 0;
    std::string value;
    // The next word is taken only when it reads as on or off. In "--triangle 5" the option becomes
    // "on" and 5 is left for the caller, while "--triangle off" uses both words.
    if (rows[0]->kind == DOZ::Setting_Kind::boolean && (i + 1 >= args.size() || !boolean_word(args[i + 1]))) {
        value = "on";  // --triangle alone
    } else if (i + 1 >= args.size()) {
        error = opt + " needs a value";
        return -1;
    } else {
        value = args[++i];
    }
    bool record = false;
    // One row that is not written at once is enough to make the option part of the record.
    for (const DOZ::Setting* s : rows) record = record || !s->at_once;
    if (record) {
        // Only the first such option is kept, because finish names it when it clashes with --file
        // or --samples.
        if (batch_.first_record_option.empty()) batch_.first_record_option = opt;
        if (batch_.first_shape_option.empty() && rows[0]->key != "delay") batch_.first_shape_option = opt;
    }
    // The value is stored unchecked: which row it belongs to may depend on a style that comes
    // later on the line.
    pending_.push_back({name, value});
    return 1;
}

// Checks the combinations first, then finds the style, then maps each pending option to one row.
// `out` is written only on success. The values are appended to the reader's own batch, so call
// this once per reader; a second call would add them again.
bool Option_Reader::finish(Option_Batch& out, std::string& error) {
    // A file or samples are the whole record: said before the options are read against a style.
    if (batch_.samples && batch_.file) {
        error = "--samples and --file each give the whole waveform; give one";
        return false;
    }
    if (batch_.samples && !batch_.first_shape_option.empty()) {
        error = "--samples gives the samples themselves; drop " + batch_.first_shape_option +
                " (only --delay goes with it)";
        return false;
    }
    // Both flags concern keys missing from a file, so they mean nothing without one.
    if ((batch_.accept_defaults || batch_.show_defaults) && !batch_.file) {
        error = std::string(batch_.accept_defaults ? "--accept-defaults" : "--show-defaults") +
                " is about the keys of a waveform file: give --file F";
        return false;
    }
    if (batch_.file && !batch_.first_record_option.empty()) {
        error = "--file takes the whole waveform from the file; drop " + batch_.first_record_option;
        return false;
    }
    // The style the batch chooses, else the table's default.
    const DOZ::Setting* selector = style_selector(table_);
    std::string style;
    if (selector) {
        // The default applies only until a pending option chooses a style. Each further choice
        // overwrites the one before, so the last on the line wins.
        if (selector->default_value) style = choice_name(*selector, *selector->default_value);
        for (const Pending& p : pending_) {
            if (p.option != selector->option) continue;
            // The check turns the typed text into a number, and choice_name turns that into the
            // spelling the table uses. A choice typed as a code therefore finds the same rows as
            // one typed by name.
            const DOZ::Setting_Check c = table_.check(selector->key, p.value);
            if (!c.ok) {
                error = c.message("--" + p.option);
                return false;
            }
            style = choice_name(*selector, c.value);
        }
    }
    std::vector<std::pair<std::string, std::string>> lists;
    for (const Pending& p : pending_) {
        const std::vector<const DOZ::Setting*> rows = table_.by_option(p.option);
        const DOZ::Setting* row = rows[0];
        std::string value = p.value;
        // An indexed option shares its name among several rows, and the number before "=" picks
        // one. For --u 3=7, eq is 1, the index is 3, and "7" goes to the row whose index is 3.
        if (row->index >= 0) {
            // I=V: the row of index I.
            const std::size_t eq = value.find('=');
            uint32_t index = 0;
            row = nullptr;
            if (eq != std::string::npos && parse_u32(value.substr(0, eq), 0xFFFF, index))
                for (const DOZ::Setting* s : rows)
                    if (s->index == static_cast<int>(index)) row = s;
            // Reached when "=" is missing, the index is not a number, or no row has it. The
            // message takes the rows to be numbered from 0 without gaps.
            if (!row) {
                error = sformat("--%s takes I=V: parameter index 0..%zu and a value (%s)", p.option.c_str(), rows.size() - 1,
                                rows[0]->range.c_str());
                return false;
            }
            value = value.substr(eq + 1);
        } else if (!row->style.empty()) {
            // Several styles may have a parameter of the same option name, so only the row of the
            // chosen style counts.
            row = nullptr;
            for (const DOZ::Setting* s : rows)
                if (s->style == style) row = s;
            if (!row) {
                std::string have;
                std::vector<std::string> seen;
                // The message offers what the chosen style does take, each option once even if
                // several rows share it.
                for (const DOZ::Setting& s : table_.settings())
                    if (s.style == style && std::find(seen.begin(), seen.end(), s.option) == seen.end()) {
                        seen.push_back(s.option);
                        have += (have.empty() ? "" : ", ") + ("--" + s.option);
                    }
                error = "style " + style + " has no parameter --" + p.option +
                        (have.empty() ? std::string(" (it takes none by name)") : " (it takes " + have + ")");
                return false;
            }
        }
        // Repeated list options become one value with ";" between rows: --tone 1e6 and --tone
        // 2e6,-3 give "1e6;2e6,-3".
        if (row->kind == DOZ::Setting_Kind::list) {
            auto it = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.first == row->key; });
            if (it == lists.end())
                lists.emplace_back(row->key, value);
            else
                it->second += ";" + value;
            continue;
        }
        batch_.values.emplace_back(row->key, value);
    }
    // Joined lists follow all the single values, in the order in which each list first appeared.
    for (auto& l : lists) batch_.values.push_back(std::move(l));
    out = batch_;
    return true;
}

bool is_flag_option(const std::string& word, const std::vector<std::string>& flags) {
    if (word == "--help" || word == "-h") return true;
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) return false;
    for (const std::string& f : flags)
        if (word == "--" + f) return true;
    for (const char* f : WAVEFORM_FLAGS)
        if (word == std::string("--") + f) return true;
    // The on/off options of every family's table, which may stand alone.
    static const std::vector<std::string> on_off = [] {
        // Built at the first call and then reused. It merges all families, so an option that is
        // on/off in one family's table counts as such whatever module the command is for.
        std::vector<std::string> o;
        for (const DOZ::Family_Identity& f : DOZ::FAMILY_IDENTITIES) {
            const DOZ::Settings_Table t = DOZ::settings_table(f.family);
            for (const DOZ::Setting& s : t.settings())
                if (s.kind == DOZ::Setting_Kind::boolean) o.push_back("--" + s.option);
        }
        return o;
    }();
    return std::find(on_off.begin(), on_off.end(), word) != on_off.end();
}

// An option that is not known as a flag is assumed to take a value, even when it is the last word.
// The result can then reach past the end of args, so callers must compare the index again before
// using it.
std::size_t option_words(const std::vector<std::string>& args, std::size_t i, const std::vector<std::string>& flags) {
    const std::string& a = args[i];
    if (!is_flag_option(a, flags)) return 2;
    for (const std::string& f : flags)
        if (a == "--" + f) return 1;
    for (const char* f : WAVEFORM_FLAGS)
        if (a == std::string("--") + f) return 1;
    // An on/off option of a table: its value when one follows.
    return i + 1 < args.size() && boolean_word(args[i + 1]) ? 2 : 1;
}

std::optional<uint32_t> serial_number_of(const std::vector<std::string>& args, const std::vector<std::string>& flags,
                                         std::string& bad) {
    bad.clear();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Each word that starts with "-" counts as an option, "-5" included; a lone "-" does not
        // and is tried as a number.
        if (a.size() > 1 && a[0] == '-') {
            // The loop adds the last step itself. For "--file F 7" the option takes two words, i
            // moves from 0 to 1, the loop makes it 2, and 7 is read as the serial number.
            i += option_words(args, i, flags) - 1;
            continue;
        }
        uint32_t v = 0;
        if (parse_u32(a, 255, v)) return v;
        // The first free word decides: if it is no number from 0 to 255 the search stops, and
        // later words are not tried. An empty `bad` with no result means that there was no such
        // word.
        bad = a;
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

std::string placeholder(const DOZ::Setting& s) {
    switch (s.kind) {
        case DOZ::Setting_Kind::integer: return "N";
        case DOZ::Setting_Kind::raw_word: return "WORD";
        case DOZ::Setting_Kind::real: return s.unit == "Hz" ? "HZ" : "X";
        case DOZ::Setting_Kind::enumeration: return "NAME";
        case DOZ::Setting_Kind::boolean: return "[on|off]";
        case DOZ::Setting_Kind::list: return "F[,DB[,PH]]";
    }
    return "V";
}

// Range and unit ("1..16777216 samples"), then the default that plays.
std::string row_text(const DOZ::Setting& s) {
    std::string t = s.range;
    // The unit is left out when the range text already contains it.
    if (!s.unit.empty() && t.find(s.unit) == std::string::npos) t += " " + s.unit;
    // If the range does not mention the first choice, it is taken not to list the names, and the
    // names replace it. Open choices also show the numeric codes accepted.
    if (s.kind == DOZ::Setting_Kind::enumeration && !s.choices.empty() && s.range.find(s.choices[0].name) == std::string::npos) {
        std::string names;
        for (const DOZ::Setting_Choice& c : s.choices) names += (names.empty() ? "" : ", ") + c.name;
        t = names + (s.open_choices ? " or a code " + sformat("%.0f..%.0f", s.min, s.max) : std::string());
    }
    if (s.kind == DOZ::Setting_Kind::list) t += "; once per row";
    t += s.default_value ? " (default " + s.default_text + ")" : " (default: as the module has it)";
    return t;
}

// `text` in lines of at most 80 characters after a first line that starts at
// column `at` (a word longer than the room left stands alone).
std::string wrapped(const std::string& text, std::size_t at) {
    std::string out, word;
    std::size_t col = at;
    std::istringstream in(text);
    bool first = true;
    while (in >> word) {
        // The 1 is the space before the word. At column 75 a word of four letters ends at 80 and
        // stays; one of five would reach 81 and moves down.
        if (!first && col + 1 + word.size() > 80) {
            // (Appended, not "\n" + string: GCC 12 at -O3 reports a false -Wrestrict there.)
            out += '\n';
            out.append(at, ' ');
            col = at;
            // Marks the new line as empty, so no space is put before its first word and a word too
            // long for any line is not broken off again.
            first = true;
        }
        if (!first) {
            out += ' ';
            ++col;
        }
        out += word;
        col += word.size();
        first = false;
    }
    return out;
}

std::string line(const std::string& indent, const std::string& head, const std::string& text) {
    const std::string h = indent + head;
    // A head of up to 25 characters is padded to 26 plus one space, which puts the text at column
    // 27. A longer head gets its own line, and the text starts at the same column below it.
    if (h.size() < 26) return sformat("%-26s ", h.c_str()) + wrapped(text, 27) + "\n";
    return h + "\n" + std::string(27, ' ') + wrapped(text, 27) + "\n";
}

}  // namespace

// General options go straight to `out`, while style parameters gather in `styles` and are added at
// the end under one heading. Rows that cannot be written are skipped.
std::string options_help(const DOZ::Settings_Table& table, const std::string& indent) {
    std::string out, styles;
    std::string last_style;
    std::vector<std::string> indexed_seen;
    for (const DOZ::Setting& s : table.settings()) {
        if (!s.writable) continue;
        if (!s.style.empty()) {
            // A style name is printed when it differs from the row before, so the rows of one
            // style must stand together in the table or its name appears again.
            if (s.style != last_style) styles += indent + "  " + s.style + "\n";
            last_style = s.style;
            styles += line(indent + "    ", "--" + s.option + " " + placeholder(s), row_text(s));
            continue;
        }
        if (s.index >= 0) {
            // All rows of an indexed option share one help line, made from the first of them.
            if (std::find(indexed_seen.begin(), indexed_seen.end(), s.option) != indexed_seen.end()) continue;
            indexed_seen.push_back(s.option);
            std::size_t n = 0;
            // Counts the rows that share the option to print the highest index: eight rows give
            // "0..7".
            for (const DOZ::Setting& x : table.settings()) n += x.option == s.option ? 1 : 0;
            out += line(indent, "--" + s.option + " I=V",
                        sformat("%s I (0..%zu) of the record, any style: ", s.kind == DOZ::Setting_Kind::real
                                                                                ? "real parameter"
                                                                                : "integer parameter",
                                n - 1) +
                            row_text(s));
            continue;
        }
        out += line(indent, "--" + s.option + " " + placeholder(s), row_text(s));
        // What each choice makes, where the table says it.
        for (const DOZ::Setting_Choice& c : s.choices)
            if (!c.help.empty()) out += std::string(29, ' ') + wrapped(c.name + ": " + c.help, 29) + "\n";
    }
    if (!styles.empty())
        out += indent + "Parameters by style (choosing a style sets the ones not given to their defaults):\n" + styles;
    return out;
}

std::string keys_help(const DOZ::Settings_Table& table, bool at_once_only) {
    std::string out;
    for (const DOZ::Setting& s : table.settings()) {
        if (s.index > 0 || (at_once_only && !s.at_once)) continue;
        // The row of index 0 stands for the whole group, and its last character is replaced, so
        // "u0" is shown as "u0..7". This relies on the key ending in its single digit and on a
        // group of eight.
        const std::string key = s.index == 0 ? s.key.substr(0, s.key.size() - 1) + "0..7" : s.key;
        const std::string how = std::string(s.reported ? "reported" : "remembered") +
                                (at_once_only ? "" : s.at_once ? ", at once" : ", at download");
        out += line("  ", key, setting_kind_name(s.kind) + std::string(", ") + how + "; " + row_text(s));
    }
    return out;
}

std::string shown_value(const DOZ::Setting& s, const DOZ::Setting_Reading& r) {
    // A reading that is not known may still carry a text that says why or what; "-" is used only
    // when it has none.
    if (!r.known) return r.text.empty() ? "-" : r.text;
    // Negative values are kept out because converting them to an unsigned integer would be
    // undefined. Rows marked hex keep the text they came with.
    if (s.kind == DOZ::Setting_Kind::integer && !s.hex && r.value >= 0)
        return sformat("%.0f (0x%llX)", r.value, static_cast<unsigned long long>(r.value));
    return r.text;
}

std::string json_value(const DOZ::Setting& s, const DOZ::Setting_Reading& r) {
    if (!r.known) return "null";
    switch (s.kind) {
        case DOZ::Setting_Kind::boolean: return r.value != 0 ? "true" : "false";
        case DOZ::Setting_Kind::enumeration: {
            for (const DOZ::Setting_Choice& c : s.choices)
                if (static_cast<double>(c.value) == r.value) return json_text(c.name);
            // A code without a name is written as a bare number, so a reader of the JSON must
            // accept both a string and a number here.
            return sformat("%.0f", r.value);
        }
        case DOZ::Setting_Kind::list: return json_text(r.text);
        // JSON has no notation for infinity or NaN, hence null. Seventeen significant digits are
        // enough to read back the same double.
        case DOZ::Setting_Kind::real: return std::isfinite(r.value) ? sformat("%.17g", r.value) : "null";
        default: return sformat("%.0f", r.value);
    }
}

std::string a_family(DOZ::Family f) {
    const std::string n = DOZ::family_name(f);
    return (n[0] == 'A' || n[0] == 'E' || n[0] == 'I' || n[0] == 'O' ? "an " : "a ") + n;
}

}  // namespace kavex_tool
