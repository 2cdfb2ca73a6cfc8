#include "waveform/sin_bounds.h"

#include <cmath>
#include <cstdint>
#include <cstring>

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

// Four values at a time in GCC's vector types (SSE2 pairs, or one AVX2 register
// in the AVX2 clone): plain arithmetic and bit operations, no table, no branch.
typedef double v4d __attribute__((vector_size(32)));
typedef uint64_t v4u __attribute__((vector_size(32)));
typedef int64_t v4i __attribute__((vector_size(32)));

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
// outside the range get std::sin as both ends.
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
        const unsigned bad = one(x + k, out + k, Bracket ? hi + k : nullptr);
        if (bad) fix(x + k, out + k, Bracket ? hi + k : nullptr, bad);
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

typedef int32_t v4s __attribute__((vector_size(16)));

// Codes of four bracket ends, as round_code computes them inside [0, 2^31 - 1).
inline __attribute__((always_inline)) void codes4(const double* lo, const double* hi, double k, double fs,
                                                  int32_t* out) {
    v4d a, b;
    std::memcpy(&a, lo, sizeof a);
    std::memcpy(&b, hi, sizeof b);
    a = (a * k + 1.0) * fs;
    b = (b * k + 1.0) * fs;
    const v4i in = (a >= 0.0) & (a < 2147483647.0) & (b >= 0.0) & (b < 2147483647.0);  // the code fits int32
    a = (v4d)((v4i)a & in);  // lanes outside the range are flagged below; keep them convertible
    b = (v4d)((v4i)b & in);
    const v4d ta = __builtin_convertvector(__builtin_convertvector(a, v4s), v4d);  // truncated
    const v4d tb = __builtin_convertvector(__builtin_convertvector(b, v4s), v4d);
    const v4d one = {1.0, 1.0, 1.0, 1.0};
    const v4d ca = ta + (v4d)((v4i)one & (a - ta >= 0.5));
    const v4d cb = tb + (v4d)((v4i)one & (b - tb >= 0.5));
    const v4d minus = {-1.0, -1.0, -1.0, -1.0};
    const v4i agree = (ca == cb) & in;
    const v4d c = (v4d)(((v4i)ca & agree) | ((v4i)minus & ~agree));
    const v4s ci = __builtin_convertvector(c, v4s);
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

}  // namespace

void sin_fast(const double* x, size_t n, double* out) { fast_block(x, n, out); }

void sin_bounds(const double* x, size_t n, double* lo, double* hi, double width) { bounds_block(x, n, lo, hi, width); }

void bracket_codes(const double* lo, const double* hi, size_t n, double k, double fs, int32_t* out) {
    codes_block(lo, hi, n, k, fs, out);
}

}  // namespace DOZ
