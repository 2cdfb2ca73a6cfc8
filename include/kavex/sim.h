#pragma once
// The simulated bus (library kavex_sim): modules that answer every request as
// real ones do, on a virtual clock, so a program or a script runs with no
// module attached. Installing it makes it the process's USB backend and its
// clock the library's time source; every API object made afterwards finds its
// modules there.
//
// A bus is described by a bus file (see the README: one "module" line per
// module with its identity, firmware state and fault settings); without one
// the built-in bus holds one module of each family (AWG SN 1, DSM SN 2,
// DSM2 SN 3, SYN SN 4, WM SN 5). Calls here are not thread-safe against each
// other or against API objects working on the bus.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kavex/export.h>

namespace DOZ::AWG {
class AWG_API;
}
namespace DOZ::DSM {
class DSMX;
}

namespace DOZ::Sim {

struct Sim_Setup {
    std::optional<std::string> bus_file;   // a bus file; none: bus_text, else the built-in bus
    std::optional<std::string> bus_text;   // the same description as text
    // The modules' state (memories, EEPROMs, settings) is read from this file
    // now and written back by save_simulated_state(); the file stays locked
    // against other processes until then.
    std::optional<std::string> state_file;
};

// Installs a new simulated bus (replacing one installed before). False with
// a one-line `error` for a bad bus file or state file; nothing changes then.
KAVEX_SIM_API bool install_simulated_bus(const Sim_Setup& setup, std::string& error);
// The real (libusb) backend and the steady clock again.
KAVEX_SIM_API void uninstall_simulated_bus();
KAVEX_SIM_API bool simulated_bus_installed();
// Writes the state back to the Sim_Setup's state file and releases its lock
// (true at once without one).
KAVEX_SIM_API bool save_simulated_state(std::string& error);
// The bus's virtual clock, milliseconds since it was installed (0 without a bus).
KAVEX_SIM_API uint64_t simulated_time_ms();

struct Sim_Module_Info {
    std::size_t slot = 0;  // place on the bus, in listing order
    uint8_t sn = 0;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint8_t cat = 0, subcat = 0, aux = 0;
    std::string name;
    std::string alias;
    std::string firmware;  // unprogrammed, boot, downloader or running
    bool present = true;   // on the bus now (false once unplugged or vanished)
};
// The modules of the installed bus (empty without one).
KAVEX_SIM_API std::vector<Sim_Module_Info> simulated_modules();
// Takes the module with this serial number (and product id, when given) off
// the bus, or puts it back. False when there is no such module.
KAVEX_SIM_API bool unplug_simulated_module(uint8_t sn, std::optional<uint16_t> product_id = std::nullopt);
KAVEX_SIM_API bool plug_simulated_module(uint8_t sn, std::optional<uint16_t> product_id = std::nullopt);

// What a module's controller state shows (the answers it gives to status and
// control requests).
struct Sim_Control_View {
    bool armed = false;
    bool slave = false;
    uint32_t triggers = 0;          // trigger requests taken
    uint32_t restart_requests = 0;  // run / restart requests taken
    uint16_t status_word = 0;       // as the module answers a status request
};
KAVEX_SIM_API std::optional<Sim_Control_View> simulated_control(uint8_t sn, std::optional<uint16_t> product_id = std::nullopt);

// An AWG module's waveform memory read back over the user page that AWG_API
// `awg` last downloaded (or, with as_kept, the run of uPages the memory holds
// from the lowest): the inverse of the download's memory layout, bit by bit.
struct Awg_Memory {
    uint32_t samples_per_word = 0;      // per channel
    bool two_channel = false;           // codes[1] holds channel B
    uint16_t code_mask = 0xFFF;         // the code bits the layout keeps
    std::vector<uint16_t> codes[2];     // per channel, one per sample address
    std::vector<uint8_t> markers;       // bits 0..2: markers 1..3, per sample address
    std::vector<uint32_t> page_starts;  // sample address where each uPage begins
    int first_page = 0;                 // the first uPage read
};
KAVEX_SIM_API bool read_awg_memory(const AWG::AWG_API& awg, bool as_kept, Awg_Memory& out, std::string& error);

// A DSM module's chirp memory over the user page `dsm` last downloaded (or the
// page a direct write used): the low and high half-words, in address order.
struct Dsm_Memory {
    std::vector<uint32_t> low, high;
    std::vector<uint32_t> page_starts;
};
KAVEX_SIM_API bool read_dsm_memory(const DSM::DSMX& dsm, Dsm_Memory& out, std::string& error);

// A WM module's sample table (4096 samples) as its bit planes decode.
KAVEX_SIM_API std::optional<std::vector<uint16_t>> read_wm_table(uint8_t sn);

}  // namespace DOZ::Sim
