/*
 * Builds the taps of a half-band low-pass once, then uses them to double or halve the sample rate
 * of one channel block by block. Both resamplers send one phase through halfBandPhase, which runs
 * the widest kernel first and leaves the remainder to narrower ones, and get the other phase from
 * a plain delayed read. Each copies new input behind a stretch of old samples, filters, and
 * finally shifts the newest samples to the front for the next block. prepare() has to size these
 * lines before the first process().
 */
#include "family/dsp/HalfBandFilter.h"

#include "family/dsp/InstructionSet.h"

#include <cmath>
#include <cstring>

#if QZ_X86_64
 #include <immintrin.h>
#endif

#if QZ_WIDE_KERNELS
 #if defined(__clang__)
  #define QZ_TARGET(isa) __attribute__ ((target (isa)))
 #else
  // Fusing a multiply and an add rounds once instead of twice, so contraction is off to keep this
  // kernel's sums equal to the SSE and scalar ones.
  #define QZ_TARGET(isa) __attribute__ ((target (isa), optimize ("fp-contract=off")))
 #endif
#endif

namespace family
{
namespace
{
// Sums the power series of the modified Bessel function I0, each term made from the last by a
// factor (x / 2k)². For x = 2 the terms run 1, 1, 0.25, 0.028, giving about 2.28.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// The symmetric pairs of `out`'s lanes from `i` on, as every kernel sums them: pair m first
// added, then weighted, then accumulated in order of m.
inline float phaseSample (const float* in, int i, const float* taps, int count) noexcept
{
    float acc = 0.0f;
    for (int m = 0; m < count / 2; ++m)
        acc += taps[m] * (in[i - m] + in[i - (count - 1 - m)]);
    return acc;
}

#if QZ_WIDE_KERNELS
// Returns how many outputs it wrote, a multiple of 16, so the caller can carry on from there.
QZ_TARGET ("avx2") int phaseAvx (const float* in, float* out, int n, const float* taps, int count) noexcept
{
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        auto a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
        for (int m = 0; m < count / 2; ++m)
        {
            const auto c = _mm256_set1_ps (taps[m]);
            // p steps back and q forward by one sample per pair, hence the unaligned loads.
            const float* p = in + i - m;
            const float* q = in + i - (count - 1 - m);
            a0 = _mm256_add_ps (a0, _mm256_mul_ps (c, _mm256_add_ps (_mm256_loadu_ps (p), _mm256_loadu_ps (q))));
            a1 = _mm256_add_ps (a1, _mm256_mul_ps (c, _mm256_add_ps (_mm256_loadu_ps (p + 8), _mm256_loadu_ps (q + 8))));
        }
        _mm256_storeu_ps (out + i, a0);
        _mm256_storeu_ps (out + i + 8, a1);
    }
    return i;
}
#endif

// Handles groups of eight and returns the count done; without x86-64 it returns 0 and the caller's
// scalar loop does everything.
int phaseSse (const float* in, float* out, int n, const float* taps, int count) noexcept
{
    int i = 0;
   #if QZ_X86_64
    for (; i + 8 <= n; i += 8)
    {
        auto a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
        for (int m = 0; m < count / 2; ++m)
        {
            const auto c = _mm_set1_ps (taps[m]);
            const float* p = in + i - m;
            const float* q = in + i - (count - 1 - m);
            a0 = _mm_add_ps (a0, _mm_mul_ps (c, _mm_add_ps (_mm_loadu_ps (p), _mm_loadu_ps (q))));
            a1 = _mm_add_ps (a1, _mm_mul_ps (c, _mm_add_ps (_mm_loadu_ps (p + 4), _mm_loadu_ps (q + 4))));
        }
        _mm_storeu_ps (out + i, a0);
        _mm_storeu_ps (out + i + 4, a1);
    }
   #else
    juce::ignoreUnused (in, out, n, taps, count);
   #endif
    return i;
}

// Moves the last `history` samples of a line of `history + n` to its front.
void keepHistory (std::vector<float>& line, int history, int n) noexcept
{
    // The two ranges overlap when n is smaller than the history, which memcpy would not allow.
    std::memmove (line.data(), line.data() + n, (size_t) history * sizeof (float));
}
} // namespace

