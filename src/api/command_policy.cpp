#include <kavex/command_policy.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <initializer_list>
#include <string_view>
#include <system_error>


namespace DOZ {

namespace {

namespace fs = std::filesystem;

// What a keyword does on the host or the module, when it is more than a
// setting of the running module.
enum class Kind {
    file,           // opens, reads or writes a file, or controls the logs
    file_named,     // as file, with a client-named file (resolved in the data folder)
    file_identity,  // reads identity fields from a client-named file
    permanent,      // changes the module for good
};

struct Row {
    char cls;            // the class character
    std::string_view keyword;
    Kind kind;
    const char* what;    // for the refusal text
};

// The keywords of the command language that reach files or change a module
// for good. The common interpreter sees every line (the family parsers hand
// each line on to it), so these rows hold for every family; no family keyword
// reaches a file. Matching is as the interpreter's: the class character, then
// the keyword as a case-sensitive prefix. Rows that begin alike are listed
// longest first, as the interpreter tries them.
constexpr Row ROWS[] = {
    // service table, '%'
    {'%', "eprom_id_set", Kind::permanent, "writes the identity record into the module EEPROM"},
    {'%', "eprom_id_file", Kind::file_identity, "reads identity fields from a file on the server"},
    {'%', "eprom_id_model", Kind::permanent, "changes the identity the module records"},
    {'%', "eprom_id_company", Kind::permanent, "changes the identity the module records"},
    {'%', "eprom_set", Kind::permanent, "writes a waveform record into the module EEPROM"},
    {'%', "fw_data", Kind::file, "writes the firmware tables into a file on the server"},
    {'%', "eprom_signature_update", Kind::permanent, "writes a calibration signature into the module"},
    // service table, '!'
    {'!', "test", Kind::file, "writes the test-pattern file on the server"},
    {'!', "debug_dump_ram", Kind::file, "dumps module memory into the server's log files"},
    {'!', "debug_dump_rom", Kind::file, "dumps module memory into the server's log files"},
    {'!', "debug", Kind::file, "dumps the firmware state into the server's log files"},
    {'!', "logon", Kind::file, "controls the server's log files"},
    {'!', "logpurge", Kind::file, "controls the server's log files"},
    {'!', "logoff", Kind::file, "controls the server's log files"},
    {'!', "logcomment", Kind::file, "writes into the server's log files"},
    // main table: a user data file
    {'!', "user_file", Kind::file_named, "reads a user data file on the server"},
    // FPGA table: "!!!" purges the function log before its report
    {'!', "!!", Kind::file, "purges the server's log files"},
};

constexpr std::size_t FILE_NAME_MAX = 1023;  // the interpreter's name buffer
constexpr std::size_t LINE_MAX = 1022;       // what the family entry passes on (1023 less the line end it drops)

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const Row* find_row(std::string_view line) {
    if (line.empty()) return nullptr;
    const std::string_view text = line.substr(1);
    for (const Row& r : ROWS)
        if (r.cls == line[0] && text.substr(0, r.keyword.size()) == r.keyword) return &r;
    return nullptr;
}

// Texts are built by appending: g++ -O3 misreads some concatenations of
// temporaries as overlapping copies.
std::string join(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts) s.append(p);
    return s;
}

std::string keyword_of(const Row& r) { return join({std::string_view(&r.cls, 1), r.keyword}); }

Command_Check refuse(Command_Refusal why, const Row& r, std::string message) {
    Command_Check c;
    c.refusal = why;
    c.keyword = keyword_of(r);
    c.message = std::move(message);
    return c;
}

// `name` inside `folder`, absolute, symbolic links of existing parts
// resolved; none when it leaves the folder or names the folder itself.
std::optional<fs::path> inside(const fs::path& folder, std::string name) {
    for (char& ch : name)
        if (ch == '\\') ch = '/';
    if (name.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) return std::nullopt;
    const fs::path p = fs::weakly_canonical(root / fs::path(name), ec);
    if (ec) return std::nullopt;
    const fs::path rel = p.lexically_relative(root);
    if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
    return p;
}

// The index of the first byte of `s` that does not belong to well-formed
// UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), or
// npos when all do.
std::size_t first_non_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
        if (b < 0x80) n = 0;
        else if (b >= 0xC2 && b <= 0xDF) n = 1;
        else if (b >= 0xE0 && b <= 0xEF) n = 2, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        else if (b >= 0xF0 && b <= 0xF4) n = 3, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        else return i;
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return i;
            const auto c = static_cast<unsigned char>(s[i + k]);
            if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return i;
        }
        i += n + 1;
    }
    return std::string_view::npos;
}

}  // namespace

