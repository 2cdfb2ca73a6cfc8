// Common_API: the calibration signature table, its file and the EEPROM slots.
#include <cstdio>
#include <string>

#include <kavex/common_api.h>
#include "device/doz_common_parser.h"
#include "device/signature_manager.h"
#include "support/format.h"
#include "support/paths.h"

namespace DOZ {

namespace {

// Keeps calibration signatures by frequency and moves them between the manager's table, a file and
// the EEPROM slots. signature_ini gives the manager the connection and the module's identity; the
// setters then build a SIGNATURE, check its frequency, push it into the table and save. Getters
// look the entry up again for each field. Two transfer methods step through the EEPROM slots in
// 100 MHz steps, one in each direction. Methods that need the manager do nothing, or give default
// values, once it is gone.
constexpr std::size_t SIGNATURE_NAME_BUFFER = 256;
constexpr int EPROM_SLOTS = SIGNATURE_MANAGER::EPROM_SLOTS;
// A signature file keeps 13 bits of the frequency; the EEPROM has one slot per
// 100 MHz.
constexpr uint32_t FILE_MAX_MHZ = 0x1FFF;
// The last slot starts at (EPROM_SLOTS - 1) * 100 MHz and covers 100 MHz, hence the minus one: 10
// slots would end at 999 MHz.
constexpr uint32_t EPROM_MAX_MHZ = EPROM_SLOTS * 100 - 1;

}  // namespace

// The connection is assigned before ini so that the manager already has it when it initialises.
// Call it again if the module's name or serial number changes, as both are passed in only here.
void Common_API::signature_ini() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    if (!sgn_manager) return;
    sgn_manager->connection = static_cast<const USB::USB_IDC&>(d.usb);
    sgn_manager->ini(d.common.module_name, get_device_sn());
}

// Same steps as signature_ini, but the caller names the directory, which first goes through
// api_text.
void Common_API::signature_ini_dir(const std::string& dir) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    if (!sgn_manager) return;
    sgn_manager->connection = static_cast<const USB::USB_IDC&>(d.usb);
    sgn_manager->ini(api_text(dir, PATH_BUFFER), d.common.module_name, get_device_sn());
}

// False both when no manager exists and when it has loaded no file.
bool Common_API::get_is_signtaure_file_exist() const { return sgn_manager && sgn_manager->file_loaded; }

namespace {

// Needs a non-null api.sgn_manager, which it dereferences at once; both setters check that before
// calling.
void save_signature(Common_API& api, DOZ_Common_Parser& d, const SIGNATURE& s) {
    SIGNATURE_MANAGER& m = *api.sgn_manager;
    // The limit depends on where the manager keeps its data, so a frequency accepted in one mode
    // can be refused in the other.
    const uint32_t limit = m.eprom_mode ? EPROM_MAX_MHZ : FILE_MAX_MHZ;
    // Refuses before the push, so neither the table nor the file changes. In file mode 8191 passes
    // and 8192 does not: its low 13 bits are all zero, so it would be kept as 0.
    if (s.freq > limit) {
        d.log.report(static_cast<int32_t>(s.freq), "Signature frequency %d MHz out of range\n");
        d.outcome.note(Outcome_Code::bad_argument,
                       sformat("signature frequency %u MHz out of range (at most %u): nothing saved or sent",
                               static_cast<unsigned>(s.freq), static_cast<unsigned>(limit)));
        return;
    }
    // The entry must be in the table before save is called, or the save would run without it.
    m.push(s);
    // The serial number has at least three digits, so 7 gives a name ending in "_SGN_007.dat".
    const std::string name = api_text(
        sformat("%s_SGN_%03u.dat", d.common.module_name.c_str(), api.get_device_sn()), SIGNATURE_NAME_BUFFER);
    m.save(name);
}

// The fields both signature setters share.
SIGNATURE signature_of(uint16_t freq, uint8_t vref, uint8_t datan, bool ate, uint8_t sel, bool dll, bool ck2s,
                       uint8_t intnp_delay) {
    SIGNATURE s;
    s.freq = freq;
    s.vref = vref;
    s.datan = datan;
    s.ate = ate;
    s.sel = sel;
    s.dll = dll;
    s.ck2s = ck2s;
    s.intnp_delay = intnp_delay;
    return s;
}

}  // namespace

