#include "hardware/module_fpga.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/format.h"

namespace DOZ {

namespace {

constexpr uint8_t FPGA = 202;
const std::string RULE(80, '=');

enum class Bank { sfr, hsr };

// One field of the labelled report: bits [shift, shift + width) of a register.
struct Report_Field {
    // Null marks a separator row, whose other members are ignored.
    const char* label;
    Bank bank;
    // Indexes the host copy directly in full_report, so it must lie below BANK_SIZE.
    uint8_t address;
    uint8_t shift;
    // shift + width must stay within 8, since a field is cut from a single register. A width of 1
    // also selects the decimal print format.
    uint8_t width;
};

// The report, group by group; a null label separates groups.
constexpr Report_Field REPORT[] = {
    {"test debug mode", Bank::hsr, 5, 0, 1},
    {"option multi-module", Bank::hsr, 6, 0, 1},
    {"dna ram byte", Bank::hsr, 59, 0, 8},
    {nullptr, Bank::sfr, 0, 0, 0},
    {"ck fe reset", Bank::sfr, 10, 7, 1},
    {"ck fe phase select", Bank::sfr, 1, 4, 2},
    {"ck fe delay select", Bank::sfr, 1, 0, 4},
    {"fe frequency change sqr clear", Bank::sfr, 22, 0, 1},
    {"fe frequency readback", Bank::hsr, 29, 0, 8},
    {"fe frequency readback old", Bank::hsr, 30, 0, 8},
    {"sync phase sel intst master", Bank::sfr, 34, 0, 1},
    {"sync phase sel intst slave", Bank::sfr, 34, 1, 1},
    {"sync phase sel intst ckrst", Bank::sfr, 34, 2, 1},
    {"sync phase sel intst intsp", Bank::sfr, 34, 3, 1},
    {"sync phase sel intst reset", Bank::sfr, 34, 4, 1},
    {nullptr, Bank::sfr, 0, 0, 0},
    {"isr5", Bank::hsr, 22, 0, 4},
    {"usm reset", Bank::sfr, 9, 0, 1},
    {"usm ini", Bank::sfr, 9, 3, 1},
    {"isr cpu se", Bank::sfr, 9, 4, 1},
    {"isr data write", Bank::sfr, 9, 5, 1},
    {"asic reg0", Bank::hsr, 11, 0, 8},
    {"asic reg1", Bank::hsr, 12, 0, 8},
    {"asic reg2", Bank::hsr, 13, 0, 8},
    {nullptr, Bank::sfr, 0, 0, 0},
    {"inf loop", Bank::sfr, 10, 0, 1},
    {"master", Bank::sfr, 10, 1, 1},
    {"burst mode", Bank::sfr, 10, 2, 1},
    {"INTO oe", Bank::sfr, 10, 3, 1},
    {"intst be", Bank::sfr, 10, 4, 1},
    {"intsp be", Bank::sfr, 10, 5, 1},
    {"intst en", Bank::sfr, 10, 6, 1},
    {"in loop", Bank::hsr, 10, 3, 1},
    {"loop count", Bank::sfr, 11, 0, 8},
    {"page count", Bank::sfr, 13, 0, 4},
    {"page start", Bank::sfr, 28, 0, 4},
    {"page next", Bank::sfr, 28, 4, 4},
    {nullptr, Bank::sfr, 0, 0, 0},
    {"Din[7:0]", Bank::sfr, 14, 0, 8},
    {"Din[8:15]", Bank::sfr, 15, 0, 8},
    {"Din[16:17]", Bank::sfr, 16, 0, 2},
    {nullptr, Bank::sfr, 0, 0, 0},
    {"cpu asic", Bank::sfr, 17, 0, 1},
    {"cpu asic code[7:0]", Bank::sfr, 18, 0, 8},
    {"cpu asic code[11:8]", Bank::sfr, 19, 0, 4},
    {"cpu asic data[7:0]", Bank::sfr, 20, 0, 8},
    {"asic sleep", Bank::sfr, 27, 0, 1},
    {"asic ckrst be", Bank::sfr, 27, 1, 1},
    {nullptr, Bank::sfr, 0, 0, 0},
    {"RPSB", Bank::sfr, 25, 0, 1},
    {"WPSB[5:0]", Bank::sfr, 21, 0, 6},
    {"BWSBL", Bank::sfr, 21, 6, 1},
    {"BWSBH", Bank::sfr, 21, 7, 1},
    {nullptr, Bank::sfr, 0, 0, 0},
    {"trig auto", Bank::sfr, 17, 1, 1},
    // followed by the trigger period, written apart (a 32-bit value)
    {nullptr, Bank::sfr, 0, 0, 0},
    {"DDS reset by memory", Bank::sfr, 25, 4, 1},
    {"device reset", Bank::sfr, 25, 5, 1},
    {"doff", Bank::sfr, 25, 7, 1},
    {nullptr, Bank::sfr, 0, 0, 0},
    {"dna addr", Bank::sfr, 1, 0, 3},
    {"dna reset", Bank::sfr, 1, 3, 1},
};

}  // namespace

// Pads with tabs so that values start at column 32 with 8-column tab stops: "master" (6
// characters) gets four tabs and "page count" (10) gets three. A label of 32 or more gets none.
std::string fpga_report_line(const char* label, uint32_t value, bool single_bit) {
    const std::size_t n = std::strlen(label);
    const int tabs = n < 8 ? 4 : n < 16 ? 3 : n < 24 ? 2 : n < 32 ? 1 : 0;
    std::string line(label);
    line.append(static_cast<std::size_t>(tabs), '\t');
    line += single_bit ? sformat("%2d\n", static_cast<int>(value)) : sformat("%2X\n", value);
    return line;
}

Module_FPGA::Module_FPGA(USB::UIDC2& usb_, MY_LOG& log_) : usb(usb_), log(log_) {}

void Module_FPGA::request(const uint8_t* bytes, uint32_t n) { usb.write_EP1(bytes, n); }

void Module_FPGA::read_reply(uint8_t (&reply)[64]) { usb.read_EP1(reply); }

// Asks the device and does not touch the sfr copy. Without an FPGA it returns 0, which callers
// cannot tell from a register that holds 0.
uint8_t Module_FPGA::fpga_sfr_read(uint8_t address) {
    if (!fpga_exist) return 0;
    const uint8_t p[3] = {FPGA, 24, address};
    request(p, 3);
    uint8_t r[64] = {};
    read_reply(r);
    return r[0];
}

uint8_t Module_FPGA::fpga_hsr_read(uint8_t address) {
    if (!fpga_exist) return 0;
    const uint8_t p[3] = {FPGA, 25, address};
    request(p, 3);
    uint8_t r[64] = {};
    read_reply(r);
    return r[0];
}

// The argument is ignored; the request carries 0 in its place.
uint8_t Module_FPGA::fpga_status(uint8_t) {
    if (!fpga_exist) return 0;
    const uint8_t p[3] = {FPGA, 26, 0};
    request(p, 3);
    uint8_t r[64] = {};
    read_reply(r);
    return r[0];
}

// Mirrors the value into the sfr copy after sending it, so a later report or fpga_sfr_map_set
// carries it too.
void Module_FPGA::fpga_sfr_write(uint8_t address, uint8_t value) {
    if (!fpga_exist) return;
    const uint8_t p[5] = {FPGA, 23, address, value, 0};
    request(p, 5);
    fpga_sfr_set(address, value);
}

// Changes the host copy without traffic; the device sees the value when fpga_sfr_map_set sends the
// bank. Addresses outside the bank are ignored.
void Module_FPGA::fpga_sfr_set(uint8_t address, uint8_t value) {
    if (address < BANK_SIZE) sfr[address] = value;
}

// Returns the host copy, which may differ from the device; fpga_sfr_read asks the device.
uint8_t Module_FPGA::fpga_sfr_get(uint8_t address) const {
    return address < BANK_SIZE ? sfr[address] : 0;
}

// Does not test fpga_exist; its callers do so before they get here.
void Module_FPGA::read_bank(uint8_t sub, uint8_t (&reply)[64]) {
    const uint8_t p[3] = {FPGA, sub, 0};
    request(p, 3);
    read_reply(reply);
}

// The title must bring its own line end, because the closing rule is appended directly to it.
// bytes must hold at least BANK_SIZE values.
void Module_FPGA::log_bank(const char* title, const uint8_t* bytes) {
    log.report("\n" + RULE + "\n" + title + RULE + "\n" + "\n");
    log.print_hex(bytes, BANK_SIZE);
}

// Overwrites the whole sfr copy, so values placed with fpga_sfr_set and not yet sent are lost.
void Module_FPGA::fpga_sfr_map_read() {
    if (!fpga_exist) return;
    uint8_t r[64] = {};
    read_bank(28, r);
    std::memcpy(sfr, r, BANK_SIZE);
    log_bank("====================================== SFR =====================================\n", sfr);
}

// Refreshes the hsr copy, from which full_report takes its HSR fields; fpga_hsr_read does not
// update it.
void Module_FPGA::fpga_hsr_map_read() {
    if (!fpga_exist) return;
    uint8_t r[64] = {};
    read_bank(27, r);
    std::memcpy(hsr, r, BANK_SIZE);
    log_bank("====================================== HSR =====================================\n", hsr);
}

// Logged straight from the reply; no host copy of this bank is kept.
void Module_FPGA::cpu_sfr_map_read() {
    if (!fpga_exist) return;
    uint8_t r[64] = {};
    read_bank(29, r);
    log_bank("==================================== CPU_SFR ===================================\n", r);
}

void Module_FPGA::fpga_sfr_map_set() {
    if (!fpga_exist) return;
    // ORed in, so flags already set survive; both stay on after the call.
    usb.status_flags |= USB::USBX::PHY_LOG | USB::USBX::LOG_EP1;
    // One packet holds 64 bytes: after the two request bytes, shadow 0..61.
    uint8_t p[64] = {FPGA, 21};
    std::memcpy(p + 2, sfr, 62);
    request(p, 64);
}

void Module_FPGA::fpga_sfr_map_report() {
    log.report("Reporting SFR ...\n");
    log.print_hex(sfr, BANK_SIZE);
}

// Shows the copies as they stand, so both map reads must run first if the report is to match the
// device.
void Module_FPGA::full_report() {
    std::string text = "\n\n" + RULE + "\n" + RULE + "\n";
    for (const Report_Field& f : REPORT) {
        if (f.label == nullptr) {
            text += "\n";
            continue;
        }
        const uint8_t* bank = f.bank == Bank::sfr ? sfr : hsr;
        // Moves the field down to bit 0 and masks it to its width: for "page next" (shift 4, width
        // 4) a register value of A3 gives A.
        const uint32_t value = (static_cast<uint32_t>(bank[f.address]) >> f.shift) & ((1u << f.width) - 1u);
        text += fpga_report_line(f.label, value, f.width == 1);
        // Keyed on the label text: renaming that row in REPORT would drop the period line.
        if (std::strcmp(f.label, "trig auto") == 0) {
            // Registers 39-42 hold the period low byte first: 10 27 00 00 is 0x2710. Each byte is
            // widened before its shift so that the top one stays unsigned.
            const uint32_t period = sfr[39] | (uint32_t{sfr[40]} << 8) | (uint32_t{sfr[41]} << 16) |
                                    (uint32_t{sfr[42]} << 24);
            text += sformat("trig auto period\t\t%X\n", period);
        }
    }
    text += "\n\n" + RULE + "\n" + RULE + "\n\n";
    log.report(text);
}

// Sends the low byte of v alone, so 0x1FF arrives as FF. It does not depend on fpga_exist.
void Module_FPGA::controller(uint8_t sub, uint32_t v) {
    const uint8_t p[4] = {FPGA, sub, static_cast<uint8_t>(v & 0xFFu), 0};
    request(p, 4);
}

void Module_FPGA::module_cpu_c(uint32_t v) { controller(1, v); }
void Module_FPGA::module_cpu_d(uint32_t v) { controller(2, v); }
void Module_FPGA::module_cpu_e(uint32_t v) { controller(3, v); }
void Module_FPGA::module_cpu_e_oe(uint32_t v) { controller(4, v); }

// The value sits in reply bytes 1 and 2, low byte first: 34 12 gives 0x1234. Byte 0 is left out of
// the result.
uint32_t Module_FPGA::module_status() {
    const uint8_t p[1] = {20};
    request(p, 1);
    uint8_t r[64] = {};
    read_reply(r);
    return uint32_t{r[1]} | (uint32_t{r[2]} << 8);
}

void Module_FPGA::clock_freq_changed_ack() { usb.cpu_command1(200u, 22u); }

void Module_FPGA::need_to_restart() { usb.cpu_command1(200u, 23u); }

void Module_FPGA::module_clock_freq_detect_enable(uint32_t v) { usb.cpu_command2(203u, 4u, v); }

// The command has to precede cpu_response, which collects its answer; the result is cut to 8 bits.
uint8_t Module_FPGA::clock_readback() {
    usb.cpu_command1(203u, 3u);
    return static_cast<uint8_t>(usb.cpu_response());
}

void Module_FPGA::auto_sgn_set(bool on) {
    const uint8_t p[3] = {200, 20, static_cast<uint8_t>(on ? 1 : 0)};
    request(p, 3);
}

bool Module_FPGA::auto_sgn_get() {
    const uint8_t p[2] = {200, 21};
    request(p, 2);
    uint8_t r[64] = {};
    read_reply(r);
    return r[0] != 0;
}

bool Module_FPGA::read_once(uint8_t address, uint8_t& v) {
    const uint32_t failed = usb.failures ? usb.failures->failed : 0;
    const uint32_t skipped = usb.failures ? usb.failures->skipped : 0;
    v = fpga_sfr_read(address);
    return !usb.failures || (usb.failures->failed == failed && usb.failures->skipped == skipped);
}

bool Module_FPGA::trusted_read(uint8_t address, uint8_t& v) {
    if (read_once(address, v)) return true;
    if (!usb.failures || usb.failures->restoring == 0 || usb.failures->gone) return false;
    // A restore puts back what it can: the read goes once more, in step.
    const uint32_t gate_from = usb.failures->gate_from;
    usb.failures->gate_from = usb.failures->failed;
    const bool ok = read_once(address, v);
    if (!ok) usb.failures->gate_from = gate_from;
    return ok;
}

void Module_FPGA::set_sfr_bit(uint8_t address, uint32_t bit, bool on) {
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    uint8_t v = 0;
    if (!trusted_read(address, v)) return;
    fpga_sfr_write(address, static_cast<uint8_t>(on ? (v | mask) : (v & ~mask)));
}

void Module_FPGA::burst_mode_set(bool on) { set_sfr_bit(10, 2, on); }
// The mask is 1 << 2 and must follow the bit number in burst_mode_set; the two getters below pair
// with their setters in the same way.
bool Module_FPGA::burst_mode_get() { return (fpga_sfr_read(10) & 4u) != 0; }
void Module_FPGA::auto_trig_enable_set(bool on) { set_sfr_bit(17, 1, on); }
bool Module_FPGA::auto_trig_enable_get() { return (fpga_sfr_read(17) & 2u) != 0; }
void Module_FPGA::with_guard_page_set(bool on) { set_sfr_bit(17, 2, on); }
bool Module_FPGA::with_guard_page_get() { return (fpga_sfr_read(17) & 4u) != 0; }

void Module_FPGA::timing_control_set(uint32_t bit, bool on) {
    if (bit > 7) return;  // SFR 34 holds bits 0-7 only
    set_sfr_bit(34, bit, on);
}

bool Module_FPGA::timing_control_get(uint32_t bit) {
    // A bit outside the register reads as off, in step with the setter that ignores it.
    if (bit > 7) return false;
    return ((fpga_sfr_read(34) >> bit) & 1u) != 0;
}

// Converts to whole counts, dropping the fraction. Values at or above the top saturate; zero,
// negative and NaN fail both tests and give 0.
void Module_FPGA::auto_trig_period_set(double period) {
    // A double outside the range of u32 has no defined conversion: clamp it.
    const double counts = std::trunc(period * counts_per_period_unit);
    uint32_t n = 0;
    if (counts >= 4294967295.0) {
        n = 0xFFFFFFFFu;
    } else if (counts > 0.0) {
        n = static_cast<uint32_t>(counts);
    }
    // Low byte first: 100000 counts (0x186A0) go out as A0, 86, 01, 00. These are four separate
    // writes, so the registers hold a mix of old and new bytes until the last one.
    fpga_sfr_write(39, static_cast<uint8_t>(n & 0xFFu));
    fpga_sfr_write(40, static_cast<uint8_t>((n >> 8) & 0xFFu));
    fpga_sfr_write(41, static_cast<uint8_t>((n >> 16) & 0xFFu));
    fpga_sfr_write(42, static_cast<uint8_t>((n >> 24) & 0xFFu));
}

// Reads the four registers from the device in the order the setter wrote them. The result can be
// smaller than the period that was set by the fraction of a count dropped there.
double Module_FPGA::auto_trig_period_get() {
    uint32_t n = fpga_sfr_read(39);
    n |= uint32_t{fpga_sfr_read(40)} << 8;
    n |= uint32_t{fpga_sfr_read(41)} << 16;
    n |= uint32_t{fpga_sfr_read(42)} << 24;
    return static_cast<double>(n) / counts_per_period_unit;
}

void Module_FPGA::fpga_ck_fe_reset() {
    uint8_t v = 0;
    if (!trusted_read(10, v)) return;
    fpga_sfr_write(10, static_cast<uint8_t>(v | 0x80u));
    fpga_sfr_write(10, static_cast<uint8_t>(v & 0x7Fu));
}

void Module_FPGA::sync_timing_control_reset() {
    uint8_t v = 0;
    if (!trusted_read(1, v)) return;
    v = static_cast<uint8_t>(v | 4u);
    fpga_sfr_write(1, v);
    fpga_sfr_write(1, static_cast<uint8_t>(v & ~4u));
}

void Module_FPGA::sync_timing_control_phase(uint32_t x) {
    uint8_t v = 0;
    if (!trusted_read(1, v)) return;
    fpga_sfr_write(1, static_cast<uint8_t>((v & ~0x30u) | ((x & 3u) << 4)));
}

void Module_FPGA::sync_timing_control_delay(uint32_t x) {
    uint8_t v = 0;
    if (!trusted_read(2, v)) return;
    fpga_sfr_write(2, static_cast<uint8_t>((v & ~7u) | (x & 7u)));
}

uint32_t Module_FPGA::option_get() { return fpga_hsr_read(6); }

void Module_FPGA::fpga_dna_get(std::span<uint8_t, 8> destination) {
    uint8_t base = 0;
    if (!trusted_read(1, base)) {
        std::fill(destination.begin(), destination.end(), uint8_t{0});
        return;
    }
    base = static_cast<uint8_t>(base & 0xF8u);
    for (uint8_t i = 0; i < 8; ++i) {
        fpga_sfr_write(1, static_cast<uint8_t>(base + i));
        destination[i] = fpga_hsr_read(59);
    }
}

}  // namespace DOZ
