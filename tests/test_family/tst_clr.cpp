/*
 * Turns the stored shape, level, period, length and rate into samples and writes them to the
 * module through FPGA registers. device_ini must find the module first; gain, run and dump_data
 * then pass fpga_gate, which notes an outcome and sends nothing when there is no FPGA. A download
 * ends with the module running, or stopped if a transfer failed.
 */
#include "tst_clr.h"

#include <cmath>

#include "families/kit/clr_steps.h"
#include "families/kit/search_outcome.h"
#include "support/format.h"
#include "tst_registers.h"

namespace DOZ::TST {

TST_CLR::TST_CLR() {
    Kit::open_api_log(*this, "TST100.log", "TST100 Default Log File initiated!!\n");
    Kit::open_function_log(*this, "Test_Module_function", "TST function log file initiated\n");
}

TST_CLR::~TST_CLR() { Kit::close_connection(*this); }

void TST_CLR::device_ini(uint32_t sn) { device_ini(PID, sn); }

void TST_CLR::device_ini(uint32_t p, uint32_t sn) {
    pid = p;
    usb.ini_sn(p, sn);
    Kit::note_search(outcome, usb, p, sn);
}

bool TST_CLR::fpga_gate(const char* what) {
    if (fpga.fpga_exist) return true;
    outcome.note(Outcome_Code::no_fpga, sformat("module %u has no FPGA: %s sent nothing", usb.di.sn, what));
    return false;
}

// A period of 0 counts as 1. Shape 1 is a square wave, high for the first p / 2 samples; other
// shapes ramp from 0 to level: level 200 with period 5 gives 0, 50, 100, 150, 200.
uint8_t TST_CLR::sample(uint32_t n) const {
    const uint32_t p = period ? period : 1;
    const uint32_t at = n % p;
    if (shape == 1) return at < p / 2 ? level : 0;
    return static_cast<uint8_t>(p > 1 ? level * at / (p - 1) : level);
}

void TST_CLR::gain(uint8_t g) {
    // Only the low four bits are sent: 18 becomes 2.
    if (fpga_gate("the gain")) fpga.fpga_sfr_write(REG_GAIN, static_cast<uint8_t>(g & 15u));
}

void TST_CLR::run(bool on) {
    if (fpga_gate(on ? "run" : "stop")) fpga.fpga_sfr_write(REG_CONTROL, on ? RUN : 0);
}

void TST_CLR::dump_data() {
    if (!fpga_gate("the download")) return;
    const uint32_t n = length < 1 ? 1 : length > MEMORY ? MEMORY : length;
    const auto hz = static_cast<uint32_t>(std::lround(rate));
    uint32_t written = 0;
    bool stopped = false;
    {
        // The first failed transfer stops every later one.
        const USB::Failure_Gate gate(usb.failures);
        fpga.fpga_sfr_write(REG_CONTROL, DOWNLOAD);
        for (uint32_t a = 0; a < n && !gate.tripped(); ++a) {
            fpga.fpga_sfr_write(REG_ADDRESS, static_cast<uint8_t>(a));
            fpga.fpga_sfr_write(REG_DATA, sample(a));
            // Address and data must be in place before the strobe rises; the next write lowers it
            // again, so that the following sample makes a new rising edge.
            fpga.fpga_sfr_write(REG_CONTROL, DOWNLOAD | STROBE);
            fpga.fpga_sfr_write(REG_CONTROL, DOWNLOAD);
            // Counts a sample only if no transfer has failed up to and including its own four
            // writes.
            if (!gate.tripped()) ++written;
        }
        // The register holds the last index: 100 samples are written as 99.
        fpga.fpga_sfr_write(REG_LENGTH, static_cast<uint8_t>(n - 1));
        // The rate goes out low byte first: 1000 Hz is sent as E8, 03, 00, 00.
        for (uint8_t k = 0; k < 4; ++k)
            fpga.fpga_sfr_write(static_cast<uint8_t>(REG_RATE + k), static_cast<uint8_t>(hz >> (8 * k)));
        if (!gate.tripped()) fpga.fpga_sfr_write(REG_CONTROL, RUN);
        // Kept for use after the block, where the gate no longer exists and the stop write can go
        // out.
        stopped = gate.tripped();
    }
    if (!stopped) return;
    // A half-written memory must not play.
    fpga.fpga_sfr_write(REG_CONTROL, 0);
    outcome.note(usb.failures->gone ? Outcome_Code::module_gone : Outcome_Code::transfer_failed,
                 sformat("module %u: the download stopped after %u of %u samples; the module is left stopped",
                         usb.di.sn, written, n));
}

void TST_CLR::parser(const char* command) {
    Kit::begin_command(*this);
    // A null command is parsed as an empty one; longer text is cut at the first line end, then to
    // 1023 characters.
    std::string cmd(command ? command : "");
    if (const std::size_t end = cmd.find_first_of("\r\n"); end != std::string::npos) cmd.resize(end);
    if (cmd.size() > 1023) cmd.resize(1023);
    DOZ_Common_Parser::parser(cmd.c_str());
    log.report(cmd, "TST_CLR::parser catches: ( %s )\n");
}

}  // namespace DOZ::TST
