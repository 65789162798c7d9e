#include "family/dsp/LoudnessWeigher.h"

#include "family/dsp/KernelTestSwitches.h"

#include <algorithm>
#include <cmath>

#if QZ_X86_64
 #include <immintrin.h>
#endif

// Four channels side by side in one vector of doubles. Where the processor has fused
// multiply-adds (see InstructionSet), the filters' multiplies and adds are fused, which halves
// their operations; without them, each is rounded on its own. The two give results a few units
// in the last place apart; each is the same from run to run, and a block weighs the same alone
// or in a pair, because both go through the same kernel.

namespace family
{
namespace
{
// Block a's plain levels, in single precision and in sample order, as the meter taps take them.
struct BlockLevels
{
    float squares0 = 0.0f, squares1 = 0.0f, peak0 = 0.0f, peak1 = 0.0f;

    void add (float x0, float x1) noexcept
    {
        const float m0 = std::abs (x0);
        const float m1 = std::abs (x1);
        peak0 = m0 > peak0 ? m0 : peak0;   // a NaN sample leaves the peak alone
        peak1 = m1 > peak1 ? m1 : peak1;
        squares0 = squares0 + x0 * x0;
        squares1 = squares1 + x1 * x1;
    }

    void store (float* squares, float* peaks) const noexcept
    {
        squares[0] = squares0;
        squares[1] = squares1;
        peaks[0] = peak0;
        peaks[1] = peak1;
    }
};

// Four channels to weigh side by side: the coefficients, which every weigher designed for the
// block's rate shares, and each lane's state (six doubles: see LoudnessWeigher::state) and samples.
struct Lanes
{
    const LoudnessWeigher& coefficients;
    double* state[4];
    const float* x[4];
};

#if QZ_WIDE_KERNELS
using Doubles4 = double __attribute__ ((vector_size (32)));
using Floats4 = float __attribute__ ((vector_size (16)));

// The coefficients and states of the four lanes, gathered into vectors, and the states and
// sums handed back after the block.
struct LaneVectors
{
    Doubles4 sb0, sb1, sb2, sa1, sa2, hb0, hb1, hb2, ha1, ha2;
    Doubles4 history[6];

    explicit LaneVectors (const Lanes& lanes) noexcept
    {
        const auto& w = lanes.coefficients;
        sb0 = Doubles4 { w.shelfB0, w.shelfB0, w.shelfB0, w.shelfB0 };
        sb1 = Doubles4 { w.shelfB1, w.shelfB1, w.shelfB1, w.shelfB1 };
        sb2 = Doubles4 { w.shelfB2, w.shelfB2, w.shelfB2, w.shelfB2 };
        sa1 = Doubles4 { w.shelfA1, w.shelfA1, w.shelfA1, w.shelfA1 };
        sa2 = Doubles4 { w.shelfA2, w.shelfA2, w.shelfA2, w.shelfA2 };
        hb0 = Doubles4 { w.highPassB0, w.highPassB0, w.highPassB0, w.highPassB0 };
        hb1 = Doubles4 { w.highPassB1, w.highPassB1, w.highPassB1, w.highPassB1 };
        hb2 = Doubles4 { w.highPassB2, w.highPassB2, w.highPassB2, w.highPassB2 };
        ha1 = Doubles4 { w.highPassA1, w.highPassA1, w.highPassA1, w.highPassA1 };
        ha2 = Doubles4 { w.highPassA2, w.highPassA2, w.highPassA2, w.highPassA2 };
        for (int lane = 0; lane < 4; ++lane)
            for (int k = 0; k < 6; ++k)
                history[k][lane] = lanes.state[lane][k];
    }

    static void handBack (const Lanes& lanes, const Doubles4 (&last)[6], const Doubles4& sum, double* sums) noexcept
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            for (int k = 0; k < 6; ++k)
                lanes.state[lane][k] = last[k][lane];
            sums[lane] = sum[lane];
        }
    }
};

[[gnu::always_inline]] inline Floats4 samplesAt (const Lanes& lanes, int i) noexcept
{
    const Floats4 samples { lanes.x[0][i], lanes.x[1][i], lanes.x[2][i], lanes.x[3][i] };
    return samples;
}

