#include "family/dsp/DecibelGains.h"

#include "family/dsp/KernelTestSwitches.h"

#include <type_traits>

#if QZ_X86_64
 #include <emmintrin.h>
#endif
#if QZ_WIDE_KERNELS
 #include <immintrin.h>
#endif

namespace family
{
namespace
{
using G = DecibelGains;

// Every kernel does of()'s double-precision operations in its order, each rounded on its own (no
// fused multiply-adds), and converts to the nearest integer as nearbyint does; each returns how
// many values it converted, whole vectors only, and of() takes the rest.
#if QZ_X86_64
int gainsSse2 (float* values, int count) noexcept
{
    const auto minusTwentieth = _mm_set1_ps (-0.05f);
    const auto log2Ten = _mm_set1_pd (G::log2Of10);
    const auto bias = _mm_set1_epi32 (1023);
    const auto zero = _mm_setzero_ps();
    const auto one = _mm_set1_ps (1.0f);
    const auto floor = _mm_set1_ps (100.0f);

    const auto twoTo = [&] (__m128 y) noexcept   // 2^(log2(10) × y) of the two low lanes
    {
        const auto t = _mm_mul_pd (_mm_cvtps_pd (y), log2Ten);
        const auto whole = _mm_cvtpd_epi32 (t);
        const auto f = _mm_sub_pd (t, _mm_cvtepi32_pd (whole));
        auto p = _mm_set1_pd (G::c[0]);
        for (int k = 1; k < G::numCoefficients; ++k)
            p = _mm_add_pd (_mm_mul_pd (p, f), _mm_set1_pd (G::c[k]));

        const auto exponent = _mm_unpacklo_epi32 (_mm_add_epi32 (whole, bias), _mm_setzero_si128());
        return _mm_cvtpd_ps (_mm_mul_pd (p, _mm_castsi128_pd (_mm_slli_epi64 (exponent, 52))));
    };

    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const auto r = _mm_loadu_ps (values + i);
        const auto y = _mm_mul_ps (r, minusTwentieth);
        const auto gains = _mm_movelh_ps (twoTo (y), twoTo (_mm_movehl_ps (y, y)));

        // Lanes at or past the floor (or NaN), whose power of two is garbage, give 0; 0 dB gives 1.
        const auto isZero = _mm_cmpeq_ps (r, zero);
        const auto kept = _mm_and_ps (_mm_cmplt_ps (r, floor), gains);
        _mm_storeu_ps (values + i, _mm_or_ps (_mm_and_ps (isZero, one), _mm_andnot_ps (isZero, kept)));
    }
    return i;
}
#endif

#if QZ_WIDE_KERNELS
// Four values per register of doubles, eight per pass.
__attribute__ ((target ("avx2"), optimize ("fp-contract=off")))
int gainsAvx2 (float* values, int count) noexcept
{
    const auto minusTwentieth = _mm256_set1_ps (-0.05f);
    const auto log2Ten = _mm256_set1_pd (G::log2Of10);
    const auto bias = _mm_set1_epi32 (1023);

    const auto twoTo = [&] (__m128 y) noexcept
    {
        const auto t = _mm256_mul_pd (_mm256_cvtps_pd (y), log2Ten);
        const auto whole = _mm256_cvtpd_epi32 (t);
        const auto f = _mm256_sub_pd (t, _mm256_cvtepi32_pd (whole));
        auto p = _mm256_set1_pd (G::c[0]);
        for (int k = 1; k < G::numCoefficients; ++k)
            p = _mm256_add_pd (_mm256_mul_pd (p, f), _mm256_set1_pd (G::c[k]));

        const auto exponent = _mm256_cvtepu32_epi64 (_mm_add_epi32 (whole, bias));
        return _mm256_cvtpd_ps (_mm256_mul_pd (p, _mm256_castsi256_pd (_mm256_slli_epi64 (exponent, 52))));
    };

    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const auto r = _mm256_loadu_ps (values + i);
        const auto y = _mm256_mul_ps (r, minusTwentieth);
        const auto gains = _mm256_set_m128 (twoTo (_mm256_extractf128_ps (y, 1)), twoTo (_mm256_castps256_ps128 (y)));

        const auto isZero = _mm256_cmp_ps (r, _mm256_setzero_ps(), _CMP_EQ_OQ);
        const auto kept = _mm256_and_ps (_mm256_cmp_ps (r, _mm256_set1_ps (100.0f), _CMP_LT_OQ), gains);
        _mm256_storeu_ps (values + i, _mm256_blendv_ps (kept, _mm256_set1_ps (1.0f), isZero));
    }
    return i;
}

