/*
 * Computes log10 of floats in place: each value is split into a power of two and a mantissa, the
 * mantissa's natural log is found in double from a table entry and a short polynomial, and both
 * parts are scaled and summed in float. inPlace chooses one of three kernels with the same steps:
 * one value at a time, or four or eight with fused multiply-adds. The vector kernels take only
 * whole vectors, so inVectors stands between them and the caller's count. The table and constants
 * are shared and read-only, so calls hold no state.
 */
#include "family/dsp/Log10.h"

#include "family/dsp/KernelTestSwitches.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if QZ_WIDE_KERNELS
 #include <immintrin.h>
#endif

namespace family
{
namespace
{
// logf's table: for each of 16 subintervals of [0x1.6p-1, 0x1.6p0), 1/c and log(c) for a c
// near its centre; then ln 2 and the cubic's coefficients, highest power first.
struct InverseAndLog
{
    // The order and the packing as two adjacent doubles matter: log10Fused gathers straight from
    // memory, stepping two doubles per entry and finding logc one double after invc.
    double invc, logc;
};

// Entry 9 is exactly { 1, 0 }. It serves z from 0.98046875 up to 1.0234375, so there r is just z -
// 1 and nothing from the table disturbs the small logarithms around 1; log10 of 1 comes out as
// exactly 0.
alignas (64) constexpr InverseAndLog table[16] = {
    { 0x1.661ec79f8f3bep+0, -0x1.57bf7808caadep-2 }, { 0x1.571ed4aaf883dp+0, -0x1.2bef0a7c06ddbp-2 },
    { 0x1.49539f0f010bp+0, -0x1.01eae7f513a67p-2 },  { 0x1.3c995b0b80385p+0, -0x1.b31d8a68224e9p-3 },
    { 0x1.30d190c8864a5p+0, -0x1.6574f0ac07758p-3 }, { 0x1.25e227b0b8eap+0, -0x1.1aa2bc79c81p-3 },
    { 0x1.1bb4a4a1a343fp+0, -0x1.a4e76ce8c0e5ep-4 }, { 0x1.12358f08ae5bap+0, -0x1.1973c5a611cccp-4 },
    { 0x1.0953f419900a7p+0, -0x1.252f438e10c1ep-5 }, { 0x1p+0, 0x0p+0 },
    { 0x1.e608cfd9a47acp-1, 0x1.aa5aa5df25984p-5 },  { 0x1.ca4b31f026aap-1, 0x1.c5e53aa362eb4p-4 },
    { 0x1.b2036576afce6p-1, 0x1.526e57720db08p-3 },  { 0x1.9c2d163a1aa2dp-1, 0x1.bc2860d22477p-3 },
    { 0x1.886e6037841edp-1, 0x1.1058bc8a07ee1p-2 },  { 0x1.767dcf5534862p-1, 0x1.4043057b6ee09p-2 },
};
constexpr double ln2 = 0x1.62e42fefa39efp-1;
constexpr double a0 = -0x1.00ea348b88334p-2, a1 = 0x1.5575b0be00b6ap-2, a2 = -0x1.ffffef20a4123p-2;
// The bits of 0.69921875f, the lower end of the table's range. Subtracting them from a float's
// bits makes the exponent field count octaves from that point, and the top four mantissa bits
// number the subinterval within the octave.
constexpr std::uint32_t tableOffset = 0x3f330000u;

// log10f's split of log10 2 and its 1/ln 10, in single precision.
constexpr float log10Of2High = 0x1.344100p-2f, log10Of2Low = 0x1.a84fb6p-21f, inverseLn10 = 0x1.bcb7b2p-2f;
// Signed, as is the comparison with it: a pattern at or above it is +infinity or a NaN with its
// sign bit clear, while a set sign bit makes the integer negative.
constexpr std::int32_t infinityBits = 0x7f800000;

// log10f's reduction: x = 2^e × m with m in [½, 2), as its integer parts.
struct Reduced
{
    std::uint32_t mantissaBits;   // m as a float's bits
    std::int32_t exponent;        // e
};

inline Reduced reduce (std::uint32_t hx) noexcept
{
    const auto k = (std::int32_t) (hx >> 23) - 127;
    const auto negative = (std::uint32_t) k >> 31;
    return { (hx & 0x007fffffu) | ((0x7fu - negative) << 23), k + (std::int32_t) negative };
}

// The plain path, one value: glibc's log10f around its logf, each operation rounded on its own.
__attribute__ ((optimize ("fp-contract=off")))
float log10Plain (float x) noexcept
{
    std::uint32_t hx;
    std::memcpy (&hx, &x, sizeof hx);
    if ((std::int32_t) hx >= infinityBits)
        return x;

    const auto reduced = reduce (hx);
    const auto ix = reduced.mantissaBits;
    // For m = 1.5, tmp is 0x8d0000: k = 1, the index is 17 & 15 = 1, and taking k's exponent back
    // out of ix leaves z = 0.75, so m = 2^k × z. As m lies in [½, 2), k is -1, 0 or 1.
    const auto tmp = ix - tableOffset;
    const auto& entry = table[(tmp >> 19) & 15];
    const auto k = (std::int32_t) tmp >> 23;
    const auto iz = ix - (tmp & 0xff800000u);
    float zf;
    std::memcpy (&zf, &iz, sizeof zf);

    const auto z = (double) zf;
    // z / c - 1, which is small because c is near z: 0.75 × 1.3403 - 1 is about 0.0052 in the
    // example.
    const auto r = z * entry.invc - 1.0;
    const auto r2 = r * r;
    // With this p, log (1 + r) is taken as r + a2 r² + a1 r³ + a0 r⁴. The grouping fixes the
    // rounding, so regrouping the terms can change the last bit.
    const auto p = a0 * r2 + (a1 * r + a2);
    const auto y0 = (double) k * ln2 + entry.logc;
    const auto logOfM = (float) ((y0 + r) + p * r2);

    const auto e = (float) reduced.exponent;
    // The small terms go first and the largest last. log10Of2High has 17 significant bits and e at
    // most 7 for normal input, so their product fits a float's 24 bits and is exact; log10Of2Low
    // restores what the high part leaves off.
    return (logOfM * inverseLn10 + e * log10Of2Low) + e * log10Of2High;
}

#if QZ_WIDE_KERNELS
// The fused paths: the same, with logf's fused multiply-adds written out as glibc's fused
// variant has them, four or eight values at a time. The float operations around logf stay
// separate, as in log10f.
#define QZ_LOG10_FUSED_TARGET __attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off")))
// Enabling fma would let GCC fuse even separate multiply and add intrinsics, hence fp-contract=off
// here too.
#define QZ_LOG10_WIDE_TARGET __attribute__ ((target ("avx512f,avx512vl,avx2,fma"), optimize ("fp-contract=off")))

// GCC 12 warns of an uninitialised variable inside its own gather and conversion intrinsics.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// `count` must be a multiple of 4, since each turn loads and stores a full vector; inVectors sees
// to that.
QZ_LOG10_FUSED_TARGET void log10Fused (float* values, int count) noexcept
{
    const auto invcBase = &table[0].invc;
    const auto logcBase = &table[0].logc;

    for (int i = 0; i < count; i += 4)
    {
        const auto x = _mm_loadu_ps (values + i);
        const auto hx = _mm_castps_si128 (x);

        const auto k = _mm_sub_epi32 (_mm_srli_epi32 (hx, 23), _mm_set1_epi32 (127));
        const auto negative = _mm_srli_epi32 (k, 31);
        const auto ix = _mm_or_si128 (_mm_and_si128 (hx, _mm_set1_epi32 (0x007fffff)),
                                      _mm_slli_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (0x7f), negative), 23));
        const auto e = _mm_cvtepi32_ps (_mm_add_epi32 (k, negative));

