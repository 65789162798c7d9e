/*
 * Checks the level metering and the loudness weighting with small synthetic blocks. The meter
 * tests feed blocks to a tap through feedMeter() and empty it with take(), so what a check sees is
 * what gathered since the last take, while the clip run and interpolators carry on inside the
 * IoStage. The weigher tests compare power() with an analogue formula, with a plain transposed
 * filter and with freshly built weighers. Filter state passes from call to call, so the order of
 * blocks matters, and the path switches are static and have to be put back after use.
 */
#include "family/dsp/IoStage.h"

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

// Builds a buffer from literal samples, one list per channel. The first list sets the length, so
// the others must be at least as long; no lists give a 0 by 0 buffer.
juce::AudioBuffer<float> block (std::initializer_list<std::vector<float>> channels)
{
    const auto n = channels.size() > 0 ? (int) channels.begin()->size() : 0;
    juce::AudioBuffer<float> b ((int) channels.size(), n);
    int c = 0;
    for (const auto& samples : channels)
    {
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, samples[(size_t) i]);
        ++c;
    }
    return b;
}

// start is the absolute index of the first sample: passing the number of samples already sent
// continues the sine without a phase jump. All channels get the same signal.
juce::AudioBuffer<float> sineBlock (int channels, int n, double frequency, double rate, float amplitude, long long start = 0)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, amplitude * (float) std::sin (2.0 * pi * frequency * (double) (start + i) / rate));
    return b;
}

struct Taken
{
    float peak[2], sumSquares[2];
    int samples, channels;
    bool clipped;
};

// What a level meter takes on its timer, in its order.
Taken take (family::IoStage::MeterTap& tap)
{
    // Each exchange reads and clears in one step, so a second take starts from zero. The channel
    // count is only loaded, since it describes the latest block and does not accumulate. Both
    // channel slots are emptied even after a mono block.
    Taken t {};
    t.channels = tap.channels.load (std::memory_order_relaxed);
    t.samples = tap.samples.exchange (0);
    t.clipped = tap.clipped.exchange (false);
    for (int c = 0; c < 2; ++c)
    {
        t.peak[c] = tap.peak[c].exchange (0.0f);
        t.sumSquares[c] = tap.sumSquares[c].exchange (0.0f);
    }
    return t;
}
} // namespace

//==============================================================================
TEST (MeterTap, ClipRuleAcrossBlocks)
{
    struct Case { const char* what; std::vector<std::vector<float>> blocks; std::vector<bool> clippedAfter; };
    const Case cases[] = {
        { "a sample over full scale clips at once", { { 0.5f, 0.5f, -1.25f, 0.5f } }, { true } },
        { "three at exactly 1.0 clip, two do not", { { 0.2f, 1.0f, 1.0f, 0.2f }, { 1.0f, -1.0f, 1.0f } }, { false, true } },
        { "0.9996 three times clips", { { 0.9996f, -0.9996f, 0.9996f } }, { true } },
        { "0.9994 never clips", { std::vector<float> (64, 0.9994f) }, { false } },
        { "two at the end of a block and one at the start of the next", { { 0.1f, 1.0f, 1.0f }, { 1.0f, 0.1f } }, { false, true } },
        { "a quieter sample restarts the run", { { 1.0f, 1.0f, 0.999f, 1.0f, 1.0f } }, { false } },
        { "NaN restarts the run", { { 1.0f, 1.0f, notANumber, 1.0f, 1.0f } }, { false } },
        { "a quiet block ends the run", { { 1.0f, 1.0f }, { 0.5f }, { 1.0f } }, { false, false, false } },
        { "an over does not add to the run", { { 1.0f, 1.0f, 1.5f }, { 0.2f }, { 1.0f, 1.0f } }, { true, false, false } },
        { "+inf is an over", { { 0.1f, inf, 0.1f } }, { true } },
    };

    for (const auto& c : cases)
    {
        family::IoStage io;
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            // The flag is cleared after every block, so each expected value tells what that block
            // alone set. The run of full-scale samples is not cleared with it: 1.0, 1.0 and then
            // 1.0 in the next block still makes three.
            io.feedMeter (io.inTap, block ({ c.blocks[b] }));
            EXPECT_EQ (io.inTap.clipped.exchange (false), c.clippedAfter[b]) << c.what << ", block " << b;
        }
    }
}

