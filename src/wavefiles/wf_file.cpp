// Reading and writing waveform files.
#include <algorithm>
#include <charconv>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/format.h"
#include <kavex/warning_sink.h>
#include <kavex/wave_file.h>
#include "support/tp.h"
#include "wavefiles/name_case.h"
#include "wavefiles/wf.h"

namespace DOZ {

namespace {

constexpr int32_t USER_DEFINED_CODE = 256;
constexpr std::size_t VALUE_CAP = 1023;  // the parameter reader's 1024-byte value buffer

// The file as the parameter-file reader sees it (line comments ';', brace comments,
// runs of line ends folded), held once so that each key lookup need not reread the
// file. `last` says whether the final character was taken together with the end of
// input: a key ending there counts as not found.
class Key_File {
public:
    explicit Key_File(const std::string& path) {
        TP reader(path.c_str(), TP::TP_R, 0x22, 16384, ';', '{', '}');
        while (!reader.eof) stream_.push_back(reader.getcc());
        reader.kill();
    }

    // The value of key: the rest of the first line holding it, leading spaces, tabs and
    // '=' dropped. A key at the start of a line (after blanks) is taken before one found
    // inside a line, so that a name or file name holding a key's text cannot stand in
    // for the key's own line.
    std::optional<std::string> get(std::string_view key) const {
        if (key.empty()) return std::nullopt;
        std::size_t at = find(key, true);
        if (at == std::string::npos) at = find(key, false);
        if (at == std::string::npos) return std::nullopt;
        std::size_t from = at + key.size();
        std::size_t end = stream_.find_first_of("\r\n", from);
        if (end == std::string::npos) end = stream_.size();
        end = std::min(end, from + VALUE_CAP);
        std::string value = stream_.substr(from, end - from);
        const std::size_t nul = value.find('\0');
        if (nul != std::string::npos) value.resize(nul);
        const std::size_t first = value.find_first_not_of(" \t=");
        return first == std::string::npos ? std::string() : value.substr(first);
    }

private:
    std::size_t find(std::string_view key, bool line_start) const {
        for (std::size_t at = stream_.find(key); at != std::string::npos;
             at = stream_.find(key, at + 1)) {
            // The end of input arrives with the last character: a key ending there is
            // not found.
            if (at + key.size() >= stream_.size()) return std::string::npos;
            if (!line_start || at_line_start(at)) return at;
        }
        return std::string::npos;
    }

    bool at_line_start(std::size_t at) const {
        while (at > 0 && (stream_[at - 1] == ' ' || stream_[at - 1] == '\t')) --at;
        return at == 0 || stream_[at - 1] == '\n' || stream_[at - 1] == '\r';
    }

