// The download's fast path against the literal generator, word for word: every layout,
// every style, filter off and on, masks, markers, window, user data, the stateful styles,
// the cached and the block-wise mode, and requests split into chunks.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/temp_dir.h"
#include "support/my_log.h"
#include "waveform/wave_stream.h"

using namespace DOZ;

namespace {

const uint32_t all_codes[] = {0,    SINE,     SIN_AB,     TWO_TONE,     N_TONE,       SIN_AB_PHASED, CHIRP_PCH,
                              CHIRP_PCT, RAMP, SINC,     PULSE,        PNS,          CONSTANT,      PNS_WORD,
                              FREQ_HOP,  DC_SCREEN, TEST_PATTERN, USER_DEFINED, USER_DATA_TABLE, 7};
const uint32_t module_ids[] = {1, 0x1000, 2, 0x1400, 0x1700, 0x1800, 0x2200};

void set_params(Wave_Record& r, uint32_t code, uint32_t length) {
    r.code = static_cast<int32_t>(code);
    r.data_length = length;
    switch (code) {
    case SINE: r.para_d[0] = 123456789.0; break;
    case SIN_AB:
    case SIN_AB_PHASED: r.para_u = {3, 37, 1, 1, 1, 1, 1, 1}; r.para_d[0] = 33.0; break;
    case TWO_TONE: r.para_u = {3, 17, 5, 29, 1, 1, 1, 1}; break;
    case CHIRP_PCH:
    case CHIRP_PCT: r.para_u = {length / 5, length / 3, 1, 1, 1, 1, 1, 1}; r.para_d = {0.01, 0.2, 1, 1, 1, 1, 1, 1}; break;
    case RAMP: r.para_u = {7, 3, 1, 1, 1, 1, 1, 1}; break;
    case SINC: r.para_d = {0.9, 0.05, 0.03, 1, 1, 1, 1, 1}; break;
    case PULSE: r.para_u = {length / 6, 9, length / 4, 13, 1, 1, 1, 1}; r.para_d[0] = 0.8; break;
    case PNS: r.para_u = {5, 0, 3, 1, 1, 1, 1, 1}; r.para_d = {0.2, 0.3, 0.9, 1, 1, 1, 1, 1}; break;
    case CONSTANT: r.para_u[0] = 0x9C3; break;
    case FREQ_HOP: r.para_u[0] = 5; break;
    default: break;
    }
}

// One module description and two identical generators on it.
struct Pair {
    Module_Values module;
    MY_LOG log;
    std::unique_ptr<WAVEFORM> ref, fast;

