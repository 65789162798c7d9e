#include "family/dsp/LoudnessWeigher.h"
#include "family/dsp/KernelTestSwitches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

juce::AudioBuffer<float> sineBlock (int channels, int n, double frequency, double rate, float amplitude, long long start = 0)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, amplitude * (float) std::sin (2.0 * pi * frequency * (double) (start + i) / rate));
    return b;
}

} // namespace

//==============================================================================
namespace
{
// The analogue K-weighting the filters are derived from, seen through the bilinear transform's
// frequency warping: a digital filter designed at f0 answers at f as the analogue one does at
// f0 * tan(pi f / fs) / tan(pi f0 / fs).
double kWeightingDb (double frequency, double rate)
{
    const auto warped = [&] (double f0) { return std::tan (pi * frequency / rate) / std::tan (pi * f0 / rate); };
    using C = std::complex<double>;

    const double shelfF0 = 1681.974450955533, shelfQ = 0.70717524, A = std::pow (10.0, 3.99984 / 40.0);
    const C s1 (0.0, warped (shelfF0));
    const C shelf = A * (A * s1 * s1 + std::sqrt (A) / shelfQ * s1 + 1.0) / (s1 * s1 + std::sqrt (A) / shelfQ * s1 + A);

    const double highPassF0 = 38.13547, highPassQ = 0.50032704;
    const C s2 (0.0, warped (highPassF0));
    const C highPass = s2 * s2 / (s2 * s2 + s2 / highPassQ + 1.0);

    return 20.0 * std::log10 (std::abs (shelf * highPass));
}

double steadyPowerDb (double frequency, double rate)
{
    family::LoudnessWeigher weigher;
    const auto n = (int) rate;   // one second: whole cycles of every integer frequency
    weigher.power (sineBlock (2, n, frequency, rate, 1.0f), rate);
    const auto p = weigher.power (sineBlock (2, n, frequency, rate, 1.0f, n), rate);
    return 10.0 * std::log10 (p / 0.5);
}
} // namespace

TEST (Weigher, FollowsTheKWeightingAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const double frequency : { 20.0, 60.0, 997.0, 3000.0, 12000.0 })
            EXPECT_NEAR (steadyPowerDb (frequency, rate), kWeightingDb (frequency, rate), 0.002)
                << frequency << " Hz at " << rate << " Hz";
}

TEST (Weigher, HighPassMatchesThePublishedCoefficientsAtFortyEightKilohertz)
{
    family::LoudnessWeigher w;
    w.design (48000.0);
    EXPECT_NEAR (w.highPassA1, -1.99004745483398, 1.0e-9);
    EXPECT_NEAR (w.highPassA2, 0.99007225036621, 1.0e-9);
    // Normalised to unity at Nyquist rather than the published 1, -2, 1.
    EXPECT_NEAR (w.highPassB0, 0.99503, 1.0e-5);
    EXPECT_DOUBLE_EQ (w.highPassB1, -2.0 * w.highPassB0);
    EXPECT_DOUBLE_EQ (w.highPassB2, w.highPassB0);
}

// The textbook form, the transposed biquads one channel after the other into one sum, as the
// weighers computed it before the direct form.
struct TransposedReference
{
    double state[2][4] {};

    double power (const family::LoudnessWeigher& c, const juce::AudioBuffer<float>& b)
    {
        double sum = 0.0;
        for (int ch = 0; ch < std::min (b.getNumChannels(), 2); ++ch)
        {
            auto& s = state[ch];
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const double x = b.getSample (ch, i);
                const double y1 = c.shelfB0 * x + s[0];
                s[0] = c.shelfB1 * x - c.shelfA1 * y1 + s[1];
                s[1] = c.shelfB2 * x - c.shelfA2 * y1;
                const double y2 = c.highPassB0 * y1 + s[2];
                s[2] = c.highPassB1 * y1 - c.highPassA1 * y2 + s[3];
                s[3] = c.highPassB2 * y1 - c.highPassA2 * y2;
                sum = sum + y2 * y2;
            }
        }
        return sum / ((double) std::max (b.getNumSamples(), 1) * (b.getNumChannels() >= 2 ? 2.0 : 1.0));
    }
};

