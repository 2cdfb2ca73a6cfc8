/*
 * Turns a waveform record into sample codes, one address at a time. An address is first placed in
 * the record's active span; integer styles then return their code directly, while the others
 * produce a real value that is windowed, optionally filtered over earlier samples and scaled to a
 * code. The current record is reached through wf, which the whole calculation reads. Two-tone
 * divisors and the PN generators hold state between calls, so those styles depend on the order in
 * which samples are asked, with index 0 or a restart coming first.
 */
#include "waveform/waveform.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/awg/awg_models.h"
#include "support/my_log.h"
#include "waveform/layouts.h"
#include "waveform/wave_constants.h"
#include "waveform/wave_math.h"

namespace DOZ {

namespace {
// Result of a style whose parameters leave it undefined, such as a zero divisor. In the filter a
// single such value makes the whole sum NaN.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr size_t min_pns = 8;
}  // namespace

WAVEFORM::WAVEFORM(const Waveform_Module& module, MY_LOG& log)
    : stream_pools(largest_download_codes(), 12), module_(module), log_(log) {
    mask_bank.fill(0xFFFFFFFF);
    mask_ram.fill(0xFFFFFFFF);
    setup_style();
    wf = &wf0;
    // filter_isinc_ini reads both factors, so they must be set before it runs.
    isinc_freq_scaling_factor = 1.335;
    isinc_scaling_factor = 0.6;
    filter_isinc_ini(16);
    window = 0;
    // Half of the 4096 codes a 12-bit sample can take.
    idle_code = 0x800;
    pns.assign(min_pns, ZARK_pns());
}

// ---------------------------------------------------------------- sample codes

uint32_t WAVEFORM::fc(uint32_t address) { return fc(address, static_cast<uint32_t>(wf->code)); }

uint32_t WAVEFORM::fc(uint32_t address, uint32_t code) { return fc1(address, code) & 0xFFFu & function_mask; }

// The end is summed in 64 bits so that a delay near the 32-bit limit cannot wrap. With delay 100
// and length 50, addresses 100 to 149 give indices 0 to 49 and the rest are idle. A zero length
// makes every address idle, which also keeps the modulo by L below from dividing by zero.
uint32_t WAVEFORM::fc1(uint32_t address, uint32_t code) {
    const uint64_t end = static_cast<uint64_t>(wf->delay) + wf->data_length;
    if (address < wf->delay || address >= end) return idle_code;
    const uint32_t i = address - wf->delay;
    switch (code) {
    case PNS_WORD: return pns_word(i);
    case RAMP: return ramp(i, wf->para_u[0], wf->para_u[1]);
    case PULSE: return pulse(i);
    case CONSTANT: return wf->para_u[0];
    case DC_SCREEN: return dc_screen(i);
    case USER_DEFINED: return module_.user_channel(wf->channel).at(i);
    // An index past the table gives 0, not the idle code; both the declared count and the real
    // size bound the read.
    case USER_DATA_TABLE:
        if (user_table.is_empty()) return 0;
        return (i < user_table.count && i < user_table.data.size()) ? user_table.data[i] : 0u;
    default: break;
    }
    if (!isinc_on) return scaling(fc2(i, code));
    // Periodic with the data length: indices before the window come from its end.
    const uint32_t L = wf->data_length;
    double acc = 0.0;
    // Each tap evaluates the style again, from index i backward, so a stateful style sees this
    // order rather than rising indices.
    for (int32_t j = 0; j < filter_isinc.n; ++j) {
        const uint32_t uj = static_cast<uint32_t>(j);
        uint32_t k = i;
        if (uj <= i) {
            k = i - uj;
        } else {
            // With L = 100, i = 2 and j = 5, back is 3 and k is 97. The modulo covers filters
            // longer than the data, and a remainder of 0 means index 0, since L itself is out of
            // range.
            const uint32_t back = (uj - i) % L;
            k = back == 0 ? 0 : L - back;
        }
        acc = acc + filter_isinc.h[static_cast<size_t>(j)] * fc2(k, code);
    }
    return scaling(acc) & 0xFFFu & function_mask;
}

// The window weight belongs to the index asked, so with the filter on every tap is windowed before
// it is summed.
double WAVEFORM::fc2(uint32_t i, uint32_t code) { return windowing(i) * fc3(i, code); }

double WAVEFORM::fc3(uint32_t i, uint32_t code) {
    switch (code) {
    case SINE: return sin_freq(i, d(0));
    case SIN_AB: return sin_ROM_ab(i, wf->para_u[0], wf->para_u[1]);
    case SIN_AB_PHASED: return sin_ROM_ab(i, wf->para_u[0], wf->para_u[1], d(0));
    case TWO_TONE: return sin_ROM_abcd(i);
    case N_TONE: return sin_n_tone(i);
    case CHIRP_PCH: return sin_chirp_pch(i);
    case CHIRP_PCT: return sin_chirp_pct(i);
    case SINC: return sinc(i);
    case PNS: return pns_style(i);
    case FREQ_HOP: return freq_hop(i);
    default: return static_cast<double>(i);
    }
}

// With scaling_factor 1, a value of -1 maps to 0, 0 to full_scale and 1 to 2 * full_scale.
uint32_t WAVEFORM::scaling(double s) const {
    const double v = (s * scaling_factor + 1.0) * static_cast<double>(full_scale);
    return round_code(v, idle_code);
}

// Blackman, Hann and Hamming windows over window_length, which is separate from the record's data
// length. At index 0 they weigh 0, 0 and 0.08; at half the length all three weigh 1.
double WAVEFORM::windowing(uint32_t i) const {
    const double L = static_cast<double>(window_length);
    const double x = static_cast<double>(i);
    switch (window) {
    case 1: return 0.42 - 0.5 * std::cos(wave_two_pi * x / L) + 0.08 * std::cos(wave_four_pi * x / L);
    case 2: return 0.5 - 0.5 * std::cos(wave_two_pi * x / L);
    case 3: return 0.54 - 0.46 * std::cos(wave_two_pi * x / L);
    default: return 1.0;
    }
}

// ---------------------------------------------------------------- style values

double WAVEFORM::sinewave(double cycles) const { return std::sin(cycles * wave_two_pi); }

double WAVEFORM::sin_freq(uint32_t i, double hz) const { return sinewave(static_cast<double>(i) * hz / clock); }

double WAVEFORM::sin_ROM_ab(uint32_t i, uint32_t a, uint32_t b) const { return sin_ROM_ab(i, a, b, ini_phase); }

double WAVEFORM::sin_ROM_ab(uint32_t i, uint32_t a, uint32_t b, double phase_deg) const {
    if (b == 0) return nan_value;
    return sinewave(static_cast<double>(i) / b * a + phase_deg / 360.0);
}

// The divisors are latched only at index 0; changed parameters have no effect until that index is
// evaluated again. Each tone is halved to keep the sum within -1 to 1.
double WAVEFORM::sin_ROM_abcd(uint32_t i) {
    if (i == 0) {
        div_a = wf->para_u[0];
        div_b = wf->para_u[1];
        div_c = wf->para_u[2];
        div_d = wf->para_u[3];
    }
    if (div_b == 0 || div_d == 0) return nan_value;
    const double x = static_cast<double>(i);
    return sinewave(x / div_b * div_a) / 2 + sinewave(x / div_d * div_c) / 2;
}

// Each grid row is one tone: frequency, gain in dB and phase in cycles. Missing cells read as 0,
// so a row without a gain has amplitude 1, and -20 dB gives 0.1. The sum is not normalized: two 0
// dB tones can reach 2.
double WAVEFORM::sin_n_tone(uint32_t i) const {
    double sum = 0.0;
    const double x = static_cast<double>(i);
    for (uint32_t r = 0; r < para_grid_rows && r < para_grid.size(); ++r) {
        const std::vector<double>& row = para_grid[r];
        const double f = row.size() > 0 ? row[0] : 0.0;
        const double g = row.size() > 1 ? row[1] : 0.0;
        const double p = row.size() > 2 ? row[2] : 0.0;
        sum += std::pow(10.0, g / 20) * std::sin(wave_two_pi * (x * f / clock + p));
    }
    return sum;
}

double WAVEFORM::sin_chirp_pch(uint32_t i) const { return sinewave(chirp_pch_cycles(i)); }

// The momentary frequency, in cycles per sample, multiplies the whole index. With F0 = 0.1, F1 =
// 0.2, T1 = 0 and T2 = 100, index 50 has f = 0.15 and gives 7.5 - 0.25 = 7.25 cycles. The quarter
// cycle makes index 0 start at the sine's minimum.
double WAVEFORM::chirp_pch_cycles(uint32_t i) const {
    const double F0 = d(0), F1 = d(1);
    const uint32_t T1 = wf->para_u[0], T2 = wf->para_u[1];
    const double x = static_cast<double>(i);
    double f = F0;
    if (i >= T1) {
        const double dt = static_cast<double>(i - T1);
        if (T2 != 0) {
            f = static_cast<uint64_t>(i) <= static_cast<uint64_t>(T1) + T2 ? F0 + dt * (F1 - F0) / T2 : F1;
        } else {
            if (wf->data_length == 0) return nan_value;
            f = F0 + dt * (F1 - F0) / wf->data_length;
        }
    }
    return f * x - 0.25;
}

double WAVEFORM::sin_chirp_pct(uint32_t i) const { return sinewave(chirp_pct_cycles(i)); }

// Here the phase is the frequency accumulated over the sweep, hence the halved square. The values
// F0 = 0.1, F1 = 0.2, T1 = 0, T2 = 100 give 5 + 1.25 - 0.25 = 6 cycles at index 50.
double WAVEFORM::chirp_pct_cycles(uint32_t i) const {
    const double F0 = d(0), F1 = d(1);
    const uint32_t T1 = wf->para_u[0], T2 = wf->para_u[1];
    const double x = static_cast<double>(i);
    double phi = F0 * x;
    if (i >= T1) {
        const double dt = static_cast<double>(i - T1);
        if (T2 != 0) {
            if (static_cast<uint64_t>(i) <= static_cast<uint64_t>(T1) + T2) {
                const double r = (F1 - F0) / T2;
                phi = 0.5 * r * (dt * dt) + F0 * x;
            } else {
                // At the end of the sweep both formulas give the same phase, so there is no jump;
                // from there it advances by F1 per sample.
                phi = F0 * x + 0.5 * (F1 - F0) * T2 + static_cast<double>(i - T1 - T2) * (F1 - F0);
            }
        } else {
            // Keeps the unsigned subtraction below from wrapping or giving a zero divisor.
            if (wf->data_length <= T1) return nan_value;
            const double r = (F1 - F0) / static_cast<double>(wf->data_length - T1);
            phi = 0.5 * r * (dt * dt) + F0 * x;
        }
    }
    return phi - 0.25;
}

// The index is counted from the middle sample, signed because the first half lies before it. The
// centre takes the limit value 1 instead of 0/0; d(0) scales the result and d(1) is subtracted.
double WAVEFORM::sinc(uint32_t i) const {
    const int64_t n = static_cast<int64_t>(i) - static_cast<int64_t>(wf->data_length / 2);
    double v = 1.0;
    if (n != 0) {
        const double x = static_cast<double>(n) * d(2);
        if (x == 0.0) return nan_value;
        v = std::sin(wave_two_pi * x) / (wave_two_pi * x);
    }
    return v * d(0) - d(1);
}

// Uses the generator that ini() prepared for this record's channel. A channel without a generator
// gives 0.0, which is mid-scale.
double WAVEFORM::pns_style(uint32_t i) {
    const size_t ch = wf->channel;
    if (ch >= pns.size()) return 0.0;
    return d(2) * pns[ch].value(static_cast<double>(i) + 0.001);
}

double WAVEFORM::freq_hop(uint32_t i) const { return sinewave(freq_hop_cycles(i)); }

// Steps through 21 table frequencies, D samples each, then repeats: with D = 100, index 250 uses
// entry 2 and index 2150 entry 0 again. The phase is counted from index 0, not from the start of
// the hop.
double WAVEFORM::freq_hop_cycles(uint32_t i) const {
    const uint64_t D = wf->para_u[0];
    if (D == 0) return nan_value;
    const uint64_t k = (i % (21 * D)) / D;
    const double f = freq_hop_table[k] / 2000.0;
    return f * static_cast<double>(i);
}

// Acts once per request, then clears the flag even when the grid is empty. The generators are
// shared with the PNS style, so a rebuild also discards what ini() set up there.
void WAVEFORM::pns_word_restart() {
    if (!pns_word_reinit) return;
    const uint32_t rows = std::min<uint32_t>(para_grid_rows, static_cast<uint32_t>(para_grid.size()));
    if (rows > 0) {
        pns.assign(std::max<size_t>(rows, min_pns), ZARK_pns());
        for (uint32_t r = 0; r < rows; ++r) {
            const std::vector<double>& row = para_grid[r];
            auto cell = [&](size_t c) { return c < row.size() ? row[c] : 0.0; };
            // One bit per sample, with order from column 1 and seed from column 2. The high level
            // of 1.01 leaves room for rounding, so truncation still yields 1.
            pns[r].ini(static_cast<int32_t>(trunc_u32(cell(1))), 1.0, 1.01, 0.0, 0.1, 0.1, trunc_u32(cell(2)), 1);
        }
    }
    pns_word_reinit = false;
}

uint32_t WAVEFORM::pns_word(uint32_t i) {
    const uint32_t rows = std::min<uint32_t>(para_grid_rows, static_cast<uint32_t>(para_grid.size()));
    auto cell = [&](uint32_t r, uint32_t c) {
        const std::vector<double>& row = para_grid[r];
        return c < row.size() ? row[c] : 0.0;
    };
    pns_word_restart();
    uint32_t out = 0;
    for (uint32_t r = 0; r < rows && r < pns.size(); ++r) {
        // Asked in mid-sample, away from the 0.1-sample edges.
        const uint32_t bit = trunc_u32(pns[r].value(static_cast<double>(i) + 0.5));
        // The factor 1.01 keeps a position stored as slightly under 3 from truncating to 2, and
        // still maps 31 to 31. Positions of 32 and up are dropped, as such a shift is undefined,
        // but their generator has already been asked.
        const uint32_t pos = trunc_u32(cell(r, 0) * 1.01);
        if (pos < 32) out |= bit << pos;
    }
    return out;
}

// With t_ini = 10, t_r = 4, t_w = 20, t_f = 4 and A = 1000, index 12 gives 500, 14 to 33 give 1000
// and 36 gives 500. A zero rise or fall time makes its branch unreachable, so neither division
// meets a zero.
uint32_t WAVEFORM::pulse(uint32_t i) const {
    const uint64_t t_ini = wf->para_u[0], t_r = wf->para_u[1], t_w = wf->para_u[2], t_f = wf->para_u[3];
    const uint32_t A = trunc_u32(d(0) * static_cast<double>(2 * full_scale - 1));
    const uint64_t x = i;
    if (x < t_ini) return 0;
    if (x < t_ini + t_r) return trunc_u32(static_cast<double>(x - t_ini) / static_cast<double>(t_r) * A);
    if (x < t_ini + t_r + t_w) return A;
    if (x < t_ini + t_r + t_w + t_f)
        return trunc_u32(A * (1 - static_cast<double>(x - t_ini - t_r - t_w) / static_cast<double>(t_f)));
    return 0;
}

uint32_t WAVEFORM::dc_screen_step() const {
    const AWG::AWG_Model* m = AWG::awg_model_of_id(module_.module_id());
    return m != nullptr ? m->dc_screen_step : AWG::AWG_Model{}.dc_screen_step;
}

// ---------------------------------------------------------------- state

void WAVEFORM::ini() {
    // The phase is reset for every style; the remaining steps apply to PNS alone.
    ini_phase = 0.0;
    if (static_cast<uint32_t>(wf->code) != PNS) return;
    const size_t ch = wf->channel;
    if (pns.size() < min_pns) pns.resize(min_pns);
    if (ch >= pns.size()) return;
    ZARK_pns& g = pns[ch];
    // Rise and fall times are given as fractions of the bit period To, in samples. The levels stay
    // at 1 and -1 because pns_style applies the amplitude.
    const double To = static_cast<double>(wf->para_u[2]);
    g.ini(static_cast<int32_t>(wf->para_u[0]), To, 1.0, -1.0, d(0) * To, d(1) * To, wf->para_u[1], 1);
    log_.report(static_cast<int32_t>('A' + ch), "Channel :%c\n");
    log_.report(static_cast<int32_t>(wf->para_u[0]), "Order   :%d\n");
    log_.report(wf->para_u[1], "Seed    :%X\n");
    log_.report(d(0), "Tr      :%g\n");
    log_.report(d(1), "Tf      :%g\n");
    log_.report(static_cast<int32_t>(wf->para_u[2]), "To      :%d\n");
    log_.report(d(2), "V (FS)  :%g\n");
    log_.report(g.ck, "pns.ck:   %g\n");
    log_.report(g.seed, "pns.seed: %X\n");
}

void WAVEFORM::para_grid_ini(uint32_t rows, uint32_t cols) {
    para_grid.clear();
    // Multiplied in 64 bits so that 65536 by 65536 is not taken for an empty grid.
    if (static_cast<uint64_t>(rows) * cols == 0) {
        para_grid_rows = para_grid_cols = 0;
        return;
    }
    para_grid.assign(rows, std::vector<double>(cols, 0.0));
    para_grid_rows = rows;
    para_grid_cols = cols;
}

// Writes outside the grid are ignored, so para_grid_ini must size it first.
void WAVEFORM::para_grid_assign_member(uint32_t row, uint32_t col, double value) {
    if (row < para_grid_rows && col < para_grid_cols) para_grid[row][col] = value;
}

// ---------------------------------------------------------------- style records

std::string WAVEFORM::style_name(uint32_t code) const {
    return code < style_count ? styles[code].name : std::string("Unknown");
}

uint32_t WAVEFORM::para_n(uint32_t code) const { return code < style_count ? styles[code].n : 0; }

uint32_t WAVEFORM::para_width(uint32_t code, uint32_t j) const {
    if (code >= style_count || j >= styles[code].n) return 0;
    return styles[code].para_width[j];
}

// A refused count changes nothing. A successful call replaces the taps and switches the filter
// off, so isinc_on has to be set afterwards. The logged taps are the values before
// isinc_scaling_factor.
void WAVEFORM::filter_isinc_ini(int32_t taps) {
    if (taps < 1) {
        log_.report(taps, "filter_isinc_ini: %d taps refused, the filter keeps its taps\n");
        return;
    }
    const std::vector<double> w = isinc_windowed_taps(taps, isinc_freq_scaling_factor);
    filter_isinc.ini(taps);
    for (int32_t k = 0; k < taps; ++k) {
        const double v = w[static_cast<size_t>(k)];
        log_.report(k, "h[%3d]: ");
        log_.report(v, "%+13.5E\n");
        filter_isinc.h[static_cast<size_t>(k)] = v * isinc_scaling_factor;
    }
    isinc_on = false;
}

}  // namespace DOZ
