#include "family/dsp/KernelTestSwitches.h"
#include "family/dsp/TruePeak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

std::vector<float> stepAll (family::TruePeak& detector, const std::vector<float>& x)
{
    std::vector<float> t;
    for (auto v : x)
        t.push_back (detector.step (v));
    return t;
}

// Holds the interpolators to one instruction set for a scope.
struct TruePeakSet
{
    explicit TruePeakSet (family::InstructionSet set) { family::KernelTestSwitches::truePeak = set; }
    ~TruePeakSet() { family::KernelTestSwitches::truePeak = family::InstructionSet::avx512; }
};
} // namespace

TEST (TruePeak, EveryPhaseHasUnityGainAtDc)
{
    family::TruePeak detector;
    for (int p = 0; p < 4; ++p)
    {
        double sum = 0.0;
        for (int k = 0; k < 32; ++k)
            sum += detector.taps[4 * k + p];
        EXPECT_NEAR (sum, 1.0, 1.0e-6) << "phase " << p;
    }

    // A constant input reads as itself once the 32-sample history is full.
    std::vector<float> t = stepAll (detector, std::vector<float> (64, 1.0f));
    for (int i = 31; i < 64; ++i)
        EXPECT_NEAR (t[(size_t) i], 1.0f, 1.0e-6f) << "sample " << i;
}

TEST (TruePeak, ImpulseComesBackFifteenSamplesLater)
{
    family::TruePeak detector;
    std::vector<float> x (48, 0.0f);
    x[0] = 1.0f;
    const auto t = stepAll (detector, x);

    EXPECT_EQ (t[0], 1.0f);                       // the sample itself, at once
    EXPECT_NEAR (t[15], 1.0f, 1.0e-6f);           // phase 3 is the input, 15 samples late
    for (int i = 1; i < 40; ++i)
        if (i != 15)
            EXPECT_LT (t[(size_t) i], 0.95f) << "sample " << i;

    // Phases 0..2 of sample m lie between samples m - 16 and m - 15, so the windowed kernel
    // shows up around the delayed impulse: sinc(0.25) = 0.900 just after it, and before it
    // |sinc(1.5)| = 0.212 and |sinc(2.5)| = 0.127, each tapered by the Blackman window.
    EXPECT_NEAR (t[16], 0.8994f, 0.0005f);
    EXPECT_NEAR (t[14], 0.2045f, 0.0005f);
    EXPECT_NEAR (t[13], 0.1149f, 0.0005f);
    EXPECT_EQ (t[47], 0.0f);                      // the impulse has left the 32-sample history
}

TEST (TruePeak, FindsThePeaksBetweenTheSamples)
{
    struct Case { const char* what; double cyclesPerSample; double phase; float samplePeak; float truePeak; float tolerance; };
    const Case cases[] = {
        // Samples at ±0.7071: the continuous sine reaches 1.0 half-way between them (+3 dB).
        { "quarter rate at 45 degrees", 0.25, pi / 4.0, 0.70711f, 1.0f, 0.005f },
        { "quarter rate on the peaks", 0.25, 0.0, 1.0f, 1.0f, 0.005f },
        { "slow sine at an odd phase", 1.0 / 37.0, 0.3, 1.0f, 1.0f, 0.002f },
    };

    for (const auto& c : cases)
    {
        family::TruePeak detector;
        float samplePeak = 0.0f, truePeak = 0.0f;
        for (int i = 0; i < 400; ++i)
        {
            const auto x = (float) std::sin (2.0 * pi * c.cyclesPerSample * i + c.phase);
            const auto t = detector.step (x);
            EXPECT_GE (t, std::abs (x));
            if (i >= 64)
            {
                samplePeak = std::max (samplePeak, std::abs (x));
                truePeak = std::max (truePeak, t);
            }
        }
        EXPECT_NEAR (samplePeak, c.samplePeak, 1.0e-3f) << c.what;
        EXPECT_NEAR (truePeak, c.truePeak, c.tolerance) << c.what;
    }
}

