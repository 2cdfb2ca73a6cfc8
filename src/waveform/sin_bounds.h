#pragma once
// Bounds of the C library's sin, a block at a time.
//
// The sample codes are defined by std::sin. Computing it one call per value is the
// slowest part of the sine styles, so the fast path evaluates a vectorised sin
// whose error is far below `sin_bound_width` and takes [s - width, s + width] as a
// bracket of std::sin's value. A code computed from both ends of the bracket that
// comes out the same is the code of every value in between (the code is a monotone
// function of the sine value), so it is std::sin's code; where the two ends differ,
// the caller computes that sample with std::sin itself.
//
// Why the bracket holds, for |x| <= sin_bound_limit: the argument is reduced by
// n * pi (n the integer nearest x / pi) in three parts, the first two with 27
// significant bits, so that n * part is exact for |n| < 2^26 and the first
// subtraction is exact (Sterbenz's lemma); the reduction loses less than 1e-15.
// The Taylor polynomial of degree 17 on |r| <= pi/2 leaves less than 4.5e-14, its
// evaluation adds a few ulp, and the C library's sin is within an ulp of the true
// value: in all below 2^-43, against a bracket of 2^-32 on either side. Arguments
// beyond the limit, infinite or NaN get std::sin's value as both ends.
//
// Three builds of that kernel compute the same approximation: with fused
// multiply-adds on eight lanes (AVX-512) or four (AVX2), where the machine has
// them, and a portable one (SSE2 or plain code, AVX2 without FMA) that rounds
// every product. Their values differ in the last bits, within the same bound;
// the codes do not.

#include <cstddef>
#include <cstdint>

// Functions whose loops gain from AVX2 are built twice, for AVX2 and for the base
// instruction set, and the machine picks one at load time (GCC on x86-64). The
// results do not depend on which runs: no fused multiply-add is allowed. Only for
// functions of internal linkage: the clones of others are exported.
// KAVEX_WIDE_CLONES adds an AVX-512 build, for the loops that gain from it (in
// others the wider vectors cost more than they give).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KAVEX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#define KAVEX_WIDE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KAVEX_VECTOR_CLONES
#define KAVEX_WIDE_CLONES
#endif

namespace DOZ {

inline constexpr double sin_bound_width = 0x1p-32;
inline constexpr double sin_bound_limit = 0x1p26;

// Which build of the kernel computes the sines.
enum class Sin_Kernel : uint8_t {
    best,      // the widest this machine runs: AVX-512, else AVX2 with FMA, else portable
    avx2,      // AVX2 with FMA where the machine has them, else portable
    portable,  // without fused multiply-adds (the build for machines without AVX2 or FMA)
};

// True when the AVX2 and FMA build runs here.
bool sin_fma_available();
// True when the AVX-512 build runs here (AVX-512F, with AVX2 and FMA).
bool sin_avx512_available();

// lo[k] <= std::sin(x[k]) <= hi[k] for k < n: the approximation -+ width. A width
// below sin_bound_width does not make a bracket; a wider one only makes more
// brackets whose ends give different codes (tests use that). The arrays may not
// overlap.
void sin_bounds(const double* x, size_t n, double* lo, double* hi, double width = sin_bound_width,
                Sin_Kernel kernel = Sin_Kernel::best);

// The approximation itself: within 2^-43 of std::sin for |x| <= sin_bound_limit,
// std::sin beyond it. out may be x.
void sin_values(const double* x, size_t n, double* out, Sin_Kernel kernel = Sin_Kernel::best);

// The code round_code((v * k + 1.0) * fs) of both ends of each bracket [lo, hi]:
// out[j] is that code where both ends give the same one inside [0, 2^31), else -1
// (the caller decides those). The same operations as round_code's.
void bracket_codes(const double* lo, const double* hi, size_t n, double k, double fs, int32_t* out);

// The codes of the brackets [s[j] - width, s[j] + width] of sin_values' sines s
// (width at least sin_bound_width), without the brackets in memory: out[j] is the
// code of both ends, masked, where every value between has it (at least where
// bracket_codes gives one); the other j, their out[j] unspecified, are listed in
// undecided (room for n) in increasing order. Returns how many were listed.
size_t sine_codes(const double* s, size_t n, double width, double k, double fs, uint16_t mask, Sin_Kernel kernel,
                  uint16_t* out, uint32_t* undecided);

}  // namespace DOZ