    Pair(uint32_t id, uint32_t code, uint32_t code_b, uint32_t W, bool filter, bool extras) {
        module.id = id;
        const uint32_t N = samples_per_word(id);
        const uint32_t length = N * W - 13;
        for (int ch = 0; ch < 2; ++ch) {
            for (uint32_t i = 0; i < length; ++i) {
                module.user_data[ch].push_back((i * 2654435761u + static_cast<uint32_t>(ch)) >> 7);
                module.user_control[ch].push_back(i % 11 == 0 ? 7 : i % 5);
            }
        }
        if (!extras) module.user_control[1].clear();
        log.log_off();
        for (auto* p : {&ref, &fast}) {
            *p = std::make_unique<WAVEFORM>(module, log);
            WAVEFORM& g = **p;
            set_params(g.wf0, code, length);
            g.wf0.delay = 5;
            g.wf_a = g.wf0;
            g.wf_b = g.wf0;
            set_params(g.wf_b, code_b, length - 20);
            g.wf_b.delay = 9;
            g.wf_b.channel = 1;
            g.isinc_on = filter;
            g.user_table.load({0x123, 0x456, 0x789, 0xABC});
            g.window_length = length;
            if (code == N_TONE || code_b == N_TONE) {
                g.para_grid_ini(2, 3);
                g.para_grid_assign_member(0, 0, 7.3e7);
                g.para_grid_assign_member(0, 1, -3.0);
                g.para_grid_assign_member(1, 0, 3.1e8);
                g.para_grid_assign_member(1, 2, 0.125);
            } else {
                g.para_grid_ini(3, 3);  // PN word: bit, order, tap mask
                const double rows[3][3] = {{0, 3, 0}, {4, 5, 0}, {11, 7, 0x41}};
                for (uint32_t r = 0; r < 3; ++r)
                    for (uint32_t c = 0; c < 3; ++c) g.para_grid_assign_member(r, c, rows[r][c]);
            }
            if (extras) {
                g.window = 2;
                g.function_mask = 0xFFFFFFFE;
                g.mask_bank[1] = 0xF3F;
                g.mask_bank[6] = 0x7FF;
                g.mask_ram[0] = 0x3FFF7;
                g.mask_ram[5] = 0x1FFFF;
                g.wf0.marker[0] = {10, 20, true, false};
                g.wf0.marker[1] = {0, 3, true, false};
                g.wf0.marker[2] = {N * W / 2, 0xFFFFFFFF, true, false};
                g.wf_b.marker[1] = {33, 7, true, false};
                g.ini_phase = 45.0;  // reset by word 0
            }
        }
    }
};

// Words of a whole download in the download's order: halves, RAMs, words.
// reinit: 1 restarts the PN words before every pass (as the download), 0 never,
// 2 before the first pass only.
std::vector<uint32_t> reference_download(WAVEFORM& g, uint32_t W, uint32_t code, int reinit = 1) {
    std::vector<uint32_t> out;
    const uint32_t id = g.module().module_id();
    const uint32_t halves = (id == 0x1800 || id == 0x2200) ? 2 : 1;
    for (uint32_t h = 0; h < halves; ++h) {
        g.bws_high = h == 1;
        for (uint32_t r = 0; r < layout_rams(id); ++r) {
            if (reinit == 1 || (reinit == 2 && h == 0 && r == 0)) g.pns_word_reinit = true;
            for (uint32_t w = 0; w < W; ++w) out.push_back(g.wave_function(r, w, code));
        }
    }
    return out;
}

std::vector<uint32_t> stream_download(WAVEFORM& g, uint32_t W, uint32_t code, uint64_t limit, uint32_t chunk,
                                      double bracket = 0.0, int reinit = 1, Sin_Kernel kernel = Sin_Kernel::best) {
    std::vector<uint32_t> out;
    Wave_Stream s(g, W, limit);
    s.set_bracket_width(bracket);
    s.set_sin_kernel(kernel);
    const uint32_t id = g.module().module_id();
    const uint32_t halves = (id == 0x1800 || id == 0x2200) ? 2 : 1;
    std::vector<uint32_t> buf(W);
    for (uint32_t h = 0; h < halves; ++h) {
        g.bws_high = h == 1;
        for (uint32_t r = 0; r < layout_rams(id); ++r) {
            if (reinit == 1 || (reinit == 2 && h == 0 && r == 0)) g.pns_word_reinit = true;
            for (uint32_t w = 0; w < W;) {
                const uint32_t n = std::min(chunk, W - w);
                s.words(r, w, n, code, buf.data());
                out.insert(out.end(), buf.begin(), buf.begin() + n);
                w += n;
            }
        }
    }
    return out;
}

void expect_same(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k] != b[k]) {
            ADD_FAILURE() << what << ": word " << k << " reference " << std::hex << a[k] << " stream " << b[k];
            return;
        }
}

