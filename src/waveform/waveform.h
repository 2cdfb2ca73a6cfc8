#pragma once
// WAVEFORM: the sample generator. For any sample address it returns the 12-bit DAC
// code of the current waveform record; it also packs codes, markers and control
// bits into the 18-bit words of each memory layout (wave_function).
//
// This is the literal generator: every call computes its samples from the formulas,
// in the order the layouts give, so stateful styles (PN sequences, the two-tone latch)
// see exactly the evaluation order of a download. The download's fast path
// (Wave_Stream) produces the same words with far fewer evaluations.
//
// Single-threaded; the object belongs to one module.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <kavex/waveform_codes.h>

#include "waveform/buffer_pool.h"
#include "waveform/dsp_filter.h"
#include "waveform/wave_module.h"
#include "waveform/wave_record.h"
#include "waveform/wf_style.h"
#include "waveform/zark_pns.h"

namespace DOZ {

class MY_LOG;

class WAVEFORM {
public:
    // module: model id and user data, read at every use. log: the function log
    // (filter design report, PN set-up report). Both must outlive the generator.
    WAVEFORM(const Waveform_Module& module, MY_LOG& log);
    virtual ~WAVEFORM() = default;
    WAVEFORM(const WAVEFORM&) = delete;
    WAVEFORM& operator=(const WAVEFORM&) = delete;

    // --- sample codes --------------------------------------------------------
    // Code of the current record at a sample address (families may replace it).
    virtual uint32_t fc(uint32_t address);
    // fc1 AND 0xFFF AND function_mask.
    uint32_t fc(uint32_t address, uint32_t code);
    // Idle code outside the data window; direct styles' codes; scaled styles through
    // window, optional inverse-sinc filter and scaling.
    uint32_t fc1(uint32_t address, uint32_t code);
    // Windowed style value at index i of the data window.
    double fc2(uint32_t i, uint32_t code);
    // Style value at index i (scaled styles; the index itself for codes without one).
    // A style whose parameters divide by zero gives NaN, which scaling turns into
    // the idle code.
    double fc3(uint32_t i, uint32_t code);

    // (s k + 1) FS rounded half up, low 32 bits of the signed result; NaN or an
    // infinite value gives the idle code.
    uint32_t scaling(double s) const;
    double windowing(uint32_t i) const;

    // --- style values (i is the index inside the data window) ---------------------
    double sinewave(double cycles) const;
    double sin_freq(uint32_t i, double hz) const;
    double sin_ROM_ab(uint32_t i, uint32_t a, uint32_t b) const;
    double sin_ROM_ab(uint32_t i, uint32_t a, uint32_t b, double phase_deg) const;
    double sin_ROM_abcd(uint32_t i);  // latches div_a..div_d at i = 0
    double sin_n_tone(uint32_t i) const;
    double sin_chirp_pch(uint32_t i) const;
    double sin_chirp_pct(uint32_t i) const;
    // Their sines' arguments in cycles: sin_chirp_pch(i) = sinewave(chirp_pch_cycles(i)),
    // and so for freq_hop; NaN where the style gives NaN.
    double chirp_pch_cycles(uint32_t i) const;
    double chirp_pct_cycles(uint32_t i) const;
    double freq_hop_cycles(uint32_t i) const;
    double sinc(uint32_t i) const;
    double pns_style(uint32_t i);  // the PNS style value (the field `pns` holds the generators)
    double freq_hop(uint32_t i) const;
    uint32_t pns_word(uint32_t i);
    // pns_word's restart of the PN word rows when pns_word_reinit is set (it clears it).
    void pns_word_restart();
    uint32_t pulse(uint32_t i) const;
    uint32_t ramp(uint32_t i, uint32_t a, uint32_t b) const { return b == 0 ? 0u : (i * a) / b; }
    uint32_t dc_screen(uint32_t i) const { return i / dc_screen_step(); }
    // The model's DC screen step (the default model's for an unknown one).
    uint32_t dc_screen_step() const;

    // Restart of the stateful styles at word 0 of each memory pass.
    void ini();
    void wf_code(int32_t code) { wf->code = code; }
    void para_grid_ini(uint32_t rows, uint32_t cols);
    void para_grid_assign_member(uint32_t row, uint32_t col, double value);

    // --- style records ------------------------------------------------------------
    void setup_style() { DOZ::setup_style(styles); }
    // "Unknown", 0 and 0 for codes outside 0..511 or indices beyond the style's count.
    std::string style_name(uint32_t code) const;
    uint32_t para_n(uint32_t code) const;
    uint32_t para_width(uint32_t code, uint32_t j) const;

