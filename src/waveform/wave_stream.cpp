#include "waveform/wave_stream.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>

#include "waveform/pn_codes.h"
#include "waveform/wave_constants.h"
#include "waveform/wave_math.h"

namespace DOZ {

namespace {

constexpr uint32_t block_len = 4096;  // style values per block (scratch stays in cache)

// Points the generator at a record for the duration of a scope.
class Record_Scope {
public:
    Record_Scope(WAVEFORM& g, Wave_Record& r) : g_(g), saved_(g.wf) { g.wf = &r; }
    ~Record_Scope() { g_.wf = saved_; }
    Record_Scope(const Record_Scope&) = delete;
    Record_Scope& operator=(const Record_Scope&) = delete;

private:
    WAVEFORM& g_;
    Wave_Record* saved_;
};

bool is_direct(uint32_t code) {
    switch (code) {
    case PNS_WORD:
    case RAMP:
    case PULSE:
    case CONSTANT:
    case DC_SCREEN:
    case USER_DEFINED:
    case USER_DATA_TABLE: return true;
    default: return false;
    }
}

// The marker bits of a word's first address, as WAVEFORM::marker_bit gives them.
struct Marker_Eval {
    bool user = false;
    User_Channel uc;
    uint64_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};

    Marker_Eval(const WAVEFORM& g, const Wave_Record& r, uint32_t code) {
        user = code == USER_DEFINED;
        if (user) uc = g.module().user_channel(r.channel);
        for (int n = 0; n < 3; ++n) {
            lo[n] = r.marker[static_cast<size_t>(n)].start;
            hi[n] = lo[n] + r.marker[static_cast<size_t>(n)].width;
        }
    }
    uint32_t bit(int n, uint32_t a) const {
        if (user) return (uc.control && a < uc.size) ? (uc.control[a] >> n) & 1u : 0u;
        return (a >= lo[n] && a < hi[n]) ? 1u : 0u;
    }
    // out[k] |= set for the words first .. first+count-1 whose first address
    // N * (first + k) has marker n.
    void or_bit(int n, uint32_t N, uint32_t first, uint32_t count, uint32_t set, uint32_t* out) const;
};

// out[k] |= set for the words k < count whose first address N * (first + k) lies
// in [lo, hi), as a run of words. The addresses must not pass 2^32.
void or_address_range(uint32_t N, uint32_t first, uint32_t count, uint64_t lo, uint64_t hi, uint32_t set,
                      uint32_t* out) {
    if (set == 0) return;
    const uint64_t from = std::max<uint64_t>((lo + N - 1) / N, first);
    const uint64_t to = std::min<uint64_t>((hi + N - 1) / N, uint64_t{first} + count);
    for (uint64_t w = from; w < to; ++w) out[w - first] |= set;
}

// The addresses of the words first .. first+count-1 stay below 2^32.
bool addresses_fit(uint32_t N, uint32_t first, uint32_t count) {
    return (uint64_t{first} + count) * N <= (uint64_t{1} << 32);
}

void Marker_Eval::or_bit(int n, uint32_t N, uint32_t first, uint32_t count, uint32_t set, uint32_t* out) const {
    if (set == 0) return;
    if (user || !addresses_fit(N, first, count)) {
        for (uint32_t k = 0; k < count; ++k)
            if (bit(n, N * (first + k))) out[k] |= set;
        return;
    }
    or_address_range(N, first, count, lo[n], hi[n], set, out);
}

// out[k] |= set where WAVEFORM::INT1 of the word's first address is 1.
void or_int1(uint32_t N, uint32_t first, uint32_t count, uint32_t set, uint32_t* out) {
    if (set == 0) return;
    if (!addresses_fit(N, first, count)) {
        for (uint32_t k = 0; k < count; ++k)
            if (WAVEFORM::INT1(N * (first + k))) out[k] |= set;
        return;
    }
    or_address_range(N, first, count, 0, 16, set, out);
    or_address_range(N, first, count, 0x1001, uint64_t{1} << 32, set, out);
}

// The literal filter over exact values: acc[t] = sum over j ascending of
// h[j] * x[t - j], starting from 0.0, four sums side by side.
KAVEX_VECTOR_CLONES void fir_values(double* acc, const double* x, uint32_t m, const double* h, uint32_t taps) {
    typedef double v4d __attribute__((vector_size(32)));
    uint32_t t = 0;
    for (; t + 4 <= m; t += 4) {
        v4d a = {0.0, 0.0, 0.0, 0.0};
        for (uint32_t j = 0; j < taps; ++j) {
            v4d v;
            std::memcpy(&v, x + t - static_cast<ptrdiff_t>(j), sizeof v);
            a = a + h[j] * v;
        }
        std::memcpy(acc + t, &a, sizeof a);
    }
    for (; t < m; ++t) {
        double a = 0.0;
        for (uint32_t j = 0; j < taps; ++j) a = a + h[j] * x[static_cast<ptrdiff_t>(t) - static_cast<ptrdiff_t>(j)];
        acc[t] = a;
    }
}

// The literal filter over brackets. acc[t] = sum over j ascending of h[j] * x[t - j],
// starting from 0.0, is computed from each end with the same multiplies and adds in
// the same order as the literal filter loop (a product with a negative tap takes the
// other end), so acc_lo[t] <= acc[t] <= acc_hi[t] for every x[t - j] in its bracket.
// Four sums at a time in GCC's vector types; nothing is contracted.
KAVEX_VECTOR_CLONES void fir_bounds(double* acc_lo, double* acc_hi, const double* lo, const double* hi, uint32_t m,
                                    const double* h, uint32_t taps) {
    typedef double v4d __attribute__((vector_size(32)));
    uint32_t t = 0;
    for (; t + 4 <= m; t += 4) {
        v4d a = {0.0, 0.0, 0.0, 0.0}, b = {0.0, 0.0, 0.0, 0.0};
        for (uint32_t j = 0; j < taps; ++j) {
            const double hj = h[j];
            const bool neg = hj < 0.0;
            v4d x, y;
            std::memcpy(&x, (neg ? hi : lo) + t - j, sizeof x);
            std::memcpy(&y, (neg ? lo : hi) + t - j, sizeof y);
            a = a + hj * x;
            b = b + hj * y;
        }
        std::memcpy(acc_lo + t, &a, sizeof a);
        std::memcpy(acc_hi + t, &b, sizeof b);
    }
    for (; t < m; ++t) {
        double a = 0.0, b = 0.0;
        for (uint32_t j = 0; j < taps; ++j) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(t) - static_cast<ptrdiff_t>(j);
            const bool neg = h[j] < 0.0;
            a = a + h[j] * (neg ? hi : lo)[at];
            b = b + h[j] * (neg ? lo : hi)[at];
        }
        acc_lo[t] = a;
        acc_hi[t] = b;
    }
}
}  // namespace