// The PN generators of two generators' objects are in the same state.
void expect_same_generators(const WAVEFORM& ref, const WAVEFORM& fast, const std::string& what) {
    ASSERT_EQ(ref.pns.size(), fast.pns.size()) << what;
    EXPECT_EQ(ref.pns_word_reinit, fast.pns_word_reinit) << what;
    for (size_t k = 0; k < ref.pns.size(); ++k) {
        const ZARK_pns &x = ref.pns[k], &y = fast.pns[k];
        EXPECT_TRUE(x.r == y.r && x.time == y.time && x.b == y.b && x.b_prev == y.b_prev &&
                    x.transition == y.transition && x.initialised() == y.initialised() && x.order == y.order &&
                    x.seed == y.seed && x.ck == y.ck)
            << what << ": PN generator " << k << " reference r " << x.r << " time " << x.time << " stream r "
            << y.r << " time " << y.time;
    }
}

// The sine kernel's build in a case's description ("" for the best one).
std::string kernel_name(Sin_Kernel k) {
    return k == Sin_Kernel::avx2 ? " avx2" : k == Sin_Kernel::portable ? " portable" : "";
}

class Stream_Test : public kavex_test::Temp_Dir_Test {};

}  // namespace

TEST_F(Stream_Test, SameWordsAsTheLiteralGeneratorForEveryLayoutAndStyle) {
    constexpr uint32_t W = 24;
    for (uint32_t id : module_ids)
        for (uint32_t code : all_codes)
            for (bool filter : {false, true})
                for (bool extras : {false, true}) {
                    // The two-channel layout mixes the code with another on channel B.
                    const uint32_t code_b = code == SINE ? PNS : code == CONSTANT ? SINE : CONSTANT;
                    Pair p(id, code, code_b, W, filter, extras);
                    const std::string what = "id " + std::to_string(id) + " code " + std::to_string(code) +
                                             (filter ? " filter" : "") + (extras ? " extras" : "");
                    const std::vector<uint32_t> ref = reference_download(*p.ref, W, code);
                    expect_same(ref, stream_download(*p.fast, W, code, Wave_Stream::default_code_limit, 7), what);
                    // State left behind is the same too (ratios, PN generators, flags).
                    EXPECT_EQ(p.ref->div_a, p.fast->div_a) << what;
                    EXPECT_EQ(p.ref->pns_word_reinit, p.fast->pns_word_reinit) << what;
                    EXPECT_EQ(p.ref->ini_phase, p.fast->ini_phase) << what;
                    EXPECT_EQ(p.fast->wf, &p.fast->wf0) << what;
                    for (size_t k = 0; k < p.ref->pns.size(); ++k) {
                        const ZARK_pns &x = p.ref->pns[k], &y = p.fast->pns[k];
                        EXPECT_TRUE(x.r == y.r && x.time == y.time && x.b == y.b && x.b_prev == y.b_prev)
                            << what << " PN generator " << k;
                    }
                }
}

TEST_F(Stream_Test, SineStylesWhoseBracketsStraddleACodeAreComputedLiterally) {
    // Wide brackets send a share (2e-5: a few percent) or nearly all (1e-2) of the
    // samples of the sine styles to the literal computation, filter off and on; a
    // chirp whose phase passes 2^26 cycles takes the C library's sin beyond the
    // approximation's range. Every build of the sine kernel.
    constexpr uint32_t W = 24;
    const uint32_t codes[] = {SINE, SIN_AB, SIN_AB_PHASED, TWO_TONE, CHIRP_PCH, CHIRP_PCT, FREQ_HOP, N_TONE, SINC};
    for (Sin_Kernel kernel : {Sin_Kernel::best, Sin_Kernel::avx2, Sin_Kernel::portable})
        for (double width : {2e-5, 1e-2})
            for (uint32_t id : module_ids)
                for (uint32_t code : codes)
                    for (int variant = 0; variant < 4; ++variant) {
                        const bool filter = (variant & 1) != 0, extras = (variant & 2) != 0;
                        Pair p(id, code, SINE, W, filter, extras);
                        if (code == CHIRP_PCT && extras)
                            for (WAVEFORM* g : {p.ref.get(), p.fast.get()}) g->wf0.para_d[0] = 3e5;
                        const std::string what = "width " + std::to_string(width) + " id " + std::to_string(id) +
                                                 " code " + std::to_string(code) + (filter ? " filter" : "") +
                                                 (extras ? " extras" : "") + kernel_name(kernel);
                        const uint64_t limit = Wave_Stream::default_code_limit;
                        expect_same(reference_download(*p.ref, W, code),
                                    stream_download(*p.fast, W, code, limit, 7, width, 1, kernel), what);
                    }
}