    std::string stream_;
};

std::optional<int32_t> parse_dec(std::string_view v) {
    std::size_t i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
    int64_t acc = 0;
    std::size_t digits = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i, ++digits) {
        acc = acc * 10 + (v[i] - '0');
        if (acc > int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    if (neg) acc = -acc;
    if (acc > INT32_MAX || acc < INT32_MIN) return std::nullopt;
    return static_cast<int32_t>(acc);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<uint32_t> parse_hex(std::string_view v) {
    std::size_t i = 0;
    if (v.size() >= 3 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X') && hex_digit(v[2]) >= 0)
        i = 2;
    uint64_t acc = 0;
    std::size_t digits = 0;
    for (; i < v.size() && hex_digit(v[i]) >= 0; ++i, ++digits) {
        acc = acc * 16 + static_cast<uint64_t>(hex_digit(v[i]));
        if (acc > UINT32_MAX) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<uint32_t>(acc);
}

std::optional<double> parse_real(std::string_view v) {
    // from_chars reads no leading '+' and ignores the locale; the file's reals are
    // written in the C form.
    if (v.size() >= 2 && v[0] == '+' && v[1] != '-' && v[1] != '+') v.remove_prefix(1);
    double d = 0.0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), d);
    if (r.ec != std::errc()) return std::nullopt;
    return d;
}

// Where a brace comment opens and is never closed: the reader drops the rest
// of the file, every key in it included.
struct Open_Brace {
    std::size_t offset = std::string::npos;  // npos: every brace is closed
    std::size_t line = 0;
};

Open_Brace find_open_brace(const std::string& raw) {
    Open_Brace b;
    std::size_t line = 1;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\n') ++line;
        if (c == ';') {
            while (i + 1 < raw.size() && raw[i + 1] != '\n') ++i;
        } else if (c == '{') {
            const std::size_t close = raw.find('}', i + 1);
            if (close == std::string::npos) {
                b.offset = i;
                b.line = line;
                return b;
            }
            for (std::size_t k = i; k < close; ++k)
                if (raw[k] == '\n') ++line;
            i = close;
        }
    }
    return b;
}

std::string raw_file(const std::string& path) {
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// The text of a value after the reader has taken it: without the blanks
// that may follow the number.
std::string_view trimmed(std::string_view v) {
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

// True when the whole value is a number of the parser's kind (the parsers
// take a number's start and leave what follows).
bool whole_hex(std::string_view v) {
    v = trimmed(v);
    if (v.size() >= 3 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v.remove_prefix(2);
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return hex_digit(c) >= 0; });
}

bool whole_dec(std::string_view v) {
    v = trimmed(v);
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) v.remove_prefix(1);
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool whole_real(std::string_view v) {
    v = trimmed(v);
    if (v.size() >= 2 && v[0] == '+' && v[1] != '-' && v[1] != '+') v.remove_prefix(1);
    double d = 0.0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), d);
    return r.ec == std::errc() && r.ptr == v.data() + v.size();
}

// How a key's value is written, for the reader's parse and the check.
struct Number_Kind {
    const char* name;  // "a hexadecimal number"
    bool (*whole)(std::string_view);
};
constexpr Number_Kind HEX{"a hexadecimal number", whole_hex};
constexpr Number_Kind DEC{"a decimal number", whole_dec};
constexpr Number_Kind REAL{"a real number", whole_real};

// The raw file's lines, for the check: where a key stands, which key a line holds.
class Raw_Lines {
public:
    explicit Raw_Lines(const std::string& raw) : raw_(raw) {
        starts_.push_back(0);
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (raw[i] == '\n') starts_.push_back(i + 1);
        if (!raw.empty() && raw.back() == '\n') starts_.pop_back();
    }
    std::size_t count() const { return raw_.empty() ? 0 : starts_.size(); }
    std::string_view line(std::size_t n) const {  // 1-based, without its line end
        const std::size_t from = starts_[n - 1];
        std::size_t end = n < starts_.size() ? starts_[n] - 1 : raw_.size();
        if (end > from && raw_[end - 1] == '\r') --end;
        return std::string_view(raw_).substr(from, end - from);
    }
    std::size_t line_of_offset(std::size_t at) const {
        return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin());
    }
    // The first line that starts with the key (after blanks), else the first
    // that holds it; 0 when none does.
    std::size_t line_of(std::string_view key) const {
        std::size_t inside = 0;
        for (std::size_t n = 1; n <= count(); ++n) {
            std::string_view l = line(n);
            const std::size_t at = l.find(key);
            if (at == std::string_view::npos) continue;
            if (l.find_first_not_of(" \t") == at) return n;
            if (inside == 0) inside = n;
        }
        return inside;
    }
    // The key a line starts with: the text before its '=' (blanks dropped).
    std::string key_of(std::size_t n) const {
        std::string_view l = line(n);
        const std::size_t first = l.find_first_not_of(" \t");
        if (first == std::string_view::npos || l[first] == ';') return "";
        l.remove_prefix(first);
        const std::size_t eq = l.find('=');
        if (eq == std::string_view::npos) return "";
        std::string k(trimmed(l.substr(0, eq)));
        const std::size_t nul = k.find('\0');
        if (nul != std::string::npos) k.resize(nul);
        return k;
    }

private:
    const std::string& raw_;
    std::vector<std::size_t> starts_;
};

// One analyze pass: looks keys up and writes warnings and report lines to the log.
// With a warning sink set, each warning also goes there as one line; with a
// check, each finding also goes there as data.
class Reader {
public:
    Reader(const Key_File& file, std::FILE* log, std::string path = std::string(), Wave_File_Check* check = nullptr)
        : file_(file), log_(log), path_(std::move(path)), check_(check), warn_(!check && warning_sink_set()) {
        if (warn_ || check_) {
            raw_ = raw_file(path_);
            brace_ = find_open_brace(raw_);
        }
    }