TEST (TruePeak, BlockRunIsBitIdenticalToSampleStepsWithEveryInstructionSet)
{
    using Set = family::InstructionSet;

    // Material for the block kernels' shortcuts: phase 3 read from the delayed input, and chunks
    // whose window holds nothing but zeros.
    struct Material
    {
        const char* what;
        std::vector<float> x;
    };
    juce::Random random (1234);
    auto noise = [&random] (float scale) { return scale * (random.nextFloat() * 2.0f - 1.0f); };
    std::vector<Material> materials (4);

    materials[0].what = "noise";
    for (int i = 0; i < 3000; ++i)
        materials[0].x.push_back (noise (1.0f));

    // Exact and signed zeros, tiny and subnormal values between full-scale neighbours.
    materials[1].what = "zeros and tiny values amid loud samples";
    const float oddities[] = { 0.0f, -0.0f, 1.0e-30f, -3.0e-8f, 4.0e-8f, 1.0e-39f, -1.0e-42f };
    for (int i = 0; i < 3000; ++i)
        materials[1].x.push_back (i % 3 == 0 ? oddities[(size_t) i / 3 % std::size (oddities)] : noise (1.0f));

    // Loud, then digital silence (some of it negative zero), then a very quiet passage.
    materials[2].what = "loud, silence, very quiet";
    for (int i = 0; i < 3000; ++i)
        materials[2].x.push_back (i < 700 ? noise (1.0f) : i < 1900 ? (i % 5 == 0 ? -0.0f : 0.0f) : noise (1.0e-6f));

    // Isolated full-scale clicks in silence: windows where one sample dwarfs all others.
    materials[3].what = "clicks in silence";
    for (int i = 0; i < 3000; ++i)
        materials[3].x.push_back (i % 97 == 0 ? (i % 2 == 0 ? 1.0f : -1.0f) : i % 97 == 40 ? 1.0e-20f : 0.0f);

    // Block lengths around the vector groups, the internal chunk and the 32-sample history.
    const int lengths[] = { 1, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 255, 256, 257, 513, 600 };

    for (const auto level : { Set::scalar, Set::sse2, Set::avx2, Set::avx512 })
    {
        if (! family::supports (level))
        {
            std::cout << "(this processor lacks instruction set " << (int) level << ")\n";
            continue;
        }
        const TruePeakSet use (level);   // step sums as the set does, fused or not

        for (const auto& material : materials)
        for (const bool shortcut : { true, false })
        {
            SCOPED_TRACE (material.what);
            SCOPED_TRACE ((int) level);
            SCOPED_TRACE (shortcut ? "phase 3 from the delayed input" : "full filter");
            const auto& x = material.x;

            family::TruePeak reference, blocks;
            blocks.phase3Shortcut = shortcut;
            size_t at = 0;
            for (int round = 0; at < x.size(); ++round)
            {
                const auto n = (int) std::min (x.size() - at, (size_t) lengths[round % std::size (lengths)]);
                float expected = 0.0f;
                for (int i = 0; i < n; ++i)
                    expected = std::max (expected, reference.step (x[at + (size_t) i]));

                const auto got = blocks.processBlock (x.data() + at, n);
                ASSERT_EQ (got, expected) << "block " << round << " of " << n << " samples at " << at;
                ASSERT_EQ (std::memcmp (blocks.history, reference.history, sizeof (reference.history)), 0);
                at += (size_t) n;
            }

            EXPECT_EQ (blocks.processBlock (x.data(), 0), 0.0f);
            EXPECT_EQ (std::memcmp (blocks.history, reference.history, sizeof (reference.history)), 0);
        }
    }
}

