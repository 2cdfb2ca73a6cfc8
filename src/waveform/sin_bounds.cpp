#include "waveform/sin_bounds.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KAVEX_SIN_FMA 1
#endif

namespace DOZ {

namespace {

// pi = p1 + p2 + p3 (+ 8.7e-35): p1 and p2 have 27 significant bits each, so
// n * p1 and n * p2 are exact for |n| < 2^26.
constexpr double p1 = 0x1.921fb54p+1;
constexpr double p2 = 0x1.10b461p-29;
constexpr double p3 = 0x1.a62633145c06ep-57;
constexpr double one_over_pi = 0x1.45f306dc9c883p-2;
constexpr double shifter = 0x1.8p52;  // adding it rounds to an integer held in the low bits

// Taylor coefficients (-1)^k / (2k+1)!.
constexpr double s3 = -1.0 / 6.0, s5 = 1.0 / 120.0, s7 = -1.0 / 5040.0, s9 = 1.0 / 362880.0,
                 s11 = -1.0 / 39916800.0, s13 = 1.0 / 6227020800.0, s15 = -1.0 / 1307674368000.0,
                 s17 = 1.0 / 355687428096000.0;

// ------------------------------------------------------------ the portable kernel

// Four values at a time in GCC's vector types (SSE2 pairs, or one AVX2 register
// in the AVX2 clone): plain arithmetic and bit operations, no table, no branch.
typedef double v4d __attribute__((vector_size(32)));
typedef uint64_t v4u __attribute__((vector_size(32)));
typedef int64_t v4i __attribute__((vector_size(32)));
typedef int32_t v4s __attribute__((vector_size(16)));

// sin(x) = (-1)^n sin(x - n pi) with n the integer nearest x / pi, so |r| <= pi/2
// (plus rounding). Returns the lanes whose argument is outside the limit or NaN
// as a bit mask. Vector values stay off the function interface, whose ABI would
// depend on the instruction set.
inline __attribute__((always_inline)) unsigned approx4(const double* in, double* out) {
    v4d x;
    std::memcpy(&x, in, sizeof x);
    const v4d t = x * one_over_pi + shifter;
    const v4d n = t - shifter;
    const v4u q = (v4u)t;  // n in the low bits
    const v4d r = ((x - n * p1) - n * p2) - n * p3;
    const v4d z = r * r;
    const v4d s =
        r + r * z * (s3 + z * (s5 + z * (s7 + z * (s9 + z * (s11 + z * (s13 + z * (s15 + z * s17)))))));
    const v4u v = (v4u)s ^ ((q & 1u) << 63);
    std::memcpy(out, &v, sizeof v);
    const v4u ax = (v4u)x & 0x7FFFFFFFFFFFFFFFu;
    const v4i bad = (v4i)ax > static_cast<int64_t>(0x4190000000000000);  // |x| > 2^26, or NaN
    return static_cast<unsigned>((bad[0] & 1) | (bad[1] & 2) | (bad[2] & 4) | (bad[3] & 8));
}

// out = the approximation, or with Bracket, out = lo and hi the bracket. Lanes
// outside the range get std::sin as both ends. out may be x.
template <bool Bracket>
inline __attribute__((always_inline)) void block(const double* x, size_t n, double* out, double* hi, double width) {
    auto one = [&](const double* in, double* lo4, double* hi4) {
        const unsigned bad = approx4(in, lo4);
        if constexpr (Bracket) {
            v4d s;
            std::memcpy(&s, lo4, sizeof s);
            const v4d a = s - width, b = s + width;
            std::memcpy(lo4, &a, sizeof a);
            std::memcpy(hi4, &b, sizeof b);
        }
        return bad;
    };
    auto fix = [&](const double* in, double* lo4, double* hi4, unsigned bad) {
        for (unsigned j = 0; j < 4; ++j)
            if (bad & (1u << j)) {
                lo4[j] = std::sin(in[j]);
                if constexpr (Bracket) hi4[j] = lo4[j];
            }
    };
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        // Through a local group, so that out may be x.
        double lo4[4], hi4[4];
        const unsigned bad = one(x + k, lo4, hi4);
        if (bad) fix(x + k, lo4, hi4, bad);
        std::memcpy(out + k, lo4, sizeof lo4);
        if constexpr (Bracket) std::memcpy(hi + k, hi4, sizeof hi4);
    }
    if (k < n) {
        double a[4] = {0.0, 0.0, 0.0, 0.0}, b[4], c[4];
        std::memcpy(a, x + k, (n - k) * sizeof(double));
        const unsigned bad = one(a, b, c);
        fix(a, b, c, bad);
        std::memcpy(out + k, b, (n - k) * sizeof(double));
        if constexpr (Bracket) std::memcpy(hi + k, c, (n - k) * sizeof(double));
    }
}

KAVEX_VECTOR_CLONES void fast_block(const double* x, size_t n, double* out) { block<false>(x, n, out, nullptr, 0.0); }
KAVEX_VECTOR_CLONES void bounds_block(const double* x, size_t n, double* lo, double* hi, double width) {
    block<true>(x, n, lo, hi, width);
}

// Codes of four brackets, as round_code computes them inside [0, 2^31 - 1). With
// v and u the smaller and the larger end's DAC value, c = round_code(v) is
// floor(v) plus one when the rest v - floor(v) is at least one half, and every
// value of [v, u] has that code exactly when u < c + 0.5. floor(v) comes from
// (v + 2^52) - 2^52, an integer at most 1 from v whatever the rounding mode,
// taken one down where it lies above v; for 0 <= v < 2^31 every step is exact.
inline __attribute__((always_inline)) void codes4(const double* lo, const double* hi, double k, double fs,
                                                  int32_t* out) {
    v4d a, b;
    std::memcpy(&a, lo, sizeof a);
    std::memcpy(&b, hi, sizeof b);
    a = (a * k + 1.0) * fs;
    b = (b * k + 1.0) * fs;
    const v4i lower = a < b;  // a NaN end fails the range test below either way
    const v4d v = (v4d)(((v4i)a & lower) | ((v4i)b & ~lower));
    const v4d u = (v4d)(((v4i)b & lower) | ((v4i)a & ~lower));
    const v4i in = (v >= 0.0) & (u < 2147483647.0);  // both ends, so the code fits int32
    const v4d one = {1.0, 1.0, 1.0, 1.0};
    const v4d r = (v + 0x1p52) - 0x1p52;
    const v4d f = r - (v4d)((v4i)one & (r > v));
    const v4d c = f + (v4d)((v4i)one & (v - f >= 0.5));
    const v4i agree = in & (u < c + 0.5);
    const v4d minus = {-1.0, -1.0, -1.0, -1.0};
    const v4d pick = (v4d)(((v4i)c & agree) | ((v4i)minus & ~agree));
    const v4s ci = __builtin_convertvector(pick, v4s);
    std::memcpy(out, &ci, sizeof ci);
}

KAVEX_VECTOR_CLONES void codes_block(const double* lo, const double* hi, size_t n, double k, double fs, int32_t* out) {
    size_t j = 0;
    for (; j + 4 <= n; j += 4) codes4(lo + j, hi + j, k, fs, out + j);
    if (j < n) {
        double a[4] = {0.0, 0.0, 0.0, 0.0}, b[4] = {0.0, 0.0, 0.0, 0.0};
        int32_t c[4];
        std::memcpy(a, lo + j, (n - j) * sizeof(double));
        std::memcpy(b, hi + j, (n - j) * sizeof(double));
        codes4(a, b, k, fs, c);
        std::memcpy(out + j, c, (n - j) * sizeof(int32_t));
    }
}

// sine_codes on the portable kernel: the brackets of four sines at a time, their
// codes as codes4 gives them, the masked ones out and the others listed.
inline __attribute__((always_inline)) size_t portable_codes4(const double* in, double width, double k, double fs,
                                                            uint16_t mask, uint16_t* o, size_t lanes, size_t at,
                                                            uint32_t* undecided) {
    v4d v;
    std::memcpy(&v, in, sizeof v);
    const v4d a = v - width, b = v + width;
    double lo[4], hi[4];
    std::memcpy(lo, &a, sizeof a);
    std::memcpy(hi, &b, sizeof b);
    int32_t c[4];
    codes4(lo, hi, k, fs, c);
    for (size_t q = 0; q < lanes; ++q) o[q] = static_cast<uint16_t>(static_cast<uint32_t>(c[q]) & mask);
    if ((c[0] | c[1] | c[2] | c[3]) >= 0) return 0;
    size_t count = 0;
    for (size_t q = 0; q < lanes; ++q)
        if (c[q] < 0) undecided[count++] = static_cast<uint32_t>(at + q);
    return count;
}

KAVEX_VECTOR_CLONES size_t portable_sine_codes(const double* s, size_t n, double width, double k, double fs,
                                               uint16_t mask, uint16_t* out, uint32_t* undecided) {
    size_t count = 0, j = 0;
    for (; j + 4 <= n; j += 4) count += portable_codes4(s + j, width, k, fs, mask, out + j, 4, j, undecided + count);
    if (j < n) {
        double a[4] = {0.0, 0.0, 0.0, 0.0};
        std::memcpy(a, s + j, (n - j) * sizeof(double));
        count += portable_codes4(a, width, k, fs, mask, out + j, n - j, j, undecided + count);
    }
    return count;
}

// ---------------------------------------------------- the AVX2 and FMA kernel

#if defined(KAVEX_SIN_FMA)
#define KAVEX_FMA_TARGET __attribute__((target("avx2,fma")))

// approx4's reduction and polynomial with fused multiply-adds (one rounding each
// instead of two: the error bound holds as it is), four lanes in one register.
KAVEX_FMA_TARGET inline __attribute__((always_inline)) __m256d fma_sin4(__m256d x) {
    const __m256d t = _mm256_fmadd_pd(x, _mm256_set1_pd(one_over_pi), _mm256_set1_pd(shifter));
    const __m256d n = _mm256_sub_pd(t, _mm256_set1_pd(shifter));
    // n * p1 and n * p2 are exact, so these are approx4's subtractions.
    __m256d r = _mm256_fnmadd_pd(n, _mm256_set1_pd(p1), x);
    r = _mm256_fnmadd_pd(n, _mm256_set1_pd(p2), r);
    r = _mm256_fnmadd_pd(n, _mm256_set1_pd(p3), r);
    const __m256d z = _mm256_mul_pd(r, r);
    __m256d p = _mm256_fmadd_pd(z, _mm256_set1_pd(s17), _mm256_set1_pd(s15));
    p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(s13));
    p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(s11));
    p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(s9));
    p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(s7));
    p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(s5));
    p = _mm256_fmadd_pd(z, p, _mm256_set1_pd(s3));
    const __m256d s = _mm256_fmadd_pd(_mm256_mul_pd(r, z), p, r);
    return _mm256_xor_pd(s, _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(t), 63)));
}