    void line(const char* text) const {
        if (log_ != nullptr) std::fputs(text, log_);
    }

    void bad(const char* key, const std::string& value, const Number_Kind& kind) const {
        if (log_ != nullptr)
            std::fprintf(log_, "Warning: %s=%s is not a number, the value is unchanged!!\n", key,
                         value.c_str());
        if (warn_)
            warn(sformat("%s: %s=%s is not a number; the value is unchanged", path_.c_str(), key_name(key).c_str(),
                         value.c_str()));
        if (check_) problem(key, sformat("%s=%s is not %s", key_name(key).c_str(), value.c_str(), kind.name));
    }

    // A value whose start is a number and whose rest is not: the reader takes the start.
    void partly(const char* key, const std::string& value, const Number_Kind& kind) const {
        if (check_)
            problem(key, sformat("%s=%s is not %s (the reader takes its first digits only)", key_name(key).c_str(),
                                 value.c_str(), kind.name));
    }

    // A key the file does not give (hidden by an open brace, or absent) whose
    // default `value` is used.
    void missing(const char* key, const std::string& value, const std::string& used) const {
        if (!warn_ && !check_) return;
        const std::string k = key_name(key);
        const bool hidden = brace_.offset != std::string::npos && raw_.find(k, brace_.offset) != std::string::npos;
        // A key the open brace hides is a fault of the file, not a key left out.
        if (check_ && !hidden) check_->not_given.push_back({k, value});
        if (!warn_) return;
        if (hidden)
            warn(sformat("%s: %s is hidden by the '{' on line %zu, which is never closed; %s is used", path_.c_str(),
                         k.c_str(), brace_.line, used.c_str()));
        else
            warn(sformat("%s: no %s given; %s is used", path_.c_str(), k.c_str(), used.c_str()));
    }

    // A field: its value when found and readable; else the default when missing.
    template <class Parse, class T>
    void number(const char* key, T& field, T fallback, const char* warning, Parse parse,
                const std::string& fallback_text, const Number_Kind& kind) const {
        const auto value = file_.get(key);
        if (!value) {
            field = fallback;
            if (warning != nullptr) {
                line(warning);
                missing(key, fallback_text, "the default " + fallback_text);
            }
            return;
        }
        const auto n = parse(*value);
        if (n) {
            field = static_cast<T>(*n);
            if (!kind.whole(*value)) partly(key, *value, kind);
        } else {
            bad(key, *value, kind);
        }
    }

    void hex(const char* key, uint32_t& field, uint32_t fallback, const char* warning) const {
        number(key, field, fallback, warning, parse_hex, sformat("0x%X", fallback), HEX);
    }

    void dec(const char* key, int32_t& field, int32_t fallback, const char* warning) const {
        number(key, field, fallback, warning, parse_dec, sformat("%d", fallback), DEC);
    }

    // A flag is a decimal field; any non-zero value sets it.
    void flag(const char* key, bool& field, bool fallback, const char* warning) const {
        number(key, field, fallback, warning, parse_dec, fallback ? "1" : "0", DEC);
    }

    void real(const char* key, double& field, double fallback, const char* warning) const {
        number(key, field, fallback, warning, parse_real, sformat("%g", fallback), REAL);
    }

    std::optional<std::string> text(const char* key) const { return file_.get(key); }

    std::FILE* log() const { return log_; }