std::string command_line_problem(std::string_view line) {
    if (line.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
        return "a command is one line, without line ends or NUL characters";
    if (line.size() > MAX_COMMAND_LINE)
        return join({"a command line is at most ", std::to_string(MAX_COMMAND_LINE), " characters (this one has ",
                     std::to_string(line.size()), ")"});
    if (const std::size_t bad = first_non_utf8(line); bad != std::string_view::npos) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(line[bad]));
        return join({"a command line is UTF-8 text: byte ", std::to_string(bad + 1), " (", hex, ") is not"});
    }
    // "!trigger" (not "!trigger_auto", which the interpreter tries first):
    // a count written as a number must be one the module is meant to get.
    constexpr std::string_view TRIGGER = "!trigger";
    if (line.substr(0, TRIGGER.size()) == TRIGGER && line.substr(TRIGGER.size(), 5) != "_auto") {
        std::size_t i = TRIGGER.size();
        while (i < line.size() && blank(line[i])) ++i;
        const std::size_t start = i;
        if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
        const bool negative = i > start && line[start] == '-';
        int64_t count = 0;
        const std::size_t digits = i;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
            count = std::min<int64_t>(count * 10 + (line[i] - '0'), int64_t{1} << 40);
        if (i > digits && (negative ? count != 0 : count > MAX_TRIGGER_COUNT)) {
            std::string word(line.substr(start, i - start));
            if (word.size() > 24) word = word.substr(0, 20) + "...";
            return join({"!trigger takes a count 0..", std::to_string(MAX_TRIGGER_COUNT), " (not ", word, ")"});
        }
    }
    return "";
}

Command_Check check_remote_command(const std::string& raw, const Remote_Policy& policy) {
    // The interpreter reads a line up to its first NUL; a line end ends a
    // line. What follows either is not run.
    std::string_view line(raw);
    if (const auto cut = line.find_first_of(std::string_view("\0\r\n", 3)); cut != std::string_view::npos)
        line = line.substr(0, cut);

    const Row* r = find_row(line);
    if (r == nullptr) {
        Command_Check c;
        c.line = std::string(line);
        return c;
    }
    const std::string kw = keyword_of(*r);
    const bool file = r->kind != Kind::permanent;
    const bool permanent = r->kind == Kind::permanent || r->kind == Kind::file_identity;
    if (permanent && !policy.allow_permanent)
        return refuse(Command_Refusal::permanent_change, *r,
                      join({kw, " ", r->what, "; the server does not allow permanent changes (--allow-permanent)"}));
    if (file && !policy.data_folder)
        return refuse(Command_Refusal::file_access, *r,
                      join({kw, " ", r->what, "; the server has no data folder (--data-dir)"}));

    Command_Check c;
    c.keyword = kw;
    std::string_view args = line.substr(1 + r->keyword.size());
    if (r->kind == Kind::file_named) {
        // "!user_file NAME CLOCK": the name is the first word.
        std::size_t b = 0;
        while (b < args.size() && blank(args[b])) ++b;
        std::size_t e = b;
        while (e < args.size() && !blank(args[e])) ++e;
        const std::string name(args.substr(b, e - b));
        const auto path = name.size() <= FILE_NAME_MAX ? inside(*policy.data_folder, name) : std::nullopt;
        if (!path)
            return refuse(Command_Refusal::outside_data_folder, *r,
                          join({kw, " names '", name, "', which is not a file in the server's data folder"}));
        const std::string p = path->string();
        for (char ch : p)
            if (blank(ch))
                return refuse(Command_Refusal::outside_data_folder, *r,
                              join({kw, ": the data folder's path holds a blank, which this keyword cannot take"}));
        c.line = join({kw, " ", p, args.substr(e)});
    } else if (r->kind == Kind::file_identity) {
        // "%eprom_id_file BASE": the base is the rest of the line after one
        // separator; the library reads BASE.id.
        const std::string base(args.empty() ? args : args.substr(1));
        const auto path = base.size() <= FILE_NAME_MAX ? inside(*policy.data_folder, join({base, ".id"})) : std::nullopt;
        if (!path)
            return refuse(Command_Refusal::outside_data_folder, *r,
                          join({kw, " names '", base, ".id', which is not a file in the server's data folder"}));
        std::string p = path->string();
        p.resize(p.size() - 3);
        c.line = join({kw, " ", p});
    } else {
        c.line = std::string(line);
    }
    if (c.line.size() > LINE_MAX)
        return refuse(Command_Refusal::outside_data_folder, *r,
                      join({kw, ": the line with the data folder's path is longer than the interpreter takes"}));
    return c;
}

}  // namespace DOZ
