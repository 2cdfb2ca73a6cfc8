/*
 * Drives a DSM module through a native device object that DSMX owns. ini finds the module by
 * serial number, boots its firmware if needed, opens it, applies the settings of its model and
 * then writes the default settings. Most setters either change the current waveform record or pass
 * the value straight to the device object, and both ways go through native(), which throws once
 * the object has been disposed. The model table also answers questions about a category and
 * subcategory without using the device object.
 */
#include <kavex/dsm_api.h>

#include <stdexcept>

#include "api/family_api.h"
#include "device/signature_manager.h"
#include "families/dsm/dsm_clr.h"
#include "families/dsm/dsm_models.h"
#include "families/kit/search_outcome.h"
#include "firmware/downloader_memo.h"
#include "support/format.h"

namespace DOZ::DSM {

// family_start comes first because it points the API's device at the native object, which the base
// ini steps and the setters work on. op is cleared after the base ini calls, so bit 0, which
// guards the waveform library, starts out clear.
DSMX::DSMX() : dsm(std::make_unique<DSM_CLR>()) {
    family_start(*this, *dsm, "DSM ini\n", "DSM API ini done!!\n");
    Common_API::ini();
    Common_API_DSM::ini();
    set_progress(0);
    op = 0;
    set_dds_reset_by_memory(false);
    family_setup_file(*this, "dsm_cfg0.ini");
}

// After Dispose the release has already run, so only an object that was never disposed releases
// here.
DSMX::~DSMX() {
    if (!is_disposed()) release();
}

void DSMX::Dispose(bool disposing) {
    family_dispose([this] { release(); }, [this, disposing] { Common_API_DSM::Dispose(disposing); });
}

// The pointer is null after release(), so a late call ends in a clear exception and not in a null
// dereference.
DSM_CLR& DSMX::native() const {
    if (!dsm) throw std::logic_error("DSMX: the module object was released by Dispose");
    return *dsm;
}

void DSMX::release() {
    if (dsm) dsm->pid = 0;
    family_release(*this, dsm);
}

// The order matters: the search must find the module before its firmware state can be judged, and
// the search connection is closed before device_ini opens the module anew. renumerate_if_needed
// returns nothing and the steps go on whatever happened there, so callers must look at the outcome
// to learn that a boot was not done.
void DSMX::ini(uint32_t sn) {
    const Operation scope(*this);
    DSM_CLR& d = native();
    d.pid = PID;
    d.log.report("Ping USB Device ");
    d.log.report(PID, "PID%04X ");
    d.log.report(sn, "SN%d\n");
    d.usb.ini_sn(PID, sn);
    renumerate_if_needed(sn);
    d.usb.kill();
    d.device_ini(sn);
    d.log.report("device_ini done\n");
    module_ini();
    d.log.report("module_ini done\n");
    d.redirect_by_sn();
    d.log.report("redirect_by_sn done\n");
    ini_default_value();
}

// Boots a module that is present and runs either its boot firmware or the buffer downloader; any
// other module is left alone.
void DSMX::renumerate_if_needed(uint32_t sn) {
    DSM_CLR& d = native();
    // The buffer downloader a failed boot left running answers nothing but
    // its identity: its option bit cannot be read, and it was only loaded
    // because that bit was set.
    const bool on_downloader = runs_known_downloader(d.usb, PID);
    if (!d.usb.is_device_exist() || (d.usb.fw_aux != Kit::BOOT_FIRMWARE_AUX && !on_downloader)) return;
    d.log.report("This USB device needs Re-Numeration\n");
    // Starts with bit 1 set, so the downloader case passes the test below without a read.
    uint32_t option = 2;
    if (on_downloader) {
        d.log.report("USB device runs the buffer downloader: its option bit was set to load it\n");
    } else {
        // The failure count is compared before and after the read, since a changed count is what
        // shows that the read failed.
        const uint32_t failed = d.usb.failures->failed;
        d.common.eprom_id_get();
        if (d.usb.failures->failed != failed) {
            // Zeros from a failed read are no option word.
            note(d.usb.failures->gone ? Outcome_Code::module_gone : Outcome_Code::transfer_failed,
                 sformat("module %u runs its boot firmware and its option word could not be read: it was not booted",
                         sn));
            return;
        }
        option = d.common.get_eprom_id_option();
        d.log.report(option, "Device Option: %02X\n");
    }
    // Only bit 1 counts: option 3 gives 3 & 2 = 2 and goes on, option 1 gives 0 and stops with a
    // note.
    if ((option & 2u) == 0) {
        d.log.report("USB device cannot be Renumerated by the bootup loader\n");
        note(Outcome_Code::boot_firmware_running,
             sformat("module %u runs its boot firmware and its option bit 1 is clear: the boot loader cannot "
                     "load its firmware",
                     sn));
        return;
    }
    d.log.report("USB device being Re-Numerated ...\n");
    // Has to run before load_hex, because it picks the image name from the category.
    categorize_rom();
    d.log.report("ROM Categorization done\n");
    if (!hex_filename || hex_filename->empty())
        note(Outcome_Code::boot_firmware_running,
             sformat("module %u runs its boot firmware and no firmware image is known for its category %u, "
                     "subcategory %u",
                     sn, d.usb.di.cat, d.usb.di.subcat));
    load_hex();
    d.log.report(hex_filename.value_or(std::string()), "Loading HEX \"%s\" done\n");
    d.log.report("USB device re-numeration done\n");
}

// The short start: no search, no re-numeration and no default settings, so the caller must know
// that the module already runs its firmware.
void DSMX::ini_special(uint32_t sn) {
    const Operation scope(*this);
    DSM_CLR& d = native();
    d.pid = PID;
    d.device_ini(sn);
    module_ini();
    d.redirect_by_sn();
}

// categorize runs before the common part, which can then rely on the module id, name and page
// layout of the model.
void DSMX::module_ini() {
    const Operation scope(*this);
    native().module.intnp_bit = 22;
    categorize();
    Common_API::module_ini();
}

// Copies the model's table entry into the API and the device object. A zero in the table means
// "not given" and keeps the value already there. The FPGA and signature flags are only switched on
// here, so a model without them does not clear a flag set earlier.
void DSMX::categorize() {
    const Operation scope(*this);
    DSM_CLR& d = native();
    const uint32_t cat = get_device_cat();
    const uint32_t subcat = get_device_subcat();
    const DSM_Model& m = dsm_model(cat, subcat);
    set_module_id(m.module_id);
    d.common.assign_module_name(m.name);
    set_version_asic(dsm_asic_version(cat));
    if (m.fpga) d.fpga.fpga_exist = true;
    if (m.eprom_signatures && sgn_manager) sgn_manager->eprom_sgn_exist_set(true);
    if (m.version_app != 0.0) set_version_app(m.version_app);
    if (m.dds_reset_bit != 0) d.dds_reset_bit = m.dds_reset_bit;
    if (m.upage_number != 0) d.pages.UPAGE_NUMBER_set(m.upage_number);
    if (m.total_pages != 0) d.pages.total_pn_set(m.total_pages);
    if (m.upage_size != 0) d.pages.upage_size_set(m.upage_size);
    d.log.report(static_cast<int32_t>(cat), "Device CAT:    %d\n");
    d.log.report(static_cast<int32_t>(subcat), "Device SUBCAT: %d\n");
    d.log.report(static_cast<int32_t>(get_device_aux()), "Device AUX: %d\n");
}

// A model without a known image leaves hex_filename alone, so a name set beforehand stays in use.
void DSMX::categorize_rom() {
    const DSM_CLR& d = native();
    if (const char* image = dsm_rom_image(d.usb.di.cat, d.usb.di.subcat)) hex_filename = std::string(image);
}

// Puts the record and the device into a known state. The chirp, reset and marker values are stored
// straight in the record; the rest goes through the setters, so that whatever a setter does
// besides storing happens too.
void DSMX::ini_default_value() {
    const Operation scope(*this);
    DSM_CLR& d = native();
    WF& r = *d.wave.wf;
    r.chirp1 = 0x1000000;
    r.chirp2 = 0x10000000;
    r.chirp3 = 0x1000000;
    r.reset_t1 = r.reset_t2 = r.reset_t3 = 0;
    r.marker1 = 0;
    r.marker2 = 7;
    set_code(0);
    set_data_length(16);
    set_data_length_enable(false);
    set_data_length_offset(0x192);
    set_dds_reset_by_memory(false);
    set_delay(0);
    set_memory_depth(16);
    set_loop_count(10);
    set_ate(false);
    set_over_sampling_rate(1);
    set_memory_dll(true);
    set_marker_enable(true);
    set_auto_armed(true);
    set_synci_enable(true);
    set_synco_enable(true);
    set_slave_mode(false);
    command("i0");
    set_gal_rst(false);
    // True and then false makes a pulse; leaving out the second call would leave the signal on.
    set_gal_pre(true);
    set_gal_pre(false);
    stop();
    d.dds.phase_reset(0);
    set_user_page(0);
}

void DSMX::parser(const std::string& command) {
    const Operation scope(*this);
    family_parser(*this, native(), command, "DSM CMD: %s\n");
}

uint64_t DSMX::memory_data(uint32_t addr) {
    const Operation scope(*this);
    return native().fc(addr);
}

// The chirp setters keep the low 32 bits, so 0x100000001 is stored as 1 and the getter returns 1.
// They change only the record and send nothing themselves.
void DSMX::set_chirp1(uint64_t v) { const Operation scope(*this); native().wave.wf->chirp1 = static_cast<uint32_t>(v); }
void DSMX::set_chirp2(uint64_t v) { const Operation scope(*this); native().wave.wf->chirp2 = static_cast<uint32_t>(v); }
void DSMX::set_chirp3(uint64_t v) { const Operation scope(*this); native().wave.wf->chirp3 = static_cast<uint32_t>(v); }
uint64_t DSMX::get_chirp1() const { return native().wave.wf->chirp1; }
uint64_t DSMX::get_chirp2() const { return native().wave.wf->chirp2; }
uint64_t DSMX::get_chirp3() const { return native().wave.wf->chirp3; }

void DSMX::set_RESET_T1(uint32_t v) {
    const Operation scope(*this);
    native().wave.wf->reset_t1 = v;
    // Logs the value read back from the record, not the argument, so the log shows what was really
    // stored.
    native().log.report(native().wave.wf->reset_t1, "RESET_T1: %X\n");
}
void DSMX::set_RESET_T2(uint32_t v) {
    const Operation scope(*this);
    native().wave.wf->reset_t2 = v;
    native().log.report(native().wave.wf->reset_t2, "RESET_T2: %X\n");
}
void DSMX::set_RESET_T3(uint32_t v) {
    const Operation scope(*this);
    native().wave.wf->reset_t3 = v;
    native().log.report(native().wave.wf->reset_t3, "RESET_T3: %X\n");
}
uint32_t DSMX::get_RESET_T1() const { return native().wave.wf->reset_t1; }
uint32_t DSMX::get_RESET_T2() const { return native().wave.wf->reset_t2; }
uint32_t DSMX::get_RESET_T3() const { return native().wave.wf->reset_t3; }

// Keeps the choice in the API object as well as in the device object; change it through this
// method so the two agree.
void DSMX::set_dds_reset_by_memory(bool on) {
    const Operation scope(*this);
    __dds_reset_by_memory = on;
    native().dds_reset_memory(on ? 1 : 0);
}

void DSMX::set_dds_reset(bool on) {
    const Operation scope(*this);
    native().dds.phase_reset(on ? 1 : 0);
}

void DSMX::set_log_comments(const std::string& text) {
    const Operation scope(*this);
    // The text is an argument and not the format, so a percent sign in a comment is logged as it
    // stands.
    native().api_log_write(sformat("%s\n", api_text(text, 256).c_str()));
}

void DSMX::set_reset_AB(bool x) { const Operation scope(*this); native().specific.DST_set_reset(x); }
void DSMX::set_IQ_A(bool x) { const Operation scope(*this); native().specific.DST_set_IQ_A(x); }
void DSMX::set_IQ_B(bool x) { const Operation scope(*this); native().specific.DST_set_IQ_B(x); }
void DSMX::sync() { const Operation scope(*this); native().specific.DST_sync(); }
void DSMX::sync(bool x) { const Operation scope(*this); native().specific.DST_sync(x); }

}  // namespace DOZ::DSM