        const auto tmp = _mm_sub_epi32 (ix, _mm_set1_epi32 ((int) tableOffset));
        // Doubled because an entry is two doubles and the gather scales by 8 bytes: index 9
        // becomes 18, the invc of table[9].
        const auto index = _mm_slli_epi32 (_mm_and_si128 (_mm_srli_epi32 (tmp, 19), _mm_set1_epi32 (15)), 1);
        const auto invc = _mm256_i32gather_pd (invcBase, index, 8);
        const auto logc = _mm256_i32gather_pd (logcBase, index, 8);
        const auto kk = _mm256_cvtepi32_pd (_mm_srai_epi32 (tmp, 23));
        const auto iz = _mm_sub_epi32 (ix, _mm_and_si128 (tmp, _mm_set1_epi32 ((int) 0xff800000u)));
        const auto z = _mm256_cvtps_pd (_mm_castsi128_ps (iz));

        // Fused, the product is not rounded before 1 is taken away, so r can differ in its last
        // bits from the plain path's.
        const auto r = _mm256_fmadd_pd (z, invc, _mm256_set1_pd (-1.0));
        const auto y0 = _mm256_fmadd_pd (kk, _mm256_set1_pd (ln2), logc);
        auto p = _mm256_fmadd_pd (r, _mm256_set1_pd (a1), _mm256_set1_pd (a2));
        const auto r2 = _mm256_mul_pd (r, r);
        p = _mm256_fmadd_pd (r2, _mm256_set1_pd (a0), p);
        const auto logOfM = _mm256_cvtpd_ps (_mm256_fmadd_pd (r2, p, _mm256_add_pd (r, y0)));

