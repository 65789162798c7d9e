#pragma once

#include "family/dsp/InstructionSet.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace family
{
/** The compressor's gains from its reductions: 10^(−r/20) for a reduction r in dB, exactly 1 for
    r = 0 and 0 from 100 dB on (and for NaN). Many at a time where the C library's exp10f costs a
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

    /** Replaces each of `count` reductions with its gain: the same values as of(), two, four
        or eight at a time as the processor allows (see KernelTestSwitches::gains). */
    static void inPlace (float* values, int count) noexcept;

    // The kernels' constants.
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