// The sine styles' codes for scalings that put the DAC values at and below 0,
// far above the 12-bit range, near 2^31 and beyond, or on every half: each
// build of the kernel decides what it can and leaves the rest to the literal
// generator, word for word as the literal download.
TEST_F(Stream_Test, SineCodesForEveryScaling) {
    struct Scaling {
        double k;
        uint32_t fs;
    } const scalings[] = {
        {0.9875, 0x800},   {1.0, 0x800},       {-0.9875, 0x800},   {2.5, 0x800}, {1e-12, 0x800}, {0.0, 0x801},
        {1.0, 0x40000000}, {-3.0, 0x7FFFFFFF}, {0.5, 0xFFFFFFFF}, {1e9, 0x800}, {0.25, 2},
        // DAC values about 2^63, whose brackets span 2^32 codes
        {0x1p63, 1}, {0x1.8p62, 1}};
    constexpr uint32_t W = 40;
    for (Sin_Kernel kernel : {Sin_Kernel::best, Sin_Kernel::avx2, Sin_Kernel::portable})
        for (const Scaling& sc : scalings)
            for (uint32_t code : {SINE, SIN_AB, CHIRP_PCT})
                for (bool window : {false, true}) {
                    Pair p(0x1000, code, SINE, W, false, false);
                    for (WAVEFORM* g : {p.ref.get(), p.fast.get()}) {
                        g->scaling_factor = sc.k;
                        g->full_scale = sc.fs;
                        g->window = window ? 1 : 0;
                        g->wf0.para_d[0] = code == SINE ? 250e6 : g->wf0.para_d[0];  // 8 samples a period
                    }
                    const std::string what = "k " + std::to_string(sc.k) + " fs " + std::to_string(sc.fs) + " code " +
                                             std::to_string(code) + (window ? " window" : "") + kernel_name(kernel);
                    const uint64_t limit = Wave_Stream::default_code_limit;
                    expect_same(reference_download(*p.ref, W, code),
                                stream_download(*p.fast, W, code, limit, W, 0.0, 1, kernel), what);
                }
}

TEST_F(Stream_Test, BlockModeAndLongWaveforms) {
    // A code limit below one pass: codes are computed per request.
    for (uint32_t id : module_ids)
        for (uint32_t code : {SINE, SINC, USER_DEFINED, PNS, PNS_WORD, TWO_TONE}) {
            Pair p(id, code, SINE, 20, true, true);
            const std::vector<uint32_t> ref = reference_download(*p.ref, 20, code);
            expect_same(ref, stream_download(*p.fast, 20, code, 50, 6), "block id " + std::to_string(id));
        }
    // A window shorter than the filter: the filter wraps several times around it.
    for (uint32_t id : module_ids)
        for (uint32_t length : {1u, 5u, 16u}) {
            Pair p(id, SIN_AB, SINE, 20, true, true);
            for (WAVEFORM* g : {p.ref.get(), p.fast.get()}) g->wf0.data_length = g->wf_a.data_length = g->wf_b.data_length = length;
            const std::vector<uint32_t> ref = reference_download(*p.ref, 20, SIN_AB);
            expect_same(ref, stream_download(*p.fast, 20, SIN_AB, Wave_Stream::default_code_limit, 20),
                        "short id " + std::to_string(id) + " length " + std::to_string(length));
        }
    // Past word 0x800 and address 0x1000 (W bit, INT1 bit).
    for (uint32_t id : module_ids) {
        Pair p(id, CONSTANT, SINE, 0x820, false, true);
        const std::vector<uint32_t> ref = reference_download(*p.ref, 0x820, CONSTANT);
        expect_same(ref, stream_download(*p.fast, 0x820, CONSTANT, Wave_Stream::default_code_limit, 1000),
                    "long id " + std::to_string(id));
    }
}