    // Designs n inverse-sinc taps from the current F and G into filter_isinc, writes
    // them to the function log and switches the filter off. Fewer than 1 tap keeps the
    // current taps and logs the refusal.
    void filter_isinc_ini(int32_t taps);

    // --- memory words ---------------------------------------------------------------
    // The 18-bit word that RAM `ram` holds at word index w (calls ini() at w = 0).
    // 0 for a RAM beyond the layout or a module id without a layout.
    uint32_t wave_function(uint32_t ram, uint32_t w, uint32_t code);
    uint32_t wave_function(uint32_t ram, uint32_t w) { return wave_function(ram, w, static_cast<uint32_t>(wf->code)); }
    // 3-RAM control bits at address a: M0 bit 13, I1 bit 14, M1 bit 16, M2 bit 17.
    uint32_t control_bits(uint32_t a, uint32_t code);
    // Marker bits 0, 1, 2 at address a (1 or 0) for the current record.
    uint32_t marker(uint32_t a) { return marker_bit(0, a, static_cast<uint32_t>(wf->code)); }
    uint32_t marker2(uint32_t a) { return marker_bit(1, a, static_cast<uint32_t>(wf->code)); }
    uint32_t marker3(uint32_t a) { return marker_bit(2, a, static_cast<uint32_t>(wf->code)); }
    // Marker n at address a for a record of the given code (user control bits for
    // USER_DEFINED records).
    uint32_t marker_bit(uint32_t n, uint32_t a, uint32_t code) const;
    static uint32_t INT1(uint32_t a) { return (a < 16 || a > 0x1000) ? 1u : 0u; }
    static uint32_t INT5(uint32_t) { return 0; }
    // Bit 3-j of v goes to bit 4j + shift, j = 0..3.
    static uint32_t encode(uint32_t v, uint32_t shift);
    uint32_t encode_word_to_ram(uint32_t ram, uint32_t w, uint32_t code);
    uint32_t encode_word_to_ram_AWG626(uint32_t ram, uint32_t w, uint32_t code);
    uint32_t encode_word_to_ram_DWG315_L(uint32_t ram, uint32_t w, uint32_t code);
    uint32_t encode_word_to_ram_DWG315_H(uint32_t ram, uint32_t w, uint32_t code);

    const Waveform_Module& module() const { return module_; }
    MY_LOG& function_log() { return log_; }

    // --- fields (public: the API, the command language and the download set them) ----
    DSP_Filter filter_isinc;
    std::vector<std::vector<double>> para_grid;
    uint32_t para_grid_rows = 0;
    uint32_t para_grid_cols = 0;
    bool pns_word_reinit = false;
    uint32_t window = 0;              // 1 Blackman, 2 Hann, 3 Hamming, else none
    uint32_t window_length = 0x400000;
    bool bws_high = false;            // high 18-bit half of the 16-sample layouts
    uint32_t idle_code = 0x800;
    WF wf0;
    WF* wf = &wf0;                    // the current record
    WF wf_a, wf_b;                    // two-channel copies
    double clock = 2000000000.0;      // sample clock in Hz
    uint32_t function_mask = 0xFFFFFFFF;
    std::array<uint32_t, 16> mask_bank;
    std::array<uint32_t, 16> mask_ram;
    Style_Table styles;
    Wave_User_Table user_table;
    uint32_t full_scale = 0x800;
    double scaling_factor = 0.9875;
    uint32_t test_word_a = 0, test_bits = 255, test_word_b = 0x55555, test_word_c = 0xAAAAA;
    uint32_t div_a = 31, div_b = 64, div_c = 28, div_d = 64;
    double ini_phase = 0.0;
    std::vector<ZARK_pns> pns;        // never fewer than 8 generators
    bool isinc_on = false;
    double isinc_freq_scaling_factor = 1.335;
    double isinc_scaling_factor = 0.6;
    // The fast path's large buffers, kept from one download to the next (at most
    // what the largest model's full download needs).
    Stream_Pools stream_pools;

private:
    double u(uint32_t n) const { return static_cast<double>(wf->para_u[n]); }
    double d(uint32_t n) const { return wf->para_d[n]; }
    uint32_t table_word(int layout, uint32_t ram, uint32_t w, uint32_t code);

    const Waveform_Module& module_;
    MY_LOG& log_;
};

// Samples per word index of a module id's layout (0 when the id has no layout).
uint32_t samples_per_word(uint32_t module_id);
// RAMs of a module id's layout (0 when none).
uint32_t layout_rams(uint32_t module_id);

}  // namespace DOZ