Wave_Stream::Wave_Stream(WAVEFORM& gen, uint32_t words, uint64_t limit)
    : g(gen), word_count(words), code_limit(limit) {
    pn_table_.pools = &g.stream_pools;
}

Wave_Stream::~Wave_Stream() { release_codes(); }

void Wave_Stream::hold(std::vector<uint16_t>& v, size_t n) {
    if (v.capacity() >= n) {
        v.resize(n);
        return;
    }
    g.stream_pools.codes.give(std::move(v));
    v = g.stream_pools.codes.take(n);
}

void Wave_Stream::release_codes() {
    for (Channel_Codes& c : cache) g.stream_pools.codes.give(std::move(c.codes));
    for (std::vector<uint16_t>& r : replay_) g.stream_pools.codes.give(std::move(r));
    g.stream_pools.codes.give(std::move(pn_table_.in_order));
    g.stream_pools.codes.give(std::move(pn_table_.one_back));
    for (std::vector<uint64_t>& b : pn_table_.bits) g.stream_pools.bits.give(std::move(b));
}

bool Wave_Stream::stateful(uint32_t code) { return code == PNS || code == PNS_WORD || code == TWO_TONE; }

bool Wave_Stream::replayed() const {
    switch (layout_of(g.module().module_id())) {
    case Layout::bit4:
    case Layout::sample8:
    case Layout::two_channel:
    case Layout::sample16: return true;
    default: return false;
    }
}

bool Wave_Stream::two_tone_settled(uint32_t ram) const {
    // The literal pass latches the divisors at the first evaluation of index 0:
    // RAM 0's pass evaluates it first when the window starts a word; otherwise the
    // latch must already hold the record's divisors.
    const Wave_Record& r = *g.wf;
    if (g.div_a == r.para_u[0] && g.div_b == r.para_u[1] && g.div_c == r.para_u[2] && g.div_d == r.para_u[3])
        return true;
    return ram == 0 && r.delay % 4 == 0;
}

bool Wave_Stream::fast(uint32_t code) const {
    const Layout l = layout_of(g.module().module_id());
    if (l == Layout::none) return false;
    if (replayed()) {
        const uint64_t channels = l == Layout::two_channel ? 2 : 1;
        const bool any =
            l == Layout::two_channel
                ? stateful(static_cast<uint32_t>(g.wf_a.code)) || stateful(static_cast<uint32_t>(g.wf_b.code))
                : stateful(code);
        return !any || static_cast<uint64_t>(word_count) * layout_samples(l) * channels <= code_limit;
    }
    // 3-RAM: TWO_TONE per pass (two_tone_settled); the PN styles in each pass's order.
    return true;
}

void Wave_Stream::replay_pass(uint32_t code) {
    const Layout l = layout_of(g.module().module_id());
    const uint32_t N = layout_samples(l);
    const uint64_t samples = static_cast<uint64_t>(word_count) * N;
    if (l == Layout::two_channel) {
        // As encode_word_to_ram_AWG626: per word the four A samples, then the four B.
        const uint32_t ca = static_cast<uint32_t>(g.wf_a.code), cb = static_cast<uint32_t>(g.wf_b.code);
        hold(replay_[0], samples);
        hold(replay_[1], samples);
        g.ini();
        Record_Scope scope(g, g.wf_a);
        // Channels whose samples touch no common state may each be evaluated in one
        // go: not both TWO_TONE (one divisor latch), not both PN unless two PNS
        // channels on different generators (a PN word restarts every generator).
        // Their restarts at word 0 come first, in the same order.
        const bool both_pn = Pn_Codes::handles(ca) && Pn_Codes::handles(cb);
        const bool apart = !(ca == TWO_TONE && cb == TWO_TONE) &&
                           (!both_pn || (ca == PNS && cb == PNS && g.wf_a.channel != g.wf_b.channel));
        if (apart && word_count > 0) {
            g.ini();
            g.wf = &g.wf_b;
            g.ini();
            channel_pass(g.wf_a, ca, samples, replay_[0].data());
            channel_pass(g.wf_b, cb, samples, replay_[1].data());
        } else {
            std::optional<Pn_Codes> pa, pb;
            if (Pn_Codes::handles(ca)) pa.emplace(g, g.wf_a, ca);
            if (Pn_Codes::handles(cb)) pb.emplace(g, g.wf_b, cb);
            for (uint32_t w = 0; w < word_count; ++w) {
                g.wf = &g.wf_a;
                if (w == 0) g.ini();
                for (uint32_t k = 0; k < 4; ++k)
                    replay_[0][4 * w + k] = pa ? (*pa)(4 * w + k) : static_cast<uint16_t>(g.fc(4 * w + k, ca));
                g.wf = &g.wf_b;
                if (w == 0) g.ini();
                for (uint32_t k = 0; k < 4; ++k)
                    replay_[1][4 * w + k] = pb ? (*pb)(4 * w + k) : static_cast<uint16_t>(g.fc(4 * w + k, cb));
            }
        }
    } else {
        // As table_word and the 4-bit packer: every sample of a word, in order.
        hold(replay_[0], samples);
        g.stream_pools.codes.give(std::move(replay_[1]));  // empty: one channel
        g.ini();
        channel_pass(*g.wf, code, samples, replay_[0].data());
    }
    replay_state_.pns = g.pns;
    replay_state_.pns_word_reinit = g.pns_word_reinit;
    replay_state_.div[0] = g.div_a;
    replay_state_.div[1] = g.div_b;
    replay_state_.div[2] = g.div_c;
    replay_state_.div[3] = g.div_d;
    replay_state_.ini_phase = g.ini_phase;
    replay_valid_ = true;
    replay_code_ = code;
}

