#include "family/dsp/TruePeak.h"

#include "family/dsp/KernelTestSwitches.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if QZ_X86_64
 #include <immintrin.h>
#endif

// The wider kernels are compiled for their instruction sets only and chosen at run time, so the
// plug-in still runs on any x86-64. The compiler never fuses on its own: a fused multiply-add
// rounds once instead of twice, so the kernels fuse exactly where they say so, and every
// fused kernel (and `step`) pairs the same multiplies with the same adds.
#if QZ_WIDE_KERNELS
 #if defined(__clang__)
  #define QZ_TARGET(isa) __attribute__ ((target (isa)))
  #define QZ_NO_CONTRACT _Pragma ("clang fp contract(off)")
 #else
  #define QZ_TARGET(isa) __attribute__ ((target (isa), optimize ("fp-contract=off")))
  #define QZ_NO_CONTRACT
 #endif
#endif

namespace family
{
namespace
{
constexpr int delayedTap = 15;   // phase 3's centre tap: its point is the input 15 samples back
}

TruePeak::TruePeak()
{
    std::fill (std::begin (taps), std::end (taps), 0.0f);
    std::fill (std::begin (history), std::end (history), 0.0f);

    constexpr double pi = juce::MathConstants<double>::pi;

    for (int i = 0; i < numTaps - 1; ++i)
    {
        double sinc = 1.0;
        if (i != 63)
        {
            const double u = (i - 63) * 0.25 * pi;
            sinc = std::sin (u) / u;
        }
        const double w = 0.42 - 0.5 * std::cos (2.0 * pi * i / 126.0) + 0.08 * std::cos (4.0 * pi * i / 126.0);
        taps[i] = (float) (w * sinc);
    }
    // The prototype has 127 taps; the polyphase split needs a 128th.
    taps[numTaps - 1] = -0.0f;

    // Phase 1's taps mirror each other about the prototype's centre, which the fused sums rely
    // on; a library whose cosines round differently on either side could break that by a unit.
    for (int k = 0; k < tapsPerPhase / 2; ++k)
        taps[numPhases * (tapsPerPhase - 1 - k) + 1] = taps[numPhases * k + 1];

    // Unity gain at 0 Hz for every phase, so a constant input reads as itself.
    for (int p = 0; p < numPhases; ++p)
    {
        float sum = 0.0f;
        for (int k = 0; k < tapsPerPhase; ++k)
            sum += taps[numPhases * k + p];
        for (int k = 0; k < tapsPerPhase; ++k)
            taps[numPhases * k + p] /= sum;
    }

    for (int i = 0; i < numTaps; ++i)
        std::fill (std::begin (splat[i]), std::end (splat[i]), taps[i]);

    for (int k = 0; k < tapsPerPhase / 2; ++k)
    {
        const float near = taps[numPhases * k], far = taps[numPhases * (tapsPerPhase - 1 - k)];
        pairTaps[k][0] = 0.5f * (near + far);
        pairTaps[k][1] = 0.5f * (near - far);
        pairTaps[k][2] = taps[numPhases * k + 1];
        pairTaps[k][3] = 0.0f;
    }

    phase3Leak = 0.0;
    for (int k = 0; k < tapsPerPhase; ++k)
        if (k != delayedTap)
            phase3Leak += std::abs ((double) taps[numPhases * k + 3]);
    delayShortcut = juce::exactlyEqual (taps[numPhases * delayedTap + 3], 1.0f) && phase3Leak < 1.0e-12;
}

namespace
{
// One phase's point over a window whose newest sample is last, each product added as it is
// made, in the kernels' order.
float phasePlain (const float* taps, const float* window, int p) noexcept
{
    float y = 0.0f;
    for (int k = 0; k < TruePeak::tapsPerPhase; ++k)
        y += taps[TruePeak::numPhases * k + p] * window[TruePeak::historyLength - k];
    return y;
}

#if QZ_WIDE_KERNELS
// Fused, as the AVX kernels sum, with the taps in mirrored pairs, k and 31 − k. Phase 2's taps
// are phase 0's reversed (to a unit), so with s and d the sum and difference of a pair's
// samples, phase 0 is P + M and phase 2 is P − M for P = Σ (sum of the taps / 2) s and
// M = Σ (difference / 2) d, and the larger of their magnitudes is exactly |P| + |M|. Phase 1's
// pair shares its tap and takes s too. Returns the largest magnitude of phases 0 to 2, and
// phase 3 (summed in pairs as well) in `phase3`.
QZ_TARGET ("fma") float fusedPoints (const float* taps, const float (*pairTaps)[4], const float* window, float& phase3) noexcept
{
    float p = 0.0f, m = 0.0f, q = 0.0f, r = 0.0f;
    for (int k = 0; k < TruePeak::tapsPerPhase / 2; ++k)
    {
        const int mirrored = TruePeak::tapsPerPhase - 1 - k;
        const float near = window[TruePeak::historyLength - k], far = window[TruePeak::historyLength - mirrored];
        const float sum = near + far, difference = near - far;
        p = __builtin_fmaf (pairTaps[k][0], sum, p);
        m = __builtin_fmaf (pairTaps[k][1], difference, m);
        q = __builtin_fmaf (pairTaps[k][2], sum, q);
        r = __builtin_fmaf (taps[TruePeak::numPhases * k + 3], near, r);
        r = __builtin_fmaf (taps[TruePeak::numPhases * mirrored + 3], far, r);
    }
    phase3 = r;
    return std::max (std::abs (p) + std::abs (m), std::abs (q));
}
#endif
} // namespace

namespace
{
InstructionSet setInUse() noexcept
{
    return instructionSetUpTo (KernelTestSwitches::truePeak);
}

bool fusedIn (InstructionSet set) noexcept
{
    return set >= InstructionSet::avx2 && ! KernelTestSwitches::unfusedTruePeaks;
}
} // namespace

float TruePeak::step (float x) noexcept
{
    float window[tapsPerPhase];
    std::memcpy (window, history, sizeof (history));
    window[historyLength] = x;

    float t = std::abs (x);
   #if QZ_WIDE_KERNELS
    if (fusedIn (setInUse()))
    {
        float phase3 = 0.0f;
        t = std::max (t, fusedPoints (taps, pairTaps, window, phase3));
        t = std::max (t, std::abs (phase3));
    }
    else
   #endif
    for (int p = 0; p < numPhases; ++p)
        t = std::max (t, std::abs (phasePlain (taps, window, p)));

    std::memcpy (history, window + 1, sizeof (history));
    return t;
}

//==============================================================================
// The kernels run on a linear copy of the history followed by the block: `line` holds the 31
// previous samples, then `count` samples, then zero padding up to a whole group. Lane j of
// phase p sums taps[4k + p] * x[i + j - k] over increasing k, exactly the order of `step`.
namespace
{
constexpr int historyLength = TruePeak::historyLength;
constexpr int widestGroup = 64;   // four groups of the widest kernel

// The kernels' tails, shared by every register width. They work on the lanes once stored, and
// every lane holds a finite magnitude, so the order of the comparisons is free.

// The last pass of a block also filters the zero padding past its end; only real samples count.
inline void takeRealSamples (const float* lanes, int realSamples, float& tailPeak) noexcept
{
    for (int j = 0; j < realSamples; ++j)
        tailPeak = std::max (tailPeak, lanes[j]);
}

inline float largestLane (const float* lanes, int numLanes, float tailPeak) noexcept
{
    return std::max (tailPeak, *std::max_element (lanes, lanes + numLanes));
}

#if QZ_X86_64
template <bool phase3IsDelay>
float kernelSse2 (const float* line, int count, const float (*splat)[4], float& reach) noexcept
{
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peak = _mm_setzero_ps(), newest = _mm_setzero_ps();
    float tailPeak = 0.0f;

    for (int i = 0; i < count; i += 8)
    {
        const float* a = line + historyLength + i;
        const float* b = a + 4;
        __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
        __m128 b0 = _mm_setzero_ps(), b1 = _mm_setzero_ps(), b2 = _mm_setzero_ps(), b3 = _mm_setzero_ps();

        for (int k = 0; k < TruePeak::tapsPerPhase; ++k)
        {
            const __m128 xa = _mm_loadu_ps (a - k);
            const __m128 xb = _mm_loadu_ps (b - k);
            const float* t = splat[TruePeak::numPhases * k];
            const __m128 t0 = _mm_load_ps (t), t1 = _mm_load_ps (t + 4), t2 = _mm_load_ps (t + 8), t3 = _mm_load_ps (t + 12);
            a0 = _mm_add_ps (a0, _mm_mul_ps (t0, xa));
            a1 = _mm_add_ps (a1, _mm_mul_ps (t1, xa));
            a2 = _mm_add_ps (a2, _mm_mul_ps (t2, xa));
            b0 = _mm_add_ps (b0, _mm_mul_ps (t0, xb));
            b1 = _mm_add_ps (b1, _mm_mul_ps (t1, xb));
            b2 = _mm_add_ps (b2, _mm_mul_ps (t2, xb));
            if constexpr (! phase3IsDelay)
            {
                a3 = _mm_add_ps (a3, _mm_mul_ps (t3, xa));
                b3 = _mm_add_ps (b3, _mm_mul_ps (t3, xb));
            }
        }

        if constexpr (phase3IsDelay)
        {
            a3 = _mm_loadu_ps (a - delayedTap);
            b3 = _mm_loadu_ps (b - delayedTap);
        }

        __m128 ta = _mm_and_ps (_mm_loadu_ps (a), absMask);
        __m128 tb = _mm_and_ps (_mm_loadu_ps (b), absMask);
        if constexpr (phase3IsDelay)
            newest = _mm_max_ps (newest, _mm_max_ps (ta, tb));
        ta = _mm_max_ps (ta, _mm_max_ps (_mm_and_ps (a0, absMask), _mm_and_ps (a1, absMask)));
        ta = _mm_max_ps (ta, _mm_max_ps (_mm_and_ps (a2, absMask), _mm_and_ps (a3, absMask)));
        tb = _mm_max_ps (tb, _mm_max_ps (_mm_and_ps (b0, absMask), _mm_and_ps (b1, absMask)));
        tb = _mm_max_ps (tb, _mm_max_ps (_mm_and_ps (b2, absMask), _mm_and_ps (b3, absMask)));

        if (count - i >= 8)
        {
            peak = _mm_max_ps (peak, _mm_max_ps (ta, tb));
        }
        else
        {
            alignas (16) float t[8];
            _mm_store_ps (t, ta);
            _mm_store_ps (t + 4, tb);
            takeRealSamples (t, count - i, tailPeak);
        }
    }

    alignas (16) float lanes[4];
    if constexpr (phase3IsDelay)
    {
        // The history before the block, in overlapping loads.
        for (const int at : { 0, 4, 8, 12, 16, 20, 24, historyLength - 4 })
            newest = _mm_max_ps (newest, _mm_and_ps (_mm_loadu_ps (line + at), absMask));
        _mm_store_ps (lanes, newest);
        reach = largestLane (lanes, 4, 0.0f);
    }
    _mm_store_ps (lanes, peak);
    return largestLane (lanes, 4, tailPeak);
}
#endif

#if QZ_WIDE_KERNELS
// The compiler would otherwise fold each load of the window into every multiply that uses it,
// and most of these loads straddle two cache lines.
template <typename Vector>
inline void inRegister (Vector& a, Vector& b) noexcept
{
    __asm__ ("" : "+v"(a), "+v"(b));
}

// The wide kernels filter two groups of samples per pass: each lane's sum is a chain of
// dependent adds, and two groups give the processor twice as many chains to overlap.
template <bool phase3IsDelay, bool fused>
QZ_TARGET ("avx2,fma") float kernelAvx (const float* line, int count, const float* taps, const float (*pairTaps)[4],
                                        float& reach) noexcept
{
    QZ_NO_CONTRACT
    const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 peak = _mm256_setzero_ps(), newest = _mm256_setzero_ps();
    float tailPeak = 0.0f;

    for (int i = 0; i < count; i += 16)
    {
        const float* a = line + historyLength + i;
        const float* b = a + 8;
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
        __m256 b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps(), b2 = _mm256_setzero_ps(), b3 = _mm256_setzero_ps();

        const auto accumulate = [] (__m256& sum, __m256 tap, __m256 x) noexcept
        {
            if constexpr (fused)
                sum = _mm256_fmadd_ps (tap, x, sum);
            else
                sum = _mm256_add_ps (sum, _mm256_mul_ps (tap, x));
        };

        if constexpr (fused)
        {
            // Sums and differences of mirrored pairs (see fusedPoints): a0 and a2 hold P and M,
            // a1 phase 1, a3 phase 3 when it is filtered.
            for (int k = 0; k < TruePeak::tapsPerPhase / 2; ++k)
            {
                const int mirrored = TruePeak::tapsPerPhase - 1 - k;
                __m256 xa = _mm256_loadu_ps (a - k), xb = _mm256_loadu_ps (b - k);
                __m256 ya = _mm256_loadu_ps (a - mirrored), yb = _mm256_loadu_ps (b - mirrored);
                inRegister (xa, xb);
                inRegister (ya, yb);
                const __m256 half = _mm256_broadcast_ss (pairTaps[k]), halfDifference = _mm256_broadcast_ss (pairTaps[k] + 1);
                const __m256 t1 = _mm256_broadcast_ss (pairTaps[k] + 2);
                const __m256 sa = _mm256_add_ps (xa, ya), sb = _mm256_add_ps (xb, yb);
                accumulate (a0, half, sa);
                accumulate (b0, half, sb);
                accumulate (a2, halfDifference, _mm256_sub_ps (xa, ya));
                accumulate (b2, halfDifference, _mm256_sub_ps (xb, yb));
                accumulate (a1, t1, sa);
                accumulate (b1, t1, sb);
                if constexpr (! phase3IsDelay)
                {
                    const __m256 tk = _mm256_broadcast_ss (taps + TruePeak::numPhases * k + 3);
                    const __m256 tm = _mm256_broadcast_ss (taps + TruePeak::numPhases * mirrored + 3);
                    accumulate (a3, tk, xa);
                    accumulate (a3, tm, ya);
                    accumulate (b3, tk, xb);
                    accumulate (b3, tm, yb);
                }
            }
            // Phases 0 and 2 at once: the larger magnitude is |P| + |M|.
            a0 = _mm256_add_ps (_mm256_and_ps (a0, absMask), _mm256_and_ps (a2, absMask));
            b0 = _mm256_add_ps (_mm256_and_ps (b0, absMask), _mm256_and_ps (b2, absMask));
            a2 = a0;
            b2 = b0;
        }
        else
        {
            for (int k = 0; k < TruePeak::tapsPerPhase; ++k)
            {
                __m256 xa = _mm256_loadu_ps (a - k);
                __m256 xb = _mm256_loadu_ps (b - k);
                inRegister (xa, xb);
                const float* t = taps + TruePeak::numPhases * k;
                const __m256 t0 = _mm256_broadcast_ss (t), t1 = _mm256_broadcast_ss (t + 1);
                const __m256 t2 = _mm256_broadcast_ss (t + 2), t3 = _mm256_broadcast_ss (t + 3);
                accumulate (a0, t0, xa);
                accumulate (a1, t1, xa);
                accumulate (a2, t2, xa);
                accumulate (b0, t0, xb);
                accumulate (b1, t1, xb);
                accumulate (b2, t2, xb);
                if constexpr (! phase3IsDelay)
                {
                    accumulate (a3, t3, xa);
                    accumulate (b3, t3, xb);
                }
            }
        }

        if constexpr (phase3IsDelay)
        {
            a3 = _mm256_loadu_ps (a - delayedTap);
            b3 = _mm256_loadu_ps (b - delayedTap);
        }

        __m256 va = _mm256_and_ps (_mm256_loadu_ps (a), absMask);
        __m256 vb = _mm256_and_ps (_mm256_loadu_ps (b), absMask);
        if constexpr (phase3IsDelay)
            newest = _mm256_max_ps (newest, _mm256_max_ps (va, vb));
        va = _mm256_max_ps (va, _mm256_max_ps (_mm256_and_ps (a0, absMask), _mm256_and_ps (a1, absMask)));
        va = _mm256_max_ps (va, _mm256_max_ps (_mm256_and_ps (a2, absMask), _mm256_and_ps (a3, absMask)));
        vb = _mm256_max_ps (vb, _mm256_max_ps (_mm256_and_ps (b0, absMask), _mm256_and_ps (b1, absMask)));
        vb = _mm256_max_ps (vb, _mm256_max_ps (_mm256_and_ps (b2, absMask), _mm256_and_ps (b3, absMask)));

        if (count - i >= 16)
        {
            peak = _mm256_max_ps (peak, _mm256_max_ps (va, vb));
        }
        else
        {
            alignas (32) float t[16];
            _mm256_store_ps (t, va);
            _mm256_store_ps (t + 8, vb);
            takeRealSamples (t, count - i, tailPeak);
        }
    }

    alignas (32) float lanes[8];
    if constexpr (phase3IsDelay)
    {
        // The history before the block, in overlapping loads.
        for (const int at : { 0, 8, 16, historyLength - 8 })
            newest = _mm256_max_ps (newest, _mm256_and_ps (_mm256_loadu_ps (line + at), absMask));
        _mm256_store_ps (lanes, newest);
        reach = largestLane (lanes, 8, 0.0f);
    }
    _mm256_store_ps (lanes, peak);
    return largestLane (lanes, 8, tailPeak);
}

// GCC 12 reports the deliberately undefined vectors inside its own AVX-512 intrinsics as used
// uninitialised once they are inlined here.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wuninitialized"
#endif

QZ_TARGET ("avx512f") inline float largestLane (__m512 v) noexcept
{
    const __m256 half = _mm256_max_ps (_mm512_castps512_ps256 (v),
                                       _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (v), 1)));
    __m128 quarter = _mm_max_ps (_mm256_castps256_ps128 (half), _mm256_extractf128_ps (half, 1));
    quarter = _mm_max_ps (quarter, _mm_movehl_ps (quarter, quarter));
    return _mm_cvtss_f32 (_mm_max_ss (quarter, _mm_shuffle_ps (quarter, quarter, 1)));
}