// The lanes of x outside the limit, infinite or NaN, as approx4 flags them.
KAVEX_FMA_TARGET inline __attribute__((always_inline)) unsigned fma_outside4(__m256d x) {
    const __m256d ax = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(ax, _mm256_set1_pd(sin_bound_limit), _CMP_NLE_UQ)));
}

// The sines of x[0..3] into out[0..3] (out may be x), std::sin outside the range,
// and -+ width as lo and hi with Bracket.
template <bool Bracket>
KAVEX_FMA_TARGET inline __attribute__((always_inline)) void fma_group(const double* in, double* out, double* hi,
                                                                      double width) {
    const __m256d x = _mm256_loadu_pd(in);
    const __m256d s = fma_sin4(x);
    const unsigned bad = fma_outside4(x);
    if constexpr (Bracket) {
        const __m256d w = _mm256_set1_pd(width);
        _mm256_storeu_pd(out, _mm256_sub_pd(s, w));
        _mm256_storeu_pd(hi, _mm256_add_pd(s, w));
    } else {
        _mm256_storeu_pd(out, s);
    }
    if (bad) {
        alignas(32) double xs[4];
        _mm256_store_pd(xs, x);
        for (unsigned j = 0; j < 4; ++j)
            if (bad & (1u << j)) {
                out[j] = std::sin(xs[j]);
                if constexpr (Bracket) hi[j] = out[j];
            }
    }
}

