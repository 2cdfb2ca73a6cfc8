#pragma once
// SYN_CLR: the native device object of one SYN module, the object the SYN
// API creates. Construction opens the API log "SYN840.log" (below the output
// directory, replacing it); no USB traffic. device_ini() opens the module
// (product id 0x101) and clears the reset bits; parser() takes the SYN
// keywords and hands every command on to the common interpreter.
// Destruction closes (and forgets) the API log, then the module connection.
#include <cstdint>
#include <string>

#include "families/syn/syn_840.h"

namespace DOZ::SYN {

class SYN_CLR : public SYN_840 {
public:
    static constexpr uint32_t PID_SYN = 0x101;
    static constexpr std::size_t COMMAND_BUFFER = 1024;

    SYN_CLR();
    ~SYN_CLR() override;

    // device_ini(0x101, sn).
    void device_ini(uint32_t sn) override;
    // Opens the module, then reset(false). The FPGA flag is set only by the
    // identification that follows, so that write is skipped at this point.
    void device_ini(uint32_t pid, uint32_t sn) override;

    // The SYN keywords after "!" ("freqa", "freqb", "phasea", "phaseb", one
    // hexadecimal value each), then always the common interpreter. The
    // command is cut at its first line end and at 1023 characters. 1 when the
    // family or the common interpreter took it.
    int parser(const char* command);
    int parser(const std::string& command) { return parser(command.c_str()); }

private:
    bool syn_keyword(const char* cmd);
};

}  // namespace DOZ::SYN
