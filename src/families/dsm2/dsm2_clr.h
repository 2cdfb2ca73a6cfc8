#pragma once
// DSM2_CLR: the native device object of one DSM2 module, the object the
// DSMX2 API creates. Construction opens the API log "DSM520.log" (below the
// output directory, replacing it); no USB traffic. device_ini() opens the
// module (product id 0x101) and resets the DDS phase; parser() takes the DSM2
// keywords and hands every command on to the common interpreter.
// Destruction closes the module connection.
#include <cstdint>
#include <string>

#include "families/dsm2/dsm520.h"

namespace DOZ::DSM2 {

class DSM2_CLR : public DSM520 {
public:
    static constexpr uint32_t PID_DSM2 = 0x101;
    static constexpr std::size_t COMMAND_BUFFER = 1024;

    DSM2_CLR();
    ~DSM2_CLR() override;

    // device_ini(0x101, sn).
    void device_ini(uint32_t sn) override;
    // Opens the module by product id and serial number, then DDS phase reset 0.
    void device_ini(uint32_t pid, uint32_t sn) override;

    // The DSM2 keywords after "!" ("chirp1", "chirp2", "chirp3", "chirp",
    // "acc", "clock_div", "clock_pol", "clock", "freq", "datan", "triangle"),
    // then always the common interpreter. The command is cut at its first
    // line end and at 1023 characters. Decimal values are unsigned 32-bit
    // as "%u" reads them (a missing, unreadable or too long one reads 0);
    // "chirp" takes up to three
    // hexadecimal words and writes only those it read. 1 when the family or
    // the common interpreter took the command.
    int parser(const char* command);
    int parser(const std::string& command) { return parser(command.c_str()); }

private:
    bool dsm2_keyword(const char* cmd);
};

}  // namespace DOZ::DSM2