    // The check's findings about the file as a whole (after every key was
    // looked up): an open brace, NUL bytes, a last line without its end.
    void finish_check() const {
        if (!check_) return;
        const Raw_Lines lines(raw_);
        if (brace_.offset != std::string::npos) {
            // The keys of the lines after it.
            std::vector<std::string> hidden;
            for (std::size_t n = brace_.line + 1; n <= lines.count(); ++n)
                if (std::string k = lines.key_of(n); !k.empty()) hidden.push_back(std::move(k));
            std::string text = "a '{' that is never closed: the reader skips the rest of the file";
            if (!hidden.empty())
                text += sformat(", %s%s", hidden[0].c_str(),
                                hidden.size() > 1 ? sformat(" and %zu more key(s)", hidden.size() - 1).c_str() : "");
            check_->problems.push_back({brace_.line, hidden.empty() ? "" : hidden[0], text});
        }
        for (std::size_t at = raw_.find('\0'); at != std::string::npos;) {
            const std::size_t n = lines.line_of_offset(at);
            const std::string key = lines.key_of(n);
            check_->problems.push_back(
                {n, key, key.empty() ? "a NUL byte: the reader ends the text there"
                                     : "a NUL byte in " + key + "'s line: the reader ends its value there"});
            // One finding per line.
            const std::size_t next_line = raw_.find('\n', at);
            at = next_line == std::string::npos ? std::string::npos : raw_.find('\0', next_line);
        }
        if (!raw_.empty() && raw_.back() != '\n' && raw_.back() != '\r') {
            const std::size_t n = lines.count();
            const std::string_view last = lines.line(n);
            const std::size_t first = last.find_first_not_of(" \t");
            if (first != std::string_view::npos && last[first] != ';') {
                const std::string key = lines.key_of(n);
                check_->problems.push_back(
                    {n, key, (key.empty() ? std::string("the file") : key + "'s line") +
                                 " ends without a line end: the file looks cut short"});
            }
        }
        std::stable_sort(check_->problems.begin(), check_->problems.end(),
                         [](const Wave_File_Problem& a, const Wave_File_Problem& b) { return a.line < b.line; });
    }

private:
    // The key as a user writes it: without the '=' some lookups include.
    static std::string key_name(const char* key) {
        std::string k(key);
        if (!k.empty() && k.back() == '=') k.pop_back();
        return k;
    }

    void problem(const char* key, const std::string& text) const {
        const std::string k = key_name(key);
        check_->problems.push_back({Raw_Lines(raw_).line_of(k), k, text});
    }

