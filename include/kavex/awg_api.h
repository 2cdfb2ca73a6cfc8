#pragma once
// AWG_API: the API class of an arbitrary waveform generator module. It owns the
// family's native device object (`awg`, an AWG_CLR; `device` points into it),
// identifies the model from the module's subcategory and aux code (categorize),
// and offers the generator settings, the style and parameter accessors of the
// entry forms and the AWG hardware controls.
//
// Nothing here reports a device-level failure; results show in the module's logs
// and, after update(), in Talk / Talk2. After Dispose every operation throws
// std::logic_error. One client thread at a time.
#include <kavex/export.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kavex/intermediate_api.h>
#include <kavex/wrapped_samples.h>

namespace DOZ::AWG {

class AWG_CLR;
struct AWG_Model;

// A style's entry form: its name and its parameters in entry order. Real
// parameters fill the record's para_d slots in their order, the others the
// para_u slots in theirs; a list style (need_list) takes its parameters as
// the columns of para_grid rows instead.
struct Style_Info {
    struct Param {
        std::string label;  // "Freq. (Hz) (Dec)", "DIV A (Hex)" ...
        bool real = false;  // a para_d value; otherwise para_u
    };
    std::string name;  // "Unknown" for codes without a style
    bool need_list = false;
    bool need_double = false;
    std::vector<Param> params;
};

// One row of the AWG model table, as categorize applies it; -1 (and false
// for asic, fpga, 0 for total_pages) where the row keeps the module's setting.
struct Model_Info {
    std::string name;
    uint32_t module_id = 0;
    bool asic = false;          // ASIC version 0x0AC and the VREF_write value below
    uint16_t vref_write = 0;
    uint32_t total_pages = 0;   // uPages
    int rams = -1;
    int halves = -1;
    int intnp_bit = -1;
    int control_ram = -1;
    int control_half = -1;      // 0 low, 1 high
    bool fpga = false;          // FPGA present, with the EEPROM signature flag below
    bool eprom_signatures = false;
};

// Whether a download of the current record fits the module's free uPages
// (the current user page counts as free: a download recycles it first).
struct Download_Fit {
    uint64_t samples = 0;     // delay + data length
    uint64_t words = 0;       // RAM words per RAM the download writes
    uint64_t words_max = 0;   // the words the free uPages hold
    uint64_t free_pages = 0;
    uint64_t length_max = 0;  // the longest data length that fits with the record's delay
    bool fits() const { return words <= words_max; }
};

class KAVEX_API AWG_API : public Common_API_AWG {
public:
    static constexpr uint32_t PID = 0x100;

    // Builds the native object (logs open, no USB traffic beyond what the start-up
    // settings send on the closed connection), then: Common_API::ini,
    // Common_API_AWG::ini, progress 0, op 0, DAC reset 1, user page 0; setup file
    // "awg_cfg.ini".
    AWG_API();
    ~AWG_API() override;
    using Common_API::Dispose;

    // Opens module sn with product id 0x100, then the AWG and common start-up, the
    // logs renamed after model and serial number, DAC reset 1.
    void ini(int32_t sn);
    // Internal (the module interface's resume and look opens): finds module
    // sn and identifies it as ini does (the model table, the log names),
    // without the start-up settings: nothing is written to the module. With
    // `operations` also what run, stop and trigger need: the EEPROM identity
    // record and, on a model with an FPGA, its registers read into the
    // shadow. A module on its boot firmware is not booted.
    void ini_identify(uint32_t sn, bool operations);
    // Opens module sn with product id pid, then Common_API_AWG::ini only.
    void ini(uint32_t pid, uint16_t sn);
    // 3 RAMs of 1 half, ASIC divider 1, categorize, then the GAL lines
    // rst 0, pre 1, pre 0, rsel 0, resel 1, sesel 0.
    void module_ini();
    // Applies the model-table row of the module's subcategory and aux code and
    // writes the nine "Device CAT:" ... "FPGA Exist:" lines to the function log.
    void categorize();
    // Family command entry: the last character (the caller's line end) is dropped;
    // "AWG CMD: %s\n" goes to the API log.
    void parser(const std::string& command);
    // Internal: Common_API::ini_WF_manager, then markers 1 = 0 and 2 = 8.
    void ini_WF_manager();