        const auto result = _mm_add_ps (_mm_add_ps (_mm_mul_ps (logOfM, _mm_set1_ps (inverseLn10)),
                                                    _mm_mul_ps (e, _mm_set1_ps (log10Of2Low))),
                                        _mm_mul_ps (e, _mm_set1_ps (log10Of2High)));
        // The signed test of log10Plain as a mask: lanes at or above infinity's bits keep their
        // input.
        const auto keep = _mm_castsi128_ps (_mm_cmpgt_epi32 (hx, _mm_set1_epi32 (infinityBits - 1)));
        _mm_storeu_ps (values + i, _mm_or_ps (_mm_and_ps (keep, x), _mm_andnot_ps (keep, result)));
    }
}

// As log10Fused, but `count` must be a multiple of 8, and the whole table sits in four registers,
// so no lookup touches memory.
QZ_LOG10_WIDE_TARGET void log10FusedWide (float* values, int count) noexcept
{
    const auto invcLow = _mm512_setr_pd (table[0].invc, table[1].invc, table[2].invc, table[3].invc,
                                         table[4].invc, table[5].invc, table[6].invc, table[7].invc);
    const auto invcHigh = _mm512_setr_pd (table[8].invc, table[9].invc, table[10].invc, table[11].invc,
                                          table[12].invc, table[13].invc, table[14].invc, table[15].invc);
    const auto logcLow = _mm512_setr_pd (table[0].logc, table[1].logc, table[2].logc, table[3].logc,
                                         table[4].logc, table[5].logc, table[6].logc, table[7].logc);
    const auto logcHigh = _mm512_setr_pd (table[8].logc, table[9].logc, table[10].logc, table[11].logc,
                                          table[12].logc, table[13].logc, table[14].logc, table[15].logc);

    for (int i = 0; i < count; i += 8)
    {
        const auto x = _mm256_loadu_ps (values + i);
        const auto hx = _mm256_castps_si256 (x);

        const auto k = _mm256_sub_epi32 (_mm256_srli_epi32 (hx, 23), _mm256_set1_epi32 (127));
        const auto negative = _mm256_srli_epi32 (k, 31);
        const auto ix = _mm256_or_si256 (_mm256_and_si256 (hx, _mm256_set1_epi32 (0x007fffff)),
                                         _mm256_slli_epi32 (_mm256_sub_epi32 (_mm256_set1_epi32 (0x7f), negative), 23));
        const auto e = _mm256_cvtepi32_ps (_mm256_add_epi32 (k, negative));

        const auto tmp = _mm256_sub_epi32 (ix, _mm256_set1_epi32 ((int) tableOffset));
        const auto index = _mm512_cvtepi32_epi64 (_mm256_and_si256 (_mm256_srli_epi32 (tmp, 19), _mm256_set1_epi32 (15)));
        // Bit 3 of the index picks the low or high half and bits 0 to 2 the lane: index 9 is lane
        // 1 of invcHigh, table[9].
        const auto invc = _mm512_permutex2var_pd (invcLow, index, invcHigh);
        const auto logc = _mm512_permutex2var_pd (logcLow, index, logcHigh);
        const auto kk = _mm512_cvtepi32_pd (_mm256_srai_epi32 (tmp, 23));
        const auto iz = _mm256_sub_epi32 (ix, _mm256_and_si256 (tmp, _mm256_set1_epi32 ((int) 0xff800000u)));
        const auto z = _mm512_cvtps_pd (_mm256_castsi256_ps (iz));

        const auto r = _mm512_fmadd_pd (z, invc, _mm512_set1_pd (-1.0));
        const auto y0 = _mm512_fmadd_pd (kk, _mm512_set1_pd (ln2), logc);
        auto p = _mm512_fmadd_pd (r, _mm512_set1_pd (a1), _mm512_set1_pd (a2));
        const auto r2 = _mm512_mul_pd (r, r);
        p = _mm512_fmadd_pd (r2, _mm512_set1_pd (a0), p);
        const auto logOfM = _mm512_cvtpd_ps (_mm512_fmadd_pd (r2, p, _mm512_add_pd (r, y0)));

        const auto result = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (logOfM, _mm256_set1_ps (inverseLn10)),
                                                          _mm256_mul_ps (e, _mm256_set1_ps (log10Of2Low))),
                                           _mm256_mul_ps (e, _mm256_set1_ps (log10Of2High)));
        const auto keep = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (hx, _mm256_set1_epi32 (infinityBits - 1)));
        _mm256_storeu_ps (values + i, _mm256_blendv_ps (result, x, keep));
    }
}