// Both stages in direct form I, and each lane's squares summed in sample order. The newest
// output of a stage waits on the one before it through one multiply and one subtraction; the
// rest of the sum is ready earlier. With `withLevels`, lanes 0 and 1's plain levels come along.
template <bool withLevels>
[[gnu::always_inline]] inline void weighLanesPlain (const Lanes& lanes, int numSamples, double* sums,
                                                    BlockLevels* levels) noexcept
{
    const LaneVectors k (lanes);
    auto x1 = k.history[0], x2 = k.history[1], y1 = k.history[2], y2 = k.history[3], z1 = k.history[4], z2 = k.history[5];
    Doubles4 sum {};
    BlockLevels plain;   // in registers: through the pointer, every sample would wait on a store

    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = __builtin_convertvector (samplesAt (lanes, i), Doubles4);
        if constexpr (withLevels)
            plain.add (lanes.x[0][i], lanes.x[1][i]);

        const auto y = k.sb0 * v + k.sb1 * x1 + k.sb2 * x2 - k.sa2 * y2 - k.sa1 * y1;
        const auto z = k.hb0 * y + k.hb1 * y1 + k.hb2 * y2 - k.ha2 * z2 - k.ha1 * z1;
        sum = z * z + sum;

        x2 = x1; x1 = v;
        y2 = y1; y1 = y;
        z2 = z1; z1 = z;
    }

    LaneVectors::handBack (lanes, { x1, x2, y1, y2, z1, z2 }, sum, sums);
    if constexpr (withLevels)
        *levels = plain;
}

// The same operations with each multiply fused into the addition after it, written out, so
// that every processor with fused multiply-adds pairs them the same way.
template <bool withLevels>
[[gnu::always_inline]] __attribute__ ((target ("avx2,fma")))
inline void weighLanesFused (const Lanes& lanes, int numSamples, double* sums, BlockLevels* levels) noexcept
{
    const LaneVectors k (lanes);
    __m256d x1 = k.history[0], x2 = k.history[1], y1 = k.history[2], y2 = k.history[3], z1 = k.history[4], z2 = k.history[5];
    __m256d sum = _mm256_setzero_pd();
    BlockLevels plain;

    for (int i = 0; i < numSamples; ++i)
    {
        const __m256d v = __builtin_convertvector (samplesAt (lanes, i), Doubles4);
        if constexpr (withLevels)
            plain.add (lanes.x[0][i], lanes.x[1][i]);

        const auto f = _mm256_fmadd_pd (k.sb2, x2, _mm256_fmadd_pd (k.sb1, x1, _mm256_mul_pd (k.sb0, v)));
        const auto y = _mm256_fnmadd_pd (k.sa1, y1, _mm256_fnmadd_pd (k.sa2, y2, f));
        const auto g = _mm256_fmadd_pd (k.hb2, y2, _mm256_fmadd_pd (k.hb1, y1, _mm256_mul_pd (k.hb0, y)));
        const auto z = _mm256_fnmadd_pd (k.ha1, z1, _mm256_fnmadd_pd (k.ha2, z2, g));
        sum = _mm256_fmadd_pd (z, z, sum);

        x2 = x1; x1 = v;
        y2 = y1; y1 = y;
        z2 = z1; z1 = z;
    }

    LaneVectors::handBack (lanes, { x1, x2, y1, y2, z1, z2 }, sum, sums);
    if constexpr (withLevels)
        *levels = plain;
}

// Contraction is off in all three: the plain path fuses nothing even where the build targets a
// processor with fused multiply-adds, and the meter sums that ride along are the meter's own.
template <bool withLevels>
__attribute__ ((optimize ("fp-contract=off")))
void weighPlain (const Lanes& lanes, int numSamples, double* sums, BlockLevels* levels) noexcept
{
    weighLanesPlain<withLevels> (lanes, numSamples, sums, levels);
}

template <bool withLevels>
__attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off")))
void weighFused (const Lanes& lanes, int numSamples, double* sums, BlockLevels* levels) noexcept
{
    weighLanesFused<withLevels> (lanes, numSamples, sums, levels);
}

// The same with AVX-512's 32 registers: with 16, the compiler keeps the running sum in memory,
// and every sample waits on a store and a load.
template <bool withLevels>
__attribute__ ((target ("avx512f,avx512vl,avx2,fma"), optimize ("fp-contract=off")))
void weighFusedWide (const Lanes& lanes, int numSamples, double* sums, BlockLevels* levels) noexcept
{
    weighLanesFused<withLevels> (lanes, numSamples, sums, levels);
}

