/*
 * Estimates the peak of a signal between its samples: a windowed sinc split into four phases
 * filters the input, and the largest magnitude among the phases and the raw samples is returned.
 * The constructor builds the taps; step() and processBlock() then run them against the same ring
 * of recent samples, so both can be mixed on one stream and consecutive blocks join without a gap.
 * With SSE2, processBlock() filters a linear copy of the ring and writes the newest samples back
 * at the end; otherwise it calls step() per sample.
 */
#include "family/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define QZ_TRUEPEAK_SSE 1
#else
 #define QZ_TRUEPEAK_SSE 0
#endif

namespace family
{
TruePeak::TruePeak()
{
    std::fill (std::begin (taps), std::end (taps), 0.0f);
    std::fill (std::begin (recent), std::end (recent), 0.0f);
    recentPos = 0;

    constexpr double pi = juce::MathConstants<double>::pi;

    for (int i = 0; i < numTaps - 1; ++i)
    {
        double sinc = 1.0;
        // The centre tap keeps the limit value 1, since the formula would divide 0 by 0 there.
        if (i != 63)
        {
            // Zeros fall every fourth tap from the centre: i = 67 gives u = pi. Tap 63 belongs to
            // phase 3 (63 = 4 * 15 + 3), so that phase is practically a plain delay of 15 samples.
            const double u = (i - 63) * 0.25 * pi;
            sinc = std::sin (u) / u;
        }
        // Blackman window: 0.42 + 0.5 + 0.08 = 1 at the centre, falling to about 0 at taps 0 and
        // 126.
        const double w = 0.42 - 0.5 * std::cos (2.0 * pi * i / 126.0) + 0.08 * std::cos (4.0 * pi * i / 126.0);
        taps[i] = (float) (w * sinc);
    }
    // The prototype has 127 taps; the polyphase split needs a 128th.
    taps[numTaps - 1] = -0.0f;

    // Unity gain at 0 Hz for every phase, so a constant input reads as itself.
    for (int p = 0; p < numPhases; ++p)
    {
        float sum = 0.0f;
        for (int k = 0; k < tapsPerPhase; ++k)
            sum += taps[numPhases * k + p];
        for (int k = 0; k < tapsPerPhase; ++k)
            taps[numPhases * k + p] /= sum;
    }

    // Each tap is repeated across a row so that the vector loop can load it ready-made.
    for (int i = 0; i < numTaps; ++i)
        std::fill (std::begin (splat[i]), std::end (splat[i]), taps[i]);
}

float TruePeak::step (float x) noexcept
{
    // The mask wraps the ring index, which requires tapsPerPhase to be a power of two.
    const int pos = (recentPos + 1) & (tapsPerPhase - 1);
    recent[pos] = x;

    // Starting from the sample itself keeps the result from falling below the plain sample peak.
    float t = std::abs (x);
    for (int p = 0; p < numPhases; ++p)
    {
        float y = 0.0f;
        for (int k = 0; k < tapsPerPhase; ++k)
            y += taps[numPhases * k + p] * recent[(pos - k) & (tapsPerPhase - 1)];
        t = std::max (t, std::abs (y));
    }

    recentPos = pos;
    return t;
}

float TruePeak::processBlock (const float* samples, int numSamples) noexcept
{
    // An empty block leaves the history untouched.
    if (numSamples <= 0)
        return 0.0f;

   #if QZ_TRUEPEAK_SSE
    // The filter runs on a linear copy of the history followed by the block, four consecutive
    // samples per vector: lane j of phase p sums taps[4k + p] * x[i + j - k] over increasing k,
    // exactly the order of `step`, so the results are identical to the last bit.
    constexpr int history = tapsPerPhase - 1;
    constexpr int chunk = 256;
    constexpr int group = 8;
    alignas (16) float line[history + chunk + group];

    // Unrolls the ring oldest first, ending with the newest sample just before the block.
    for (int j = 0; j < history; ++j)
        line[j] = recent[(recentPos - (history - 1) + j) & (tapsPerPhase - 1)];

    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peak = _mm_setzero_ps();
    float tailPeak = 0.0f;

    for (int done = 0; done < numSamples;)
    {
        const int m = std::min (chunk, numSamples - done);
        std::memcpy (line + history, samples + done, (size_t) m * sizeof (float));
        std::fill (line + history + m, line + history + m + group, 0.0f);

        for (int i = 0; i < m; i += group)
        {
            const float* a = line + history + i;
            const float* b = a + 4;
            __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
            __m128 b0 = _mm_setzero_ps(), b1 = _mm_setzero_ps(), b2 = _mm_setzero_ps(), b3 = _mm_setzero_ps();

            for (int k = 0; k < tapsPerPhase; ++k)
            {
                const __m128 xa = _mm_loadu_ps (a - k);
                const __m128 xb = _mm_loadu_ps (b - k);
                // Four consecutive rows of splat, one per phase, are read as 16 adjacent floats;
                // the aligned loads need 16-byte alignment.
                const float* t = splat[numPhases * k];
                const __m128 t0 = _mm_load_ps (t);
                const __m128 t1 = _mm_load_ps (t + 4);
                const __m128 t2 = _mm_load_ps (t + 8);
                const __m128 t3 = _mm_load_ps (t + 12);
                a0 = _mm_add_ps (a0, _mm_mul_ps (t0, xa));
                a1 = _mm_add_ps (a1, _mm_mul_ps (t1, xa));
                a2 = _mm_add_ps (a2, _mm_mul_ps (t2, xa));
                a3 = _mm_add_ps (a3, _mm_mul_ps (t3, xa));
                b0 = _mm_add_ps (b0, _mm_mul_ps (t0, xb));
                b1 = _mm_add_ps (b1, _mm_mul_ps (t1, xb));
                b2 = _mm_add_ps (b2, _mm_mul_ps (t2, xb));
                b3 = _mm_add_ps (b3, _mm_mul_ps (t3, xb));
            }

            __m128 ta = _mm_and_ps (_mm_loadu_ps (a), absMask);
            ta = _mm_max_ps (ta, _mm_and_ps (a0, absMask));
            ta = _mm_max_ps (ta, _mm_and_ps (a1, absMask));
            ta = _mm_max_ps (ta, _mm_and_ps (a2, absMask));
            ta = _mm_max_ps (ta, _mm_and_ps (a3, absMask));
            __m128 tb = _mm_and_ps (_mm_loadu_ps (b), absMask);
            tb = _mm_max_ps (tb, _mm_and_ps (b0, absMask));
            tb = _mm_max_ps (tb, _mm_and_ps (b1, absMask));
            tb = _mm_max_ps (tb, _mm_and_ps (b2, absMask));
            tb = _mm_max_ps (tb, _mm_and_ps (b3, absMask));

            // With m = 250 the last group starts at i = 248 and has 2 valid samples.
            const int valid = m - i;
            if (valid >= group)
            {
                peak = _mm_max_ps (peak, _mm_max_ps (ta, tb));
            }
            else
            {
                // The zero padding past the block's end is filtered too; only real samples count.
                alignas (16) float t[group];
                _mm_store_ps (t, ta);
                _mm_store_ps (t + 4, tb);
                for (int j = 0; j < valid; ++j)
                    tailPeak = std::max (tailPeak, t[j]);
            }
        }

        // The last samples of this chunk become the history of the next; the ranges overlap when m
        // is less than history.
        std::memmove (line, line + m, (size_t) history * sizeof (float));
        done += m;
    }

    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peak);
    const float blockPeak = std::max ({ tailPeak, lanes[0], lanes[1], lanes[2], lanes[3] });

    const int newPos = (recentPos + numSamples) & (tapsPerPhase - 1);
    // The ring holds only tapsPerPhase samples; a shorter block leaves the older entries it still
    // needs in place.
    const int kept = std::min (numSamples, (int) tapsPerPhase);
    for (int j = 0; j < kept; ++j)
        recent[(newPos - j) & (tapsPerPhase - 1)] = samples[numSamples - 1 - j];
    recentPos = newPos;
    return blockPeak;
   #else
    float blockPeak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        blockPeak = std::max (blockPeak, step (samples[i]));
    return blockPeak;
   #endif
}
} // namespace family