TEST_F(Stream_Test, StreamBytesPackEachWordIntoThreeBytes) {
    Module_Values m;
    MY_LOG log;
    log.log_off();
    WAVEFORM g(m, log);
    g.wf0.code = CONSTANT;
    g.wf0.para_u[0] = 0x9C3;  // markers keep their defaults: start 0, width 8
    Wave_Stream s(g, 4);
    std::vector<uint8_t> bytes(3 * 4);
    s.stream_bytes(2, 0, 4, CONSTANT, bytes.data());
    // Word 0: 0x9C3 | M0 (bit 13) | INT1 (14) | M1 (16) | M2 (17) = 0x369C3; bits 16 and 17
    // move to 22 and 23 of the group: 0xC069C3, low byte first.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6),
              (std::vector<uint8_t>{0xC3, 0x69, 0xC0, 0xC3, 0x69, 0xC0}));
    // Word 2 (address 8): past the markers, INT1 only.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 6, bytes.begin() + 9), (std::vector<uint8_t>{0xC3, 0x49, 0x00}));
}

// PNS with the filter on. The first samples' taps wrap to the end of the
// window, and each of those calls steps the generator up to a thousand times:
// a short window leaves it past its end for the rest of the pass; a long one
// (136 000 samples at one step a sample) catches up in the middle of the pass,
// and from then on every step changes the values the later taps ask for.
TEST_F(Stream_Test, FilteredPnsStepsInsideThePass) {
    struct Case {
        uint32_t id, period, W;
    } cases[] = {{0x1400, 3, 600}, {0x1800, 7, 300}, {2, 1, 1200}, {0x1400, 1, 17000}};
    for (const Case& c : cases) {
        Pair p(c.id, PNS, CONSTANT, c.W, true, false);
        for (WAVEFORM* g : {p.ref.get(), p.fast.get()}) g->wf0.para_u[2] = c.period;
        const std::string what = "id " + std::to_string(c.id) + " period " + std::to_string(c.period);
        expect_same(reference_download(*p.ref, c.W, PNS),
                    stream_download(*p.fast, c.W, PNS, Wave_Stream::default_code_limit, 4096), what);
        EXPECT_EQ(p.ref->pns[0].time, p.fast->pns[0].time) << what;
    }
}

// Two TWO_TONE channels share the generator's divisor latch: with the same
// divisors it is settled, with others the channels take each other's, as the
// literal generator does.
TEST_F(Stream_Test, TwoToneOnBothChannels) {
    for (uint32_t b_divisor : {17u, 19u})
        for (bool filter : {false, true}) {
            Pair p(0x1700, TWO_TONE, TWO_TONE, 24, filter, false);
            for (WAVEFORM* g : {p.ref.get(), p.fast.get()}) g->wf_b.para_u[1] = b_divisor;
            const std::string what = "B divisor " + std::to_string(b_divisor) + (filter ? " filter" : "");
            expect_same(reference_download(*p.ref, 24, TWO_TONE),
                        stream_download(*p.fast, 24, TWO_TONE, Wave_Stream::default_code_limit, 5), what);
            EXPECT_EQ(p.ref->div_b, p.fast->div_b) << what;
        }
}