    // The generator's 12-bit code of the current record at a sample address.
    uint64_t memory_data(uint32_t address);
    // What a download of the current record would play: the generator's
    // 12-bit code and marker bits (bits 0..2: markers 1..3) of every sample
    // address over the delay and the data length, and where each uPage of the
    // download begins (in sample addresses), and which samples wrap (their
    // value lies outside 0..4095: the code is its low 12 bits). No traffic.
    struct Generator_Samples {
        std::vector<uint16_t> codes;
        std::vector<uint8_t> markers;
        std::vector<uint32_t> page_starts;
        std::vector<bool> wrapped;  // per address; empty when no sample wraps
        Wrapped_Samples wraps;
    };
    Generator_Samples generator_samples();
    // The samples of the current record that wrap, without keeping the codes.
    // No traffic; the function log is left as it was.
    Wrapped_Samples wrapped_samples();

    // Whether a download of the current record would fit (see Download_Fit).
    // No traffic.
    Download_Fit download_fit();

    // --- the generator's styles and the family's tables (no module needed) ----
    static constexpr uint32_t STYLE_COUNT = 512;  // style records: codes 0..511
    static constexpr uint32_t PARA_MAX = 8;       // para_u / para_d slots of a record
    // The entry form of a code; codes from STYLE_COUNT on have none ("", no
    // parameters).
    static Style_Info style_info(uint32_t code);
    // The command-language keywords an AWG module takes (the common ones and
    // the family's, each with its class character: "!arm", "@div" ...).
    static std::vector<std::string> command_keywords();
    // The model-table row categorize applies for a subcategory and aux code;
    // none when no row matches (the module keeps its settings).
    static std::optional<Model_Info> model_info(uint32_t subcat, uint32_t aux);

    // --- styles and parameters of the current record (internal) ------------------
    // Style name, parameter count and widths of the current code ("Unknown", 0, 0
    // for codes without a style).
    std::string style();
    uint32_t para_n();
    uint32_t para_width(uint32_t j);
    // Label and kind of parameter i ("" and 0 beyond the style's parameters).
    std::string para_name(int32_t i);
    uint8_t waveform_parameter_type(int32_t i);
    bool get_need_list();    // style flags bit 0
    bool get_need_double();  // style flags bit 1
    void para_grid_ini(uint32_t rows, uint32_t cols);
    void para_grid_assign(uint32_t row, uint32_t col, double v);
    // Parameter i of the current record when 0 <= i < its count and i < 8; the
    // setters do nothing and the getters give 0 otherwise.
    void set_para_u(int32_t i, uint64_t x);  // keeps the low 32 bits
    void set_para_d(int32_t i, double x);
    uint64_t get_para_u(int32_t i);
    double get_para_d(int32_t i);
    std::string get_name() { return "Garbage"; }
    using Common_API::get_name;  // the library entry names stay reachable

    // --- generator settings (each setter logs its line to the function log) -----
    // full_scale = 1 << (x - 1), "Full Scale -> %X\n"; x outside 1..32 is ignored.
    void set_wv_full_scale(int16_t x);
    // The bit length of full_scale (12 for 0x800).
    int16_t get_wv_full_scale();
    void set_wv_scaling_factor(double v);  // "Scaling FActor -> %g\n"
    double get_wv_scaling_factor();
    void set_isinc_on(bool on);            // "Inverse SINC Filter: %s\n"
    bool get_isinc_on();
    void set_window(uint8_t w);            // "Window Select %d\n"
    uint8_t get_window();
    // The inverse-sinc filter's G and F; the taps follow at the next "filter_n".
    void set_isinc_scaling_factor(double g);       // "G_isinc -> %g\n"
    double get_isinc_scaling_factor();
    void set_isinc_freq_scaling_factor(double f);  // "F_isinc -> %g\n"
    double get_isinc_freq_scaling_factor();

    // --- hardware controls ------------------------------------------------------
    // Common_API::set_Clock_Frequency, then the DAC selection of the clock's
    // signature.
    void set_Clock_Frequency(double hz);
    void set_dac_sel(uint8_t v);  // internal
    void set_avc_a(uint32_t v);
    void set_avc_b(uint32_t v);
    void set_dctl_a(uint32_t v);
    void set_dctl_b(uint32_t v);
    void set_rz_a(bool on);
    void set_rz_b(bool on);
    void set_awg680_ladcc(uint32_t v);   // internal
    void set_awg680_ladctl(uint32_t v);  // internal

    std::unique_ptr<AWG_CLR> awg;

protected:
    void Dispose(bool disposing) override;

private:
    // ini_file_name, then the native object (device no longer points at it).
    void release();
    // Applies one model-table row, in the column order of the table.
    void apply_model(const AWG_Model& m);
    // The native object; throws std::logic_error once Dispose released it, as
    // the Common_API operations do.
    AWG_CLR& native() const;
};

}  // namespace DOZ::AWG
