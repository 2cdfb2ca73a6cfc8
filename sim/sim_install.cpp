/*
 * Keeps the one simulated bus of the process and the state file that goes with it. Installing
 * builds the bus from module configurations, loads saved state into it if asked and only then
 * makes it current; the other calls find modules on that bus to plug, inspect or read them back.
 * The memory readers take the page range from the driver's object but the words from the simulated
 * module, so the two sides can be compared. Describing a bus works from configurations alone and
 * needs no installed bus.
 */
#include "sim/sim_install.h"

#include <algorithm>

#include <kavex/awg_api.h>
#include <kavex/dsm_api.h>
#include <kavex/time_source.h>
#include <kavex/usb_backend.h>

#include "sim/sim_awg_readback.h"
#include "sim/sim_bus_file.h"
#include "sim/sim_fpga_families.h"
#include "sim/sim_hardware.h"
#include "sim/sim_memory.h"
#include "sim/sim_state_file.h"
#include "support/format.h"

namespace DOZ::Sim {

namespace {

// Shared, so a caller holding the pointer from installed_bus() keeps the bus alive after an
// uninstall.
std::shared_ptr<Sim_Bus> g_bus;
// Null when the bus was installed without a state file, and again once the state has been saved.
std::unique_ptr<Sim_State_File> g_state;

Sim_Module* find(uint8_t sn, std::optional<uint16_t> pid) {
    return g_bus ? g_bus->find_module(sn, pid) : nullptr;
}

// Gives the index that plug and unplug need. Without a pid the first module with that serial
// number wins. Presence is not checked, so an unplugged module can still be found and plugged back
// in.
std::optional<std::size_t> slot_of(uint8_t sn, std::optional<uint16_t> pid) {
    if (!g_bus) return std::nullopt;
    for (std::size_t i = 0; i < g_bus->module_count(); ++i) {
        const Sim_Module& m = g_bus->module(i);
        if (m.config.sn == sn && (!pid || m.config.product_id == *pid)) return i;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<Sim_Bus> installed_bus() { return g_bus; }

// Works on locals until every step that can fail is done, so a bad bus file or state file leaves
// the bus installed before in place. A bus file takes precedence over bus text; with neither, the
// default modules are used.
bool install_simulated_bus(const Sim_Setup& setup, std::string& error) {
    std::vector<Sim_Module_Config> modules = default_bus_configs();
    if (setup.bus_file) {
        if (!load_bus_file(*setup.bus_file, modules, error)) return false;
    } else if (setup.bus_text) {
        if (!parse_bus_text(*setup.bus_text, modules, error)) return false;
    }
    std::shared_ptr<Sim_Bus> bus = make_bus(modules);
    std::unique_ptr<Sim_State_File> state;
    if (setup.state_file) {
        // Held (locked) until the state is saved.
        state = Sim_State_File::open(*setup.state_file, error);
        if (!state || !state->load(*bus, error)) return false;
    }
    // Replacing an earlier state file here drops it without a save call.
    g_state = std::move(state);
    g_bus = std::move(bus);
    install_sim_bus(g_bus);
    return true;
}

void uninstall_simulated_bus() {
    if (!g_bus) return;
    // No save call is made here; state worth keeping has to go through save_simulated_state first.
    g_state.reset();
    uninstall_sim_bus();
    g_bus.reset();
}

bool simulated_bus_installed() { return g_bus != nullptr; }

// With no state file held there is nothing to write, which counts as success. The file is let go
// even when saving fails, so a second call does nothing and returns true.
bool save_simulated_state(std::string& error) {
    if (!g_state || !g_bus) return true;
    const bool ok = g_state->save(*g_bus, error);
    g_state.reset();  // lets the next process in
    return ok;
}

uint64_t simulated_time_ms() { return g_bus ? g_bus->now_ms() : 0; }

std::vector<Sim_Module_Info> simulated_modules() {
    std::vector<Sim_Module_Info> out;
    if (!g_bus) return out;
    for (std::size_t i = 0; i < g_bus->module_count(); ++i) {
        const Sim_Module& m = g_bus->module(i);
        const Sim_Module_Config& c = m.config;
        out.push_back({i, c.sn, m.vendor_id(), m.product_id(), c.cat, c.subcat, c.aux, c.name, c.alias,
                       fw_state_name(m.fw_state), m.present, m.transfers_made});
    }
    return out;
}

bool unplug_simulated_module(uint8_t sn, std::optional<uint16_t> product_id) {
    const auto slot = slot_of(sn, product_id);
    if (!slot) return false;
    g_bus->unplug(*slot);
    return true;
}

bool plug_simulated_module(uint8_t sn, std::optional<uint16_t> product_id) {
    const auto slot = slot_of(sn, product_id);
    if (!slot) return false;
    g_bus->plug(*slot);
    return true;
}

bool describe_simulated_bus(const std::optional<std::string>& bus_file, std::vector<Sim_Bus_Entry>& out,
                            std::string& error) {
    std::vector<Sim_Module_Config> modules = default_bus_configs();
    if (bus_file && !load_bus_file(*bus_file, modules, error)) return false;
    // Cleared only after the file has loaded, so a failure leaves the caller's list as it was.
    out.clear();
    for (const Sim_Module_Config& c : modules) {
        Sim_Bus_Entry e;
        e.vendor_id = c.vendor_id;
        e.product_id = c.product_id;
        e.cat = c.cat;
        e.subcat = c.subcat;
        e.aux = c.aux;
        e.sn = c.sn;
        e.name = c.name;
        e.alias = c.alias;
        e.company = c.company;
        // The configuration counts years from 2000: 24 becomes 2024.
        e.year = 2000u + c.year;
        e.month = c.month;
        e.day = c.day;
        e.firmware = fw_state_name(c.fw_state);
        e.fw_version = c.fw_version;
        e.fw_subversion = c.fw_subversion;
        e.fw_cat = c.fw_cat;
        e.fw_aux = c.fw_aux;
        e.fw_name = c.fw_name;
        e.fw_alias = c.fw_alias;
        e.eeprom_size = c.eeprom_size;
        e.reenum_ms = c.reenum_delay_ms;
        e.clock_byte = c.clock_byte;
        e.faults = fault_keys(c.faults);
        e.line = bus_file_line(c);
        out.push_back(std::move(e));
    }
    return true;
}

std::vector<Sim_Transfer> simulated_transcript() { return g_bus ? g_bus->transcript() : std::vector<Sim_Transfer>{}; }

void clear_simulated_transcript() {
    if (g_bus) g_bus->clear_transcript();
}

void keep_simulated_bulk_record(bool on) {
    if (g_bus) g_bus->keep_bulk_record(on);
}

std::optional<Sim_Control_View> simulated_control(uint8_t sn, std::optional<uint16_t> product_id) {
    Sim_Module* m = find(sn, product_id);
    if (!m) return std::nullopt;
    const auto& c = m->state<Sim_Control_State>();
    // The status word is worked out at the time of the call, since it adds bits derived from other
    // state to those set directly.
    return Sim_Control_View{c.armed, c.slave, c.triggers, c.restart_requests, sim_module_status_word(*m)};
}

bool read_awg_memory(const AWG::AWG_API& awg, bool as_kept, Awg_Memory& out, std::string& error) {
    const auto sn = static_cast<uint8_t>(awg.get_device_sn());
    Sim_Module* m = find(sn, static_cast<uint16_t>(AWG::AWG_API::PID));
    if (!m) {
        error = g_bus ? sformat("module %u is not on the simulated bus", sn) : "no simulated bus is installed";
        return false;
    }
    const Sim_Memory& mem = m->state<Sim_Memory>();
    int start = awg.get_user_page_start(), count = awg.get_user_page_used_count();
    if (as_kept) {
        // The run of consecutive uPages RAM 0 holds, from the lowest.
        start = -1;
        count = 0;
        for (const auto& [key, page] : mem.pages) {
            const auto& [ram, p, half] = key;
            // An empty page is skipped rather than counted, so it ends the run at the next filled
            // one.
            if (ram != 0 || half != 0 || page.filled == 0) continue;
            if (start < 0) start = p;
            // Relies on the pages coming in ascending order. With pages 3, 4 and 6 filled, start
            // is 3 and count reaches 2; at 6 the expected page is 5, so the run ends.
            if (p != start + count) break;
            ++count;
        }
        if (start < 0) {
            error = sformat("the memory of module %u holds no waveform", sn);
            return false;
        }
    }
    Memory_Readback rb;
    // The overload that decodes raw module memory; `out` is replaced only once it succeeds.
    if (!read_awg_memory(mem, awg.get_module_id(), start, count, rb, error)) return false;
    out = Awg_Memory{};
    out.samples_per_word = rb.samples_per_word;
    out.two_channel = rb.two_channel;
    out.code_mask = rb.code_mask;
    out.codes[0] = std::move(rb.codes[0]);
    out.codes[1] = std::move(rb.codes[1]);
    out.markers = std::move(rb.markers);
    out.page_starts = std::move(rb.page_starts);
    out.first_page = start;
    return true;
}

bool read_dsm_memory(const DSM::DSMX& dsm, Dsm_Memory& out, std::string& error) {
    const auto sn = static_cast<uint8_t>(dsm.get_device_sn());
    Sim_Module* m = find(sn, 0x101);
    if (!m) {
        error = g_bus ? sformat("module %u is not on the simulated bus", sn) : "no simulated bus is installed";
        return false;
    }
    const Sim_Memory& mem = m->state<Sim_Memory>();
    // The user page's uPages in order, or the page a direct write used.
    const int32_t code = dsm.get_code();
    // For codes 253 to 255 the page comes from the module's last write position, not from the
    // driver's user page.
    const bool direct = code >= 253 && code <= 255;
    const int first = direct ? mem.write_page : dsm.get_user_page_start();
    const int count = direct ? 1 : dsm.get_user_page_used_count();
    out = Dsm_Memory{};
    for (int p = first; p < first + count; ++p) {
        // Taken before the page's words are appended, so it is the page's offset in `low`: two
        // pages of 100 words start at 0 and 100.
        out.page_starts.push_back(static_cast<uint32_t>(out.low.size()));
        const auto l = mem.page_words(0, p, 0), h = mem.page_words(0, p, 1);
        out.low.insert(out.low.end(), l.begin(), l.end());
        out.high.insert(out.high.end(), h.begin(), h.end());
    }
    // Both halves must hold something; one empty half is enough to fail. By then `out` has already
    // been overwritten.
    if (std::min(out.low.size(), out.high.size()) == 0) {
        error = "the module memory holds no words";
        return false;
    }
    return true;
}

// Returns a copy of all 4096 samples without consulting `written`, so a partly loaded table is
// returned as well.
std::optional<std::vector<uint16_t>> read_wm_table(uint8_t sn) {
    Sim_Module* m = find(sn, 0x002);
    if (!m) return std::nullopt;
    const auto& wm = m->state<Sim_Wm_State>();
    return std::vector<uint16_t>(wm.samples.begin(), wm.samples.end());
}

}  // namespace DOZ::Sim
