#pragma once

#include "family/dsp/InstructionSet.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#if QZ_X86_64
 #include <emmintrin.h>
#endif

namespace family
{
/** The compressor's gains from its reductions: 10^(−r/20) for a reduction r in dB, exactly 1 for
    r = 0 and 0 from 100 dB on (and for NaN). Four at a time where the C library's exp10f costs a
    call per sample; within one unit in the last place of exp10f, and the same value whichever
    way the samples are grouped: every lane and the scalar form do the same double-precision
    operations (2^t for t = log2(10) × (−0.05 r): an integer power of two and a polynomial for
    the fraction, accurate to 4e-11, rounded to float once). */
struct DecibelGains
{
    /** The gain for one reduction. */
    static float of (float reduction) noexcept
    {
        if (juce::exactlyEqual (reduction, 0.0f))
            return 1.0f;
        if (! (reduction < 100.0f))
            return 0.0f;

        const auto t = (double) (-0.05f * reduction) * log2Of10;
        const auto whole = std::nearbyint (t);   // to nearest, ties to even, as cvtpd2dq
        const auto f = t - whole;
        auto p = c[0];
        for (int i = 1; i < numCoefficients; ++i)
            p = p * f + c[i];

        const auto bits = (std::uint64_t) ((std::int64_t) whole + 1023) << 52;
        double scale;
        std::memcpy (&scale, &bits, sizeof scale);
        return (float) (p * scale);
    }

    /** Replaces each of `count` reductions with its gain. */
    static void inPlace (float* values, int count) noexcept
    {
        int i = 0;
       #if QZ_X86_64
        const auto minusTwentieth = _mm_set1_ps (-0.05f);
        const auto log2Ten = _mm_set1_pd (log2Of10);
        const auto bias = _mm_set1_epi32 (1023);
        const auto zero = _mm_setzero_ps();
        const auto one = _mm_set1_ps (1.0f);
        const auto floor = _mm_set1_ps (100.0f);

        const auto twoTo = [&] (__m128 y) noexcept   // 2^(log2(10) × y) of the two low lanes
        {
            const auto t = _mm_mul_pd (_mm_cvtps_pd (y), log2Ten);
            const auto whole = _mm_cvtpd_epi32 (t);
            const auto f = _mm_sub_pd (t, _mm_cvtepi32_pd (whole));
            auto p = _mm_set1_pd (c[0]);
            for (int k = 1; k < numCoefficients; ++k)
                p = _mm_add_pd (_mm_mul_pd (p, f), _mm_set1_pd (c[k]));

            const auto exponent = _mm_unpacklo_epi32 (_mm_add_epi32 (whole, bias), _mm_setzero_si128());
            return _mm_cvtpd_ps (_mm_mul_pd (p, _mm_castsi128_pd (_mm_slli_epi64 (exponent, 52))));
        };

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
       #endif
        for (; i < count; ++i)
            values[i] = of (values[i]);
    }

private:
    static constexpr double log2Of10 = 3.321928094887362347870319429489390175864831393;
    static constexpr int numCoefficients = 8;
    // 2^f on [−0.5, 0.5], highest power first (a Chebyshev fit, error below 4.3e-11).
    static constexpr double c[numCoefficients] = {
        0.000015303700711365693939, 0.00015469729214118297093, 0.0013333478473685415281,
        0.0096180256133180342494,   0.055504109063258666119,   0.24022651213498092661,
        0.69314718055683241353,     0.99999999995956175074
    };
};
} // namespace family