void Wave_Stream::channel_pass(Wave_Record& rec, uint32_t code, uint64_t samples, uint16_t* out) {
    Record_Scope scope(g, rec);
    if (!Pn_Codes::handles(code)) {
        for (uint64_t a = 0; a < samples; ++a) out[a] = static_cast<uint16_t>(g.fc(static_cast<uint32_t>(a), code));
        return;
    }
    // One pass in order, its codes kept by the caller: the table holds the rows'
    // bits only.
    pn_table_.limit = code_limit;
    pn_table_.keep_codes = false;
    Pn_Codes pc(g, rec, code, &pn_table_);
    uint32_t address[1024];
    for (uint64_t done = 0; done < samples;) {
        const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(1024, samples - done));
        for (uint32_t q = 0; q < m; ++q) address[q] = static_cast<uint32_t>(done + q);
        pc.run(address, m, out + done);
        done += m;
    }
}

const uint16_t* Wave_Stream::pn_ram3_codes(uint32_t ram, uint32_t first, uint32_t n, uint32_t code) {
    // As wave_function's 3-RAM words: RAM 0 asks samples 0 and 1 of each word, RAM 1
    // samples 2 and then 1, RAM 2 sample 3. The slots a RAM does not ask stay unset
    // (its packing does not read them).
    static constexpr uint32_t asked[3][2] = {{0, 1}, {2, 1}, {3, 3}};
    const uint32_t* slot = asked[ram];
    const uint32_t per_word = ram == 2 ? 1 : 2;
    pn_block_.resize(static_cast<size_t>(n) * 4);
    pn_address_.resize(static_cast<size_t>(n) * per_word);
    pn_out_.resize(pn_address_.size());
    uint32_t* addr = pn_address_.data();
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t j = 0; j < per_word; ++j) addr[per_word * k + j] = 4 * (first + k) + slot[j];
    pn_table_.limit = code_limit;
    pn_table_.keep_codes = true;  // every pass asks its samples again
    Pn_Codes pc(g, *g.wf, code, &pn_table_);
    pc.run(addr, static_cast<uint32_t>(pn_address_.size()), pn_out_.data());
    uint16_t* c = pn_block_.data();
    const uint16_t* v = pn_out_.data();
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t j = 0; j < per_word; ++j) c[4 * static_cast<size_t>(k) + slot[j]] = v[per_word * k + j];
    return c;
}

void Wave_Stream::restore_replay_state() {
    g.pns = replay_state_.pns;
    g.pns_word_reinit = replay_state_.pns_word_reinit;
    g.div_a = replay_state_.div[0];
    g.div_b = replay_state_.div[1];
    g.div_c = replay_state_.div[2];
    g.div_d = replay_state_.div[3];
    g.ini_phase = replay_state_.ini_phase;
}

void Wave_Stream::invalidate() {
    release_codes();
    for (Channel_Codes& c : cache) c.valid = false;
    for (Ram_Lut& l : luts) l = Ram_Lut();
    replay_valid_ = false;
    pn_table_ = Pn_Word_Table();
    pn_table_.pools = &g.stream_pools;
}

// ------------------------------------------------------------------ codes

bool Wave_Stream::bracketed(uint32_t code) {
    switch (code) {
    case SINE:
    case SIN_AB:
    case SIN_AB_PHASED:
    case TWO_TONE:
    case CHIRP_PCH:
    case CHIRP_PCT:
    case FREQ_HOP:
    case N_TONE:
    case SINC: return true;
    default: return false;
    }
}