TEST (MeterTap, AccumulatesUntilTakenAndLeavesUnmeteredChannelsAlone)
{
    family::IoStage io;
    auto& tap = io.outTap;

    io.feedMeter (tap, block ({ { 0.5f, -0.25f }, { 0.1f, 0.2f } }));
    // Samples are counted once per block, not per channel: 2 + 3 = 5. The peak is the largest
    // magnitude, here from the negative -0.75.
    io.feedMeter (tap, block ({ { -0.75f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.3f } }));
    auto t = take (tap);
    EXPECT_EQ (t.channels, 2);
    EXPECT_EQ (t.samples, 5);
    EXPECT_FLOAT_EQ (t.peak[0], 0.75f);
    EXPECT_FLOAT_EQ (t.peak[1], 0.3f);
    EXPECT_FLOAT_EQ (t.sumSquares[0], 0.25f + 0.0625f + 0.5625f);
    EXPECT_FLOAT_EQ (t.sumSquares[1], 0.01f + 0.04f + 0.09f);
    EXPECT_FALSE (t.clipped);

    // A mono block: one channel metered, the second channel's values stay as they are.
    tap.peak[1].store (0.125f);
    // The take above left zeros, so non-zero marks are needed to tell an untouched second channel
    // from one overwritten with silence.
    tap.sumSquares[1].store (3.0f);
    io.feedMeter (tap, block ({ { 0.5f, 0.5f } }));
    t = take (tap);
    EXPECT_EQ (t.channels, 1);
    EXPECT_EQ (t.samples, 2);
    EXPECT_FLOAT_EQ (t.peak[0], 0.5f);
    EXPECT_EQ (t.peak[1], 0.125f);
    EXPECT_EQ (t.sumSquares[1], 3.0f);

    // More than two channels: only the first two are metered.
    io.feedMeter (tap, block ({ { 0.1f }, { 0.2f }, { 0.9f } }));
    t = take (tap);
    EXPECT_EQ (t.channels, 2);
    EXPECT_FLOAT_EQ (t.peak[1], 0.2f);

    // No channels: only the sample count grows.
    juce::AudioBuffer<float> empty (0, 7);
    io.feedMeter (tap, empty);
    t = take (tap);
    EXPECT_EQ (t.channels, 0);
    EXPECT_EQ (t.samples, 7);
    EXPECT_EQ (t.peak[0], 0.0f);
}

TEST (MeterTap, TruePeakModeReadsBetweenTheSamples)
{
    // A quarter-rate sine at 45 degrees: samples at ±0.7071, the continuous wave reaches 1.0.
    family::IoStage io;
    family::TruePeak reference;
    // Four samples per cycle starting at 45 degrees: 0.7071, 0.7071, -0.7071, -0.7071. The crests
    // fall halfway between samples, where a sample peak cannot see them.
    const auto sine = [] (int i) { return (float) std::sin (2.0 * pi * 0.25 * i + pi / 4.0); };
    juce::AudioBuffer<float> first (2, 64), second (2, 512);
    for (int i = 0; i < 64; ++i)
    {
        first.setSample (0, i, sine (i));
        first.setSample (1, i, 0.5f * sine (i));
        // The reference gets the same samples in the same order as channel 0 in true peak mode,
        // which is what allows the exact comparison below. Its results for this run-in block are
        // dropped.
        reference.step (sine (i));
    }
    float expected = 0.0f;
    for (int i = 0; i < 512; ++i)
    {
        second.setSample (0, i, sine (64 + i));
        second.setSample (1, i, 0.5f * sine (64 + i));
        expected = std::max (expected, reference.step (sine (64 + i)));
    }

    // Sample peak: the interpolators are not fed.
    io.feedMeter (io.inTap, first);
    auto t = take (io.inTap);
    EXPECT_NEAR (t.peak[0], 0.7071f, 1.0e-4f);

    io.truePeakMode.store (true);
    io.feedMeter (io.inTap, first);
    // Discards the run-in block, so the next take holds the peak and sums of the second block
    // alone.
    take (io.inTap);
    io.feedMeter (io.inTap, second);
    t = take (io.inTap);
    EXPECT_EQ (t.peak[0], expected);
    EXPECT_NEAR (t.peak[0], 1.0f, 0.005f);
    EXPECT_NEAR (t.peak[1], 0.5f, 0.0025f);
    // The sums stay those of the raw samples.
    EXPECT_NEAR (t.sumSquares[0], 256.0f, 0.01f);
}