// The direct form is the same filter with other roundings: on every path, block after block,
// loud and quiet, stereo and mono, its power stays within 1e-11 of the transposed form's (about
// 1e-12 at most here), the states carrying over. With the test switch, the weigher is the
// transposed form to the bit.
TEST (Weigher, StaysCloseToTheTransposedForm)
{
    using Path = family::InstructionSet;
    using Switches = family::KernelTestSwitches;
    struct Case { bool transposed; Path path; };
    for (const auto c : { Case { false, Path::avx512 }, Case { false, Path::avx2 }, Case { false, Path::scalar },
                          Case { true, Path::avx512 } })
    {
        if (! family::supports (c.path))
            continue;
        Switches::transposedWeighers = c.transposed;
        Switches::weighers = c.path;
        for (const int channels : { 2, 1 })
        {
            juce::Random random (99);
            family::LoudnessWeigher weigher;
            TransposedReference reference;
            long long at = 0;
            double furthest = 0.0;
            for (const int n : { 1, 7, 512, 4096, 4097, 10000, 64, 48000, 333 })
            {
                const float level = n == 48000 ? 0.001f : 0.5f;
                auto b = sineBlock (channels, n, 70.0, 48000.0, level, at);
                for (int i = 0; i < n; ++i)
                    b.addSample (channels - 1, i, level * (random.nextFloat() * 0.4f - 0.2f));

                const auto got = weigher.power (b, 48000.0);
                const auto expected = reference.power (weigher, b);
                if (c.transposed)
                    EXPECT_EQ (got, expected) << channels << " channels, " << n << " samples";
                else
                    EXPECT_NEAR (got, expected, expected * 1.0e-11) << channels << " channels, " << n << " samples, path " << (int) c.path;
                furthest = std::max (furthest, std::abs (got - expected) / expected);
                at += n;
            }
            if (! c.transposed)
                std::printf ("path %d, %d channels: %.3g relative at most\n", (int) c.path, channels, furthest);
        }
    }
    Switches::transposedWeighers = false;
    Switches::weighers = Path::avx512;
}

TEST (Weigher, AveragesOverSamplesAndTheFirstTwoChannels)
{
    const auto mono = sineBlock (1, 4800, 1000.0, 48000.0, 0.5f);
    const auto stereo = sineBlock (2, 4800, 1000.0, 48000.0, 0.5f);
    auto wide = sineBlock (3, 4800, 1000.0, 48000.0, 0.5f);
    wide.applyGain (2, 0, 4800, 8.0f);   // the third channel is ignored

    family::LoudnessWeigher a, b, c;
    const auto pMono = a.power (mono, 48000.0);
    const auto pStereo = b.power (stereo, 48000.0);
    EXPECT_NEAR (pStereo, pMono, pMono * 1.0e-12);
    EXPECT_EQ (c.power (wide, 48000.0), pStereo);

    family::LoudnessWeigher d;
    EXPECT_EQ (d.power (juce::AudioBuffer<float> (2, 0), 48000.0), 0.0);
    EXPECT_EQ (d.power (juce::AudioBuffer<float> (0, 64), 48000.0), 0.0);
}

TEST (Weigher, RedesignsWhenTheRateChanges)
{
    family::LoudnessWeigher weigher, fresh;
    weigher.power (sineBlock (2, 256, 997.0, 48000.0, 0.5f), 48000.0);
    EXPECT_EQ (weigher.designedRate, 48000.0);

    const auto b = sineBlock (2, 256, 997.0, 44100.0, 0.5f);
    weigher.reset();
    EXPECT_EQ (weigher.power (b, 44100.0), fresh.power (b, 44100.0));
    EXPECT_EQ (weigher.designedRate, 44100.0);
    EXPECT_EQ (weigher.shelfB1, fresh.shelfB1);
    EXPECT_EQ (weigher.highPassA1, fresh.highPassA1);
}

TEST (Weigher, RecoversFromNonFiniteSamplesWithinOneBlock)
{
    for (const float bad : { notANumber, inf, -inf })
    {
        family::LoudnessWeigher weigher;
        weigher.power (sineBlock (2, 4800, 200.0, 48000.0, 0.5f), 48000.0);

        auto poisoned = sineBlock (2, 480, 200.0, 48000.0, 0.5f);
        poisoned.setSample (1, 100, bad);
        EXPECT_FALSE (std::isfinite (weigher.power (poisoned, 48000.0))) << bad;

        // The next finite block weighs as on a freshly prepared weigher.
        const auto next = sineBlock (2, 480, 200.0, 48000.0, 0.5f, 5280);
        family::LoudnessWeigher prepared;
        EXPECT_EQ (weigher.power (next, 48000.0), prepared.power (next, 48000.0)) << bad;
    }
}