// With 512-bit vectors, four groups per pass: the taps' broadcasts are shared by twice as many
// samples, which keeps the loads from limiting the multiplies and adds.
template <bool phase3IsDelay, bool fused>
QZ_TARGET ("avx512f") float kernelAvx512 (const float* line, int count, const float* taps, const float (*pairTaps)[4],
                                          float& reach) noexcept
{
    QZ_NO_CONTRACT
    constexpr int groups = 4, width = 16, phases = phase3IsDelay ? 3 : 4;
    __m512 peak = _mm512_setzero_ps(), newest = _mm512_setzero_ps();
    float tailPeak = 0.0f;

    for (int i = 0; i < count; i += groups * width)
    {
        const float* a = line + historyLength + i;
        __m512 sums[groups][4];
       #pragma GCC unroll 16
        for (int g = 0; g < groups; ++g)
           #pragma GCC unroll 4
            for (int p = 0; p < 4; ++p)
                sums[g][p] = _mm512_setzero_ps();

        if constexpr (fused)
        {
            // Sums and differences of mirrored pairs (see fusedPoints): sums[g][0] and [2] hold
            // P and M, [1] phase 1, [3] phase 3 when it is filtered.
            for (int k = 0; k < TruePeak::tapsPerPhase / 2; ++k)
            {
                const int mirrored = TruePeak::tapsPerPhase - 1 - k;
                __m512 x[groups], y[groups];
               #pragma GCC unroll 4
                for (int g = 0; g < groups; ++g)
                {
                    x[g] = _mm512_loadu_ps (a + g * width - k);
                    y[g] = _mm512_loadu_ps (a + g * width - mirrored);
                }
                inRegister (x[0], x[1]);
                inRegister (x[2], x[3]);
                inRegister (y[0], y[1]);
                inRegister (y[2], y[3]);
                const __m512 half = _mm512_set1_ps (pairTaps[k][0]), halfDifference = _mm512_set1_ps (pairTaps[k][1]);
                const __m512 tap1 = _mm512_set1_ps (pairTaps[k][2]);
               #pragma GCC unroll 4
                for (int g = 0; g < groups; ++g)
                {
                    const __m512 sum = _mm512_add_ps (x[g], y[g]);
                    sums[g][0] = _mm512_fmadd_ps (half, sum, sums[g][0]);
                    sums[g][2] = _mm512_fmadd_ps (halfDifference, _mm512_sub_ps (x[g], y[g]), sums[g][2]);
                    sums[g][1] = _mm512_fmadd_ps (tap1, sum, sums[g][1]);
                }
                if constexpr (! phase3IsDelay)
                {
                    const __m512 tk = _mm512_set1_ps (taps[TruePeak::numPhases * k + 3]);
                    const __m512 tm = _mm512_set1_ps (taps[TruePeak::numPhases * mirrored + 3]);
                   #pragma GCC unroll 4
                    for (int g = 0; g < groups; ++g)
                        sums[g][3] = _mm512_fmadd_ps (tm, y[g], _mm512_fmadd_ps (tk, x[g], sums[g][3]));
                }
            }
            // Phases 0 and 2 at once: the larger magnitude is |P| + |M|.
           #pragma GCC unroll 4
            for (int g = 0; g < groups; ++g)
            {
                sums[g][0] = _mm512_add_ps (_mm512_abs_ps (sums[g][0]), _mm512_abs_ps (sums[g][2]));
                sums[g][2] = sums[g][0];
            }
        }
        else
        {
            for (int k = 0; k < TruePeak::tapsPerPhase; ++k)
            {
                __m512 x[groups];
               #pragma GCC unroll 4
                for (int g = 0; g < groups; ++g)
                    x[g] = _mm512_loadu_ps (a + g * width - k);
                inRegister (x[0], x[1]);
                inRegister (x[2], x[3]);
                const float* t = taps + TruePeak::numPhases * k;
               #pragma GCC unroll 4
                for (int p = 0; p < phases; ++p)
                {
                    const __m512 tap = _mm512_set1_ps (t[p]);
                   #pragma GCC unroll 4
                    for (int g = 0; g < groups; ++g)
                        sums[g][p] = _mm512_add_ps (sums[g][p], _mm512_mul_ps (tap, x[g]));
                }
            }
        }

       #pragma GCC unroll 4
        for (int g = 0; g < groups; ++g)
        {
            const float* at = a + g * width;
            if constexpr (phase3IsDelay)
                sums[g][3] = _mm512_loadu_ps (at - delayedTap);

            __m512 v = _mm512_abs_ps (_mm512_loadu_ps (at));
            if constexpr (phase3IsDelay)
                newest = _mm512_max_ps (newest, v);
            v = _mm512_max_ps (v, _mm512_max_ps (_mm512_abs_ps (sums[g][0]), _mm512_abs_ps (sums[g][1])));
            v = _mm512_max_ps (v, _mm512_max_ps (_mm512_abs_ps (sums[g][2]), _mm512_abs_ps (sums[g][3])));

            const int real = count - i - g * width;
            if (real >= width)
            {
                peak = _mm512_max_ps (peak, v);
            }
            else if (real > 0)
            {
                alignas (64) float lanes[width];
                _mm512_store_ps (lanes, v);
                takeRealSamples (lanes, real, tailPeak);
            }
        }
    }

    if constexpr (phase3IsDelay)
    {
        // The history before the block, in two overlapping loads.
        const __m512 history = _mm512_max_ps (_mm512_abs_ps (_mm512_loadu_ps (line)),
                                              _mm512_abs_ps (_mm512_loadu_ps (line + historyLength - width)));
        reach = largestLane (_mm512_max_ps (newest, history));
    }
    return std::max (largestLane (peak), tailPeak);
}