namespace {

// The scratch of Wave_Stream that style_bounds_of uses.
struct Bounds_Scratch {
    std::vector<double>& arg;
    std::vector<double>& lo2;
    std::vector<double>& hi2;
    double width;
    Sin_Kernel kernel;
};

// The indices of a block: listed, or i0 + t.
struct Listed_Index {
    const uint32_t* idx;
    uint32_t operator[](uint32_t t) const { return idx[t]; }
};
struct Running_Index {
    uint32_t i0;
    uint32_t operator[](uint32_t t) const { return i0 + t; }
};

// The sine's argument of each index exactly as the literal style computes it (NaN
// where the style gives NaN: sin(NaN) is NaN), for the styles whose value is that
// sine: SINE, SIN_AB, SIN_AB_PHASED, CHIRP_PCH, CHIRP_PCT, FREQ_HOP, and TWO_TONE's
// two (arg[t] and arg[n + t]). Returns false for any other style.
template <class Index>
inline __attribute__((always_inline)) bool sine_arguments_of(WAVEFORM& g, uint32_t code, Index idx, uint32_t n,
                                                             double* arg) {
    const Wave_Record& r = *g.wf;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    switch (code) {
    case SINE: {
        const double hz = r.para_d[0], clk = g.clock;
        for (uint32_t t = 0; t < n; ++t) arg[t] = static_cast<double>(idx[t]) * hz / clk * wave_two_pi;
        return true;
    }
    case SIN_AB:
    case SIN_AB_PHASED: {
        const uint32_t a = r.para_u[0], b = r.para_u[1];
        const double phase = code == SIN_AB ? g.ini_phase : r.para_d[0];
        for (uint32_t t = 0; t < n; ++t)
            arg[t] = b == 0 ? nan : (static_cast<double>(idx[t]) / b * a + phase / 360.0) * wave_two_pi;
        return true;
    }
    case TWO_TONE: {
        // Only run with the divisor latch settled (words()): latching at index 0
        // changes nothing then, but is kept as the style does it.
        for (uint32_t t = 0; t < n; ++t)
            if (idx[t] == 0) {
                g.div_a = r.para_u[0];
                g.div_b = r.para_u[1];
                g.div_c = r.para_u[2];
                g.div_d = r.para_u[3];
            }
        const bool zero = g.div_b == 0 || g.div_d == 0;
        for (uint32_t t = 0; t < n; ++t) {
            const double x = static_cast<double>(idx[t]);
            arg[t] = zero ? nan : x / g.div_b * g.div_a * wave_two_pi;
            arg[n + t] = zero ? nan : x / g.div_d * g.div_c * wave_two_pi;
        }
        return true;
    }
    case CHIRP_PCH:
        for (uint32_t t = 0; t < n; ++t) arg[t] = g.chirp_pch_cycles(idx[t]) * wave_two_pi;
        return true;
    case CHIRP_PCT:
        for (uint32_t t = 0; t < n; ++t) arg[t] = g.chirp_pct_cycles(idx[t]) * wave_two_pi;
        return true;
    case FREQ_HOP:
        for (uint32_t t = 0; t < n; ++t) arg[t] = g.freq_hop_cycles(idx[t]) * wave_two_pi;
        return true;
    default: return false;
    }
}

KAVEX_VECTOR_CLONES bool sine_arguments(WAVEFORM& g, uint32_t code, const uint32_t* idx, uint32_t n, double* arg) {
    return sine_arguments_of(g, code, Listed_Index{idx}, n, arg);
}
KAVEX_WIDE_CLONES bool sine_arguments(WAVEFORM& g, uint32_t code, uint32_t i0, uint32_t n, double* arg) {
    return sine_arguments_of(g, code, Running_Index{i0}, n, arg);
}

// Wave_Stream::style_bounds, a free function so that its two builds stay inside the
// library (the clones of a member function would be exported).
KAVEX_VECTOR_CLONES void style_bounds_of(WAVEFORM& g, Bounds_Scratch s, bool bracketed, uint32_t code,
                                         const uint32_t* idx, uint32_t n, double* lo, double* hi) {
    if (!bracketed) {
        // fc3 gives the index itself for every style its switch does not name
        // (TEST_PATTERN among them); with the window off fc2 is 1.0 times that.
        if (code != PNS && !(g.window >= 1 && g.window <= 3)) {
            for (uint32_t t = 0; t < n; ++t) lo[t] = hi[t] = static_cast<double>(idx[t]);
            return;
        }
        for (uint32_t t = 0; t < n; ++t) lo[t] = hi[t] = g.fc2(idx[t], code);
        return;
    }
    // The sine's argument exactly as the literal style computes it, then the
    // bracket of its sine.
    const Wave_Record& r = *g.wf;
    s.arg.resize(2 * static_cast<size_t>(n));
    double* arg = s.arg.data();
    sine_arguments(g, code, idx, n, arg);
    switch (code) {
    case SINC: {
        // sin(2 pi x) / (2 pi x) at x = (i - L/2) * d2, then * d0 - d1; the centre
        // (1.0) and x == 0 (NaN) are taken literally below.
        for (uint32_t t = 0; t < n; ++t) {
            const int64_t c = static_cast<int64_t>(idx[t]) - static_cast<int64_t>(r.data_length / 2);
            arg[t] = wave_two_pi * (static_cast<double>(c) * r.para_d[2]);
        }
        break;
    }
    case N_TONE: {
        // One bracket per tone and sample: sum of 10^(g/20) sin(2 pi (x f / clock + p)).
        const uint32_t rows =
            std::min<uint32_t>(g.para_grid_rows, static_cast<uint32_t>(std::min<size_t>(g.para_grid.size(), 0xFFFFFFFFu)));
        for (uint32_t t = 0; t < n; ++t) lo[t] = hi[t] = 0.0;
        s.arg.resize(n);
        s.lo2.resize(n);
        s.hi2.resize(n);
        for (uint32_t q = 0; q < rows; ++q) {
            const std::vector<double>& row = g.para_grid[q];
            const double f = row.size() > 0 ? row[0] : 0.0;
            const double gain = row.size() > 1 ? row[1] : 0.0;
            const double p = row.size() > 2 ? row[2] : 0.0;
            const double c = std::pow(10.0, gain / 20);  // >= 0 or NaN: the products keep their order
            double* a = s.arg.data();
            for (uint32_t t = 0; t < n; ++t) a[t] = wave_two_pi * (static_cast<double>(idx[t]) * f / g.clock + p);
            sin_bounds(a, n, s.lo2.data(), s.hi2.data(), s.width, s.kernel);
            for (uint32_t t = 0; t < n; ++t) {
                lo[t] += c * s.lo2[t];
                hi[t] += c * s.hi2[t];
            }
        }
        break;
    }
    default: break;
    }
    if (code != N_TONE) sin_bounds(arg, n, lo, hi, s.width, s.kernel);
    if (code == SINC) {
        const double d0 = r.para_d[0], d1 = r.para_d[1], d2 = r.para_d[2];
        for (uint32_t t = 0; t < n; ++t) {
            const int64_t c = static_cast<int64_t>(idx[t]) - static_cast<int64_t>(r.data_length / 2);
            const double x = static_cast<double>(c) * d2;
            if (c == 0 || x == 0.0) {
                lo[t] = hi[t] = g.fc3(idx[t], SINC);
                continue;
            }
            // Division by 2 pi x and v * d0 - d1 are monotone; a negative factor turns the bracket.
            const double den = wave_two_pi * x;
            double a = lo[t] / den, b = hi[t] / den;
            if (den < 0.0) std::swap(a, b);
            a = a * d0 - d1;
            b = b * d0 - d1;
            if (d0 < 0.0) std::swap(a, b);
            lo[t] = a;
            hi[t] = b;
        }
    }
    if (code == TWO_TONE) {
        // sin(a) / 2 + sin(b) / 2: both operations are monotone in each sine.
        s.lo2.resize(n);
        s.hi2.resize(n);
        sin_bounds(arg + n, n, s.lo2.data(), s.hi2.data(), s.width, s.kernel);
        for (uint32_t t = 0; t < n; ++t) {
            lo[t] = lo[t] / 2 + s.lo2[t] / 2;
            hi[t] = hi[t] / 2 + s.hi2[t] / 2;
        }
    }
    if (g.window >= 1 && g.window <= 3) {
        for (uint32_t t = 0; t < n; ++t) {
            const double w = g.windowing(idx[t]);
            const double a = w * lo[t], b = w * hi[t];
            lo[t] = w < 0.0 ? b : a;
            hi[t] = w < 0.0 ? a : b;
        }
    }
}

// True when every value of [lo, hi] scales to the code of lo: both ends give
// one code and lie less than 2^31 apart (so that codes equal modulo 2^32 are
// the same integer, which the monotone rounding then gives every value between),
// or both scale to NaN (the idle code).
bool decided_code(double lo, double hi, double k, double fs, uint32_t idle) {
    const double a = (lo * k + 1.0) * fs, b = (hi * k + 1.0) * fs;
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::fabs(b - a) < 2147483648.0 && round_code(a, idle) == round_code(b, idle);
}

}  // namespace