    const Key_File& file_;
    std::FILE* log_;
    std::string path_;
    Wave_File_Check* check_;
    bool warn_;  // the warning sink takes this pass's warnings (a read, not a check)
    std::string raw_;
    Open_Brace brace_;
};

void report(std::FILE* log, const std::string& text) {
    if (log != nullptr) std::fputs(text.c_str(), log);
}

void read_common(WF& wf, const Reader& in) {
    std::FILE* log = in.log();
    in.dec("WAVEFORM_CODE", wf.code, -1, "Error: No WAVEFORM_CODE Specified!!\n");
    report(log, sformat("Waveform code: %d\n", wf.code));

    if (const auto name = in.text("NAME")) {
        wf.name = *name;
        report(log, sformat("Waveform name: %s\n", name->c_str()));
    } else {
        wf.name = std::string("No_Name");
        in.line("Error: No NAME Specified!!\n");
        in.missing("NAME", "No_Name", "the name No_Name");
    }

    in.hex("DATALENGTH", wf.data_length, 16,
           "Warning: No DATALENGTH Specified, Default (0x10) is used!!\n");
    report(log, sformat("DATALENGTH=%08X\n", wf.data_length));
    in.hex("MEMORYDEPTH", wf.memory_depth, 16,
           "Warning: No MEMORYDEPTH Specified, Default (0x10) is used!!\n");
    report(log, sformat("MEMORYDEPTH=%08X\n", wf.memory_depth));
    in.hex("DELAY", wf.delay, 16, "Warning: No DELAY Specified, Default (0x10) is used!!\n");
    report(log, sformat("DELAY=%08X\n", wf.delay));
    in.hex("MARKER1", wf.marker1, 0, "Warning: No MARKER1 Specified, Default (0) is used!!\n");
    report(log, sformat("MARKER1=%08X\n", wf.marker1));
    in.hex("MARKER2", wf.marker2, 8, nullptr);
    report(log, sformat("MARKER2=%08X\n", wf.marker2));

    for (int n = 0; n < Waveform::WFU::MARKER_COUNT; ++n) {
        Waveform::WFU_Marker& m = wf.marker[n];
        const std::string start = sformat("MARKER[%d].start", n);
        const std::string width = sformat("MARKER[%d].width", n);
        const std::string enabled = sformat("MARKER[%d].enabled", n);
        const std::string polarity = sformat("MARKER[%d].polarity", n);
        const auto missing = [](const std::string& key, const char* value) {
            return sformat("Warning: No %s Specified, Default (%s) is used!!\n", key.c_str(),
                           value);
        };
        in.hex(start.c_str(), m.start, 0, missing(start, "0").c_str());
        report(log, sformat("%s=%08X\n", start.c_str(), m.start));
        in.hex(width.c_str(), m.width, 0, missing(width, "0").c_str());
        report(log, sformat("%s=%08X\n", width.c_str(), m.width));
        in.flag(enabled.c_str(), m.enabled, true, missing(enabled, "true").c_str());
        report(log, sformat("%s=%s\n", enabled.c_str(), m.enabled ? "true" : "false"));
        in.flag(polarity.c_str(), m.polarity, true, missing(polarity, "true").c_str());
        report(log, sformat("%s=%s\n", polarity.c_str(), m.polarity ? "true" : "false"));
    }
}

void read_dsm(WF& wf, const Reader& in) {
    std::FILE* log = in.log();
    in.hex("CHIRP1", wf.chirp1, 0x1000000,
           "Warning: No Chirp1 Specified, Default (0x1000000) is used!!\n");
    report(log, sformat("CHIRP1=%08X\n", wf.chirp1));
    in.hex("CHIRP2", wf.chirp2, 0x10000000,
           "Warning: No Chirp2 Specified, Default (0x10000000) is used!!\n");
    report(log, sformat("CHIRP2=%08X\n", wf.chirp2));
    in.hex("CHIRP3", wf.chirp3, 0x1000000,
           "Warning: No Chirp3 Specified, Default (0x1000000) is used!!\n");
    report(log, sformat("CHIRP3=%08X\n", wf.chirp3));
    in.hex("RESET_T1", wf.reset_t1, 0, "Warning: No RESET_T1 Specified, Default (0) is used!!\n");
    report(log, sformat("RESET_T1=%08X\n", wf.reset_t1));
    in.hex("RESET_T2", wf.reset_t2, 5, nullptr);
    report(log, sformat("RESET_T2=%08X\n", wf.reset_t2));
    in.hex("RESET_T3", wf.reset_t3, 3, nullptr);
    report(log, sformat("RESET_T3=%08X\n", wf.reset_t3));
}

void read_awg(WF& wf, const Reader& in) {
    std::FILE* log = in.log();
    if (const auto user = in.text("USER_FILENAME=")) {
        wf.user_filename = *user;
        report(log, sformat("user_filename: %s\n", user->c_str()));
    } else {
        wf.user_filename.reset();
        in.line("No user_filename specified\n");
    }

    in.dec("PARA_N_U=", wf.para_n_u, 8, nullptr);
    report(log, sformat("para_n_u: %d\n", wf.para_n_u));
    for (int i = 0; i < wf.para_n_u && i < WF::PARA_MAX; ++i) {
        const std::string key = sformat("PARA_U%d=", i);
        in.hex(key.c_str(), wf.para_u[i], 1,
               sformat("Warning: No unsigned parameter %d Specified!!\n", i).c_str());
        report(log, sformat("para_u[%2d]: %x\n", i, wf.para_u[i]));
    }

    in.dec("PARA_N_D=", wf.para_n_d, 8, nullptr);
    report(log, sformat("para_n_d: %d\n", wf.para_n_d));
    for (int i = 0; i < wf.para_n_d && i < WF::PARA_MAX; ++i) {
        const std::string key = sformat("PARA_D%d=", i);
        in.real(key.c_str(), wf.para_d[i], 1.0,
                sformat("Warning: No double parameter %d Specified!!\n", i).c_str());
        report(log, sformat("para_d[%2d]: %16E9\n", i, wf.para_d[i]));
    }
}

// Text values cannot hold what the reader takes for a line end or a comment: such a
// character would cut the value short, or an open brace would hide every later key.
constexpr const char* UNSAFE_IN_VALUE = "\r\n;{}";

// The longest text value that reads back whole: the reader keeps VALUE_CAP
// characters after "NAME", and the '=' written after it is one of them.
constexpr std::size_t TEXT_VALUE_MAX = VALUE_CAP - 1;

std::string file_value(const std::optional<std::string>& text) {
    std::string v = text.value_or(std::string()).substr(0, TEXT_VALUE_MAX);
    for (char& c : v)
        if (std::string_view(UNSAFE_IN_VALUE).find(c) != std::string_view::npos) c = '_';
    return v;
}

bool unsafe(const std::optional<std::string>& text) {
    return text && text->find_first_of(UNSAFE_IN_VALUE) != std::string::npos;
}

}  // namespace

