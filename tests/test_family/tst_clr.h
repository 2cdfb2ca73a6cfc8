#pragma once
// TST_CLR: the native device object of a module of the test-only family.
// Its record is a shape (a ramp or a square wave), a level, a period, a
// length and a rate; its download writes the samples into the module's
// memory through the FPGA registers (tst_registers.h), then the length and
// the rate. The gain and the run bit act at once. Construction opens the
// logs "TST100.log" and "Test_Module_function" (below the output
// directory); no traffic. Destruction closes the module connection.
#include <cstdint>
#include <string>

#include "device/doz_common_parser.h"

namespace DOZ::TST {

class TST_CLR : public DOZ_Common_Parser {
public:
    TST_CLR();
    ~TST_CLR() override;

    // Sample n of the record (0..255).
    uint8_t sample(uint32_t n) const;

    // The download: download mode with the run bit clear, each sample at its
    // address with a write strobe, the length and the rate, then run. The
    // first failed transfer stops it (the module is left out of run mode)
    // and the outcome names the failure.
    void dump_data() override;
    void dump_data_aux() override {}
    void dump_data_aux(uint32_t, uint32_t) override {}
    void fw_data() override {}
    void device_ini(uint32_t sn) override;
    void device_ini(uint32_t pid, uint32_t sn) override;

    void gain(uint8_t g);  // register 12
    void run(bool on);     // the control register's run bit
    // The command entry: the common interpreter (cut at the first line end).
    void parser(const char* command);

    uint8_t shape = 0;  // 0 ramp, 1 square
    uint8_t level = 200;
    uint32_t length = 64;
    uint32_t period = 16;
    double rate = 1e6;

private:
    // True when the module has an FPGA; otherwise notes no_fpga naming `what`.
    bool fpga_gate(const char* what);
};

}  // namespace DOZ::TST