template <bool Bracket>
KAVEX_FMA_TARGET inline __attribute__((always_inline)) void fma_block(const double* x, size_t n, double* out,
                                                                      double* hi, double width) {
    size_t k = 0;
    for (; k + 4 <= n; k += 4) fma_group<Bracket>(x + k, out + k, Bracket ? hi + k : nullptr, width);
    if (k < n) {
        double a[4] = {0.0, 0.0, 0.0, 0.0}, b[4], c[4];
        std::memcpy(a, x + k, (n - k) * sizeof(double));
        fma_group<Bracket>(a, b, c, width);
        std::memcpy(out + k, b, (n - k) * sizeof(double));
        if constexpr (Bracket) std::memcpy(hi + k, c, (n - k) * sizeof(double));
    }
}

KAVEX_FMA_TARGET void fma_values(const double* x, size_t n, double* out) { fma_block<false>(x, n, out, nullptr, 0.0); }

KAVEX_FMA_TARGET void fma_bounds(const double* x, size_t n, double* lo, double* hi, double width) {
    fma_block<true>(x, n, lo, hi, width);
}

// sine_codes where every DAC value lies within +-2^31 (checked by the caller):
// four sines at a time, both ends' values with the scaling's own operations (no
// fused multiply-add there: the code is defined by them), the lower end's code
// and the test that the upper end has it (as codes4, with floor from the
// instruction, which also serves negative values), the agreed codes masked and
// packed to 16 bits. w is the width for k >= 0 and minus the width for k < 0, so
// that s - w is the end with the lower value. Returns the lanes not agreed.
struct Fma_Scaling {
    __m256d w, k, fs, one, half;
    __m128i mask;
};