void Wave_Stream::style_bounds(uint32_t code, const uint32_t* idx, uint32_t n, double* lo, double* hi) {
    const Bounds_Scratch scratch{scratch_arg, scratch_lo2, scratch_hi2, bracket_width_, sin_kernel_};
    style_bounds_of(g, scratch, bracketed(code), code, idx, n, lo, hi);
}

void Wave_Stream::sine_block(uint32_t code, uint32_t i0, uint32_t count, uint16_t* out) {
    const Wave_Record& r = *g.wf;
    const uint32_t mask = 0xFFFu & g.function_mask;
    const double k = g.scaling_factor;
    const double FS = static_cast<double>(g.full_scale);
    const uint32_t idle = g.idle_code;
    const double w = bracket_width_;
    scratch_arg.resize(block_len);
    scratch_left.resize(block_len);
    for (uint32_t done = 0; done < count;) {
        const uint32_t m = std::min(block_len, count - done);
        // The arguments, their sines in place, the codes of the sines' brackets.
        double* sn = scratch_arg.data();
        sine_arguments(g, code, i0 + done, m, sn);
        sin_values(sn, m, sn, sin_kernel_);
        uint16_t* o = out + done;
        const size_t left =
            sine_codes(sn, m, w, k, FS, static_cast<uint16_t>(mask), sin_kernel_, o, scratch_left.data());
        // As scaled_block decides the samples bracket_codes leaves.
        for (size_t q = 0; q < left; ++q) {
            const uint32_t t = scratch_left[q];
            const double lo = sn[t] - w, hi = sn[t] + w;
            const uint32_t c = decided_code(lo, hi, k, FS, idle) ? round_code((lo * k + 1.0) * FS, idle) & mask
                                                                 : g.fc(r.delay + i0 + done + t, code);
            o[t] = static_cast<uint16_t>(c);
        }
        done += m;
    }
}

void Wave_Stream::scaled_block(uint32_t code, uint32_t i0, uint32_t count, uint16_t* out) {
    switch (code) {
    case SINE:
    case SIN_AB:
    case SIN_AB_PHASED:
    case CHIRP_PCH:
    case CHIRP_PCT:
    case FREQ_HOP:
        if (!g.isinc_on && !(g.window >= 1 && g.window <= 3)) return sine_block(code, i0, count, out);
        break;
    default: break;
    }
    // Style values of indices i0-(n-1) .. i0+count-1 (earlier ones taken periodically from
    // the end of the window, as the filter does), then the filter, then the scaling.
    //
    // The sine styles are computed as brackets [lo, hi] of the literal value (see
    // sin_bounds.h) and carried through the filter and the scaling as brackets: every
    // operation there (multiply by a constant, add, the rounding) is monotone, so
    // when both ends give the same code, that is the literal code. Otherwise the
    // sample is computed literally. Other styles have lo == hi, the literal value.
    const Wave_Record& r = *g.wf;
    const uint32_t L = r.data_length;
    const bool filt = g.isinc_on;
    const uint32_t taps = filt ? static_cast<uint32_t>(std::max(g.filter_isinc.n, 0)) : 0;
    const uint32_t pre = taps > 0 ? taps - 1 : 0;
    const uint32_t mask = 0xFFFu & g.function_mask;
    const double k = g.scaling_factor;
    const double FS = static_cast<double>(g.full_scale);
    const uint32_t idle = g.idle_code;
    const double* h = g.filter_isinc.h.data();

    const size_t len = static_cast<size_t>(block_len) + pre;
    scratch_idx.resize(len);
    scratch_x.resize(len);
    scratch_xhi.resize(len);
    scratch_acc.resize(block_len);
    scratch_acc_hi.resize(block_len);
    for (uint32_t done = 0; done < count;) {
        const uint32_t m = std::min(block_len, count - done);
        const uint32_t b0 = i0 + done;
        uint32_t* idx = scratch_idx.data();
        for (uint32_t t = 0; t < pre; ++t) {
            // index b0 - pre + t, modulo L
            const uint32_t back = pre - t;
            if (back <= b0) {
                idx[t] = b0 - back;
            } else {
                const uint32_t rem = (back - b0) % L;
                idx[t] = rem == 0 ? 0 : L - rem;
            }
        }
        for (uint32_t t = 0; t < m; ++t) idx[pre + t] = b0 + t;
        double* lo = scratch_x.data();
        double* hi = scratch_xhi.data();
        style_bounds(code, idx, pre + m, lo, hi);
        const double* vlo = lo + pre;
        const double* vhi = hi + pre;
        if (filt && !bracketed(code)) {
            // Exact values: one sum each.
            fir_values(scratch_acc.data(), lo + pre, m, h, taps);
            vlo = vhi = scratch_acc.data();
        } else if (filt) {
            fir_bounds(scratch_acc.data(), scratch_acc_hi.data(), lo + pre, hi + pre, m, h, taps);
            vlo = scratch_acc.data();
            vhi = scratch_acc_hi.data();
        }
        uint16_t* o = out + done;
        scratch_codes.resize(block_len);
        int32_t* cs = scratch_codes.data();
        bracket_codes(vlo, vhi, m, k, FS, cs);
        for (uint32_t t = 0; t < m; ++t) {
            if (cs[t] >= 0) {
                o[t] = static_cast<uint16_t>(static_cast<uint32_t>(cs[t]) & mask);
                continue;
            }
            if (vlo[t] == vhi[t] || decided_code(vlo[t], vhi[t], k, FS, idle)) {
                o[t] = static_cast<uint16_t>(round_code((vlo[t] * k + 1.0) * FS, idle) & mask);
                continue;
            }
            // The ends differ: this sample from the literal generator.
            o[t] = static_cast<uint16_t>(g.fc(r.delay + idx[pre + t], code));
        }
        done += m;
    }
}