// Fills the shared fields and the three select flags; the tc flags keep the defaults of a new
// SIGNATURE.
void Common_API::set_signature(uint16_t freq, uint8_t vref, uint8_t datan, bool ate, uint8_t sel, bool rsel,
                               bool resel, bool sesel, bool dll, bool ck2s, uint8_t intnp_delay) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    if (!sgn_manager) return;
    SIGNATURE s = signature_of(freq, vref, datan, ate, sel, dll, ck2s, intnp_delay);
    s.rsel = rsel;
    s.resel = resel;
    s.sesel = sesel;
    save_signature(*this, d, s);
}

// The FPGA counterpart: it fills tc and leaves rsel, resel and sesel at their defaults.
void Common_API::set_signature_fpga(uint16_t freq, uint8_t vref, uint8_t datan, bool ate, uint8_t sel, bool tc0,
                                    bool tc1, bool tc2, bool tc3, bool tc4, bool tc5, bool tc6, bool tc7,
                                    bool dll, bool ck2s, uint8_t intnp_delay) {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    if (!sgn_manager) return;
    SIGNATURE s = signature_of(freq, vref, datan, ate, sel, dll, ck2s, intnp_delay);
    // The order matters, since signature_tc0 to signature_tc7 read these flags back by index.
    s.tc = {tc0, tc1, tc2, tc3, tc4, tc5, tc6, tc7};
    save_signature(*this, d, s);
}

namespace {

// The table entry for freq (a new entry's values once the manager is released).
SIGNATURE lookup(const Common_API& api, uint16_t freq) {
    return api.sgn_manager ? api.sgn_manager->get(freq) : SIGNATURE{};
}

}  // namespace

// lookup returns a copy, so these getters cannot change the table through it. Reading several
// fields of one frequency repeats the lookup for each.
bool Common_API::signature_ate(uint16_t f) { const Operation scope(*this); return lookup(*this, f).ate; }
uint8_t Common_API::signature_vref(uint16_t f) { const Operation scope(*this); return lookup(*this, f).vref; }
uint8_t Common_API::signature_datan(uint16_t f) { const Operation scope(*this); return lookup(*this, f).datan; }
uint8_t Common_API::signature_sel(uint16_t f) { const Operation scope(*this); return lookup(*this, f).sel; }
bool Common_API::signature_tc0(uint16_t f) { const Operation scope(*this); return lookup(*this, f).tc[0]; }
bool Common_API::signature_tc1(uint16_t f) { const Operation scope(*this); return lookup(*this, f).tc[1]; }
bool Common_API::signature_tc2(uint16_t f) { const Operation scope(*this); return lookup(*this, f).tc[2]; }
bool Common_API::signature_tc3(uint16_t f) { const Operation scope(*this); return lookup(*this, f).tc[3]; }
bool Common_API::signature_tc4(uint16_t f) { const Operation scope(*this); return lookup(*this, f).tc[4]; }
bool Common_API::signature_tc5(uint16_t f) { const Operation scope(*this); return lookup(*this, f).tc[5]; }
bool Common_API::signature_tc6(uint16_t f) { const Operation scope(*this); return lookup(*this, f).tc[6]; }
bool Common_API::signature_tc7(uint16_t f) { const Operation scope(*this); return lookup(*this, f).tc[7]; }
bool Common_API::signature_rsel(uint16_t f) { const Operation scope(*this); return lookup(*this, f).rsel; }
bool Common_API::signature_resel(uint16_t f) { const Operation scope(*this); return lookup(*this, f).resel; }
bool Common_API::signature_sesel(uint16_t f) { const Operation scope(*this); return lookup(*this, f).sesel; }
bool Common_API::signature_dll(uint16_t f) { const Operation scope(*this); return lookup(*this, f).dll; }
bool Common_API::signature_ck2s(uint16_t f) { const Operation scope(*this); return lookup(*this, f).ck2s; }
uint8_t Common_API::signature_intnp_delay(uint16_t f) { const Operation scope(*this); return lookup(*this, f).intnp_delay; }

