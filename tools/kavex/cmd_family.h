#pragma once
// The module commands on the DSM2, SYN and WM families (cmd_family.cpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "family_session.h"
#include "plot.h"

namespace kavex_tool {

// The serial number argument of a module command (the first word that is
// neither an option nor an option's value), when it is one.
std::optional<uint32_t> serial_number_argument(const std::vector<std::string>& args);
// When the command's module is a DSM2, SYN or WM module: its family. None
// otherwise, with `status` -1 (the AWG path goes on and says what is wrong)
// or the exit status when the module is missing (the reason on stderr) or the
// backend cannot be installed.
std::optional<Family> dispatch_family(const Global_Options& g, const std::vector<std::string>& args, int& status);

// kavex download SN with the family's options (args: the command's words).
int family_download(const Global_Options& g, const Command& self, Family family, uint32_t sn,
                    const std::vector<std::string>& args);
// kavex run / stop / trigger SN; `armed`: run --arm (DSM2).
int family_control(const Global_Options& g, const char* name, Family family, uint32_t sn, bool armed);
int family_status(const Global_Options& g, Family family, uint32_t sn);
// The shell on a module of these families: command-language lines, :status,
// :help, :quit.
int family_shell(Family family, uint32_t sn);
// The WM table downloaded (sine or ramp, or as the module has it) and read
// back from the simulated module into `data`.
int family_plot_wm(const Global_Options& g, uint32_t sn, std::optional<bool> ramp, Plot_Data& data);

}  // namespace kavex_tool