// Eight values per register of doubles. The polynomial is a chain of fourteen dependent
// operations, so four registers go through it side by side (thirty-two values a pass); with
// fewer, the kernel waits on the chain rather than on its arithmetic.
__attribute__ ((target ("avx512f,avx512vl,avx2"), optimize ("fp-contract=off")))
int gainsAvx512 (float* values, int count) noexcept
{
    const auto minusTwentieth = _mm256_set1_ps (-0.05f);
    const auto log2Ten = _mm512_set1_pd (G::log2Of10);
    const auto bias = _mm256_set1_epi32 (1023);

    const auto gainsOf = [&] (float* at, auto groups) noexcept
    {
        constexpr std::size_t m = decltype (groups)::value;
        __m256 r[m];
        __m256i whole[m];
        __m512d f[m], p[m];
        for (std::size_t g = 0; g < m; ++g)
        {
            r[g] = _mm256_loadu_ps (at + 8 * g);
            const auto t = _mm512_mul_pd (_mm512_cvtps_pd (_mm256_mul_ps (r[g], minusTwentieth)), log2Ten);
            whole[g] = _mm512_cvtpd_epi32 (t);
            f[g] = _mm512_sub_pd (t, _mm512_cvtepi32_pd (whole[g]));
            p[g] = _mm512_set1_pd (G::c[0]);
        }
        for (int k = 1; k < G::numCoefficients; ++k)
            for (std::size_t g = 0; g < m; ++g)
                p[g] = _mm512_add_pd (_mm512_mul_pd (p[g], f[g]), _mm512_set1_pd (G::c[k]));

        for (std::size_t g = 0; g < m; ++g)
        {
            const auto exponent = _mm512_cvtepu32_epi64 (_mm256_add_epi32 (whole[g], bias));
            const auto gains = _mm512_cvtpd_ps (_mm512_mul_pd (p[g], _mm512_castsi512_pd (_mm512_slli_epi64 (exponent, 52))));
            const auto isZero = _mm256_cmp_ps (r[g], _mm256_setzero_ps(), _CMP_EQ_OQ);
            const auto kept = _mm256_and_ps (_mm256_cmp_ps (r[g], _mm256_set1_ps (100.0f), _CMP_LT_OQ), gains);
            _mm256_storeu_ps (at + 8 * g, _mm256_blendv_ps (kept, _mm256_set1_ps (1.0f), isZero));
        }
    };

    int i = 0;
    for (; i + 32 <= count; i += 32)
        gainsOf (values + i, std::integral_constant<std::size_t, 4> {});
    for (; i + 8 <= count; i += 8)
        gainsOf (values + i, std::integral_constant<std::size_t, 1> {});
    return i;
}
#endif
} // namespace

void DecibelGains::inPlace (float* values, int count) noexcept
{
    int i = 0;
   #if QZ_WIDE_KERNELS
    const auto set = instructionSetUpTo (KernelTestSwitches::gains);
    if (set == InstructionSet::avx512)
        i = gainsAvx512 (values, count);
    else if (set == InstructionSet::avx2)
        i = gainsAvx2 (values, count);
   #endif
   #if QZ_X86_64
    if (KernelTestSwitches::gains != InstructionSet::scalar)
        i += gainsSse2 (values + i, count - i);
   #endif
    for (; i < count; ++i)
        values[i] = of (values[i]);
}
} // namespace family
