#include "family/dsp/DetectorHighPass.h"
#include "family/dsp/GainBallistics.h"
#include "family/dsp/GainComputer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
float dbToLevel (double db) { return (float) std::pow (10.0, db / 20.0); }

// Samples until `from` has moved 1 − 1/e of the way to `to` under one factor.
int timeConstantInSamples (const family::GainBallistics& b, float wanted, float from, float average)
{
    float reduction = from;
    const float target = from + (wanted - from) * (1.0f - std::exp (-1.0f));
    for (int n = 1; n < 10'000'000; ++n)
    {
        float a = average;
        b.step (wanted, reduction, a);
        if ((wanted > from) ? reduction >= target : reduction <= target)
            return n;
    }
    return -1;
}
} // namespace

// The static law, from its definition: a 6 dB soft knee centred on the threshold.
TEST (GainComputer, FollowsTheSoftKneeLaw)
{
    struct Row { const char* what; float threshold, ratio; double levelDb; float expected; };
    const Row rows[] = {
        { "6 dB over at 4:1", -14.0f, 4.0f, -8.0, 4.5f },
        { "at the threshold", -14.0f, 4.0f, -14.0, 0.5625f },
        { "knee's lower edge", -14.0f, 4.0f, -17.0, 0.0f },
        { "knee's upper edge", -14.0f, 4.0f, -11.0, 2.25f },
        { "well below", -14.0f, 4.0f, -40.0, 0.0f },
        { "ratio 1 never reduces", -14.0f, 1.0f, 0.0, 0.0f },
        { "20:1, 10 dB over", -30.0f, 20.0f, -20.0, 9.5f },
        { "levels below -120 dB read as -120 dB", -120.0f, 2.0f, -200.0, 0.375f },
    };
    for (const auto& r : rows)
    {
        family::GainComputer computer;
        computer.setLaw (r.threshold, r.ratio);
        EXPECT_NEAR (computer.reductionFor (dbToLevel (r.levelDb)), r.expected, 1.0e-4f) << r.what;
    }

    family::GainComputer computer;
    computer.setLaw (-14.0f, 4.0f);
    EXPECT_EQ (computer.reductionFor (std::numeric_limits<float>::quiet_NaN()), 0.0f) << "a NaN level asks for nothing";
}

TEST (GainBallistics, AttackReleaseAndAutomaticReleaseTimes)
{
    constexpr float rate = 48000.0f;
    family::GainBallistics b;
    b.prepare (rate);

    struct Row { const char* what; float attackMs, releaseMs; bool automatic; float wanted, from, average; double expectedMs; };
    const Row rows[] = {
        { "attack 10 ms", 10.0f, 300.0f, false, 10.0f, 0.0f, 0.0f, 10.0 },
        { "attack below 0.05 ms acts as 0.05 ms", 0.0f, 300.0f, false, 10.0f, 0.0f, 0.0f, 0.05 },
        { "release 300 ms", 10.0f, 300.0f, false, 0.0f, 10.0f, 0.0f, 300.0 },
        { "release below 5 ms acts as 5 ms", 10.0f, 1.0f, false, 0.0f, 10.0f, 0.0f, 5.0 },
        { "release above 5 s acts as 5 s", 10.0f, 9000.0f, false, 0.0f, 10.0f, 0.0f, 5000.0 },
        { "automatic release when idle: 100 ms", 10.0f, 300.0f, true, 0.0f, 1.0e-3f, 0.0f, 100.0 },
    };
    for (const auto& r : rows)
    {
        b.setTimes (r.attackMs, r.releaseMs, r.automatic);
        const auto samples = timeConstantInSamples (b, r.wanted, r.from, r.average);
        EXPECT_NEAR (samples / (rate / 1000.0), r.expectedMs, r.expectedMs * 0.01 + 0.05) << r.what;
    }

    // After heavy compression (an average of 8 dB or more) the automatic release factor is that of 1.2 s.
    b.setTimes (10.0f, 300.0f, true);
    EXPECT_FLOAT_EQ (b.autoReleaseCoeff (8.0f), std::exp (-1.0f / (rate * 1.2f)));
    EXPECT_FLOAT_EQ (b.autoReleaseCoeff (30.0f), b.autoReleaseCoeff (8.0f));
    EXPECT_FLOAT_EQ (b.autoReleaseCoeff (0.0f), std::exp (-1.0f / (rate * 0.1f)));
}