TEST (MeterTap, NonFiniteSamplesLeaveFiniteValues)
{
    for (const bool truePeak : { false, true })
    {
        family::IoStage io;
        io.truePeakMode.store (truePeak);
        auto& tap = io.inTap;

        // Each bad sample ends its block, so an interpolator that kept it would carry it on.
        io.feedMeter (tap, block ({ { 0.5f, 0.25f, notANumber }, { 0.1f, 0.1f, 0.1f } }));
        io.feedMeter (tap, block ({ { -0.5f, 0.0f, inf }, { 0.2f, 0.0f, -inf } }));
        // Not taken in between: the sums must not have been poisoned.
        io.feedMeter (tap, block ({ { 0.3f, 0.3f, 0.3f }, { 0.3f, 0.3f, 0.3f } }));

        const auto t = take (tap);
        SCOPED_TRACE (truePeak ? "true peak" : "sample peak");
        EXPECT_TRUE (t.clipped);   // the infinite samples are overs
        EXPECT_EQ (t.samples, 9);
        // Bad samples add nothing to the sums but still count as samples. Channel 0 gives 0.3125 +
        // 0.25 + 3 * 0.09 = 0.8325 from its seven finite ones.
        EXPECT_NEAR (t.sumSquares[0], 0.25f + 0.0625f + 0.25f + 0.27f, 1.0e-5f);
        EXPECT_NEAR (t.sumSquares[1], 0.03f + 0.04f + 0.27f, 1.0e-5f);
        // Interpolation between abrupt steps can exceed the largest sample, so true peak gets a
        // range where sample peak must match exactly.
        if (truePeak)
        {
            EXPECT_GE (t.peak[0], 0.5f);
            EXPECT_LT (t.peak[0], 0.8f);
        }
        else
        {
            EXPECT_EQ (t.peak[0], 0.5f);
            EXPECT_EQ (t.peak[1], 0.3f);
        }
    }
}

//==============================================================================
namespace
{
// The analogue K-weighting the filters are derived from, seen through the bilinear transform's
// frequency warping: a digital filter designed at f0 answers at f as the analogue one does at
// f0 * tan(pi f / fs) / tan(pi f0 / fs).
double kWeightingDb (double frequency, double rate)
{
    // Gives the frequency relative to a corner after warping, so it is exactly 1 when frequency
    // equals f0, whatever the rate.
    const auto warped = [&] (double f0) { return std::tan (pi * frequency / rate) / std::tan (pi * f0 / rate); };
    using C = std::complex<double>;

    const double shelfF0 = 1681.974450955533, shelfQ = 0.70717524, A = std::pow (10.0, 3.99984 / 40.0);
    const C s1 (0.0, warped (shelfF0));
    // Towards zero frequency this tends to A * 1 / A = 1, or 0 dB, and towards high frequencies to
    // A * A, which is the full 3.99984 dB since A takes only half of it.
    const C shelf = A * (A * s1 * s1 + std::sqrt (A) / shelfQ * s1 + 1.0) / (s1 * s1 + std::sqrt (A) / shelfQ * s1 + A);

    const double highPassF0 = 38.13547, highPassQ = 0.50032704;
    const C s2 (0.0, warped (highPassF0));
    const C highPass = s2 * s2 / (s2 * s2 + s2 / highPassQ + 1.0);

    return 20.0 * std::log10 (std::abs (shelf * highPass));
}

// Level of a full-scale sine after weighting, relative to its unweighted power of 0.5, so a filter
// with unity gain would read 0 dB. The first second only lets the filters settle; the second one
// continues the phase at sample n and is the one measured.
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
    // The three coefficients sum to zero, so a constant offset is removed. At Nyquist the gain is
    // 4 * b0 / (1 - a1 + a2), and 3.98012 / 4 gives the 0.99503 above.
    EXPECT_DOUBLE_EQ (w.highPassB1, -2.0 * w.highPassB0);
    EXPECT_DOUBLE_EQ (w.highPassB2, w.highPassB0);
}

// The textbook form, the transposed biquads one channel after the other into one sum, as the
// weighers computed it before the direct form.
struct TransposedReference
{
    // Per channel, the first two values are the shelf's delays and the last two the high-pass's.
    double state[2][4] {};