#else
// One lane at a time, with each lane's operations as above.
template <bool withLevels>
void weighPlain (const Lanes& lanes, int numSamples, double* sums, BlockLevels* levels) noexcept
{
    BlockLevels plain;
    for (int lane = 0; lane < 4; ++lane)
    {
        const auto& w = lanes.coefficients;
        auto* s = lanes.state[lane];
        double x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3], z1 = s[4], z2 = s[5], sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto v = (double) lanes.x[lane][i];
            if (withLevels && lane == 0)
                plain.add (lanes.x[0][i], lanes.x[1][i]);
            const auto y = w.shelfB0 * v + w.shelfB1 * x1 + w.shelfB2 * x2 - w.shelfA2 * y2 - w.shelfA1 * y1;
            const auto z = w.highPassB0 * y + w.highPassB1 * y1 + w.highPassB2 * y2 - w.highPassA2 * z2 - w.highPassA1 * z1;
            sum = z * z + sum;
            x2 = x1; x1 = v; y2 = y1; y1 = y; z2 = z1; z1 = z;
        }
        s[0] = x1; s[1] = x2; s[2] = y1; s[3] = y2; s[4] = z1; s[5] = z2;
        sums[lane] = sum;
    }
    if (withLevels)
        *levels = plain;
}
#endif

// The path in use: the widest the processor has, unless a test asks for a narrower one.
template <bool withLevels>
void weigh (const Lanes& lanes, int numSamples, double* sums, BlockLevels* levels) noexcept
{
   #if QZ_WIDE_KERNELS
    const auto set = instructionSetUpTo (KernelTestSwitches::weighers);
    if (set == InstructionSet::avx512)
        return weighFusedWide<withLevels> (lanes, numSamples, sums, levels);
    if (set == InstructionSet::avx2)
        return weighFused<withLevels> (lanes, numSamples, sums, levels);
   #endif
    weighPlain<withLevels> (lanes, numSamples, sums, levels);
}

// The transposed form, one channel after the other into one sum: how the weighers worked
// before the direct form, kept so that tests can measure the difference.
double weighTransposed (LoudnessWeigher& w, int channel, const float* x, int numSamples, double sum) noexcept
{
    auto* s = w.state[channel];
    for (int i = 0; i < numSamples; ++i)
    {
        const double v = (double) x[i];
        const double y1 = w.shelfB0 * v + s[0];
        s[0] = w.shelfB1 * v - w.shelfA1 * y1 + s[1];
        s[1] = w.shelfB2 * v - w.shelfA2 * y1;
        const double y2 = w.highPassB0 * y1 + s[2];
        s[2] = w.highPassB1 * y1 - w.highPassA1 * y2 + s[3];
        s[3] = w.highPassB2 * y1 - w.highPassA2 * y2;
        sum = sum + y2 * y2;
    }
    return sum;
}
} // namespace

void LoudnessWeigher::powerPair (LoudnessWeigher& a, const float* a0, const float* a1,
                                 LoudnessWeigher& b, const float* b0, const float* b1,
                                 int numSamples, double sampleRate, double& powerA, double& powerB,
                                 float* squaresA, float* peaksA) noexcept
{
    jassert (numSamples >= 1);

    for (auto* w : { &a, &b })
        if (! juce::exactlyEqual (sampleRate, w->designedRate))
            w->design (sampleRate);

    double sumA = 0.0, sumB = 0.0;
    BlockLevels levels;

    if (KernelTestSwitches::transposedWeighers)
    {
        for (int i = 0; i < numSamples; ++i)
            levels.add (a0[i], a1[i]);
        sumA = weighTransposed (a, 1, a1, numSamples, weighTransposed (a, 0, a0, numSamples, 0.0));
        sumB = weighTransposed (b, 1, b1, numSamples, weighTransposed (b, 0, b0, numSamples, 0.0));
    }
    else
    {
        // Both were designed for this rate just now, so their coefficients are the same.
        const Lanes lanes { a, { a.state[0], a.state[1], b.state[0], b.state[1] }, { a0, a1, b0, b1 } };
        double sums[4];
        if (squaresA != nullptr)
            weigh<true> (lanes, numSamples, sums, &levels);
        else
            weigh<false> (lanes, numSamples, sums, nullptr);

        sumA = sums[0] + sums[1];
        sumB = sums[2] + sums[3];
    }

    if (squaresA != nullptr)
        levels.store (squaresA, peaksA);

    // As power(): a non-finite sum means a non-finite sample reached the filters.
    if (! std::isfinite (sumA))
        a.reset();
    if (! std::isfinite (sumB))
        b.reset();

    powerA = sumA / ((double) numSamples * 2.0);
    powerB = sumB / ((double) numSamples * 2.0);
}

