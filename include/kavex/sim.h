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
#include <kavex/module.h>
#include <kavex/usb_backend.h>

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
    uint64_t transfers = 0;  // transfers that reached it since the bus was installed (control, EP1, EP2)
};
// The modules of the installed bus (empty without one).
KAVEX_SIM_API std::vector<Sim_Module_Info> simulated_modules();
// Takes the module with this serial number (and product id, when given) off
// the bus, or puts it back. False when there is no such module.
KAVEX_SIM_API bool unplug_simulated_module(uint8_t sn, std::optional<uint16_t> product_id = std::nullopt);
KAVEX_SIM_API bool plug_simulated_module(uint8_t sn, std::optional<uint16_t> product_id = std::nullopt);

// What the bus-file text of a bus describes, module by module (what
// `kavex sim` shows): the settings as plain data and each module's line in
// bus-file form, which reads back to the same module.
struct Sim_Bus_Entry {
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    uint8_t cat = 0, subcat = 0, aux = 0, sn = 0;
    std::string name, alias, company;
    uint32_t year = 2000, month = 1, day = 1;  // the manufacture date
    std::string firmware;                       // unprogrammed, boot, downloader or running
    uint32_t fw_version = 0, fw_subversion = 0;
    std::optional<uint8_t> fw_cat, fw_aux;      // none: the module's cat and aux
    std::string fw_name, fw_alias;
    std::size_t eeprom_size = 0;                // bytes
    uint64_t reenum_ms = 0;                     // virtual time away from the bus after a RAM load
    uint32_t clock_byte = 0;
    std::string faults;  // the fault keys it starts with ("vanish_at=3 fail_at=1,2"; "" none)
    std::string line;    // "module vid=0x5168 pid=0x100 ..." with a line end
};
// The modules of a bus file (none: the built-in bus), read and checked line
// by line; nothing is installed. False with a one-line `error` for a bad file.
KAVEX_SIM_API bool describe_simulated_bus(const std::optional<std::string>& bus_file, std::vector<Sim_Bus_Entry>& out,
                                          std::string& error);

// The wire transcript of the installed bus: every transfer since it was
// installed or the transcript cleared, in order (empty without a bus). The
// EP2 OUT data transfers of downloads are in it only while
// keep_simulated_bulk_record(true) holds (off by default: a long download
// keeps no copy of its data).
enum class Sim_Kind { control, ep_out, ep_in };
struct Sim_Transfer {
    uint64_t time_ms = 0;      // on the bus's virtual clock
    std::size_t slot = 0;      // module index on the bus
    uint8_t sn = 0;            // that module's serial number
    Sim_Kind kind = Sim_Kind::control;
    uint8_t endpoint = 0;      // 0 for control transfers
    USB::Control_Setup setup;  // control transfers only
    unsigned timeout_ms = 0;
    std::vector<uint8_t> bytes;  // sent (OUT, control OUT) or delivered (IN, control IN)
    USB::Transfer_Status status = USB::Transfer_Status::ok;
    bool handled = true;  // false: no handler answered (unknown request)
};
KAVEX_SIM_API std::vector<Sim_Transfer> simulated_transcript();
KAVEX_SIM_API void clear_simulated_transcript();
KAVEX_SIM_API void keep_simulated_bulk_record(bool on);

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

// What an open module's memory holds, read back from the simulated module
// as a picture: an AWG's codes and marker lanes over the user page its
// download wrote, a DSM's frequency words (both halves) with the marker,
// INT1 and DDS-reset lanes, a WM's 4096 samples. After a download in this
// process the picture is compared with the generator's (`mismatches`: the
// addresses whose words differ, in the bits the memory keeps). With
// `as_kept` (module_memory_kept): what the memory holds as an earlier
// process left it, uncompared. False with `error` for a family without a
// waveform memory, a module no longer on the bus, or no bus.
struct Module_Memory {
    Memory_Picture picture;
    bool compared = false;
    uint64_t mismatches = 0;
};
KAVEX_SIM_API bool read_module_memory(Driver::Module& module, bool as_kept, Module_Memory& out, std::string& error);
// True when the memory of this module's family can be read as kept (without
// a download in this process): AWG and WM.
KAVEX_SIM_API bool module_memory_kept(const Driver::Module& module);

}  // namespace DOZ::Sim