HalfBandDesign::HalfBandDesign (int taps, double beta) : length (taps)
{
    // With length 7 the centre is 3, so the even indices lie at k = -3, -1, 1, 3 and no k is zero
    // in the division below.
    jassert (length % 4 == 3);
    const auto centreIndex = centre();
    for (int i = 0; i < length; i += 2)
    {
        const auto k = i - centreIndex;   // odd: the sinc's nonzero taps
        const auto sinc = std::sin (juce::MathConstants<double>::pi * k / 2.0) / (juce::MathConstants<double>::pi * k);
        // Runs from -1 to 1 exactly, so the square root's argument never goes negative.
        const auto r = (double) k / centreIndex;
        phaseTaps.push_back ((float) (sinc * besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta)));
    }
}

void halfBandPhase (const float* in, float* out, int n, const std::vector<float>& phaseTaps) noexcept
{
    const auto count = (int) phaseTaps.size();
    const float* taps = phaseTaps.data();
    int i = 0;
   #if QZ_WIDE_KERNELS
    if (supports (InstructionSet::avx2))
        i = phaseAvx (in, out, n, taps, count);
   #endif
    // For n = 29 the AVX2 kernel does 16, this one 8 and the scalar loop 5. It counts from its own
    // start, so its result is added.
    i += phaseSse (in + i, out + i, n - i, taps, count);
    for (; i < n; ++i)
        out[i] = phaseSample (in, i, taps, count);
}

//==============================================================================
void HalfBandUpsampler::prepare (int maximumInput)
{
    line.assign (taps.phaseTaps.size() - 1 + (size_t) maximumInput, 0.0f);
    even.assign ((size_t) maximumInput, 0.0f);
}

void HalfBandUpsampler::reset() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
}

void HalfBandUpsampler::process (const float* in, float* out, int n) noexcept
{
    const auto history = (int) taps.phaseTaps.size() - 1;
    jassert (n <= (int) even.size());
    std::memcpy (line.data() + history, in, (size_t) n * sizeof (float));

    // The summed phase carries twice its taps (the zeros put in between halve the level); the
    // centre tap, a half, becomes a plain copy of the input from half the phase's reach back.
    const float* x = line.data() + history;
    halfBandPhase (x, even.data(), n, taps.phaseTaps);
    // With length 7 the centre is 3 and the delay 1: output 2i + 1 less 3 is 2(i - 1), which is
    // input i - 1.
    const auto delay = (taps.centre() - 1) / 2;
    for (int i = 0; i < n; ++i)
    {
        out[2 * i] = 2.0f * even[(size_t) i];
        out[2 * i + 1] = x[i - delay];
    }
    // Must come last, since x still points into the line being shifted.
    keepHistory (line, history, n);
}

//==============================================================================
void HalfBandDownsampler::prepare (int maximumOutput)
{
    evenLine.assign (taps.phaseTaps.size() - 1 + (size_t) maximumOutput, 0.0f);
    oddLine.assign (evenLine.size(), 0.0f);
}

void HalfBandDownsampler::reset() noexcept
{
    std::fill (evenLine.begin(), evenLine.end(), 0.0f);
    std::fill (oddLine.begin(), oddLine.end(), 0.0f);
}

void HalfBandDownsampler::process (const float* in, float* out, int n) noexcept
{
    const auto history = (int) taps.phaseTaps.size() - 1;
    jassert (history + n <= (int) evenLine.size());
    float* evens = evenLine.data() + history;
    float* odds = oddLine.data() + history;
    // Both phases are copied out before anything is written, which is what lets `out` be `in`.
    for (int i = 0; i < n; ++i)
    {
        evens[i] = in[2 * i];
        odds[i] = in[2 * i + 1];
    }

    // The centre tap (a half) meets the odd samples from (centre + 1) / 2 back.
    halfBandPhase (evens, out, n, taps.phaseTaps);
    // With length 7 this is 2: input time 2i less 3 is 2(i - 2) + 1, the odd sample i - 2.
    const auto delay = (taps.centre() + 1) / 2;
    for (int i = 0; i < n; ++i)
        out[i] += 0.5f * odds[i - delay];

    keepHistory (evenLine, history, n);
    keepHistory (oddLine, history, n);
}
} // namespace family
