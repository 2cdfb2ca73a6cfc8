// Packed-stream rate of the waveform download: one core, samples per second, per layout
// and style, filter off and on, for the fast path (Wave_Stream) and the literal generator
// (wave_function word by word). Every fast row also times the anchor loop
// (mvec_anchor.h: the SINE 3-RAM work with glibc's vector sin) on the same sample
// count, interleaved, and reports ratio_to_anchor (above 1: faster than the
// anchor). The SINE 3-RAM row checks that the anchor makes the same words
// (anchor_same_words) and runs the numpy reference
// (tests/waveform/tools/wave_ref.py) on the same work for ratio_to_numpy.
// BM_wave/fast_avx2_kernel/3ram/SINE/filter_off (where the machine has AVX-512)
// repeats that row with the AVX2 build of the sine kernel.
//
// Work of one iteration: every RAM (and half) of a download of W words, each word
// packed into its three stream bytes, written into a small reused buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/my_log.h"
#include "waveform/wave_constants.h"
#include "waveform/wave_stream.h"
#include "mvec_anchor.h"
#include "numpy_reference.h"

using namespace DOZ;

namespace {

// Times word generation plus byte packing for one generator setup at a time. Registration happens
// during static initialisation; each benchmark then builds a Setup outside the timed loop, and
// download walks its halves, RAMs and chunks, calling back for the words. Both paths work on the
// Setup's one WAVEFORM, whose bws_high and pns_word_reinit download changes as it goes, so halves
// and RAMs must run in sequence.
constexpr uint32_t chunk_words = 4096;

struct Setup {
    // Declared before g, which is constructed from module and log, so that reverse destruction
    // order removes g first.
    Module_Values module;
    MY_LOG log;
    std::unique_ptr<WAVEFORM> g;
    uint32_t W = 0;
    uint32_t halves = 1;
    uint64_t samples = 0;

    Setup(uint32_t id, uint32_t code, bool filter, uint64_t target_samples) {
        module.id = id;
        log.log_off();
        g = std::make_unique<WAVEFORM>(module, log);
        const uint32_t N = samples_per_word(id);
        const uint32_t channels = id == 0x1700 ? 2 : 1;
        W = static_cast<uint32_t>(target_samples / N / channels);
        halves = (id == 0x1800 || id == 0x2200) ? 2 : 1;
        // Halves are not counted: an id with two halves makes download walk the W words twice,
        // while this total stays W * N * channels.
        samples = static_cast<uint64_t>(W) * N * channels;
        const uint32_t length = W * N;
        // The product wraps at 32 bits and the shift leaves 23-bit values: i = 1 gives 2654435761
        // >> 9 = 5184444.
        for (int ch = 0; ch < 2; ++ch)
            for (uint32_t i = 0; i < length; ++i) module.user_data[ch].push_back((i * 2654435761u) >> 9);
        Wave_Record& r = g->wf0;
        r.code = static_cast<int32_t>(code);
        r.data_length = length;
        r.para_d = {123456789.0, 0.3, 0.02, 1, 1, 1, 1, 1};
        r.para_u = {3, 37, 5, 1, 1, 1, 1, 1};
        if (code == CHIRP_PCT) {
            r.para_d[0] = 0.001;
            r.para_u = {length / 4, length / 2, 1, 1, 1, 1, 1, 1};
        }
        // Copied only once wf0 is filled in, because later changes to wf0 would not reach the
        // copies.
        g->wf_a = g->wf0;
        g->wf_b = g->wf0;
        g->wf_b.channel = 1;
        g->window_length = length;
        g->isinc_on = filter;
    }
};

// n words in their stream form (3 bytes each) into a small reused buffer, as the
// download sends them.
void stream_out(const uint32_t* words, uint32_t n) {
    static thread_local std::vector<uint8_t> bytes(3 * chunk_words);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t p = ((words[k] & 0x30000u) << 6) | (words[k] & 0xFFFFu);
        bytes[3 * k] = static_cast<uint8_t>(p);
        bytes[3 * k + 1] = static_cast<uint8_t>(p >> 8);
        bytes[3 * k + 2] = static_cast<uint8_t>(p >> 16);
    }
    benchmark::DoNotOptimize(bytes.data());
}

template <typename Words>
void download(Setup& s, Words&& words) {
    static thread_local std::vector<uint32_t> buf(chunk_words);
    const uint32_t rams = layout_rams(s.module.id);
    for (uint32_t h = 0; h < s.halves; ++h) {
        s.g->bws_high = h == 1;
        for (uint32_t r = 0; r < rams; ++r) {
            s.g->pns_word_reinit = true;
            for (uint32_t w = 0; w < s.W; w += chunk_words) {
                const uint32_t n = std::min(chunk_words, s.W - w);
                words(r, w, n, buf.data());
                stream_out(buf.data(), n);
            }
        }
    }
}

// The anchor loop on the same sample count (mvec_anchor.h), its parameters those
// of the SINE rows.
kavex_bench::Anchor_Sine anchor_of(const Setup& s) {
    kavex_bench::Anchor_Sine a;
    a.hz = s.g->wf0.para_d[0];
    a.two_pi = wave_two_pi;
    a.clock = s.g->clock;
    a.k = s.g->scaling_factor;
    a.fs = static_cast<double>(s.g->full_scale);
    for (int m = 0; m < 3; ++m) {
        a.marker_lo[m] = s.g->wf0.marker[m].start;
        a.marker_hi[m] = a.marker_lo[m] + s.g->wf0.marker[m].width;
    }
    return a;
}