void LoudnessWeigher::design (double sampleRate) noexcept
{
    designedRate = sampleRate;

    {
        // High shelf: +4 dB above about 1.7 kHz (A = 10^(3.99984 / 40), Q = 0.70717524).
        constexpr double A = 1.258914095721333;
        constexpr double aPlus1 = 2.258914095721333;
        constexpr double aMinus1 = 0.25891409572133295;
        constexpr double twoSqrtA = 2.2440268231207336;
        constexpr double twoA = 2.517828191442666;

        const double w = 10568.157151291465 / sampleRate;
        const double c = std::cos (w);
        const double s = std::sin (w);
        const double beta = (s / 1.41435048) * twoSqrtA;
        const double a0 = aPlus1 - aMinus1 * c + beta;

        shelfB0 = A * (aPlus1 + aMinus1 * c + beta) / a0;
        shelfB1 = -twoA * (aMinus1 + aPlus1 * c) / a0;
        shelfB2 = A * (aPlus1 + aMinus1 * c - beta) / a0;
        shelfA1 = 2.0 * (aMinus1 - aPlus1 * c) / a0;
        shelfA2 = (aPlus1 - aMinus1 * c - beta) / a0;
    }

    {
        // High-pass at 38.135 Hz, Q = 0.50032704.
        const double w = 239.61222478638788 / sampleRate;
        const double c = std::cos (w);
        const double alpha = std::sin (w) / 1.00065408;
        const double a0 = 1.0 + alpha;

        highPassB0 = (1.0 + c) / 2.0 / a0;
        highPassB1 = -(1.0 + c) / a0;
        highPassB2 = (1.0 + c) / 2.0 / a0;
        highPassA1 = -2.0 * c / a0;
        highPassA2 = (1.0 - alpha) / a0;
    }
}

void LoudnessWeigher::reset() noexcept
{
    for (auto& channel : state)
        for (auto& s : channel)
            s = 0.0;
}

double LoudnessWeigher::power (const juce::AudioBuffer<float>& buffer, double sampleRate) noexcept
{
    // NaN never equals itself, so a NaN rate on either side redesigns too.
    if (! juce::exactlyEqual (sampleRate, designedRate))
        design (sampleRate);

    const int ch = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    double sum = 0.0;

    if (ch >= 1 && n >= 1)
    {
        const float* const x0 = buffer.getReadPointer (0);
        const float* const x1 = buffer.getReadPointer (ch >= 2 ? 1 : 0);

        if (KernelTestSwitches::transposedWeighers)
        {
            sum = weighTransposed (*this, 0, x0, n, sum);
            if (ch >= 2)
                sum = weighTransposed (*this, 1, x1, n, sum);
        }
        else
        {
            // The pair's kernel, so that a block weighs here as it does in powerPair; the lanes
            // this block does not fill weigh copies whose results are dropped.
            double spare[2][6];
            std::copy (&state[0][0], &state[0][0] + 12, &spare[0][0]);
            const Lanes lanes { *this, { state[0], ch >= 2 ? state[1] : spare[1], spare[0], spare[1] },
                                { x0, x1, x0, x1 } };
            double sums[4];
            weigh<false> (lanes, n, sums, nullptr);
            sum = ch >= 2 ? sums[0] + sums[1] : sums[0];
        }

        // Float input cannot overflow these doubles, so a non-finite sum means a non-finite
        // sample reached the filters: without this they would stay NaN until the next prepare.
        if (! std::isfinite (sum))
            reset();
    }

    return sum / ((double) juce::jmax (n, 1) * (ch >= 2 ? 2.0 : 1.0));
}
} // namespace family