KAVEX_FMA_TARGET inline __attribute__((always_inline)) unsigned fma_codes4(const Fma_Scaling& p, const double* in,
                                                                          uint16_t* out4) {
    const __m256d x = _mm256_loadu_pd(in);
    const __m256d v = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(x, p.w), p.k), p.one), p.fs);
    const __m256d u = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(x, p.w), p.k), p.one), p.fs);
    const __m256d f = _mm256_floor_pd(v);
    const __m256d c = _mm256_add_pd(f, _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(v, f), p.half, _CMP_GE_OQ), p.one));
    const __m128i ci = _mm_and_si128(_mm256_cvttpd_epi32(c), p.mask);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out4), _mm_packus_epi32(ci, ci));
    // False for NaN: such a sample is left to the caller.
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(u, _mm256_add_pd(c, p.half), _CMP_LT_OQ))) ^ 0xFu;
}

KAVEX_FMA_TARGET size_t fma_sine_codes(const double* s, size_t n, double w, double k, double fs, uint16_t mask,
                                       uint16_t* out, uint32_t* undecided) {
    const Fma_Scaling p{_mm256_set1_pd(w), _mm256_set1_pd(k), _mm256_set1_pd(fs), _mm256_set1_pd(1.0),
                        _mm256_set1_pd(0.5), _mm_set1_epi32(mask)};
    size_t count = 0;
    size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const unsigned left = fma_codes4(p, s + j, out + j);
        if (left)
            for (unsigned q = 0; q < 4; ++q)
                if (left & (1u << q)) undecided[count++] = static_cast<uint32_t>(j + q);
    }
    if (j < n) {
        double a[4] = {0.0, 0.0, 0.0, 0.0};
        uint16_t h[4];
        std::memcpy(a, s + j, (n - j) * sizeof(double));
        const unsigned left = fma_codes4(p, a, h);
        std::memcpy(out + j, h, (n - j) * sizeof(uint16_t));
        for (unsigned q = 0; q < n - j; ++q)
            if (left & (1u << q)) undecided[count++] = static_cast<uint32_t>(j + q);
    }
    return count;
}
// ------------------------------------------------------------ the AVX-512 kernel
//
// The zero-masking forms of some intrinsics (mask 0xFF: every lane) stand for the
// plain ones, whose undefined source GCC 12 takes for an uninitialised value.

#define KAVEX_AVX512_TARGET __attribute__((target("avx512f,avx2,fma")))