// The anchor's words go out as the stream's do.
double anchor_iteration(const kavex_bench::Anchor_Sine& a, uint64_t samples) {
    return kavex_bench::anchor_download(a, static_cast<uint32_t>(samples / 4), chunk_words,
                                        [](uint32_t, uint32_t* const* ram, uint32_t n) {
                                            for (int r = 0; r < 3; ++r) stream_out(ram[r], n);
                                        });
}

// 1 when the anchor gives the stream's words on the SINE 3-RAM work, else 0.
double anchor_same_words(Setup& s) {
    std::vector<uint32_t> ours(3 * static_cast<size_t>(s.W)), theirs(ours.size());
    {
        Wave_Stream stream(*s.g, s.W);
        for (uint32_t r = 0; r < 3; ++r) stream.words(r, 0, s.W, SINE, ours.data() + static_cast<size_t>(s.W) * r);
    }
    kavex_bench::anchor_download(anchor_of(s), s.W, chunk_words, [&](uint32_t w, uint32_t* const* ram, uint32_t n) {
        for (size_t r = 0; r < 3; ++r) std::copy_n(ram[r], n, theirs.data() + static_cast<size_t>(s.W) * r + w);
    });
    return ours == theirs ? 1.0 : 0.0;
}

void run(benchmark::State& state, uint32_t id, uint32_t code, bool filter, bool fast,
         Sin_Kernel kernel = Sin_Kernel::best) {
    const uint64_t target = fast ? (4u << 20) : (filter ? (1u << 16) : (1u << 18));
    Setup s(id, code, filter, code == PNS && filter ? target / 8 : target);
    // The fast rows time the anchor loop on the same sample count after each
    // iteration, interleaved, so that both see the same load.
    const bool anchored = fast && kavex_bench::anchor_available();
    const kavex_bench::Anchor_Sine anchor = anchor_of(s);
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (fast) {
            Wave_Stream stream(*s.g, s.W);
            stream.set_sin_kernel(kernel);
            download(s, [&](uint32_t r, uint32_t w, uint32_t n, uint32_t* out) { stream.words(r, w, n, code, out); });
        } else {
            download(s, [&](uint32_t r, uint32_t w, uint32_t n, uint32_t* out) {
                for (uint32_t k = 0; k < n; ++k) out[k] = s.g->wave_function(r, w + k, code);
            });
        }
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ours += t;
        state.SetIterationTime(t);
        if (anchored) theirs += anchor_iteration(anchor, s.samples);
    }
    const double done = static_cast<double>(state.iterations() * s.samples);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.samples));
    state.counters["Msamples_per_s"] = done / ours * 1e-6;
    if (anchored && theirs > 0.0) {
        state.counters["anchor_Msamples_per_s"] = done / theirs * 1e-6;
        state.counters["ratio_to_anchor"] = theirs / ours;
    }
    if (fast && id == 0x1000 && code == SINE && !filter && kernel == Sin_Kernel::best) {
        if (anchored) state.counters["anchor_same_words"] = anchor_same_words(s);
        const double np = kavex_bench::numpy_rate(s.W);
        state.counters["numpy_Msamples_per_s"] = np * 1e-6;
        state.counters["ratio_to_numpy"] = np > 0.0 ? done / ours / np : 0.0;
    }
}

struct Style {
    const char* name;
    uint32_t code;
};
struct Layout_Id {
    const char* name;
    uint32_t id;
};

const Style styles[] = {{"SINE", SINE},     {"SIN_AB", SIN_AB},   {"CHIRP_PCT", CHIRP_PCT}, {"RAMP", RAMP},
                        {"USER_DEFINED", USER_DEFINED}, {"PNS", PNS}};
const Layout_Id layouts[] = {{"3ram", 0x1000}, {"4bit", 2}, {"8sample", 0x1400}, {"2channel", 0x1700}, {"16sample", 0x1800}};

int register_all() {
    for (const Layout_Id& l : layouts)
        for (const Style& st : styles)
            for (bool filter : {false, true})
                for (bool fast : {true, false}) {
                    if (!fast && st.code != SINE) continue;  // the literal generator: SINE only
                    const std::string name = std::string("BM_wave/") + (fast ? "fast/" : "reference/") + l.name + "/" +
                                             st.name + (filter ? "/filter_on" : "/filter_off");
                    const uint32_t id = l.id, code = st.code;
                    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { run(s, id, code, filter, fast); })
                        ->Unit(benchmark::kMillisecond)
                        ->MinTime(0.3)
                        ->UseManualTime();
                }
    // The SINE 3-RAM row with the sines and codes of the AVX2 build, as on a
    // machine without AVX-512 (the arguments still take the widest build).
    if (sin_avx512_available())
        benchmark::RegisterBenchmark("BM_wave/fast_avx2_kernel/3ram/SINE/filter_off",
                                     [](benchmark::State& s) { run(s, 0x1000, SINE, false, true, Sin_Kernel::avx2); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.3)
            ->UseManualTime();
    return 0;
}

// The initialiser exists for its side effect. It has to follow styles and layouts, and registers 5
// layouts x (12 fast + 2 reference) = 70 benchmarks.
const int registered = register_all();

}  // namespace