// Sends a text command instead of changing the table: 750 becomes "!vref 750". The DATAN, DLL and
// ATE setters below also go through command().
void Common_API::set_signature_VREF(uint16_t v) { const Operation scope(*this); command(sformat("!vref %d", static_cast<int>(v)).c_str()); }
void Common_API::set_signature_DATAN(uint16_t v) { const Operation scope(*this); command(sformat("!datan %d", static_cast<int>(v)).c_str()); }
// The command switches the opposite sense, so turning the DLL on sends 0 and turning it off sends
// 1.
void Common_API::set_signature_DLL(bool on) { const Operation scope(*this); command(on ? "@doff 0" : "@doff 1"); }
void Common_API::set_signature_ATE(bool on) { const Operation scope(*this); command(on ? "a1" : "a0"); }

// Copies the table into the EEPROM, writing all slots in turn, including those for which the
// caller never set a signature.
void Common_API::signature_setup_file_to_eprom() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    if (!sgn_manager) return;
    for (int i = 0; i < EPROM_SLOTS; ++i) {
        // The table is keyed in MHz while the EEPROM call takes the frequency in Hz: slot 9 is 900
        // here and 900000000.0 below.
        const SIGNATURE s = sgn_manager->get(static_cast<uint16_t>(i * 100));
        // The factor is a double on purpose: in 32-bit integers the product would overflow from
        // slot 22 on, as 2200000000 exceeds 2147483647.
        d.common.eprom_signature_set(i * 100000000.0, s);
    }
}

// Reads the slots and writes one line for each into sgn.dat in the output directory. It uses no
// signature manager, so the manager's table stays as it is.
void Common_API::signature_setup_eprom_to_file() {
    const Operation scope(*this);
    DOZ_Common_Parser& d = dev();
    std::FILE* out = std::fopen(output_path("sgn.dat").c_str(), "w");
    // One working entry for all slots: what the EEPROM form does not carry keeps
    // the value of the slot before.
    SIGNATURE work;
    for (int i = 0; i < EPROM_SLOTS; ++i) {
        // A file line keeps 13 bits of the frequency: a slot above that would be
        // read back as another frequency, so it is left out.
        if (static_cast<uint32_t>(i * 100) > FILE_MAX_MHZ) {
            // With the 8191 MHz limit, slot 81 (8100 MHz) is still written and slot 82 (8200 MHz)
            // would be skipped, before any EEPROM read.
            d.log.report(static_cast<int32_t>(i * 100), "Signature frequency %d MHz out of range\n");
            continue;
        }
        // Cleared anew for each slot, so bytes the read does not fill are 0 and not left over from
        // the slot before.
        uint8_t bytes[8] = {};
        d.common.eprom_signature_get(i * 100000000.0, bytes);
        // The frequency comes from the slot number and is set before file_line() builds the text,
        // or the line would carry the previous slot's frequency.
        work.freq = static_cast<uint16_t>(i * 100);
        work.unpack_eprom(bytes);
        // If the file could not be opened, the slots are still read but nothing is written.
        if (out != nullptr) {
            const std::string line = work.file_line();
            std::fwrite(line.data(), 1, line.size(), out);
        }
    }
    // The check is required because fclose must not be given a null pointer.
    if (out != nullptr) std::fclose(out);
}

}  // namespace DOZ