namespace DOZ::DSM {

// Reads count entries from 0 twice, first the low halves and then the high halves, so low[i] and
// high[i] belong together. The vectors are sized first because half_words writes through bare
// pointers. The bit positions go along so that the caller can pick the marker and reset bits out
// of the words.
Chirp_Words DSMX::chirp_half_words(uint32_t count) {
    const Operation scope(*this);
    DSM_CLR& n = native();
    const uint32_t user = n.wave.wf->code == USER_DEFINED ? 1 : 0;
    Chirp_Words w;
    w.low.resize(count);
    w.high.resize(count);
    n.half_words(user, false, 0, count, w.low.data());
    n.half_words(user, true, 0, count, w.high.data());
    w.marker_bit = DSM730::MARKER_BIT;
    w.int1_bit = DSM730::INT1_BIT;
    w.dds_reset_bit = n.dds_reset_bit;
    return w;
}

// Reports the table as it stands: a zero page count or size stays zero here, while categorize
// would keep the device's own value. A null name becomes an empty string, since a std::string must
// not be built from null.
Model_Info DSMX::model_info(uint32_t cat, uint32_t subcat) {
    const DSM_Model& m = dsm_model(cat, subcat);
    Model_Info i;
    i.name = m.name ? m.name : "";
    i.module_id = m.module_id;
    i.asic_version = dsm_asic_version(cat);
    i.version_app = m.version_app;
    i.fpga = m.fpga;
    i.total_pages = m.total_pages;
    i.upage_size = m.upage_size;
    if (const char* image = dsm_rom_image(cat, subcat)) i.boot_image = image;
    return i;
}

}  // namespace DOZ::DSM

namespace DOZ::DST {

// Plain new works here even if the constructor is open only to the class itself, which make_unique
// could not call.
std::unique_ptr<DST> DST::create() { return std::unique_ptr<DST>(new DST()); }

}  // namespace DOZ::DST