void Wave_Stream::compute_codes(Wave_Record& rec, uint32_t code, uint64_t first, uint32_t count, uint16_t* out) {
    Record_Scope scope(g, rec);
    const uint64_t w0 = rec.delay, w1 = w0 + rec.data_length;
    const uint16_t idle = static_cast<uint16_t>(g.idle_code & 0xFFFu & g.function_mask);
    const uint64_t last = first + count;
    uint64_t a = first;
    // Before the window.
    for (; a < last && a < w0; ++a) out[a - first] = idle;
    // Inside the window.
    const uint64_t in_end = std::min(last, w1);
    if (a < in_end) {
        const uint32_t i0 = static_cast<uint32_t>(a - w0);
        const uint32_t n = static_cast<uint32_t>(in_end - a);
        // The direct styles as fc1 computes them, without its dispatch per sample.
        const uint32_t mask = 0xFFFu & g.function_mask;
        uint16_t* o = out + (a - first);
        if (code == DC_SCREEN) {
            // i / step, without looking the model up per sample.
            const uint32_t step = g.dc_screen_step();
            for (uint32_t t = 0; t < n; ++t) o[t] = static_cast<uint16_t>(((i0 + t) / step) & mask);
        } else if (code == RAMP) {
            const uint32_t ra = rec.para_u[0], rb = rec.para_u[1];
            for (uint32_t t = 0; t < n; ++t) o[t] = static_cast<uint16_t>(g.ramp(i0 + t, ra, rb) & mask);
        } else if (code == CONSTANT) {
            std::fill(o, o + n, static_cast<uint16_t>(rec.para_u[0] & mask));
        } else if (code == USER_DEFINED) {
            const User_Channel c = g.module().user_channel(rec.channel);
            for (uint32_t t = 0; t < n; ++t) o[t] = static_cast<uint16_t>(c.at(i0 + t) & mask);
        } else if (is_direct(code)) {
            for (uint32_t t = 0; t < n; ++t)
                out[a - first + t] = static_cast<uint16_t>(g.fc(static_cast<uint32_t>(a + t), code));
        } else {
            scaled_block(code, i0, n, out + (a - first));
        }
        a = in_end;
    }
    for (; a < last; ++a) out[a - first] = idle;
}

const uint16_t* Wave_Stream::channel_codes(int ch, Wave_Record& rec, uint32_t code, uint64_t first, uint32_t count) {
    if (replay_valid_) return replay_[replay_[1].empty() ? 0 : ch].data() + first;
    const uint32_t N = layout_samples(layout_of(g.module().module_id()));
    const uint64_t total = static_cast<uint64_t>(word_count) * N;
    const int channels = layout_of(g.module().module_id()) == Layout::two_channel ? 2 : 1;
    Channel_Codes& c = cache[ch];
    if (total * channels <= code_limit && first + count <= total) {
        if (!c.valid || c.code != code || c.ini_phase != g.ini_phase) {
            hold(c.codes, total);
            compute_codes(rec, code, 0, static_cast<uint32_t>(total), c.codes.data());
            c.valid = true;
            c.code = code;
            c.ini_phase = g.ini_phase;
        }
        return c.codes.data() + first;
    }
    std::vector<uint16_t>& b = block[ch];
    b.resize(count);
    compute_codes(rec, code, first, count, b.data());
    return b.data();
}

// ------------------------------------------------------------------ words

const Wave_Stream::Ram_Lut& Wave_Stream::lut_for(const Layout_Table& t, int lut_index, uint32_t ram) {
    Ram_Lut& l = luts[static_cast<size_t>(lut_index * 6) + ram];
    if (l.built && l.table == &t) return l;
    l = Ram_Lut();
    l.table = &t;
    l.control_pos.fill(-1);
    const uint32_t rmask = g.mask_ram[ram];
    for (uint32_t p = 0; p < 18; ++p) {
        const Bit_Source& s = t.bits[ram][p];
        switch (s.kind) {
        case Bit_Source::one: l.ones |= 1u << p; break;
        case Bit_Source::m0: l.control_pos[0] = static_cast<int8_t>(p); break;
        case Bit_Source::m1: l.control_pos[1] = static_cast<int8_t>(p); break;
        case Bit_Source::m2: l.control_pos[2] = static_cast<int8_t>(p); break;
        case Bit_Source::i1: l.control_pos[3] = static_cast<int8_t>(p); break;
        case Bit_Source::w_high: l.control_pos[4] = static_cast<int8_t>(p); break;
        case Bit_Source::sample:
        case Bit_Source::zero: break;
        }
    }
    l.ones &= rmask;
    // For each slot and each half of its code: the word bits of every six-bit pattern,
    // with the slot mask and the RAM mask applied. Halves that place nothing are dropped.
    for (uint32_t slot = 0; slot < t.slots; ++slot) {
        // Two-channel slots 4..7 are B0..B3, masked like A0..A3.
        const uint32_t bank = g.mask_bank[lut_index == 1 && slot >= 4 ? slot - 4 : slot];
        for (uint8_t shift : {uint8_t{0}, uint8_t{6}}) {
            uint32_t table[64];
            uint32_t any = 0;
            for (uint32_t v = 0; v < 64; ++v) {
                const uint32_t c = (v << shift) & bank;
                uint32_t bits = 0;
                for (uint32_t p = 0; p < 18; ++p) {
                    const Bit_Source& s = t.bits[ram][p];
                    if (s.kind == Bit_Source::sample && s.slot == slot) bits |= ((c >> s.bit) & 1u) << p;
                }
                table[v] = bits & rmask;
                any |= table[v];
            }
            if (any == 0) continue;
            const bool b_slot = lut_index == 1 && slot >= 4;
            l.entries.push_back({static_cast<uint32_t>(l.flat.size()), static_cast<uint8_t>(b_slot ? 1 : 0),
                                 static_cast<uint8_t>(b_slot ? slot - 4 : slot), shift});
            l.flat.insert(l.flat.end(), table, table + 64);
        }
    }
    l.built = true;
    return l;
}

