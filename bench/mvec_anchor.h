#pragma once
// The anchor of the synthesis benchmarks: a plain fast loop that makes the SINE
// 3-RAM download's memory words with glibc's vector sin (libmvec, _ZGVdN4v_sin:
// four samples a call, AVX2). Per chunk of words: the literal arguments, their
// sines (one pass, so that the calls overlap), the scaling and the rounding half
// up (four lanes at a time), then the three RAM words of each word (markers and
// INT1 in RAM 2). No bracket and no check: its codes are libmvec's, which the
// tests bound against std::sin (tests/waveform/sine_bracket_test.cpp). Masks,
// window, filter and delay are taken as their defaults (all ones, none, off, 0).
//
// anchor_available() is false where the machine has no AVX2 and FMA or glibc
// has no libmvec.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#if defined(KAVEX_BENCH_MVEC) && defined(__x86_64__) && defined(__GLIBC__)
#include <immintrin.h>
#define KAVEX_BENCH_ANCHOR 1
extern "C" __m256d _ZGVdN4v_sin(__m256d);
#endif

namespace kavex_bench {

struct Anchor_Sine {
    double hz = 0.0, clock = 2e9, k = 0.9875, fs = 2048.0;
    double two_pi = 0.0;  // the generator's constant (wave_constants.h)
    uint64_t marker_lo[3] = {0, 0, 0}, marker_hi[3] = {8, 8, 8};  // [start, start + width)
};

#if defined(KAVEX_BENCH_ANCHOR)
// The codes of samples a0 .. a0+n-1 (n a multiple of 4) into code; x: n doubles of scratch.
__attribute__((target("avx2,fma"))) inline void anchor_codes(const Anchor_Sine& a, uint32_t a0, uint32_t n,
                                                             double* x, uint32_t* code) {
    const __m256d hz = _mm256_set1_pd(a.hz), clk = _mm256_set1_pd(a.clock), two_pi = _mm256_set1_pd(a.two_pi);
    const __m256d k = _mm256_set1_pd(a.k), fs = _mm256_set1_pd(a.fs), one = _mm256_set1_pd(1.0),
                  half = _mm256_set1_pd(0.5);
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3), low12 = _mm_set1_epi32(0xFFF);
    for (uint32_t q = 0; q < n; q += 4) {
        const __m256d i = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(a0 + q)), lanes));
        _mm256_storeu_pd(x + q, _mm256_mul_pd(_mm256_div_pd(_mm256_mul_pd(i, hz), clk), two_pi));
    }
    for (uint32_t q = 0; q < n; q += 4) _mm256_storeu_pd(x + q, _ZGVdN4v_sin(_mm256_loadu_pd(x + q)));
    for (uint32_t q = 0; q < n; q += 4) {
        const __m256d v = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(x + q), k), one), fs);
        const __m256d t = _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d c = _mm256_add_pd(t, _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(v, t), half, _CMP_GE_OQ), one));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(code + q), _mm_and_si128(_mm256_cvttpd_epi32(c), low12));
    }
}

// The words w0 .. w0+n-1 of each RAM into ram[0..2] from their codes.
inline void anchor_pack(const Anchor_Sine& a, uint32_t w0, uint32_t n, const uint32_t* code, uint32_t* const ram[3]) {
    for (uint32_t q = 0; q < n; ++q) {
        const uint32_t addr = 4 * (w0 + q);
        const uint32_t* c = code + 4 * static_cast<size_t>(q);
        uint32_t ctl = ((addr < 16 || addr > 0x1000) ? 1u : 0u) << 14;
        ctl |= (addr >= a.marker_lo[0] && addr < a.marker_hi[0] ? 1u : 0u) << 13;
        ctl |= (addr >= a.marker_lo[1] && addr < a.marker_hi[1] ? 1u : 0u) << 16;
        ctl |= (addr >= a.marker_lo[2] && addr < a.marker_hi[2] ? 1u : 0u) << 17;
        ram[0][q] = c[0] + ((c[1] & 0x3Fu) << 12);
        ram[1][q] = c[2] + ((c[1] & 0xFC0u) << 6);
        ram[2][q] = c[3] | ctl;
    }
}
#endif

// Whether the anchor runs here.
inline bool anchor_available() {
#if defined(KAVEX_BENCH_ANCHOR)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// The anchor over a download of W words a RAM, in chunks of `chunk` words: each
// chunk's words handed to sink(w, ram, n) (words w .. w+n-1, RAM r's at ram[r]).
// Its time in seconds, the sink's included.
template <typename Sink>
double anchor_download(const Anchor_Sine& a, uint32_t W, uint32_t chunk, Sink&& sink) {
#if defined(KAVEX_BENCH_ANCHOR)
    static thread_local std::vector<double> x;
    static thread_local std::vector<uint32_t> code, words;
    x.resize(4 * static_cast<size_t>(chunk));
    code.resize(4 * static_cast<size_t>(chunk));
    words.resize(3 * static_cast<size_t>(chunk));
    uint32_t* const ram[3] = {words.data(), words.data() + chunk, words.data() + 2 * static_cast<size_t>(chunk)};
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t w = 0; w < W; w += chunk) {
        const uint32_t n = std::min(chunk, W - w);
        anchor_codes(a, 4 * w, 4 * n, x.data(), code.data());
        anchor_pack(a, w, n, code.data(), ram);
        sink(w, ram, n);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
#else
    (void)a, (void)W, (void)chunk, (void)sink;
    return 0.0;
#endif
}

}  // namespace kavex_bench
