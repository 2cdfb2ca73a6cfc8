#pragma once
// DSMX: the API class of a first-generation DSM chirp module or a DST module.
// It owns the family's native device object (`dsm`, a DSM_CLR; `device`
// points into it), brings a module on its boot firmware up through the
// two-stage boot, identifies the model from the DSM model table
// (categorize), applies the DSM default settings and offers the chirp and
// reset parameters, the DSM marker aliases and the DST controls.
//
// Results show in the module's logs and, after update(), in Talk / Talk2; the
// outcome (get_outcome) says what an operation came to. After Dispose every
// operation throws std::logic_error. One client thread at a time.
#include <kavex/export.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kavex/intermediate_api.h>

namespace DOZ::DSM {

class DSM_CLR;

// The memory words of a chirp, both halves, as a user-page download writes
// them (24-bit stream words: bits 22 and 23 carry bits 16 and 17 of the
// memory word) but for the INTNP mark the download's page manager adds (bit
// 22 of the high half, where the data starts), and the flag bits of the high
// half's memory word.
struct Chirp_Words {
    std::vector<uint32_t> low, high;
    uint32_t marker_bit = 0;     // the marker
    uint32_t int1_bit = 0;       // INT1
    uint32_t dds_reset_bit = 0;  // the DDS phase reset (by model)
};

// One row of the DSM model table, as categorize applies it for a category
// and subcategory (the last rows catch every other).
struct Model_Info {
    std::string name;
    uint32_t module_id = 0;
    uint32_t asic_version = 0;  // 0x0AC for categories 3 and 5, else 0x0A0
    double version_app = 0.0;   // 0.0: the value the common start-up left
    bool fpga = false;
    uint32_t total_pages = 0;   // 0: the page manager's geometry stays
    uint32_t upage_size = 0;
    // The firmware image a module on its boot firmware needs; none when its
    // category has none.
    std::optional<std::string> boot_image;
};

class KAVEX_API DSMX : public Common_API_DSM {
public:
    static constexpr uint32_t PID = 0x101;

    // Builds the native object, writes "DSM ini\n" to the API log and "DSM API
    // ini done!!\n" to the function log, then Common_API::ini,
    // Common_API_DSM::ini, progress 0, op 0, DDS reset by memory off; setup
    // file "dsm_cfg0.ini".
    DSMX();
    ~DSMX() override;
    using Common_API::Dispose;

    // Opens module sn: a module on its boot firmware is booted first when its
    // option bit 1 is set and its category has an image (a failed boot ends
    // through fatal() and sends nothing more); then the module is opened,
    // identified, its logs renamed and the defaults applied. A module left on
    // its boot firmware is still opened; the outcome is then
    // boot_firmware_running with the reason.
    void ini(uint32_t sn);
    // Internal (the module interface's resume and look opens): finds module
    // sn and identifies it as ini does (the model table, the log names),
    // without the start-up settings: nothing is written to the module. With
    // `operations` also what run, stop and trigger need: the EEPROM identity
    // record and, on a model with an FPGA, its registers read into the
    // shadow. A module on its boot firmware is not booted.
    void ini_identify(uint32_t sn, bool operations);
    // Opens and identifies module sn without the firmware check and defaults.
    void ini_special(uint32_t sn);
    // Family command entry: the last character is dropped; "DSM CMD: %s\n"
    // goes to the API log.
    void parser(const std::string& command);

    // The chirp generator's word at addr (advances its state).
    uint64_t memory_data(uint32_t addr);
    // The words the generator gives for the current record at addresses
    // 0 .. count - 1 (the user data for code DSM::USER_DEFINED), the low half
    // first, then the high half, as a download computes them. No traffic.
    Chirp_Words chirp_half_words(uint32_t count);
    // The model-table row for a category and subcategory (no module needed).
    static Model_Info model_info(uint32_t cat, uint32_t subcat);

    // --- chirp and reset parameters of the current record --------------------
    void set_chirp1(uint64_t v);  // keeps the low 32 bits
    void set_chirp2(uint64_t v);
    void set_chirp3(uint64_t v);
    uint64_t get_chirp1() const;
    uint64_t get_chirp2() const;
    uint64_t get_chirp3() const;
    void set_RESET_T1(uint32_t v);  // logs "RESET_T1: %X\n"
    void set_RESET_T2(uint32_t v);
    void set_RESET_T3(uint32_t v);
    uint32_t get_RESET_T1() const;
    uint32_t get_RESET_T2() const;
    uint32_t get_RESET_T3() const;
    void set_dds_reset_by_memory(bool on);
    bool get_dds_reset_by_memory() const { return __dds_reset_by_memory; }
    void set_dds_reset(bool on);  // DDS phase reset 1 or 0

    // --- marker 2 under the DSM names ------------------------------------------
    void set_marker_start(uint32_t v) { set_marker2_start(v); }
    void set_marker_width(uint32_t v) { set_marker2_width(v); }
    uint32_t get_marker_start() const { return get_marker2_start(); }
    uint32_t get_marker_width() const { return get_marker2_width(); }
    void set_marker_enabled(bool v) { set_marker2_enabled(v); }
    void set_marker_polarity(bool v) { set_marker2_polarity(v); }
    bool get_marker_enabled() const { return get_marker2_enabled(); }
    bool get_marker_polarity() const { return get_marker2_polarity(); }
    // Internal: the text (cut at 255 characters) to the API log, flushed.
    void set_log_comments(const std::string& text);

    // --- DST controls -------------------------------------------------------------
    void set_reset_AB(bool x);
    void set_IQ_A(bool x);
    void set_IQ_B(bool x);
    void sync();        // pulse
    void sync(bool x);  // level

    // Internal: the DSM defaults (run at the end of ini).
    void ini_default_value();
    using Common_API::ini_WF_manager;  // internal; DSMX adds nothing

    std::unique_ptr<DSM_CLR> dsm;

protected:
    void Dispose(bool disposing) override;

private:
    // The INTNP bit 22, categorize, Common_API::module_ini.
    void module_ini();
    // Applies the model-table row of the module's category and subcategory and
    // writes the three identity lines to the function log.
    void categorize();
    // hex_filename = the image of the connection's category and subcategory.
    void categorize_rom();
    // Step 4 of ini: a module on its boot firmware.
    void renumerate_if_needed(uint32_t sn);
    // DEVICE's product id 0, ini_file_name, then the native object.
    void release();
    DSM_CLR& native() const;

    bool __dds_reset_by_memory = false;
};

}  // namespace DOZ::DSM

namespace DOZ::DST {

// The DST module's API class: DSMX under its own name. Made only by the
// library (its constructor is private).
class KAVEX_API DST : public DSM::DSMX {
public:
    // The one way to get a DST object.
    static std::unique_ptr<DST> create();

private:
    DST() = default;
};

}  // namespace DOZ::DST
