/*
 * Keeps the modules of a simulated bus as lines of text, each a keyword and its values separated
 * by blanks. write_module and read_line mirror each other: the order of the values on a line is
 * the format, so a change to one needs the same change in the other. open takes the lock, which
 * the object holds until it is destroyed, so load and save both run under it. load reads the file
 * into separate module objects and touches the bus only after the last line has passed. save
 * builds the whole text in memory and then swaps it in by rename.
 */
#include "sim/sim_state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "sim/sim_awg.h"
#include "sim/sim_bus.h"
#include "sim/sim_fpga_families.h"
#include "sim/sim_hardware.h"
#include "sim/sim_memory.h"
#include "support/format.h"

namespace DOZ::Sim {

namespace {

const char* const MAGIC = "kavex-sim-state";

// Two lowercase digits for each byte, high half first: the byte 0x3F becomes "3f".
std::string hex_bytes(const uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Capital digits give -1 as well, since hex_bytes writes lowercase only.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// On a bad digit out keeps the bytes decoded so far, so a caller must test the result before using
// it. The length is not judged here: callers that need a fixed size compare it themselves.
bool parse_hex_bytes(const std::string& s, std::vector<uint8_t>& out) {
    if (s.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int a = hex_value(s[i]), b = hex_value(s[i + 1]);
        if (a < 0 || b < 0) return false;
        out.push_back(static_cast<uint8_t>(a << 4 | b));
    }
    return true;
}

// An unset value is written as "-", so it stays distinct from 0 and still takes up one word of the
// line. Line::opt8 reads it back.
std::string opt(const std::optional<uint8_t>& v) { return v ? std::to_string(*v) : "-"; }

// The words of one line after its keyword.
struct Line {
    // Also holds the keyword at first: load takes it off with its first word() call, which leaves
    // `at` on the first value for read_line.
    std::vector<std::string> w;
    std::size_t at = 0;
    // Once cleared it is never set again, so a caller can read a whole row of fields and test it
    // once at the end.
    bool ok = true;
    bool more() const { return at < w.size(); }
    // Splitting on blanks yields no empty words, so an empty result means that the line ran out.
    std::string word() {
        if (at >= w.size()) {
            ok = false;
            return "";
        }
        return w[at++];
    }
    uint64_t num() {
        const std::string t = word();
        if (t.empty()) {
            ok = false;
            return 0;
        }
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an old error would
        // otherwise be taken for a new one.
        errno = 0;
        const unsigned long long v = std::strtoull(t.c_str(), &end, 10);
        // end stops at the first character that is not part of the number: for "12x" it points at
        // the x, and the word is refused.
        if (errno || *end) ok = false;
        return v;
    }
    template <class T>
    T as() { return static_cast<T>(num()); }
    // Accepts "-" for no value, or a whole decimal number from 0 to 255. After a failure the
    // returned number means nothing; ok tells.
    std::optional<uint8_t> opt8() {
        const std::string t = word();
        if (t == "-") return std::nullopt;
        char* end = nullptr;
        const unsigned long v = std::strtoul(t.c_str(), &end, 10);
        if (t.empty() || *end || v > 255) ok = false;
        return static_cast<uint8_t>(v);
    }
    // Decodes into a buffer first and copies only when the word holds exactly n bytes (2 * n
    // digits), so a bad word leaves dst as it was.
    void bytes(uint8_t* dst, std::size_t n) {
        std::vector<uint8_t> b;
        if (!parse_hex_bytes(word(), b) || b.size() != n) {
            ok = false;
            return;
        }
        std::memcpy(dst, b.data(), n);
    }
};

void write_module(std::ostream& o, Sim_Module& m) {
    // The file has no field for a module's presence. A module that is absent and has a
    // return_state is therefore saved under that state, and load gives it back as the plain
    // fw_state.
    const Fw_State fw = !m.present && m.return_state ? *m.return_state : m.fw_state;
    // The stream would print a uint8_t as a character, so 8-bit values are widened to unsigned
    // here and below.
    o << "module " << m.config.product_id << " " << unsigned(m.config.sn) << "\n";
    o << "fw " << fw_state_name(fw) << "\n";
    o << "status " << unsigned(m.status_word) << "\n";
    o << "eeprom " << hex_bytes(m.eeprom.data(), m.eeprom.size()) << "\n";
    o << "ports " << hex_bytes(m.port_value, 5) << " " << hex_bytes(m.port_output, 5) << " "
      << hex_bytes(m.port_pins, 5) << " " << hex_bytes(m.io_value, 12) << "\n";
    // The parts from here on are optional: a module that lacks one gets no line for it, and load
    // then leaves that part of the target alone.
    if (m.has_state<Sim_Asic_State>()) {
        const Sim_Asic_State& a = m.state<Sim_Asic_State>();
        o << "asic " << a.k << " " << a.conf << " " << a.di << " " << hex_bytes(a.reg, 3) << " " << a.kbus << " "
          << a.k_cycles << " " << unsigned(a.status_byte) << " " << a.status_resets << " " << a.into_resets << "\n";
        // Only lines with a value or a nonzero count are written. The test on a.line[i] asks
        // whether a value is there, so a line that holds 0 is still saved.
        for (std::size_t i = 0; i < 256; ++i)
            if (a.line[i] || a.count[i]) o << "asic_line " << i << " " << opt(a.line[i]) << " " << a.count[i] << "\n";
    }
    if (m.has_state<Sim_Control_State>()) {
        const Sim_Control_State& c = m.state<Sim_Control_State>();
        o << "control " << c.status_word << " " << c.armed << " " << c.slave << " " << c.clock_freq_change << " "
          << c.restart_requests << " " << c.triggers << " " << opt(c.gal_state_forced) << " "
          << hex_bytes(c.gal_jtag, 4) << "\n";
        for (const auto& [k, v] : c.marker_enable) o << "marker_enable " << unsigned(k) << " " << v << "\n";
        for (const auto& [k, v] : c.marker_polarity) o << "marker_polarity " << unsigned(k) << " " << v << "\n";
    }
    if (m.has_state<Sim_Fpga_State>()) {
        const Sim_Fpga_State& f = m.state<Sim_Fpga_State>();
        // ladcc and ladctl are optional 16-bit values, so they cannot go through opt, which takes
        // 8-bit ones; they use the same "-" for unset.
        o << "fpga " << f.present << " " << unsigned(f.status) << " " << f.sfr_map_sets << " " << f.auto_sgn << " "
          << unsigned(f.clock_readback) << " " << opt(f.clock_detect_enable) << " " << f.clock_acks << " "
          << hex_bytes(f.sfr, 64) << " " << hex_bytes(f.hsr, 64) << " " << hex_bytes(f.cpu_sfr, 64) << " "
          << hex_bytes(f.dna, 8) << " " << (f.ladcc ? std::to_string(*f.ladcc) : "-") << " "
          << (f.ladctl ? std::to_string(*f.ladctl) : "-") << "\n";
        for (const auto& [k, v] : f.controller) o << "fpga_controller " << unsigned(k) << " " << unsigned(v) << "\n";
        for (const auto& [k, v] : f.avc) o << "fpga_avc " << unsigned(k) << " " << v << "\n";
        for (const auto& [k, v] : f.dctl) o << "fpga_dctl " << unsigned(k) << " " << v << "\n";
    }
    if (m.has_state<Sim_Awg_State>()) {
        const Sim_Awg_State& d = m.state<Sim_Awg_State>();
        o << "awg " << opt(d.dac_select) << " " << opt(d.dac_reset) << " " << d.dac_selects << " " << d.dac_resets
          << "\n";
    }
    if (m.has_state<Sim_Syn_State>()) {
        const Sim_Syn_State& s = m.state<Sim_Syn_State>();
        o << "syn " << s.frequency[0] << " " << s.frequency[1] << " " << s.phase[0] << " " << s.phase[1] << " "
          << s.pending[0] << " " << s.pending[1] << "\n";
    }
    if (m.has_state<Sim_Wm_State>()) {
        // The table as its bit planes hold it, and which bytes were strobed in.
        const Sim_Wm_State& w = m.state<Sim_Wm_State>();
        // One bit for each byte of the table, lowest bit first: byte 10 is bit 2 of written[1].
        uint8_t written[Sim_Wm_State::BYTES / 8] = {};
        for (std::size_t i = 0; i < Sim_Wm_State::BYTES; ++i)
            if (w.written[i]) written[i / 8] = static_cast<uint8_t>(written[i / 8] | (1u << (i % 8)));
        // Each sample goes out as two bytes, high byte first, so 0x0ABC is written as "0abc".
        std::vector<uint8_t> samples;
        samples.reserve(2 * Sim_Wm_State::SAMPLES);
        for (uint16_t v : w.samples) {
            samples.push_back(static_cast<uint8_t>(v >> 8));
            samples.push_back(static_cast<uint8_t>(v));
        }
        o << "wm " << w.strobes << " " << hex_bytes(written, sizeof written) << " "
          << hex_bytes(samples.data(), samples.size()) << "\n";
    }
    if (m.has_state<Sim_Memory>()) {
        const Sim_Memory& s = m.state<Sim_Memory>();
        o << "memory " << s.upage_words << " " << unsigned(s.upage_count) << " " << unsigned(s.upage_start) << " "
          << unsigned(s.aux_delay) << " " << unsigned(s.aux_guard) << " " << s.aux_writes << " "
          << unsigned(s.named_page) << " " << s.reset_line << " " << unsigned(s.write_page) << " " << s.page_loads
          << " " << unsigned(s.half) << " " << s.half_selects << " " << s.packets << " " << s.streams << " "
          << s.dropped_words << "\n";
        for (const auto& [key, p] : s.pages) {
            const auto& [ram, page, half] = key;
            // The word count stands before the data so that read_line can check the length of the
            // hex text against it.
            o << "page " << unsigned(ram) << " " << unsigned(page) << " " << unsigned(half) << " " << p.filled << " "
              << p.words.size() << " ";
            std::vector<uint8_t> b;
            b.reserve(3 * p.words.size());
            // A word is saved as its low 24 bits, high byte first: 0x012345 becomes "012345".
            for (uint32_t w : p.words) {
                b.push_back(static_cast<uint8_t>(w >> 16));
                b.push_back(static_cast<uint8_t>(w >> 8));
                b.push_back(static_cast<uint8_t>(w));
            }
            o << hex_bytes(b.data(), b.size()) << "\n";
        }
    }
    // load takes a module without this line as a sign that the file is cut short.
    o << "end\n";
}

// Reads one keyword line into module m (m null: a module not on the bus,
// whose lines are checked and dropped).
bool read_line(const std::string& key, Line& l, Sim_Module* m) {
    // Lines of a module that is not on the bus run through the same code on a throwaway module, so
    // a malformed one still fails the load. The throwaway is new for each call, so nothing carries
    // over from one line to the next.
    std::optional<Sim_Module> scratch;
    if (!m) scratch.emplace(Sim_Module_Config{});
    Sim_Module& t = m ? *m : *scratch;
    if (key == "fw") {
        const auto s = parse_fw_state(l.word());
        if (!s) return false;
        t.fw_state = *s;
    } else if (key == "status") {
        t.status_word = l.as<uint8_t>();
    } else if (key == "eeprom") {
        std::vector<uint8_t> b;
        if (!parse_hex_bytes(l.word(), b)) return false;
        if (m) t.eeprom = std::move(b);
    } else if (key == "ports") {
        l.bytes(t.port_value, 5);
        l.bytes(t.port_output, 5);
        l.bytes(t.port_pins, 5);
        l.bytes(t.io_value, 12);
    } else if (key == "asic") {
        Sim_Asic_State& a = t.state<Sim_Asic_State>();
        // The reads below follow the order in which write_module printed the fields; moving one
        // shifts the values of the fields after it.
        a.k = l.as<uint32_t>();
        a.conf = l.as<uint32_t>();
        a.di = l.as<uint32_t>();
        l.bytes(a.reg, 3);
        a.kbus = l.as<uint32_t>();
        a.k_cycles = l.num();
        a.status_byte = l.as<uint8_t>();
        a.status_resets = l.as<uint32_t>();
        a.into_resets = l.as<uint32_t>();
    } else if (key == "asic_line") {
        Sim_Asic_State& a = t.state<Sim_Asic_State>();
        const uint64_t i = l.num();
        // Must come before the two array accesses below, since the tables have 256 entries.
        if (i > 255) return false;
        a.line[i] = l.opt8();
        a.count[i] = l.as<uint32_t>();
    } else if (key == "control") {
        Sim_Control_State& c = t.state<Sim_Control_State>();
        c.status_word = l.as<uint16_t>();
        c.armed = l.num() != 0;
        c.slave = l.num() != 0;
        c.clock_freq_change = l.num() != 0;
        c.restart_requests = l.as<uint32_t>();
        c.triggers = l.as<uint32_t>();
        c.gal_state_forced = l.opt8();
        l.bytes(c.gal_jtag, 4);
    } else if (key == "marker_enable" || key == "marker_polarity") {
        Sim_Control_State& c = t.state<Sim_Control_State>();
        const uint8_t k = l.as<uint8_t>();
        (key == "marker_enable" ? c.marker_enable : c.marker_polarity)[k] = l.num() != 0;
    } else if (key == "fpga") {
        Sim_Fpga_State& f = t.state<Sim_Fpga_State>();
        f.present = l.num() != 0;
        f.status = l.as<uint8_t>();
        f.sfr_map_sets = l.as<uint32_t>();
        f.auto_sgn = l.num() != 0;
        f.clock_readback = l.as<uint8_t>();
        f.clock_detect_enable = l.opt8();
        f.clock_acks = l.as<uint32_t>();
        l.bytes(f.sfr, 64);
        l.bytes(f.hsr, 64);
        l.bytes(f.cpu_sfr, 64);
        l.bytes(f.dna, 8);
        // Both fields are read alike: "-" clears the value, anything else must be a decimal number
        // up to the end of the word.
        for (std::optional<uint16_t>* v : {&f.ladcc, &f.ladctl}) {
            const std::string w = l.word();
            if (w == "-") v->reset();
            else {
                char* end = nullptr;
                *v = static_cast<uint16_t>(std::strtoul(w.c_str(), &end, 10));
                if (w.empty() || *end) return false;
            }
        }
    } else if (key == "fpga_controller" || key == "fpga_avc" || key == "fpga_dctl") {
        Sim_Fpga_State& f = t.state<Sim_Fpga_State>();
        // The file has one line for each map entry, key first. A key that comes twice keeps the
        // later value.
        const uint8_t k = l.as<uint8_t>();
        if (key == "fpga_controller") f.controller[k] = l.as<uint8_t>();
        else (key == "fpga_avc" ? f.avc : f.dctl)[k] = l.as<uint16_t>();
    } else if (key == "awg") {
        Sim_Awg_State& d = t.state<Sim_Awg_State>();
        d.dac_select = l.opt8();
        d.dac_reset = l.opt8();
        d.dac_selects = l.as<uint32_t>();
        d.dac_resets = l.as<uint32_t>();
    } else if (key == "syn") {
        Sim_Syn_State& s = t.state<Sim_Syn_State>();
        for (uint32_t& f : s.frequency) f = l.as<uint32_t>();
        for (uint32_t& ph : s.phase) {
            ph = l.as<uint32_t>();
            if (ph > 0xFFF) return false;  // a phase code has 12 bits
        }
        for (bool& pending : s.pending) pending = l.num() != 0;
    } else if (key == "wm") {
        Sim_Wm_State& w = t.state<Sim_Wm_State>();
        w.strobes = l.as<uint32_t>();
        uint8_t written[Sim_Wm_State::BYTES / 8];
        l.bytes(written, sizeof written);
        // The loop below only sets bits, so the old ones must go first or they would be mixed with
        // those from the file.
        w.written.reset();
        for (std::size_t i = 0; i < Sim_Wm_State::BYTES; ++i)
            if ((written[i / 8] >> (i % 8)) & 1u) w.written.set(i);
        std::vector<uint8_t> b;
        if (!parse_hex_bytes(l.word(), b) || b.size() != 2 * Sim_Wm_State::SAMPLES) return false;
        for (std::size_t n = 0; n < Sim_Wm_State::SAMPLES; ++n) {
            // High byte first, as written: the bytes 0x0A and 0xBC give 0x0ABC.
            w.samples[n] = static_cast<uint16_t>(b[2 * n] << 8 | b[2 * n + 1]);
            if (w.samples[n] > 0xFFF) return false;  // twelve bit planes
        }
    } else if (key == "memory") {
        Sim_Memory& s = t.state<Sim_Memory>();
        s.upage_words = l.as<uint32_t>();
        s.upage_count = l.as<uint8_t>();
        s.upage_start = l.as<uint8_t>();
        s.aux_delay = l.as<uint8_t>();
        s.aux_guard = l.as<uint8_t>();
        s.aux_writes = l.as<uint32_t>();
        s.named_page = l.as<uint8_t>();
        s.reset_line = l.num() != 0;
        s.write_page = l.as<uint8_t>();
        s.page_loads = l.as<uint32_t>();
        s.half = l.as<uint8_t>();
        s.half_selects = l.as<uint32_t>();
        s.packets = l.num();
        s.streams = l.num();
        s.dropped_words = l.num();
    } else if (key == "page") {
        Sim_Memory& s = t.state<Sim_Memory>();
        // The initialisers of one declaration run from left to right, so the three words are taken
        // in file order. As arguments of a single function call their order would not be fixed.
        const uint8_t ram = l.as<uint8_t>(), page = l.as<uint8_t>(), half = l.as<uint8_t>();
        Sim_Memory::Page p;
        p.filled = l.as<uint32_t>();
        const uint64_t n = l.num();
        std::vector<uint8_t> b;
        // Three bytes make one word, so a page of 2 words must come with 12 hex digits.
        if (!parse_hex_bytes(l.word(), b) || b.size() != 3 * n) return false;
        // The written mark cannot lie past the words the page holds.
        if (p.filled > n) return false;
        for (std::size_t i = 0; i < b.size(); i += 3)
            p.words.push_back(uint32_t{b[i]} << 16 | uint32_t{b[i + 1]} << 8 | b[i + 2]);
        // A second line with the same ram, page and half replaces the earlier page.
        s.pages[{ram, page, half}] = std::move(p);
    } else {
        // A keyword without a branch here fails the whole load, so a new line in write_module
        // needs its branch in this function too.
        return false;
    }
    // Refuses a line with too few words (ok was cleared) as well as one with words left over.
    return l.ok && !l.more();
}

}  // namespace

std::unique_ptr<Sim_State_File> Sim_State_File::open(const std::string& path, std::string& error) {
    // The lock needs a file of its own because save renames a new file over path: a lock on path
    // itself would stay with the replaced file, and the next process would lock a different one.
    const std::string lock = path + ".lock";
    // O_CREAT makes the lock file on first use, and it is left in place afterwards. O_CLOEXEC
    // keeps the descriptor out of programs started by exec, where an inherited copy would go on
    // holding the lock.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = lock + ": cannot be opened: " + std::strerror(errno);
        return nullptr;
    }
    // Blocks until the other holder lets go. A signal can break off the wait with EINTR, which is
    // no failure, so the call is repeated.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // The message is built before the close, which could change errno.
        error = lock + ": cannot be locked: " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it. From here the object owns fd and
    // closes it in its destructor.
    return std::unique_ptr<Sim_State_File>(new Sim_State_File(path, fd));
}

// The lock lasts exactly as long as the object. To load, change and save as one step, a program
// must keep the same object alive throughout.
Sim_State_File::~Sim_State_File() {
    if (lock_fd_ >= 0) {
        ::flock(lock_fd_, LOCK_UN);
        ::close(lock_fd_);
    }
}

bool Sim_State_File::load(Sim_Bus& bus, std::string& error) const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return true;  // no state yet: a fresh bus
    std::string first;
    if (!std::getline(in, first) || first.empty()) return true;
    {
        std::istringstream h(first);
        std::string magic;
        int version = 0;
        std::string rest;
        // Exactly two words are allowed: if a third can be read, the line is refused.
        if (!(h >> magic >> version) || magic != MAGIC || (h >> rest)) {
            error = path_ + ": not a simulated bus state file (its first line is not \"" + MAGIC + " N\")";
            return false;
        }
        // Only the same version is read; there is no conversion from another one.
        if (version != SIM_STATE_VERSION) {
            error = sformat("%s: a state file of version %d; this kavex reads version %d (remove the file to start "
                            "afresh)",
                            path_.c_str(), version, SIM_STATE_VERSION);
            return false;
        }
    }
    // Parsed into copies first: a file that does not read leaves the bus as it was.
    std::vector<std::unique_ptr<Sim_Module>> copies;
    // targets[i] is the bus module that copies[i] will be applied to; the two lists grow together.
    std::vector<Sim_Module*> targets;
    // Null while the current module is not on the bus. That is why in_module is kept separately:
    // null alone does not say whether a module line is open.
    Sim_Module* cur = nullptr;
    bool in_module = false;
    std::string text;
    // Counts lines for the messages; the first line has been read already, so this starts at 2.
    for (std::size_t n = 2; std::getline(in, text); ++n) {
        if (text.empty()) continue;
        Line l;
        std::istringstream ws(text);
        for (std::string w; ws >> w;) l.w.push_back(w);
        const std::string key = l.word();
        if (key == "module") {
            if (in_module) {
                error = sformat("%s: line %zu: a module before the last one ended", path_.c_str(), n);
                return false;
            }
            const uint64_t pid = l.num(), sn = l.num();
            // The ranges are checked before the casts below, which would otherwise turn a product
            // id of 65536 into 0 and match the wrong module.
            if (!l.ok || l.more() || pid > 0xFFFF || sn > 255) {
                error = sformat("%s: line %zu: bad module line", path_.c_str(), n);
                return false;
            }
            in_module = true;
            cur = nullptr;
            if (Sim_Module* m = bus.find_module(static_cast<uint8_t>(sn), static_cast<uint16_t>(pid))) {
                // Built from the configuration alone, not from the module's present state, so the
                // copy holds the file's values and a new module's defaults. A module listed twice
                // gets two copies, and the later one is applied last.
                copies.push_back(std::make_unique<Sim_Module>(m->config));
                cur = copies.back().get();
                targets.push_back(m);
            }
            continue;
        }
        if (key == "end") {
            // cur is left as it is; in_module alone stops a stray line after this from being read
            // into the finished module.
            in_module = false;
            continue;
        }
        if (!in_module || !read_line(key, l, cur)) {
            error = sformat("%s: line %zu: cannot read \"%s\"", path_.c_str(), n, key.c_str());
            return false;
        }
    }
    if (in_module) {
        error = path_ + ": the last module has no end line (the file is cut short)";
        return false;
    }
    // Every part the copies were given replaces the module's.
    for (std::size_t i = 0; i < copies.size(); ++i) {
        Sim_Module& from = *copies[i];
        Sim_Module& to = *targets[i];
        to.fw_state = from.fw_state;
        to.status_word = from.status_word;
        // An empty image in the copy leaves the module's own in place.
        if (from.eeprom.size()) to.eeprom = from.eeprom;
        std::memcpy(to.port_value, from.port_value, 5);
        std::memcpy(to.port_output, from.port_output, 5);
        std::memcpy(to.port_pins, from.port_pins, 5);
        std::memcpy(to.io_value, from.io_value, 12);
        // A part is copied only if the file gave it to the copy; otherwise the module keeps what
        // it has.
        if (from.has_state<Sim_Asic_State>()) to.state<Sim_Asic_State>() = from.state<Sim_Asic_State>();
        if (from.has_state<Sim_Control_State>()) to.state<Sim_Control_State>() = from.state<Sim_Control_State>();
        if (from.has_state<Sim_Fpga_State>()) to.state<Sim_Fpga_State>() = from.state<Sim_Fpga_State>();
        if (from.has_state<Sim_Awg_State>()) to.state<Sim_Awg_State>() = from.state<Sim_Awg_State>();
        if (from.has_state<Sim_Memory>()) to.state<Sim_Memory>() = from.state<Sim_Memory>();
        if (from.has_state<Sim_Syn_State>()) {
            // Copies just the three arrays that the file holds, so anything else in this state
            // stays as it is in the module.
            Sim_Syn_State& s = to.state<Sim_Syn_State>();
            const Sim_Syn_State& f = from.state<Sim_Syn_State>();
            std::memcpy(s.frequency, f.frequency, sizeof s.frequency);
            std::memcpy(s.phase, f.phase, sizeof s.phase);
            std::memcpy(s.pending, f.pending, sizeof s.pending);
        }
        if (from.has_state<Sim_Wm_State>()) to.state<Sim_Wm_State>() = from.state<Sim_Wm_State>();
    }
    return true;
}

bool Sim_State_File::save(Sim_Bus& bus, std::string& error) const {
    std::ostringstream o;
    o << MAGIC << " " << SIM_STATE_VERSION << "\n";
    for (std::size_t i = 0; i < bus.module_count(); ++i) write_module(o, bus.module(i));
    // The temporary file lies beside the target because rename can replace a file in one step only
    // within one file system. The process id keeps the names of two processes apart: for path
    // "bus" and process 4711 it is "bus.tmp-4711".
    const std::string tmp = sformat("%s.tmp-%ld", path_.c_str(), static_cast<long>(::getpid()));
    const std::string text = o.str();
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        error = tmp + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // ok stands on the right of && here and below so that each call runs even after a failure; the
    // other way round, a failed write would skip fclose and leak the file.
    ok = std::fflush(f) == 0 && ok;
    // fflush has to come first, as fsync sees only what has left the stdio buffer. Syncing before
    // the rename keeps the name from pointing to contents that are not yet on disk.
    ok = ::fsync(::fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    // After a failed write the rename is not tried, so the old state file stays in place.
    if (!ok || std::rename(tmp.c_str(), path_.c_str()) != 0) {
        error = path_ + ": cannot be written: " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace DOZ::Sim