std::string WF::file_text() const {
    std::string out;
    out += sformat("NAME=%s\n", file_value(name).c_str());
    out += sformat("WAVEFORM_CODE=%d\n", code);
    out += sformat("DATALENGTH=%08X\n", data_length);
    out += sformat("MEMORYDEPTH=%08X\n", memory_depth);
    out += sformat("DELAY=%08X\n", delay);
    out += sformat("MARKER1=%08X\n", marker1);
    out += sformat("MARKER2=%08X\n", marker2);
    for (int n = 0; n < MARKER_COUNT; ++n) {
        out += sformat("MARKER[%d].start=%X\n", n, marker[n].start);
        out += sformat("MARKER[%d].width=%X\n", n, marker[n].width);
        out += sformat("MARKER[%d].enabled=%d\n", n, marker[n].enabled ? 1 : 0);
        out += sformat("MARKER[%d].polarity=%d\n", n, marker[n].polarity ? 1 : 0);
    }
    if (code == USER_DEFINED_CODE)
        out += sformat("USER_FILENAME=%s\n", file_value(user_filename).c_str());
    out += sformat("PARA_N_U=%d\n", para_n_u);
    for (int i = 0; i < para_n_u && i < PARA_MAX; ++i)
        out += sformat("PARA_U%d=%08X\n", i, para_u[i]);
    out += sformat("PARA_N_D=%d\n", para_n_d);
    for (int i = 0; i < para_n_d && i < PARA_MAX; ++i)
        out += sformat("PARA_D%d=%16.9E\n", i, para_d[i]);
    out += sformat("CHIRP1=%08X\n", chirp1);
    out += sformat("CHIRP2=%08X\n", chirp2);
    out += sformat("CHIRP3=%08X\n", chirp3);
    out += sformat("RESET_T1=%08X\n", reset_t1);
    out += sformat("RESET_T2=%08X\n", reset_t2);
    out += sformat("RESET_T3=%08X\n", reset_t3);
    return out;
}

std::optional<std::string> wave_file_value(const std::string& path, const char* key) {
    return Key_File(path).get(key);
}

void WF::analyze() {
    const Key_File file(file_path());
    const Reader in(file, log, file_path());
    read_common(*this, in);
    read_dsm(*this, in);
    read_awg(*this, in);
    if (log != nullptr) std::fflush(log);
}

void WF::check_file(Wave_File_Check& check) {
    const Key_File file(file_path());
    const Reader in(file, nullptr, file_path(), &check);
    read_common(*this, in);
    read_dsm(*this, in);
    read_awg(*this, in);
    in.finish_check();
}

void WF::save_file() {
    // An existing file whose name differs only in letter case is the record's file.
    const std::string p = file_path();
    std::FILE* f = p.empty() ? nullptr : std::fopen(p.c_str(), "wb");
    if (f == nullptr) {
        if (log != nullptr) {
            std::fprintf(log, "Error in open file: %s\n", p.c_str());
            std::fflush(log);
        }
        return;
    }
    if (log != nullptr) {
        std::fprintf(log, "Save File %s\n", p.c_str());
        if (unsafe(name) || (code == USER_DEFINED_CODE && unsafe(user_filename)))
            std::fputs("Warning: line ends, ';' and braces cannot stand in a value, "
                       "written as '_'!!\n", log);
        std::fflush(log);
    }
    const std::string text = file_text();
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if ((!written || !closed) && log != nullptr) {
        std::fprintf(log, "Error in write file: %s\n", p.c_str());
        std::fflush(log);
    }
}

}  // namespace DOZ