TEST_F(Stream_Test, StatefulStylesAreReplayedWhereEveryPassEvaluatesAlike) {
    Module_Values m;
    MY_LOG log;
    log.log_off();
    WAVEFORM g(m, log);
    Wave_Stream s(g, 4);
    // 3-RAM passes evaluate different samples in different orders: the PN styles
    // are computed in each pass's order, TWO_TONE decides per pass.
    m.id = 0x1000;
    for (uint32_t code : {PNS, PNS_WORD, TWO_TONE, SINE, CONSTANT, N_TONE, USER_DEFINED})
        EXPECT_TRUE(s.fast(code)) << code;
    for (uint32_t id : {2u, 0x1400u, 0x1700u, 0x1800u}) {
        m.id = id;
        for (uint32_t code : {PNS, PNS_WORD, TWO_TONE}) EXPECT_TRUE(s.fast(code)) << id << " " << code;
    }
    // A pass too long to keep is literal.
    m.id = 0x1400;
    Wave_Stream small(g, 4, 31);
    EXPECT_FALSE(small.fast(PNS));
    EXPECT_TRUE(small.fast(SINE));
    m.id = 0x9999;
    EXPECT_FALSE(s.fast(SINE));
}

// The PN styles against the literal generator in the cases that decide which
// generator calls are made and what they return: two channels sharing generators
// (a PN word restarts all of them, so PNS on one channel and PN words on the
// other step the same registers), one generator for both channels, a period of 0
// (every call takes the thousand steps of the cap), long periods with edges
// slower than the period, the window, delays that start the data inside a word,
// more PN word rows than are run side by side, bit positions beyond 31, and
// passes the caller does not restart. Filter off and on, small and whole-pass
// requests; the generators must be left as the literal passes leave them.
TEST_F(Stream_Test, PnStylesInEveryLayoutMixAndPassOrder) {
    struct Case {
        const char* what;
        uint32_t code_a, code_b;
        uint32_t ch_a, ch_b;    // the records' PN channels
        uint32_t period;        // PNS To
        double tr, tf;          // PNS edges, in periods
        uint32_t delay;
        bool window;
        uint32_t rows;          // PN word rows (0: the fixture's three)
        int reinit;             // the caller restarts PN words: 1 before each pass, 0 never, 2 once
    };
    const Case cases[] = {
        {"pns", PNS, CONSTANT, 0, 1, 3, 0.2, 0.3, 5, false, 0, 1},
        {"pns period 0 (cap)", PNS, CONSTANT, 0, 1, 0, 0.2, 0.3, 5, false, 0, 1},
        {"pns slow edges", PNS, SINE, 0, 1, 7, 123456789.0, 1.5, 3, false, 0, 1},
        {"pns window", PNS, CONSTANT, 0, 1, 2, 0.4, 0.4, 6, true, 0, 1},
        {"pns word", PNS_WORD, CONSTANT, 0, 1, 3, 0.2, 0.3, 5, false, 0, 1},
        {"pns word delay 0, 7 rows", PNS_WORD, CONSTANT, 0, 1, 3, 0.2, 0.3, 0, false, 7, 1},
        {"pns word orders 3 to 31", PNS_WORD, CONSTANT, 0, 1, 3, 0.2, 0.3, 5, false, 15, 1},
        {"pns word never restarted", PNS_WORD, CONSTANT, 0, 1, 3, 0.2, 0.3, 7, false, 5, 0},
        {"pns word restarted once", PNS_WORD, CONSTANT, 0, 1, 3, 0.2, 0.3, 2, false, 5, 2},
        {"pns a, pns word b", PNS, PNS_WORD, 0, 1, 3, 0.2, 0.3, 5, false, 0, 1},
        {"pns word a, pns b", PNS_WORD, PNS, 0, 1, 3, 0.2, 0.3, 5, false, 0, 1},
        {"pns word both", PNS_WORD, PNS_WORD, 0, 1, 3, 0.2, 0.3, 5, false, 0, 1},
        {"pns both, one generator", PNS, PNS, 0, 0, 3, 0.2, 0.3, 5, false, 0, 1},
        {"pns both, two generators", PNS, PNS, 0, 1, 3, 0.2, 0.3, 5, false, 0, 1},
        {"pns both, generator 9 of 8", PNS, PNS, 9, 1, 3, 0.2, 0.3, 5, false, 0, 1},
        {"pns a, two tone b", PNS, TWO_TONE, 0, 1, 3, 0.2, 0.3, 5, false, 0, 1},
        {"two tone a, pns word b", TWO_TONE, PNS_WORD, 0, 1, 3, 0.2, 0.3, 5, false, 0, 1},
    };
    constexpr uint32_t W = 40;
    for (const Case& c : cases)
        for (uint32_t id : module_ids)
            for (bool filter : {false, true})
                for (uint32_t chunk : {7u, W}) {
                    const bool two = layout_of(id) == Layout::two_channel;
                    if (!two && c.code_b != CONSTANT && c.code_b != SINE) continue;  // one record: mixes are moot
                    Pair p(id, c.code_a, c.code_b, W, filter, false);
                    for (WAVEFORM* g : {p.ref.get(), p.fast.get()}) {
                        for (Wave_Record* r : {&g->wf0, &g->wf_a, &g->wf_b}) {
                            if (r->code == static_cast<int32_t>(PNS)) {
                                r->para_u[2] = c.period;
                                r->para_d[0] = c.tr;
                                r->para_d[1] = c.tf;
                            }
                        }
                        g->wf0.channel = g->wf_a.channel = c.ch_a;
                        g->wf_b.channel = c.ch_b;
                        g->wf0.delay = g->wf_a.delay = c.delay;
                        g->window = c.window ? 3 : 0;
                        if (c.rows > 0) {
                            g->para_grid_ini(c.rows, 3);
                            for (uint32_t r = 0; r < c.rows; ++r) {
                                g->para_grid_assign_member(r, 0, r == 4 ? 40.0 : 2.0 * r);  // row 4: bit 40
                                g->para_grid_assign_member(r, 1, 3.0 + 2 * r);
                            }
                        }
                    }
                    const std::string what = std::string(c.what) + " id " + std::to_string(id) +
                                             (filter ? " filter" : "") + " chunk " + std::to_string(chunk);
                    const uint32_t code = c.code_a;
                    expect_same(reference_download(*p.ref, W, code, c.reinit),
                                stream_download(*p.fast, W, code, Wave_Stream::default_code_limit, chunk, 0.0, c.reinit),
                                what);
                    expect_same_generators(*p.ref, *p.fast, what);
                }
}