#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic pop
#endif
#endif

// Whole vectors in place, then the rest through one padded vector.
template <int width, void (*kernel) (float*, int) noexcept>
void inVectors (float* values, int count) noexcept
{
    // With width 8, a count of 19 gives 16 in place and 3 through the padded vector; a count of 0
    // runs neither.
    const int whole = count - count % width;
    if (whole > 0)
        kernel (values, whole);
    if (whole < count)
    {
        float padded[(size_t) width];
        const int rest = count - whole;
        // The spare lanes run through the kernel too, so they hold 1, a valid input; their results
        // are dropped.
        std::fill (padded, padded + width, 1.0f);
        std::copy (values + whole, values + count, padded);
        kernel (padded, width);
        std::copy (padded, padded + rest, values + whole);
    }
}
} // namespace

void Log10::inPlace (float* values, int count) noexcept
{
   #if QZ_WIDE_KERNELS
    // Read once per call, so one call's values all take the same path. The check must precede the
    // kernels, whose instructions not every processor has.
    const auto set = instructionSetUpTo (KernelTestSwitches::log10);
    if (set == InstructionSet::avx512)
        return inVectors<8, log10FusedWide> (values, count);
    if (set == InstructionSet::avx2)
        return inVectors<4, log10Fused> (values, count);
   #endif
    for (int i = 0; i < count; ++i)
        values[i] = log10Plain (values[i]);
}

// Goes through inPlace so that a single value matches the same value in a block, at the price of a
// whole vector's work where a vector kernel is in use.
float Log10::of (float x) noexcept
{
    inPlace (&x, 1);
    return x;
}
} // namespace family
