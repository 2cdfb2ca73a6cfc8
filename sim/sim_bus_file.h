// The text description of a simulated bus.
//
// One module per line: the word "module" and then key=value pairs; values with
// spaces go in double quotes. '#' starts a comment; blank lines are ignored.
//
//   module pid=0x100 cat=2 subcat=2 aux=0 sn=1 name=AWG620 alias="AWG 620"
//
// Keys: vid, pid, cat, subcat, aux, sn, name, alias, company, date
// (YYYY-MM-DD, a day of 2000..2255), fw (unprogrammed | boot | downloader | running),
// fw_version, fw_subversion, fw_cat, fw_aux, fw_name, fw_alias, eeprom (bytes),
// reenum_ms (virtual ms away from the bus after a RAM load), fpga (0 or 1:
// whether it has an FPGA; by default every module but the AWG models of
// subcategory 0 to 3), clock_byte (a
// DSM2 module's measured clock, read from its status register 9), count (that
// many modules, serial numbers counting up from sn). Numbers are decimal or 0x hex;
// texts (name, alias, company, fw_name, fw_alias) printable ASCII, at most 59 characters.
//
// Faults, for trying a program against a module that misbehaves: vanish_at=N
// (the module leaves the bus at its transfer N, counting from 0), fail_at=N,M
// (those transfers fail once with an I/O error), fault_ep=ADDR (the two count
// only the transfers on that endpoint: 0 control, 0x01, 0x81, 0x02 bulk data,
// 0x86), never_return=1 (it does not come back after a firmware load).
//
// The two-stage boot (a module that starts with fw=boot): option=N (the
// option word of its EEPROM identity record; bit 1 lets it be booted),
// never_back=downloader|running (it does not come back after the load that
// would start that firmware), back_on_search=N (once away, the N-th bus
// search finds it back, 1 the first), linger_ms=N (the old firmware stays on
// the bus N virtual ms after the CPU release before it leaves). transfer_us=N
// is the virtual time every transfer costs (0 unless set); wall_us=N the real
// time (the calling thread sleeps N microseconds per transfer, 0 unless set).
//
// The wire model (sim_wire.h): link=high|full (the link speed), turnaround_us=N
// (host turnaround of a synchronous call; one (micro)frame unless set),
// ep2_buffers=N (the module's 512-byte EP2 buffers, 4), drain_rate=N (bytes
// per second the firmware moves from them into memory, 48000000).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_bus.h"
#include "sim/sim_module.h"

namespace DOZ::Sim {

// One module of each family: AWG (pid 0x100), DSM, DSM2, SYN (pid 0x101), WM (pid 2).
std::vector<Sim_Module_Config> default_bus_configs();

// Parses a bus description; on a bad line returns false with `error` naming
// the line and the problem, and `out` untouched.
bool parse_bus_text(const std::string& text, std::vector<Sim_Module_Config>& out, std::string& error);

// Reads and parses a bus file (of at most BUS_FILE_MAX bytes).
constexpr std::size_t BUS_FILE_MAX = 1024 * 1024;
bool load_bus_file(const std::string& path, std::vector<Sim_Module_Config>& out, std::string& error);

// A module's line in bus-file form (with its line end): parse_bus_text reads
// it back to the same module. The fault keys alone ("" for none) too.
std::string bus_file_line(const Sim_Module_Config& c);
std::string fault_keys(const Sim_Faults& f);

// A bus with these modules (the default firmware, a fresh virtual clock).
std::shared_ptr<Sim_Bus> make_bus(const std::vector<Sim_Module_Config>& modules);

}  // namespace DOZ::Sim
