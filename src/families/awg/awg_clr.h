#pragma once
// AWG_CLR: the native device object of one AWG module, the object the AWG
// API creates. Construction opens the API log ("AWG_module_API.log", below
// the output directory, replacing it) and no USB connection; device_ini()
// opens the module; parser() is the API's command entry. Destruction closes
// the module connection.
#include <cstdint>
#include <string>

#include "families/awg/awg_parser.h"

namespace DOZ::AWG {

class AWG_CLR : public AWG_Parser {
public:
    static constexpr uint32_t PID_AWG = 0x100;
    static constexpr uint32_t PID_AWG_4BIT = 0x102;  // opened as module id 2

    AWG_CLR();
    ~AWG_CLR() override;

    // device_ini(0x100, sn).
    void device_ini(uint32_t sn) override;
    // Opens the module by product id and serial number; product id 0x102 makes
    // the module id 2. Writes the product id, serial number and module id to
    // the connection's physical-layer log.
    void device_ini(uint32_t pid, uint32_t sn) override;

    // Clears the message channels and the connection's report, progress 0,
    // runs AWG_Parser::parser, and appends the connection's report to the
    // USB message channel.
    void parser(const char* command);
    void parser(const std::string& command) { parser(command.c_str()); }
};

}  // namespace DOZ::AWG
