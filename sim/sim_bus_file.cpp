/*
 * Turns the text description of a simulated bus into module configurations and writes such
 * configurations back as text. Reading runs from the file through a size check to a line parser,
 * which splits each line into key=value pairs, applies them one at a time to a fresh configuration
 * and then copies that for the requested count. Writing goes the other way, one line per module,
 * and leaves out many optional keys that hold their default. The two directions must agree on
 * keys, units and the escaping of texts, so a change to one needs its counterpart in the other.
 * Errors travel back as text, each caller adding its context: the key, then the line number, then
 * the path.
 */
#include "sim/sim_bus_file.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/format.h"

namespace DOZ::Sim {

// The year is stored as an offset from 2000, so all of these modules are dated 2009-03-07.
std::vector<Sim_Module_Config> default_bus_configs() {
    auto make = [](uint16_t pid, uint8_t cat, uint8_t subcat, uint8_t sn, const char* name,
                   const char* alias) {
        Sim_Module_Config c;
        c.product_id = pid;
        c.cat = cat;
        c.subcat = subcat;
        c.sn = sn;
        c.name = name;
        c.alias = alias;
        c.year = 9;
        c.month = 3;
        c.day = 7;
        // Comes last because default_fpga decides from the configuration, which must have its
        // identity fields by then.
        c.fpga = default_fpga(c);
        return c;
    };
    return {
        make(0x100, 2, 2, 1, "AWG620", "AWG"),  make(0x101, 3, 1, 2, "DSM737", "DSM"),
        make(0x101, 4, 3, 3, "DSM526", "DSM2"), make(0x101, 6, 0, 4, "SYN841", "SYN"),
        make(0x002, 7, 0, 5, "WM455", "WM"),
    };
}

namespace {

// Accepts a whole string that is one number from 0 to max; `out` keeps its old value otherwise.
// Signs are refused up front because strtoul takes "-1" and wraps it to a huge unsigned value. An
// empty string is refused too, which is how an empty piece in a fail_at list such as "1,,2" is
// caught.
bool parse_number(const std::string& v, unsigned long max, unsigned long& out) {
    if (v.empty() || v[0] == '-' || v[0] == '+') return false;
    // strtoul reports overflow only through errno and never clears it. Where unsigned long has 32
    // bits, an overflowing number comes back as 4294967295, which the comparison with max alone
    // would let through for fail_at and vanish_at.
    errno = 0;
    char* end = nullptr;
    const unsigned long n = std::strtoul(v.c_str(), &end, 0);
    // A character left at `end` means trailing text, so "12ms" is refused rather than read as 12.
    if (errno || *end || n > max) return false;
    out = n;
    return true;
}

// Splits "a=1 b="x y"" into pairs; false on an unterminated quote or a word
// without '='.
bool split_pairs(const std::string& line, std::vector<std::pair<std::string, std::string>>& pairs,
                 std::string& why) {
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        const std::size_t eq = line.find('=', i);
        const std::size_t space = line.find_first_of(" \t", i);
        // The '=' must come before the next blank. In "foo sn=1" the first '=' belongs to sn, so
        // without the second test the key would become "foo sn"; instead the error names "foo".
        if (eq == std::string::npos || (space != std::string::npos && space < eq)) {
            why = "expected key=value at \"" +
                  line.substr(i, space == std::string::npos ? std::string::npos : space - i) + "\"";
            return false;
        }
        std::string key = line.substr(i, eq - i);
        i = eq + 1;
        std::string value;
        if (i < line.size() && line[i] == '"') {
            // The next quote closes the value, with no escape for it here. A quote inside a text
            // is therefore written \x22, which text_problem decodes after the split.
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                why = "unterminated quote for " + key;
                return false;
            }
            value = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            // An unquoted value runs to the next blank and may be empty or hold further '=' signs:
            // "name=a=b" gives the value "a=b".
            const std::size_t end = line.find_first_of(" \t", i);
            value = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? line.size() : end;
        }
        pairs.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

// The value of a hex digit in either case, or -1 for any other character, which text_problem takes
// as a broken escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The checks of a value beyond its form. A text the firmware reports is
// written in printable ASCII: other bytes (a module's name may hold any but
// NUL, which ends it in the firmware's packet) as \xNN and a backslash as \\,
// so a file in another encoding is refused rather than taken byte for byte.
// "" when it is good, with the text's bytes in `out`.
std::string text_problem(const std::string& key, const std::string& v, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Plain char may be signed, which would make bytes from 0x80 up negative; as unsigned they
        // compare and print as 0x80 to 0xFF.
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (c < 0x20 || c > 0x7E)
            return sformat("%s holds the byte 0x%02X: texts are printable ASCII (\\xNN for other bytes)", key.c_str(),
                           c);
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (i + 1 < v.size() && v[i + 1] == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        // Both digits must lie inside the string, and `lo` is looked up only when `hi` is good, so
        // a cut-off "\x4" ends in the error below. For "\x41", hi is 4 and lo is 1, giving 65, the
        // letter A. Exactly two digits are taken, so "\x41B" is "AB".
        const int hi = i + 3 < v.size() && v[i + 1] == 'x' ? hex_digit(v[i + 2]) : -1;
        const int lo = hi >= 0 ? hex_digit(v[i + 3]) : -1;
        if (lo < 0) return key + ": a backslash starts \\\\ or \\xNN (two hex digits)";
        if (hi == 0 && lo == 0) return key + ": \\x00 cannot stand in a text (NUL ends it)";
        out += static_cast<char>(hi * 16 + lo);
        // Skips the x and the two digits; the loop's own step passes the backslash.
        i += 3;
    }
    return {};
}

// Tells why a day does not exist in its month, or returns "". The month must already be 1 to 12,
// since it indexes the table. 2100-02-29 is refused: 2100 divides by 100 but not by 400, so
// February has 28 days.
std::string date_problem(unsigned y, unsigned m, unsigned d) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const unsigned last = m == 2 && leap ? 29 : days[m - 1];
    if (d > last) return sformat("date %04u-%02u-%02u is no day: that month has %u days", y, m, d, last);
    return {};
}

// Sets the one field that `key` names, or returns false with the reason in `why` and leaves `c` as
// it was. `count` is kept apart because it is no property of a module but the number of copies
// parse_bus_text makes. Each pair simply overwrites, so a key given twice keeps its last value.
bool apply(Sim_Module_Config& c, unsigned long& count, const std::string& key, const std::string& v,
           std::string& why) {
    unsigned long n = 0;
    // Parses the value into the shared `n` and words the range error. The one-line keys below
    // assign in a comma expression that ends in true, so that storing a 0 still counts as success.
    auto num = [&](unsigned long max) {
        if (parse_number(v, max, n)) return true;
        why = sformat("bad value \"%s\" for %s (0..%lu)", v.c_str(), key.c_str(), max);
        return false;
    };
    auto text = [&](std::string& dst) {
        std::string bytes;
        why = text_problem(key, v, bytes);
        if (!why.empty()) return false;
        // The firmware answers in 64-byte packets; longer texts are cut there.
        if (bytes.size() > 59) {
            why = key + " longer than 59 characters";
            return false;
        }
        dst = bytes;
        return true;
    };
    if (key == "vid") return num(0xFFFF) && ((c.vendor_id = static_cast<uint16_t>(n)), true);
    if (key == "pid") return num(0xFFFF) && ((c.product_id = static_cast<uint16_t>(n)), true);
    if (key == "cat") return num(255) && ((c.cat = static_cast<uint8_t>(n)), true);
    if (key == "subcat") return num(255) && ((c.subcat = static_cast<uint8_t>(n)), true);
    if (key == "aux") return num(255) && ((c.aux = static_cast<uint8_t>(n)), true);
    if (key == "sn") return num(255) && ((c.sn = static_cast<uint8_t>(n)), true);
    if (key == "fw_version") return num(255) && ((c.fw_version = static_cast<uint8_t>(n)), true);
    if (key == "fw_subversion") return num(255) && ((c.fw_subversion = static_cast<uint8_t>(n)), true);
    if (key == "fw_cat") return num(255) && ((c.fw_cat = static_cast<uint8_t>(n)), true);
    if (key == "fw_aux") return num(255) && ((c.fw_aux = static_cast<uint8_t>(n)), true);
    if (key == "eeprom") return num(1ul << 20) && ((c.eeprom_size = n), true);
    if (key == "reenum_ms") return num(3600000ul) && ((c.reenum_delay_ms = n), true);
    if (key == "fpga") return num(1) && ((c.fpga = n != 0), true);
    if (key == "clock_byte") return num(255) && ((c.clock_byte = static_cast<uint8_t>(n)), true);
    if (key == "count") return num(255) && ((count = n), true);
    if (key == "linger_ms") return num(3600000ul) && ((c.linger_ms = n), true);
    if (key == "back_on_search") {
        if (!num(1000)) return false;
        if (n == 0) {
            why = "back_on_search counts searches from 1";
            return false;
        }
        c.back_on_search = static_cast<uint32_t>(n);
        return true;
    }
    if (key == "wall_us") return num(1000000ul) && ((c.wall_us = static_cast<uint32_t>(n)), true);
    if (key == "transfer_us") return num(1000000ul) && ((c.transfer_us = static_cast<uint32_t>(n)), true);
    if (key == "link") {
        auto l = parse_link_speed(v);
        if (!l) {
            why = "link must be high or full";
            return false;
        }
        c.wire.link = *l;
        return true;
    }
    if (key == "turnaround_us")
        return num(1000000ul) && ((c.wire.turnaround_ns = static_cast<uint64_t>(n) * 1000u), true);
    if (key == "ep2_buffers") {
        if (!num(64)) return false;
        if (n == 0) {
            why = "ep2_buffers must be 1..64";
            return false;
        }
        c.wire.ep2_buffers = static_cast<uint32_t>(n);
        return true;
    }
    if (key == "drain_rate") {
        // The ceiling stays below 2^32, so it also fits an unsigned long of 32 bits.
        if (!num(4000000000ul)) return false;
        if (n == 0) {
            why = "drain_rate must be 1..4000000000 bytes per second";
            return false;
        }
        c.wire.drain_bytes_per_s = n;
        return true;
    }
    if (key == "option") return num(0xFFFF) && ((c.id_option = static_cast<uint16_t>(n)), true);
    if (key == "never_back") {
        auto s = parse_fw_state(v);
        if (!s || (*s != Fw_State::downloader && *s != Fw_State::running)) {
            why = "never_back must be downloader (lost after the first load) or running (after the second)";
            return false;
        }
        c.never_back = *s;
        return true;
    }
    if (key == "vanish_at") return num(0xFFFFFFFFul) && ((c.faults.vanish_before_transfer = n), true);
    if (key == "fault_ep") {
        if (!num(0xFF)) return false;
        // Endpoint 0 is a real choice here, control transfers, and differs from leaving the key
        // out: count_endpoint is then not set at all.
        if (n != 0 && n != 0x01 && n != 0x81 && n != 0x02 && n != 0x86) {
            why = sformat("fault_ep must be 0 (control), 0x01, 0x81, 0x02 or 0x86, not \"%s\"", v.c_str());
            return false;
        }
        c.faults.count_endpoint = static_cast<uint8_t>(n);
        return true;
    }
    if (key == "fail_at") {
        // Numbers are gathered in a local set and moved into the configuration only once the whole
        // list has parsed. Repeated numbers collapse, and a second fail_at replaces the first list
        // instead of adding to it.
        std::set<uint64_t> at;
        std::size_t from = 0;
        while (true) {
            const std::size_t comma = v.find(',', from);
            const std::string one = v.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            if (!parse_number(one, 0xFFFFFFFFul, n)) {
                why = sformat("bad value \"%s\" for fail_at (transfer numbers 0..4294967295, comma separated)",
                              v.c_str());
                return false;
            }
            at.insert(n);
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        c.faults.fail_transfers = std::move(at);
        return true;
    }
    if (key == "answer_fault") {
        auto f = parse_answer_fault(v);
        if (!f) {
            why = "answer_fault must be queued, lost, late or partial";
            return false;
        }
        c.faults.answer_fault = *f;
        return true;
    }
    if (key == "never_return") {
        if (!num(1)) return false;
        c.faults.never_return = n != 0;
        return true;
    }
    if (key == "name") return text(c.name);
    if (key == "alias") return text(c.alias);
    if (key == "company") return text(c.company);
    if (key == "fw_name") return text(c.fw_name);
    if (key == "fw_alias") return text(c.fw_alias);
    if (key == "fw") {
        auto s = parse_fw_state(v);
        if (!s) {
            why = "fw must be unprogrammed, boot, downloader or running";
            return false;
        }
        c.fw_state = *s;
        return true;
    }
    if (key == "date") {
        unsigned y = 0, m = 0, d = 0;
        char tail = 0;
        // The trailing %c matches only if something follows the day, which makes the count 4 and
        // refuses "2009-03-071". The range checks must come before date_problem, which relies on
        // the month. The last year is 2255 because the offset from 2000 is stored in one byte.
        if (std::sscanf(v.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &tail) != 3 || y < 2000 || y > 2255 ||
            m < 1 || m > 12 || d < 1 || d > 31) {
            why = "date must be YYYY-MM-DD (2000..2255)";
            return false;
        }
        why = date_problem(y, m, d);
        if (!why.empty()) return false;
        c.year = static_cast<uint8_t>(y - 2000);
        c.month = static_cast<uint8_t>(m);
        c.day = static_cast<uint8_t>(d);
        return true;
    }
    why = "unknown key " + key;
    return false;
}

}  // namespace

// Modules collect in a local list that replaces `out` only at the end, so a bad line anywhere
// leaves the caller's list alone. A text without module lines succeeds with an empty list.
bool parse_bus_text(const std::string& text, std::vector<Sim_Module_Config>& out, std::string& error) {
    std::vector<Sim_Module_Config> modules;
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        // The file is read in binary mode, so lines ending in CR LF still carry the CR here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The cut happens before quotes are looked at, so a '#' inside a quoted value also starts
        // a comment. Texts must write it as \x23, as value_text does.
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        std::string why;
        // The word must end at a blank or at the end of the line, so "modules" is refused.
        if (line.compare(start, 6, "module") != 0 ||
            (start + 6 < line.size() && line[start + 6] != ' ' && line[start + 6] != '\t')) {
            error = sformat("line %d: expected \"module\"", line_no);
            return false;
        }
        std::vector<std::pair<std::string, std::string>> pairs;
        if (!split_pairs(line.substr(start + 6), pairs, why)) {
            error = sformat("line %d: %s", line_no, why.c_str());
            return false;
        }
        Sim_Module_Config c;
        unsigned long count = 1;
        for (const auto& [k, v] : pairs) {
            if (!apply(c, count, k, v, why)) {
                error = sformat("line %d: %s", line_no, why.c_str());
                return false;
            }
        }
        // The last serial number is sn + count - 1. With sn=250, count=6 gives 256 and passes,
        // using 250 to 255; count=7 is refused. A count of 0 adds no module.
        if (c.sn + count > 256) {
            error = sformat("line %d: count %lu from sn %u runs past serial number 255", line_no, count, c.sn);
            return false;
        }
        // Waits until all pairs are applied, because the default depends on keys that may stand
        // anywhere on the line. An explicit fpga=0 is a set value and stays.
        if (!c.fpga) c.fpga = default_fpga(c);
        for (unsigned long i = 0; i < count; ++i) {
            modules.push_back(c);
            // The copies differ in serial number only. After a copy numbered 255 this wraps to 0,
            // but the check above ensures that no further copy follows.
            c.sn = static_cast<uint8_t>(c.sn + 1);
        }
    }
    out = std::move(modules);
    return true;
}