#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic pop
#endif
#endif
} // namespace

float TruePeak::runKernel (InstructionSet set, bool phase3IsDelay, const float* line, int count,
                           float& reach) const noexcept
{
   #if QZ_WIDE_KERNELS
    using Kernel = float (*) (const float*, int, const float*, const float (*)[4], float&) noexcept;
    // [AVX-512][fused][phase 3 read from the delayed input]
    static constexpr Kernel wide[2][2][2] = {
        { { kernelAvx<false, false>, kernelAvx<true, false> }, { kernelAvx<false, true>, kernelAvx<true, true> } },
        { { kernelAvx512<false, false>, kernelAvx512<true, false> }, { kernelAvx512<false, true>, kernelAvx512<true, true> } }
    };
    if (set >= InstructionSet::avx2)
        return wide[set == InstructionSet::avx512][fusedIn (set)][phase3IsDelay] (line, count, taps, pairTaps, reach);
   #endif
   #if QZ_X86_64
    return phase3IsDelay ? kernelSse2<true> (line, count, splat, reach) : kernelSse2<false> (line, count, splat, reach);
   #else
    juce::ignoreUnused (set, phase3IsDelay, line, count, reach);
    return 0.0f;
   #endif
}

// Phase 3 sums its centre tap, exactly 1, times the input 15 samples back, and 31 taps of about
// 1e-17 times the rest of the window: together they stay below a quarter of the centre
// product's last place unless that input is about 3e-8 of the window's largest magnitude or
// less. So the chunk is filtered with phase 3 read straight from the delayed input, and only if
// the chunk's peak is no larger than what such a lane could read is it filtered in full again.
float TruePeak::chunkPeak (InstructionSet set, const float* line, int count) const noexcept
{
    float reach = 0.0f;
    if (! (delayShortcut && phase3Shortcut))
        return runKernel (set, false, line, count, reach);

    const float fast = runKernel (set, true, line, count, reach);   // reach: the largest |x| in the line

    const double leak = phase3Leak * (double) reach * (1.0 + 1.0e-5) + 1.0e-36;   // + underflow
    const double unsure = leak * 67108864.0 * (1.0 + 1.0e-3) + 2.0 * leak;         // 2^26
    if ((double) fast > unsure || reach <= 0.0f)   // no reach: every product and sum is a zero
        return fast;
    return runKernel (set, false, line, count, reach);
}

float TruePeak::processBlock (const float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return 0.0f;

    float blockPeak = 0.0f;

    const auto set = setInUse();
    if (set == InstructionSet::scalar)
    {
        for (int i = 0; i < numSamples; ++i)
            blockPeak = std::max (blockPeak, step (samples[i]));
        return blockPeak;
    }

    constexpr int chunk = 256;
    alignas (64) float line[historyLength + chunk + widestGroup];
    std::memcpy (line, history, sizeof (history));

    for (int done = 0; done < numSamples;)
    {
        const int m = std::min (chunk, numSamples - done);
        std::memcpy (line + historyLength, samples + done, (size_t) m * sizeof (float));
        // The last pass filters whole groups: zeros up to the next multiple of every pass size.
        const int padded = (m + widestGroup - 1) / widestGroup * widestGroup;
        std::fill (line + historyLength + m, line + historyLength + padded, 0.0f);

        blockPeak = std::max (blockPeak, chunkPeak (set, line, m));

        // The last 31 samples so far move to the front: the next chunk's history, or the block's.
        std::memmove (line, line + m, sizeof (history));
        done += m;
    }

    std::memcpy (history, line, sizeof (history));
    return blockPeak;
}
} // namespace family