void Wave_Stream::table_words(const Layout_Table& t, int lut_index, uint32_t ram, uint32_t first, uint32_t n,
                              uint32_t code, uint32_t* out) {
    const Ram_Lut& l = lut_for(t, lut_index, ram);
    const bool two = lut_index == 1;
    const uint32_t N = two ? 4 : t.slots;  // samples per word index (per channel)
    // The entries read each channel's codes where they are cached.
    const uint16_t* codes[2] = {nullptr, nullptr};
    if (two) {
        codes[0] =
            channel_codes(0, g.wf_a, static_cast<uint32_t>(g.wf_a.code), static_cast<uint64_t>(first) * 4, n * 4);
        codes[1] =
            channel_codes(1, g.wf_b, static_cast<uint32_t>(g.wf_b.code), static_cast<uint64_t>(first) * 4, n * 4);
    } else {
        codes[0] = channel_codes(0, *g.wf, code, static_cast<uint64_t>(first) * N, n * N);
        codes[1] = codes[0];
    }
    Wave_Record& rec_m = two ? g.wf_b : *g.wf;
    const uint32_t mcode = two ? static_cast<uint32_t>(g.wf_b.code) : code;
    const Marker_Eval mk(g, rec_m, mcode);
    const uint32_t rmask = g.mask_ram[ram];
    const Ram_Lut::Entry* e = l.entries.data();
    const size_t ne = l.entries.size();
    const uint32_t* flat = l.flat.data();
    const bool controls = l.control_pos[0] >= 0 || l.control_pos[1] >= 0 || l.control_pos[2] >= 0 ||
                          l.control_pos[3] >= 0 || l.control_pos[4] >= 0;
    // Entry by entry over a chunk of words: each pass is a plain loop over the
    // words (one table, one code slot), which the compiler keeps tight, and the
    // chunk's words and codes stay in the first-level cache across the passes.
    std::fill(out, out + n, l.ones);
    constexpr uint32_t chunk = 256;
    for (uint32_t k0 = 0; k0 < n; k0 += chunk) {
        const uint32_t k1 = std::min(n, k0 + chunk);
        for (size_t q = 0; q < ne; ++q) {
            const uint16_t* c = codes[e[q].channel] + e[q].slot;
            const uint32_t* tab = flat + e[q].offset;
            const unsigned shift = e[q].shift;
            for (uint32_t k = k0; k < k1; ++k) out[k] |= tab[(c[static_cast<size_t>(k) * N] >> shift) & 63u];
        }
    }
    if (!controls) return;
    // Each control bit over the runs of words that have it.
    auto set = [&](size_t q) { return l.control_pos[q] >= 0 ? (1u << l.control_pos[q]) & rmask : 0u; };
    for (int q = 0; q < 3; ++q) mk.or_bit(q, N, first, n, set(static_cast<size_t>(q)), out);
    or_int1(N, first, n, set(3), out);
    or_address_range(1, first, n, 0x800, uint64_t{1} << 32, set(4), out);  // the W bit
}