bool load_bus_file(const std::string& path, std::vector<Sim_Module_Config>& out, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {  // reads as an empty bus otherwise
        error = "cannot read simulated bus file " + path + ": it is a folder";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open simulated bus file " + path;
        return false;
    }
    // At most 256 modules of a line each: a bigger file is no bus description.
    std::string text(BUS_FILE_MAX + 1, '\0');
    // The buffer is one byte larger than the limit, so an oversized file shows itself without
    // being read whole: 1048576 bytes pass, a 1048577th is refused. A shorter file ends the read
    // early, and gcount gives the length that was really read.
    f.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(f.gcount()));
    if (text.size() > BUS_FILE_MAX) {
        error = sformat("%s: more than %zu bytes: not a simulated bus file", path.c_str(), BUS_FILE_MAX);
        return false;
    }
    if (!parse_bus_text(text, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::shared_ptr<Sim_Bus> make_bus(const std::vector<Sim_Module_Config>& modules) {
    auto bus = Sim_Bus::create();
    for (const auto& m : modules) bus->add_module(m);
    return bus;
}

namespace {

// A text as the bus file writes it (see text_problem): bytes outside
// printable ASCII and the characters of the file's form as \xNN, a backslash
// doubled; one with spaces (or none at all) in quotes.
std::string value_text(const std::string& v) {
    std::string t;
    for (char ch : v) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') t += "\\\\";
        else if (c < 0x20 || c > 0x7E || c == '"' || c == '#') t += sformat("\\x%02X", c);
        else t += ch;
    }
    if (t.empty() || t.find(' ') != std::string::npos) return "\"" + t + "\"";
    return t;
}

// The keys of the boot and the wire time, where they differ from the
// defaults ("" for none).
std::string boot_keys(const Sim_Module_Config& c) {
    std::string s;
    if (c.id_option) s += sformat(" option=0x%04X", *c.id_option);
    if (c.never_back) s += std::string(" never_back=") + fw_state_name(*c.never_back);
    if (c.back_on_search) s += sformat(" back_on_search=%u", *c.back_on_search);
    if (c.linger_ms) s += sformat(" linger_ms=%llu", static_cast<unsigned long long>(c.linger_ms));
    if (c.transfer_us) s += sformat(" transfer_us=%u", c.transfer_us);
    if (c.wall_us) s += sformat(" wall_us=%u", c.wall_us);
    // A default-constructed value serves as the reference, so the comparisons follow if the
    // defaults change.
    const Wire_Config w;
    if (c.wire.link != w.link) s += std::string(" link=") + link_speed_name(c.wire.link);
    if (c.wire.turnaround_ns)
        s += sformat(" turnaround_us=%llu", static_cast<unsigned long long>(*c.wire.turnaround_ns / 1000));
    if (c.wire.ep2_buffers != w.ep2_buffers) s += sformat(" ep2_buffers=%u", c.wire.ep2_buffers);
    if (c.wire.drain_bytes_per_s != w.drain_bytes_per_s)
        s += sformat(" drain_rate=%llu", static_cast<unsigned long long>(c.wire.drain_bytes_per_s));
    return s;
}

}  // namespace

std::string fault_keys(const Sim_Faults& f) {
    std::string s;
    if (f.vanish_before_transfer)
        s += sformat(" vanish_at=%llu", static_cast<unsigned long long>(*f.vanish_before_transfer));
    if (!f.fail_transfers.empty()) {
        s += " fail_at=";
        const char* sep = "";
        for (uint64_t n : f.fail_transfers) {
            s += sformat("%s%llu", sep, static_cast<unsigned long long>(n));
            sep = ",";
        }
    }
    if (f.count_endpoint) s += sformat(" fault_ep=0x%02X", *f.count_endpoint);
    if (f.answer_fault != Answer_Fault::queued) s += std::string(" answer_fault=") + answer_fault_name(f.answer_fault);
    if (f.never_return) s += " never_return=1";
    // Drops the leading space of the first key. The empty case is kept apart because substr(1) on
    // an empty string throws.
    return s.empty() ? s : s.substr(1);
}

// Writes one line per module and never uses count. A new configuration field needs a key both
// here, or in the helpers, and in apply, or it is lost when the line is read back.
std::string bus_file_line(const Sim_Module_Config& c) {
    std::string s = sformat("module vid=0x%04X pid=0x%03X cat=%u subcat=%u aux=%u sn=%u", c.vendor_id,
                            c.product_id, c.cat, c.subcat, c.aux, c.sn);
    s += " name=" + value_text(c.name) + " alias=" + value_text(c.alias);
    s += " company=" + value_text(c.company);
    s += sformat(" date=%04u-%02u-%02u fw=%s", 2000u + c.year, c.month, c.day, fw_state_name(c.fw_state));
    s += sformat(" fw_version=%u fw_subversion=%u", c.fw_version, c.fw_subversion);
    if (c.fw_cat) s += sformat(" fw_cat=%u", *c.fw_cat);
    if (c.fw_aux) s += sformat(" fw_aux=%u", *c.fw_aux);
    s += " fw_name=" + value_text(c.fw_name) + " fw_alias=" + value_text(c.fw_alias);
    s += sformat(" eeprom=%zu reenum_ms=%llu", c.eeprom_size, static_cast<unsigned long long>(c.reenum_delay_ms));
    // Written only when it departs from the default, which parse_bus_text fills in again when the
    // key is absent.
    if (c.fpga && *c.fpga != default_fpga(c)) s += sformat(" fpga=%u", *c.fpga ? 1u : 0u);
    if (c.clock_byte) s += sformat(" clock_byte=%u", c.clock_byte);
    const std::string faults = fault_keys(c.faults);
    s += (faults.empty() ? "" : " " + faults) + boot_keys(c) + "\n";
    return s;
}

}  // namespace DOZ::Sim