// Filtered PNS whose generator holds one state with an edge for longer than the
// taps kept for it at a time: with a period of 13 000 samples the wrapped taps of
// the first samples step it once, to a fall of 3 900 samples that lasts the whole
// window of about 26 000. The sums wait, are taken, and the tap values are
// trimmed, in the replayed order and in each 3-RAM pass's order.
TEST_F(Stream_Test, FilteredPnsHoldingOneEdgeStateForLong) {
    for (uint32_t id : {0x1000u, 0x1400u, 0x1700u}) {
        const uint32_t W = 26000 / samples_per_word(id);
        Pair p(id, PNS, CONSTANT, W, true, false);
        for (WAVEFORM* g : {p.ref.get(), p.fast.get()})
            for (Wave_Record* r : {&g->wf0, &g->wf_a}) r->para_u[2] = 13000;
        const std::string what = "id " + std::to_string(id);
        expect_same(reference_download(*p.ref, W, PNS),
                    stream_download(*p.fast, W, PNS, Wave_Stream::default_code_limit, 4096), what);
        expect_same_generators(*p.ref, *p.fast, what);
    }
}

// Downloads one after another on the same generators: each stream takes the code
// memory the last one left in the generator's pools (cache, replayed pass, PN word
// table), with whatever codes it held, and must still give the literal words. The
// pools hold no more than the largest model's download afterwards, and a stream
// beyond that leaves nothing kept.
TEST_F(Stream_Test, DownloadsReuseTheCodeMemoryOfTheLastOne) {
    struct Step {
        uint32_t id, code, code_b, W;
    } steps[] = {{0x1400, SINE, SINE, 60},     {0x1000, PNS_WORD, SINE, 40}, {0x1700, PNS, SINE, 50},
                 {0x1400, PNS_WORD, SINE, 30}, {0x1700, SINE, CONSTANT, 24}, {0x1000, SIN_AB, SINE, 80},
                 {0x1800, TWO_TONE, SINE, 20}};
    Pair p(0x1400, SINE, SINE, 80, false, true);
    const size_t bound = p.fast->stream_pools.codes.bound();
    EXPECT_EQ(bound, largest_download_codes());
    for (const Step& s : steps) {
        p.module.id = s.id;
        const uint32_t length = samples_per_word(s.id) * s.W - 13;
        for (WAVEFORM* g : {p.ref.get(), p.fast.get()}) {
            set_params(g->wf0, s.code, length);
            g->wf_a = g->wf0;
            g->wf_b = g->wf0;
            set_params(g->wf_b, s.code_b, length - 20);
            g->wf_b.channel = 1;
            g->window_length = length;
        }
        const std::string what = "id " + std::to_string(s.id) + " code " + std::to_string(s.code);
        expect_same(reference_download(*p.ref, s.W, s.code),
                    stream_download(*p.fast, s.W, s.code, Wave_Stream::default_code_limit, 7), what);
        EXPECT_GT(p.fast->stream_pools.codes.kept(), 0u) << what;
        EXPECT_LE(p.fast->stream_pools.codes.kept(), bound) << what;
    }
    // A download of more codes than any model holds (a code limit above the
    // default, as a file export may ask) is not kept, nor is what it displaced.
    p.module.id = 0x1400;
    const uint32_t W = static_cast<uint32_t>(bound / 8 + 1);
    set_params(p.fast->wf0, CONSTANT, 8 * W);
    Wave_Stream big(*p.fast, W, 2 * bound);
    std::vector<uint32_t> words(4);
    big.words(0, 0, 4, CONSTANT, words.data());
    EXPECT_EQ(p.fast->stream_pools.codes.kept(), 0u);
    big.invalidate();
    EXPECT_EQ(p.fast->stream_pools.codes.kept(), 0u);
}