    // Borrows the coefficients from the weigher under test, which must therefore have run power()
    // or design() at the wanted rate first. Only the arithmetic is independent.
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
                // Needs s[1] from the previous sample, so it has to come before the line that
                // overwrites s[1].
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
    using Path = family::ArithmeticPath;
    struct Case { bool transposed; Path path; };
    for (const auto c : { Case { false, Path::fusedWide }, Case { false, Path::fused }, Case { false, Path::plain },
                          Case { true, Path::fusedWide } })
    {
        // Paths are ordered by width; one wider than this machine supports is skipped before the
        // switches are touched.
        if (c.path > family::widestArithmeticPath())
            continue;
        family::LoudnessWeigher::transposedFormForTests = c.transposed;
        family::LoudnessWeigher::widestPathForTests = c.path;
        for (const int channels : { 2, 1 })
        {
            juce::Random random (99);
            family::LoudnessWeigher weigher;
            TransposedReference reference;
            long long at = 0;
            double furthest = 0.0;
            for (const int n : { 1, 7, 512, 4096, 4097, 10000, 64, 48000, 333 })
            {
                // The long block is 500 times quieter than its neighbours, so it starts on states
                // left by a loud one and hands quiet states to the next.
                const float level = n == 48000 ? 0.001f : 0.5f;
                auto b = sineBlock (channels, n, 70.0, 48000.0, level, at);
                // Noise in the last channel makes the stereo channels differ, so mixing them up
                // would show. It also gives the first one-sample block some power, as the sine is
                // zero there and expected is a divisor below.
                for (int i = 0; i < n; ++i)
                    b.addSample (channels - 1, i, level * (random.nextFloat() * 0.4f - 0.2f));

                // Runs before the reference because this call designs the coefficients the
                // reference reads.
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
    // The switches are shared by all weighers, so leaving them changed would alter the path of the
    // tests that follow.
    family::LoudnessWeigher::transposedFormForTests = false;
    family::LoudnessWeigher::widestPathForTests = Path::fusedWide;
}

TEST (Weigher, AveragesOverSamplesAndTheFirstTwoChannels)
{
    const auto mono = sineBlock (1, 4800, 1000.0, 48000.0, 0.5f);
    const auto stereo = sineBlock (2, 4800, 1000.0, 48000.0, 0.5f);
    auto wide = sineBlock (3, 4800, 1000.0, 48000.0, 0.5f);
    wide.applyGain (2, 0, 4800, 8.0f);   // the third channel is ignored

    // One weigher per buffer: each has to start at rest, or the state left by one signal would
    // colour the next.
    family::LoudnessWeigher a, b, c;
    const auto pMono = a.power (mono, 48000.0);
    const auto pStereo = b.power (stereo, 48000.0);
    EXPECT_NEAR (pStereo, pMono, pMono * 1.0e-12);
    EXPECT_EQ (c.power (wide, 48000.0), pStereo);

    family::LoudnessWeigher d;
    // An empty block must give 0, not the NaN of dividing zero by zero.
    EXPECT_EQ (d.power (juce::AudioBuffer<float> (2, 0), 48000.0), 0.0);
    EXPECT_EQ (d.power (juce::AudioBuffer<float> (0, 64), 48000.0), 0.0);
}

TEST (Weigher, RedesignsWhenTheRateChanges)
{
    family::LoudnessWeigher weigher, fresh;
    weigher.power (sineBlock (2, 256, 997.0, 48000.0, 0.5f), 48000.0);
    EXPECT_EQ (weigher.designedRate, 48000.0);

    const auto b = sineBlock (2, 256, 997.0, 44100.0, 0.5f);
    // Puts the filter states at rest like those of fresh, so that exact equality then depends on
    // the coefficients being designed anew for 44.1 kHz.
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
        // The bad power is returned as it is, not hidden; GainMatch ignores such values on its
        // side.
        EXPECT_FALSE (std::isfinite (weigher.power (poisoned, 48000.0))) << bad;

        // The next finite block weighs as on a freshly prepared weigher.
        const auto next = sineBlock (2, 480, 200.0, 48000.0, 0.5f, 5280);
        family::LoudnessWeigher prepared;
        // Equality with a new weigher means both channels restart from rest, including channel 0,
        // which saw no bad sample. The history from before the bad block is given up rather than
        // restored.
        EXPECT_EQ (weigher.power (next, 48000.0), prepared.power (next, 48000.0)) << bad;
    }
}