void Wave_Stream::words(uint32_t ram, uint32_t first, uint32_t n, uint32_t code, uint32_t* out) {
    if (n == 0) return;
    const Layout l = layout_of(g.module().module_id());
    const bool two = l == Layout::two_channel;
    const bool any_stateful =
        two ? stateful(static_cast<uint32_t>(g.wf_a.code)) || stateful(static_cast<uint32_t>(g.wf_b.code))
            : stateful(code);
    // Where every pass evaluates index 0 first, TWO_TONE's latch is settled at
    // once: one record latching (or two with the same divisors) is stateless.
    Wave_Record* latch = nullptr;
    if (replayed() && any_stateful) {
        const bool a = two && g.wf_a.code == static_cast<int32_t>(TWO_TONE);
        const bool b = two && g.wf_b.code == static_cast<int32_t>(TWO_TONE);
        const bool pn = two ? (stateful(static_cast<uint32_t>(g.wf_a.code)) && !a) ||
                                  (stateful(static_cast<uint32_t>(g.wf_b.code)) && !b)
                            : code != TWO_TONE;
        const bool same = !(a && b) || std::equal(g.wf_a.para_u.begin(), g.wf_a.para_u.begin() + 4, g.wf_b.para_u.begin());
        if (!pn && same) latch = two ? (a ? &g.wf_a : &g.wf_b) : g.wf;
    }
    const bool replay = any_stateful && !latch && replayed() && fast(code);
    if (latch && first == 0) {
        g.div_a = latch->para_u[0];
        g.div_b = latch->para_u[1];
        g.div_c = latch->para_u[2];
        g.div_d = latch->para_u[3];
    }
    // A 3-RAM pass of a PN style: its samples in the pass's own order (Pn_Codes).
    bool pn_pass = false;
    if (any_stateful && !replay && !latch) {
        // 3-RAM: TWO_TONE once its latch is settled (decided per pass), the PN
        // styles in each pass's order; everything too long to replay, literally.
        if (first == 0)
            pass_fast_ = l == Layout::ram3 && (code == TWO_TONE ? two_tone_settled(ram) : Pn_Codes::handles(code));
        if (!pass_fast_) {
            for (uint32_t k = 0; k < n; ++k) out[k] = g.wave_function(ram, first + k, code);
            return;
        }
        pn_pass = code != TWO_TONE;
        if (first == 0 && !pn_pass) {
            // The literal pass leaves the record's divisors latched.
            g.div_a = g.wf->para_u[0];
            g.div_b = g.wf->para_u[1];
            g.div_c = g.wf->para_u[2];
            g.div_d = g.wf->para_u[3];
        }
    } else if (!fast(code)) {
        for (uint32_t k = 0; k < n; ++k) out[k] = g.wave_function(ram, first + k, code);
        return;
    }
    if (replay && first == 0) {
        // A pass whose PN words are not restarted goes on from the state the last
        // pass left: it is evaluated afresh, and is no pass to replay later.
        const bool words_pn = two ? g.wf_a.code == static_cast<int32_t>(PNS_WORD) ||
                                        g.wf_b.code == static_cast<int32_t>(PNS_WORD)
                                  : code == PNS_WORD;
        const bool restarts = !words_pn || g.pns_word_reinit;
        if (!replay_valid_ || replay_code_ != code || !restarts || !replay_restarts_) {
            replay_restarts_ = restarts;
            replay_pass(code);  // restarts the styles itself, as the literal pass does
        } else {
            g.ini();
            if (two && ram < 6) {
                Record_Scope sa(g, g.wf_a);
                g.ini();
                g.wf = &g.wf_b;
                g.ini();
            }
            restore_replay_state();
        }
    }
    // Word 0 restarts the styles, as in wave_function (also for a RAM without words).
    if (first == 0 && !replay) {
        g.ini();
        if (l == Layout::two_channel && ram < 6) {
            Record_Scope sa(g, g.wf_a);
            g.ini();
            g.wf = &g.wf_b;
            g.ini();
        }
    }
    if (ram >= layout_ram_count(l)) {
        std::fill(out, out + n, 0u);
        return;
    }
    switch (l) {
    case Layout::ram3: {
        if (code == TEST_PATTERN) {
            const uint32_t v = ram == 0   ? g.test_word_a + ((g.test_bits & 0x3F) << 12)
                               : ram == 1 ? g.test_word_b + ((g.test_bits & 0xFC0) << 6)
                                          : g.test_word_c;
            std::fill(out, out + n, v);
            return;
        }
        const uint16_t* c = pn_pass ? pn_ram3_codes(ram, first, n, code)
                                    : channel_codes(0, *g.wf, code, static_cast<uint64_t>(first) * 4, n * 4);
        const uint32_t mb0 = g.mask_bank[0], mb1 = g.mask_bank[1], mb2 = g.mask_bank[2], mb3 = g.mask_bank[3];
        const uint32_t mr = g.mask_ram[ram];
        if (ram == 0) {
            for (uint32_t k = 0; k < n; ++k)
                out[k] = ((c[4 * k] & mb0) + ((c[4 * k + 1] & 0x3Fu & mb1) << 12)) & mr;
        } else if (ram == 1) {
            for (uint32_t k = 0; k < n; ++k)
                out[k] = ((c[4 * k + 2] & mb2) + ((c[4 * k + 1] & 0xFC0u & mb1) << 6)) & mr;
        } else {
            for (uint32_t k = 0; k < n; ++k) out[k] = (c[4 * k + 3] & mb3) & mr;
            const Marker_Eval mk(g, *g.wf, code);
            mk.or_bit(0, 4, first, n, 1u << 13, out);
            or_int1(4, first, n, 1u << 14, out);
            mk.or_bit(1, 4, first, n, 1u << 16, out);
            mk.or_bit(2, 4, first, n, 1u << 17, out);
        }
        return;
    }
    case Layout::bit4: {
        const uint16_t* c = channel_codes(0, *g.wf, code, static_cast<uint64_t>(first) * 4, n * 4);
        uint32_t enc[16];
        for (uint32_t v = 0; v < 16; ++v) enc[v] = WAVEFORM::encode(v, 0);
        const uint32_t shift = 4 * ram, nib = ram == 2 ? 0x3u : 0xFu;
        const Marker_Eval mk(g, *g.wf, code);
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t w = first + k;
            uint32_t v = 0;
            for (uint32_t s = 0; s < 4; ++s) v |= enc[(c[4 * k + s] >> shift) & nib] << s;
            if (ram == 0) v |= mk.bit(0, w) << 17;
            if (ram == 1) v |= (WAVEFORM::INT1(w) << 16) | (WAVEFORM::INT5(w) << 17);
            out[k] = v;
        }
        return;
    }
    case Layout::sample8: table_words(table_sample8(), 0, ram, first, n, code, out); return;
    case Layout::two_channel: table_words(table_two_channel(), 1, ram, first, n, code, out); return;
    case Layout::sample16:
        table_words(table_sample16(g.bws_high), g.bws_high ? 3 : 2, ram, first, n, code, out);
        return;
    case Layout::none: return;
    }
}

void Wave_Stream::stream_bytes(uint32_t ram, uint32_t first, uint32_t n, uint32_t code, uint8_t* out) {
    uint32_t buf[1024];
    for (uint32_t done = 0; done < n;) {
        const uint32_t m = std::min<uint32_t>(1024, n - done);
        words(ram, first + done, m, code, buf);
        for (uint32_t k = 0; k < m; ++k) {
            const uint32_t p = stream_word(buf[k]);
            uint8_t* o = out + 3 * static_cast<size_t>(done + k);
            o[0] = static_cast<uint8_t>(p);
            o[1] = static_cast<uint8_t>(p >> 8);
            o[2] = static_cast<uint8_t>(p >> 16);
        }
        done += m;
    }
}

}  // namespace DOZ
