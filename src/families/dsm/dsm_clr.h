#pragma once
// DSM_CLR: the native device object of one first-generation DSM or DST
// module, the object the DSM API creates. Construction opens the logs and no
// USB connection; device_ini() opens the module and applies the DSM start-up
// settings; parser() is the API's command entry. Destruction closes the
// module connection.
#include <cstdint>

#include "families/dsm/dsm_parser.h"

namespace DOZ::DSM {

class DSM_CLR : public DSM_Parser {
public:
    static constexpr uint32_t PID_DSM = 0x101;

    DSM_CLR();
    ~DSM_CLR() override;

    // device_ini(0x101, sn).
    void device_ini(uint32_t sn) override;
    // Opens the module by product id and serial number, then ASIC divider 2,
    // ASIC register 2 = 0, DDS phase reset 0. The outcome says when no such
    // module answered or when it runs only its boot firmware.
    void device_ini(uint32_t pid, uint32_t sn) override;

    // Clears the message channels and the connection's report, progress 0,
    // runs DSM_Parser::parser, and appends the connection's report to the
    // USB channel.
    void parser(const char* command);
    void parser(const std::string& command) { parser(command.c_str()); }
};

}  // namespace DOZ::DSM
