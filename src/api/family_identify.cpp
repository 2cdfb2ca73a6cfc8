// The identification each family's ini makes, without its start-up
// settings: what the module interface's resume and look opens use, so that
// a command that only looks, or only runs or stops, never changes a module.
#include <kavex/awg_api.h>
#include <kavex/dsm2_api.h>
#include <kavex/dsm_api.h>
#include <kavex/syn_api.h>
#include <kavex/wm_api.h>

#include "families/awg/awg_clr.h"
#include "families/dsm/dsm_clr.h"
#include "families/dsm2/dsm2_clr.h"
#include "families/kit/search_outcome.h"
#include "families/syn/syn_clr.h"
#include "families/wm/wm_clr.h"

namespace DOZ {

namespace {

// The search of ini_sn with the family's product id; false when the module
// is not there (the outcome says so).
bool search(DOZ_Common_Parser& d, uint32_t pid, uint32_t sn) {
    d.pid = pid;
    d.usb.ini_sn(pid, sn);
    Kit::note_search(d.outcome, d.usb, pid, sn);
    return d.usb.is_device_exist();
}

// What run, stop and trigger need besides the model: the EEPROM identity
// record (as the common start-up reads it) and the FPGA registers in the
// shadow that read-modify-writes start from. Only reads.
void load_for_operations(DOZ_Common_Parser& d, bool operations) {
    if (!operations || d.usb.fw_aux == Kit::BOOT_FIRMWARE_AUX) return;
    if (d.common.eprom_does_exist()) d.common.eprom_id_get();
    if (d.fpga.fpga_exist) d.fpga.fpga_sfr_map_read();
}

}  // namespace

void AWG::AWG_API::ini_identify(uint32_t sn, bool operations) {
    const Operation scope(*this);
    AWG_CLR& d = *awg;
    d.pid = PID;
    // The AWG's device_ini opens the connection and writes nothing.
    d.device_ini(sn);
    if (!d.usb.is_device_exist()) return;
    d.module.ram_number = 3;
    d.module.ram_banks = 1;
    categorize();
    load_for_operations(d, operations);
    d.redirect_by_sn();
}

void DSM::DSMX::ini_identify(uint32_t sn, bool operations) {
    const Operation scope(*this);
    DSM_CLR& d = *dsm;
    if (!search(d, PID, sn)) return;
    d.module.intnp_bit = 22;
    categorize();
    load_for_operations(d, operations);
    d.redirect_by_sn();
}

void DSM2::DSMX2::ini_identify(uint32_t sn, bool operations) {
    const Operation scope(*this);
    DSM2_CLR& d = *dsm;
    if (!search(d, PID, sn)) return;
    module_ini();
    d.redirect_by_sn();
    load_for_operations(d, operations);
}

void SYN::SYN::ini_identify(uint32_t sn, bool operations) {
    const Operation scope(*this);
    SYN_CLR& d = *syn;
    if (!search(d, PID, sn)) return;
    module_ini();
    d.redirect_by_sn();
    load_for_operations(d, operations);
}

void WM::WM_API::ini_identify(uint32_t sn, bool operations) {
    const Operation scope(*this);
    WM_CLR& d = *wm;
    // The WM's device_ini opens the connection and writes nothing.
    d.device_ini(sn);
    if (!d.usb.is_device_exist()) return;
    module_ini();
    load_for_operations(d, operations);
}

}  // namespace DOZ