// fma_sin4 on eight lanes.
KAVEX_AVX512_TARGET inline __attribute__((always_inline)) __m512d avx512_sin8(__m512d x) {
    const __m512d t = _mm512_fmadd_pd(x, _mm512_set1_pd(one_over_pi), _mm512_set1_pd(shifter));
    const __m512d n = _mm512_sub_pd(t, _mm512_set1_pd(shifter));
    __m512d r = _mm512_fnmadd_pd(n, _mm512_set1_pd(p1), x);
    r = _mm512_fnmadd_pd(n, _mm512_set1_pd(p2), r);
    r = _mm512_fnmadd_pd(n, _mm512_set1_pd(p3), r);
    const __m512d z = _mm512_mul_pd(r, r);
    __m512d p = _mm512_fmadd_pd(z, _mm512_set1_pd(s17), _mm512_set1_pd(s15));
    p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(s13));
    p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(s11));
    p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(s9));
    p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(s7));
    p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(s5));
    p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(s3));
    const __m512d s = _mm512_fmadd_pd(_mm512_mul_pd(r, z), p, r);
    return _mm512_castsi512_pd(
        _mm512_xor_si512(_mm512_castpd_si512(s), _mm512_maskz_slli_epi64(0xFF, _mm512_castpd_si512(t), 63)));
}

// fma_group on eight lanes.
template <bool Bracket>
KAVEX_AVX512_TARGET inline __attribute__((always_inline)) void avx512_group(const double* in, double* out, double* hi,
                                                                            double width) {
    const __m512d x = _mm512_loadu_pd(in);
    const __m512d s = avx512_sin8(x);
    const unsigned bad = _mm512_cmp_pd_mask(_mm512_abs_pd(x), _mm512_set1_pd(sin_bound_limit), _CMP_NLE_UQ);
    if constexpr (Bracket) {
        const __m512d w = _mm512_set1_pd(width);
        _mm512_storeu_pd(out, _mm512_sub_pd(s, w));
        _mm512_storeu_pd(hi, _mm512_add_pd(s, w));
    } else {
        _mm512_storeu_pd(out, s);
    }
    if (bad) {
        alignas(64) double xs[8];
        _mm512_store_pd(xs, x);
        for (unsigned j = 0; j < 8; ++j)
            if (bad & (1u << j)) {
                out[j] = std::sin(xs[j]);
                if constexpr (Bracket) hi[j] = out[j];
            }
    }
}

template <bool Bracket>
KAVEX_AVX512_TARGET inline __attribute__((always_inline)) void avx512_block(const double* x, size_t n, double* out,
                                                                            double* hi, double width) {
    size_t k = 0;
    for (; k + 8 <= n; k += 8) avx512_group<Bracket>(x + k, out + k, Bracket ? hi + k : nullptr, width);
    if (k < n) {
        double a[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, b[8], c[8];
        std::memcpy(a, x + k, (n - k) * sizeof(double));
        avx512_group<Bracket>(a, b, c, width);
        std::memcpy(out + k, b, (n - k) * sizeof(double));
        if constexpr (Bracket) std::memcpy(hi + k, c, (n - k) * sizeof(double));
    }
}

KAVEX_AVX512_TARGET void avx512_values(const double* x, size_t n, double* out) {
    avx512_block<false>(x, n, out, nullptr, 0.0);
}

KAVEX_AVX512_TARGET void avx512_bounds(const double* x, size_t n, double* lo, double* hi, double width) {
    avx512_block<true>(x, n, lo, hi, width);
}

// fma_codes4 on eight lanes.
struct Avx512_Scaling {
    __m512d w, k, fs, one, half;
    __m256i mask;
};

KAVEX_AVX512_TARGET inline __attribute__((always_inline)) unsigned avx512_codes8(const Avx512_Scaling& p,
                                                                                const double* in, uint16_t* out8) {
    const __m512d x = _mm512_loadu_pd(in);
    const __m512d v = _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(x, p.w), p.k), p.one), p.fs);
    const __m512d u = _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(x, p.w), p.k), p.one), p.fs);
    const __m512d f = _mm512_maskz_roundscale_pd(0xFF, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d c = _mm512_mask_add_pd(f, _mm512_cmp_pd_mask(_mm512_sub_pd(v, f), p.half, _CMP_GE_OQ), f, p.one);
    const __m256i ci = _mm256_and_si256(_mm512_maskz_cvttpd_epi32(0xFF, c), p.mask);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(ci, ci), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out8), _mm256_castsi256_si128(packed));
    // False for NaN: such a sample is left to the caller.
    return static_cast<unsigned>(_mm512_cmp_pd_mask(u, _mm512_add_pd(c, p.half), _CMP_LT_OQ)) ^ 0xFFu;
}