// The pool's own rules on a small bound: the smallest kept vector that fits is
// taken (its memory reused), the oldest are released beyond the bound, and a
// vector larger than the bound is never kept.
TEST(Buffer_Pool_Test, KeepsTheNewestWithinItsBound) {
    Code_Pool pool(100);
    std::vector<uint16_t> a = pool.take(60), b = pool.take(30);
    const uint16_t* pa = a.data();
    const uint16_t* pb = b.data();
    pool.give(std::move(a));
    pool.give(std::move(b));
    EXPECT_TRUE(a.empty() && b.empty());
    EXPECT_EQ(pool.kept(), 90u);
    std::vector<uint16_t> c = pool.take(25);  // the 30 fits best
    EXPECT_EQ(c.data(), pb);
    EXPECT_EQ(c.size(), 25u);
    pool.give(std::move(c));
    std::vector<uint16_t> d = pool.take(50);  // the 60
    EXPECT_EQ(d.data(), pa);
    pool.give(std::move(d));
    pool.give(std::vector<uint16_t>(20));  // 60 + 30 + 20 > 100: the oldest (30) goes
    EXPECT_EQ(pool.kept(), 80u);
    pool.give(std::vector<uint16_t>(101));  // never kept
    EXPECT_EQ(pool.kept(), 80u);
    std::vector<uint16_t> e = pool.take(90);  // none fits: room is made for it
    EXPECT_EQ(e.size(), 90u);
    EXPECT_LE(pool.kept() + e.capacity(), 100u);
}