// The block kernels take phase 3 as the input 15 samples back whenever that input is more than
// 3.4e-8 of the window's largest magnitude (below that they check the chunk's peak). This holds
// the filter to it: summed in either kernel's order, with or without fused multiply-adds, phase
// 3 gives back the delayed input exactly, even when it sits just above that bound among
// full-scale neighbours of either sign.
TEST (TruePeak, PhaseThreeIsTheDelayedInputAboveTheQuietBound)
{
    const family::TruePeak detector;
    juce::Random random (99);
    constexpr int n = family::TruePeak::tapsPerPhase;

    for (const float largest : { 1.0f, 0.5f, 3.0e-5f, 1.7e3f, 1.0e-30f })
    {
        for (int trial = 0; trial < 20000; ++trial)
        {
            float window[n];   // window[k] is the input k samples back
            for (auto& v : window)
                v = largest * (trial % 2 == 0 ? (random.nextBool() ? 1.0f : -1.0f) : random.nextFloat() * 2.0f - 1.0f);
            const float delayed = largest * 3.4e-8f * (1.0f + random.nextFloat()) * (random.nextBool() ? 1.0f : -1.0f);
            window[15] = delayed;

            // Each product added as it is made; and, as the fused kernels sum, each fused into its
            // add with the taps in mirrored pairs.
            float y = 0.0f, fused = 0.0f;
            for (int k = 0; k < n; ++k)
                y += detector.taps[family::TruePeak::numPhases * k + 3] * window[k];
            for (int k = 0; k < n / 2; ++k)
            {
                fused = std::fma (detector.taps[family::TruePeak::numPhases * k + 3], window[k], fused);
                fused = std::fma (detector.taps[family::TruePeak::numPhases * (n - 1 - k) + 3], window[n - 1 - k], fused);
            }
            ASSERT_EQ (y, delayed) << "largest " << largest << ", trial " << trial;
            ASSERT_EQ (fused, delayed) << "fused, largest " << largest << ", trial " << trial;
        }
    }
}

// The AVX2 and AVX-512 kernels fuse their multiply-adds where the processor can and take phases
// 0 and 2 as the sum and difference of mirrored pairs: they agree with each other to the bit, and
// with the unfused sums of SSE2 within 5e-6 of the peak. Each way rounds about 32 products,
// sums and pair sums once, each by at most 2^-24 of the taps' absolute sum (1.3) times the
// window's largest sample, and the peak is at least that sample: 2 · 32 · 1.3 · 2^-24 ≈ 5e-6 at
// the very worst; a few units in the last place in practice.
TEST (TruePeak, FusedLevelsAgreeAndStayCloseToTheUnfusedSums)
{
    using Set = family::InstructionSet;
    if (! family::supports (Set::avx2))
        GTEST_SKIP() << "this processor has no fused multiply-adds";

    juce::Random random (77);
    std::vector<float> x (20000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i / 2000 % 2 == 0 ? 1.0f : 1.0e-3f) * (random.nextFloat() * 2.0f - 1.0f);
    for (size_t i = 7000; i < 7400; ++i)
        x[i] = (i / 3) % 2 == 0 ? 1.0f : -1.0f;   // full-scale square waves, the largest overshoots

    std::vector<Set> levels { Set::sse2, Set::avx2 };
    if (family::supports (Set::avx512))
        levels.push_back (Set::avx512);

    std::vector<std::vector<float>> peaks;
    for (const auto level : levels)
    {
        const TruePeakSet use (level);
        family::TruePeak detector;
        std::vector<float> blockPeaks;
        for (size_t at = 0; at + 64 <= x.size(); at += 64)
            blockPeaks.push_back (detector.processBlock (x.data() + at, 64));
        peaks.push_back (blockPeaks);
    }

    double furthest = 0.0;
    for (size_t b = 0; b < peaks[0].size(); ++b)
    {
        const float plain = peaks[0][b];
        for (size_t l = 2; l < levels.size(); ++l)
            ASSERT_EQ (peaks[l][b], peaks[1][b]) << "AVX-512 and AVX2 differ at block " << b;
        const double apart = std::abs ((double) peaks[1][b] - (double) plain) / (double) plain;
        furthest = std::max (furthest, apart);
        ASSERT_LE (apart, 5.0e-6) << "block " << b;
    }
    std::printf ("fused peaks within %.3g of the unfused ones\n", furthest);
}