// The automatic release factor's exponential is computed inline: for every average and every
// common rate it must be the C library's expf of the same argument (glibc rounds these
// correctly, as the inline one does), else at most one unit in the last place away.
TEST (GainBallistics, AutomaticReleaseFactorIsTheLibraryExponential)
{
    for (const float rate : { 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        family::GainBallistics b;
        b.prepare (rate);
        b.setTimes (10.0f, 300.0f, true);

        int differing = 0;
        for (int i = 0; i <= 200000; ++i)
        {
            const float average = 8.0f * (float) i / 200000.0f;
            const float expected = std::exp (-1.0f / (rate * (std::min (average * 0.125f, 1.0f) * 1.1f + 0.1f)));
            const float got = b.autoReleaseCoeff (average);
            if (! juce::exactlyEqual (got, expected))
            {
                ++differing;
                EXPECT_TRUE (juce::exactlyEqual (got, std::nextafter (expected, got))) << rate << " Hz, average " << average;
            }
        }
       #if defined (__GLIBC__) && (defined (__x86_64__) || defined (_M_X64))
        EXPECT_EQ (differing, 0) << rate << " Hz";
       #endif
    }
}

// The span carried with the automatic release factor: every average inside it gives exactly
// that factor (each float of a few hundred spans tried), the spans cover nearly all of each step
// and reach close to its edges (otherwise nothing is saved), and release under a carried span
// is the same to the bit as release with the factor worked out afresh every sample.
TEST (GainBallistics, ReleaseStepSpansHoldTheirFactorExactly)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        family::GainBallistics b;
        b.prepare (rate);
        b.setTimes (10.0f, 300.0f, true);

        int narrow = 0, loose = 0, tried = 0;
        for (float average = 0.0f; average < 8.0f; average += 0.0271f, ++tried)
        {
            const auto step = b.releaseStepAt (average);
            ASSERT_TRUE (juce::exactlyEqual (step.factor, b.autoReleaseCoeff (average))) << rate << " Hz, " << average;
            ASSERT_LE (step.from, average);
            ASSERT_GE (step.to, average);
            // Near the ends a fault would show first; the spans near 0 hold millions of floats.
            if (tried % 3 == 0)
            {
                auto low = step.from, high = step.to;
                for (int k = 0; k < 2000 && low <= high; ++k, low = std::nextafter (low, 9.0f), high = std::nextafter (high, -1.0f))
                {
                    ASSERT_TRUE (juce::exactlyEqual (b.autoReleaseCoeff (low), step.factor)) << rate << " Hz, " << low;
                    ASSERT_TRUE (juce::exactlyEqual (b.autoReleaseCoeff (high), step.factor)) << rate << " Hz, " << high;
                }
                for (int k = 0; k <= 1000; ++k)
                {
                    const auto a = std::min (step.to, step.from + (step.to - step.from) * (float) k / 1000.0f);
                    ASSERT_TRUE (juce::exactlyEqual (b.autoReleaseCoeff (a), step.factor)) << rate << " Hz, " << a;
                }
            }

            // The neighbouring steps lie just outside: the span is most of this one.
            const auto outside = [&] (float a) { return ! juce::exactlyEqual (b.autoReleaseCoeff (a), step.factor); };
            const auto width = step.to - step.from;
            if (! (outside (step.from - 0.1f * width - 1.0e-6f) || outside (step.to + 0.1f * width + 1.0e-6f))
                || width <= 0.0f)
                ++narrow;
            // An average that wanders about an edge leaves the span every time it crosses its end,
            // so the ends should sit within a hundredth of the step of its edges (but for the end
            // the average itself stands on, where it was in the step's last thousandth).
            const auto nearEdge = [&] (float end, float direction)
            {
                return juce::exactlyEqual (end, average) || outside (end + direction * (0.01f * width + 4.0e-7f));
            };
            if (! (nearEdge (step.from, -1.0f) && nearEdge (step.to, 1.0f)))
                ++loose;
        }
        EXPECT_LT (narrow, tried / 20) << rate << " Hz";
        EXPECT_LT (loose, tried / 50) << rate << " Hz";

        const auto above = b.releaseStepAt (8.5f);
        EXPECT_TRUE (juce::exactlyEqual (above.factor, b.autoReleaseCoeff (8.0f)));
        EXPECT_LE (above.from, 8.0f);
        const auto nan = b.releaseStepAt (std::numeric_limits<float>::quiet_NaN());
        EXPECT_FALSE (nan.from <= nan.to);   // no span: the next sample works it out again

        // Release from 12 dB towards a wanted reduction that wanders, carried and afresh.
        float carriedReduction = 12.0f, carriedAverage = 3.0f, freshReduction = 12.0f, freshAverage = 3.0f;
        family::GainBallistics::ReleaseStep held;
        juce::Random random (5);
        for (int i = 0; i < 400000; ++i)
        {
            const float wanted = i % 20000 < 15000 ? 0.0f : 6.0f + 6.0f * random.nextFloat();
            b.step (wanted, carriedReduction, carriedAverage, held);
            b.step (wanted, freshReduction, freshAverage);
            ASSERT_TRUE (juce::exactlyEqual (carriedReduction, freshReduction)) << rate << " Hz, sample " << i;
            ASSERT_TRUE (juce::exactlyEqual (carriedAverage, freshAverage)) << rate << " Hz, sample " << i;
        }
    }
}

// 90 Hz second-order high-pass: unity at Nyquist, -3 dB at the corner, nothing at DC.
TEST (DetectorHighPass, PassesHighsAndIgnoresTheLowEnd)
{
    constexpr double rate = 48000.0;
    family::DetectorHighPass filter;
    filter.prepare (rate);

    const auto peakAfterSettling = [&filter] (double frequency)
    {
        filter.reset();
        auto state = filter.state[0];
        float peak = 0.0f;
        for (int i = 0; i < 96000; ++i)
        {
            const auto y = filter.process ((float) std::cos (2.0 * juce::MathConstants<double>::pi * frequency * i / rate), state);
            if (i >= 48000)
                peak = std::max (peak, std::abs (y));
        }
        return peak;
    };

    EXPECT_NEAR (peakAfterSettling (rate / 2.0), 1.0f, 1.0e-4f);
    EXPECT_NEAR (20.0f * std::log10 (peakAfterSettling (90.0)), -3.01f, 0.05f);
    EXPECT_NEAR (20.0f * std::log10 (peakAfterSettling (40.0)), -14.1f, 0.3f);
    EXPECT_LT (peakAfterSettling (0.0), 1.0e-4f);
}