KAVEX_AVX512_TARGET size_t avx512_sine_codes(const double* s, size_t n, double w, double k, double fs, uint16_t mask,
                                             uint16_t* out, uint32_t* undecided) {
    const Avx512_Scaling p{_mm512_set1_pd(w), _mm512_set1_pd(k), _mm512_set1_pd(fs), _mm512_set1_pd(1.0),
                           _mm512_set1_pd(0.5), _mm256_set1_epi32(mask)};
    size_t count = 0;
    size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const unsigned left = avx512_codes8(p, s + j, out + j);
        if (left)
            for (unsigned q = 0; q < 8; ++q)
                if (left & (1u << q)) undecided[count++] = static_cast<uint32_t>(j + q);
    }
    if (j < n) {
        double a[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        uint16_t h[8];
        std::memcpy(a, s + j, (n - j) * sizeof(double));
        const unsigned left = avx512_codes8(p, a, h);
        std::memcpy(out + j, h, (n - j) * sizeof(uint16_t));
        for (unsigned q = 0; q < n - j; ++q)
            if (left & (1u << q)) undecided[count++] = static_cast<uint32_t>(j + q);
    }
    return count;
}
#endif

// The build a call takes.
enum class Build { portable, avx2, avx512 };

[[maybe_unused]] Build build_for(Sin_Kernel kernel) {
    if (kernel == Sin_Kernel::portable) return Build::portable;
    if (kernel == Sin_Kernel::best && sin_avx512_available()) return Build::avx512;
    return sin_fma_available() ? Build::avx2 : Build::portable;
}

}  // namespace

bool sin_fma_available() {
#if defined(KAVEX_SIN_FMA)
    static const bool runs = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return runs;
#else
    return false;
#endif
}

bool sin_avx512_available() {
#if defined(KAVEX_SIN_FMA)
    static const bool runs = [] {
        __builtin_cpu_init();
        return sin_fma_available() && __builtin_cpu_supports("avx512f");
    }();
    return runs;
#else
    return false;
#endif
}

void sin_values(const double* x, size_t n, double* out, Sin_Kernel kernel) {
#if defined(KAVEX_SIN_FMA)
    switch (build_for(kernel)) {
    case Build::avx512: return avx512_values(x, n, out);
    case Build::avx2: return fma_values(x, n, out);
    case Build::portable: break;
    }
#endif
    (void)kernel;
    fast_block(x, n, out);
}

void sin_bounds(const double* x, size_t n, double* lo, double* hi, double width, Sin_Kernel kernel) {
#if defined(KAVEX_SIN_FMA)
    switch (build_for(kernel)) {
    case Build::avx512: return avx512_bounds(x, n, lo, hi, width);
    case Build::avx2: return fma_bounds(x, n, lo, hi, width);
    case Build::portable: break;
    }
#endif
    (void)kernel;
    bounds_block(x, n, lo, hi, width);
}

void bracket_codes(const double* lo, const double* hi, size_t n, double k, double fs, int32_t* out) {
    codes_block(lo, hi, n, k, fs, out);
}

size_t sine_codes(const double* s, size_t n, double width, double k, double fs, uint16_t mask, Sin_Kernel kernel,
                  uint16_t* out, uint32_t* undecided) {
#if defined(KAVEX_SIN_FMA)
    // Sines lie within [-1 - 2^-40, 1 + 2^-40] or are NaN; with the bracket and
    // a margin for the rounding, every DAC value is then within +-reach.
    const double reach = (1.0 + std::fabs(k) * (1.0 + 2.0 * width + 0x1p-30)) * std::fabs(fs) + 1.0;
    if (reach < 2147483000.0) {
        const double w = k < 0.0 ? -width : width;
        switch (build_for(kernel)) {
        case Build::avx512: return avx512_sine_codes(s, n, w, k, fs, mask, out, undecided);
        case Build::avx2: return fma_sine_codes(s, n, w, k, fs, mask, out, undecided);
        case Build::portable: break;
        }
    }
#endif
    (void)kernel;
    return portable_sine_codes(s, n, width, k, fs, mask, out, undecided);
}

}  // namespace DOZ
