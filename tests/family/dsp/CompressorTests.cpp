/*
 * Drives a compressor stage through a harness with synthetic signals and checks the published
 * reduction, the audio and the level history against values worked out by hand. A typical test
 * writes its settings through the harness, runs blocks, which moves the harness position on, and
 * then reads the reduction and the last block. Time constants come from two readings of an
 * exponential curve. The signals are functions of channel and absolute sample position, so
 * expected samples can be computed again after the run. The last test checks the linear ramp class
 * by itself.
 */
#include "CompressorHarness.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// The measured time constant of an exponential approach: `distance1` and `distance2` are the
// distances from the settling value at two moments `samples` apart.
double timeConstantMs (double distance1, double distance2, double samples, double rate)
{
    // An exponential shrinks by e per time constant, so the logarithm of the ratio counts the time
    // constants that passed. Distances of 28.5 and 10.48 taken 480 samples apart at 48 kHz give ln
    // 2.72 = 1, hence 480 samples or 10 ms. Both distances must be non-zero and of the same sign.
    return samples / std::log (distance1 / distance2) / rate * 1000.0;
}

// Makes the signal begin at its own time 0 when the harness stands at `start`, so two harnesses at
// different positions can be fed identical samples.
CompressorHarness::Signal offset (CompressorHarness::Signal signal, long long start)
{
    return [signal, start] (int c, long long t) { return signal (c, t - start); };
}

// Deterministic noise on a Nyquist carrier: never near zero, so every sample shows a gain change.
CompressorHarness::Signal busySignal()
{
    return [] (int c, long long t)
    {
        // Seeding from position and channel makes each value independent of call order and block
        // size, so a test can ask again for the input it played. Doubling t keeps the two
        // channels' seeds apart.
        juce::Random random ((juce::int64) (t * 2 + c + 1));
        const auto carrier = (t & 1) == 0 ? 0.5f : -0.5f;
        // The noise spans ±0.4 around a carrier of ±0.5, so magnitudes stay between about 0.1 and
        // 0.9.
        return carrier + 0.4f * (random.nextFloat() * 2.0f - 1.0f);
    };
}
} // namespace

TEST (Compressor, GainComputerFollowsTheSoftKnee)
{
    struct Case { const char* what; float threshold, ratio, levelOverThreshold, reduction; };
    // The expected values follow a 6 dB knee with slope 1 - 1/ratio. At the threshold, 0.75 × 3² /
    // 12 = 0.5625; 1.5 dB below it, 0.75 × 1.5² / 12 = 0.140625. At the top of the knee the curve
    // meets the straight line: 0.75 × 3 = 2.25. Ratio 30 is held at 20, so 0.95 × 6 = 5.7.
    const Case cases[] = {
        { "at the threshold", -14.0f, 4.0f, 0.0f, 0.5625f },
        { "at the bottom of the knee", -14.0f, 4.0f, -3.0f, 0.0f },
        { "below the knee", -14.0f, 4.0f, -6.0f, 0.0f },
        { "inside the knee", -14.0f, 4.0f, -1.5f, 0.140625f },
        { "at the top of the knee", -14.0f, 4.0f, 3.0f, 2.25f },
        { "6 dB over", -14.0f, 4.0f, 6.0f, 4.5f },
        { "10 dB over at 2:1", -20.0f, 2.0f, 10.0f, 5.0f },
        { "a ratio above 20 acts as 20", -30.0f, 30.0f, 6.0f, 5.7f },
        { "ratio 1 never reduces", -14.0f, 1.0f, 20.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CompressorHarness h;
        h.law().thresholdDb = c.threshold;
        h.law().ratio = c.ratio;
        const auto amplitude = dbToAmplitude (c.threshold + c.levelOverThreshold);
        // The signal alternates in sign at constant magnitude, so the detector sees a steady level
        // and a full second lets the reduction settle on the static curve.
        h.runFor (1.0, 512, nyquist (amplitude));

        EXPECT_NEAR (h.gr(), c.reduction, 1.0e-3);

        // The last sample is turned down by exactly the published reduction.
        const auto last = h.block.getNumSamples() - 1;
        const auto expectedGain = std::pow (10.0f, -0.05f * h.gr());
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (std::abs (h.block.getSample (ch, last)) / amplitude, expectedGain, 1.0e-6);

        // The case at exactly -3 dB is left out of the bit-exact check, because rounding in the
        // level conversion may put it a hair inside the knee. The expected sample is negative
        // because the run ends on the negative half of the alternation.
        if (c.levelOverThreshold < -3.0f)
            EXPECT_EQ (h.block.getSample (0, last), -amplitude) << "below the knee the audio is untouched";
    }
}

TEST (Compressor, AttackTimeConstants)
{
    // A step from silence to 0 dBFS, 40 dB over the threshold at 20:1: the reduction heads for 38 dB.
    struct Case { float attackMs, expectedMs; };
    // The second row shows the limits: attacks below 0.05 ms act as 0.05 ms, and those above 200
    // ms act as 200 ms.
    const Case cases[] = { { 10.0f, 10.0f }, { 1.0f, 1.0f }, { 150.0f, 150.0f },
                           { 0.0f, 0.05f }, { 0.04f, 0.05f }, { 300.0f, 200.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attackMs);
        CompressorHarness h;
        h.law().thresholdDb = -40.0f;
        h.law().ratio = 20.0f;
        h.law().attackMs = c.attackMs;
        h.law().autoRelease = false;

        const auto tau = c.expectedMs * 0.001 * h.sampleRate;
        // The readings lie half and one and a half time constants in, at indices 240 and 720 for
        // 10 ms at 48 kHz. At 0.05 ms, tau is 2.4 samples, and the minimum of 2 keeps the readings
        // at 2 and 4 instead of letting rounding pull the first one down to 1.
        const auto first = juce::jmax (2, (int) std::lround (tau / 2.0));
        const auto second = first + juce::jmax (2, (int) std::lround (tau));

        std::vector<float> reduction;
        for (int k = 0; k <= second; ++k)
        {
            // The reduction is published once per block, so blocks of one sample are needed to
            // record the curve sample by sample.
            h.run (1, nyquist (1.0f));
            reduction.push_back (h.gr());
        }

        const auto target = 0.95 * 40.0;
        // Only the spacing of the two readings enters the result, so index k holding the reduction
        // after k + 1 samples does no harm.
        EXPECT_NEAR (timeConstantMs (target - reduction[(size_t) first], target - reduction[(size_t) second],
                                     second - first, h.sampleRate),
                     c.expectedMs, c.expectedMs * 0.03);
    }
}

TEST (Compressor, ReleaseTimeConstants)
{
    struct Case { float releaseMs, expectedMs; };
    // The second row covers the limits: releases below 5 ms act as 5 ms, and 8000 ms acts as 5000
    // ms.
    const Case cases[] = { { 300.0f, 300.0f }, { 50.0f, 50.0f }, { 2000.0f, 2000.0f },
                           { 2.0f, 5.0f }, { 0.0f, 5.0f }, { 8000.0f, 5000.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.releaseMs);
        CompressorHarness h;
        h.law().thresholdDb = -30.0f;
        h.law().ratio = 20.0f;
        h.law().attackMs = 0.0f;
        h.law().releaseMs = c.releaseMs;
        h.law().autoRelease = false;
        // The shortest attack brings the reduction close to its full 0.95 × 30 = 28.5 dB well
        // within this tenth of a second.
        h.runFor (0.1, 480, nyquist (1.0f));
        ASSERT_GT (h.gr(), 28.0f);

        // Once the envelope has fallen under the knee (within 10 ms) the reduction decays alone.
        const auto tau = c.expectedMs * 0.001 * h.sampleRate;
        // The block length scales with the release, giving 2 samples at 5 ms and 144 at 300 ms, so
        // the number of blocks stays similar for short and long releases.
        const auto blockSize = juce::jmax (1, (int) (tau / 100.0));
        h.runFor (0.02, blockSize, silence());
        const auto from = h.gr();
        // Rounded to whole blocks, because the reduction can be read only at block ends; the
        // measurement then uses this actual span rather than tau.
        const auto samples = (int) std::lround (tau / blockSize) * blockSize;
        h.runFor ((double) samples / h.sampleRate, blockSize, silence());

        // In silence the reduction settles at 0, so the readings are themselves the distances.
        EXPECT_NEAR (timeConstantMs (from, h.gr(), samples, h.sampleRate), c.expectedMs, c.expectedMs * 0.01);
    }
}

TEST (Compressor, AutoReleaseLengthensAfterSustainedReduction)
{
    struct Case { const char* what; double burstSeconds; float threshold, ratio, levelDb, expectedMs; };
    const Case cases[] = {
        // A 2 ms peak barely into the knee: the average stays near 0, so 100 ms.
        { "a lone peak", 0.002, -14.0f, 4.0f, -16.0f, 100.0f },
        // Five seconds of 28.5 dB reduction: the average stays above 8 dB while it releases.
        { "after heavy compression", 5.0, -30.0f, 20.0f, 0.0f, 1200.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CompressorHarness h;
        h.law().thresholdDb = c.threshold;
        h.law().ratio = c.ratio;
        h.law().attackMs = 0.0f;
        h.law().releaseMs = 20.0f; // the manual release must not matter
        h.law().autoRelease = true;
        // Blocks of 96 samples last 2 ms at 48 kHz, so the short burst is exactly one block.
        h.runFor (c.burstSeconds, 96, nyquist (dbToAmplitude (c.levelDb)));
        // The lone peak is 2 dB under the threshold, 1 dB into the knee, and settles at 0.75 × 1²
        // / 12 = 0.0625 dB. That is small, but enough to measure a decay from.
        ASSERT_GT (h.gr(), 0.01f);

        h.runFor (0.03, 48, silence());
        const auto from = h.gr();
        // A fifth of the time constant is enough, since the ratio of the readings is what counts:
        // the reduction falls to e^-0.2, about 82 % of its start.
        const auto measured = c.expectedMs * 0.2;
        h.runFor (measured * 0.001, 48, silence());

        EXPECT_NEAR (timeConstantMs (from, h.gr(), measured * 0.001 * h.sampleRate, h.sampleRate),
                     c.expectedMs, c.expectedMs * 0.01);
    }
}

TEST (Compressor, DetectorHighPassHearsFortyHertzAbout14dBLower)
{
    // The largest reduction a sine causes, with an instant attack and a quick release.
    const auto peakReduction = [] (double frequency)
    {
        CompressorHarness h;
        h.law().thresholdDb = -40.0f;
        h.law().ratio = 20.0f;
        h.law().attackMs = 0.0f;
        h.law().releaseMs = 20.0f;
        h.law().autoRelease = false;
        h.runFor (0.5, 480, sine (frequency, 1.0f));
        float peak = 0.0f;
        // The reduction ripples with the sine, so the largest block-end value is kept, after a
        // first half second for settling.
        h.runFor (0.5, 480, sine (frequency, 1.0f), {}, [&] { peak = juce::jmax (peak, h.gr()); });
        return peak;
    };

    // Above the knee each decibel of level changes the reduction by 0.95 dB, so dividing turns the
    // difference in reduction back into a difference in level. Even 14.25 dB lower, the 40 Hz tone
    // is still far above the -40 dB threshold, where this holds.
    const auto heardLowerDb = (peakReduction (5000.0) - peakReduction (40.0)) / 0.95f;
    EXPECT_NEAR (heardLowerDb, 14.25f, 0.5f);

    // The filter is the detector's only: the audio keeps its low end.
    CompressorHarness h;
    // A peak of 0.5 is -6 dB, below the knee that starts at -3 dB here, so the gain is exactly 1
    // and the samples can be compared for equality.
    h.law().thresholdDb = 0.0f;
    const auto bass = sine (40.0, 0.5f);
    h.run (4800, bass);
    for (int k = 0; k < 4800; ++k)
        ASSERT_EQ (h.block.getSample (1, k), bass (1, k)) << k;
}

TEST (Compressor, MixRampsFromFullyWetThenPassesTheInputBitExact)
{
    struct Case { double rate; bool delta; int firstExactSample; };
    // The ramp lasts 30 ms, 1440 steps at 48 kHz and 1323 at 44.1 kHz. The first step already
    // applies to sample 0, so the target is reached at index 1439 or 1322.
    const Case cases[] = { { 48000.0, false, 1439 }, { 44100.0, false, 1322 }, { 48000.0, true, 1439 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << (c.delta ? " delta" : ""));
        CompressorHarness h (c.rate);
        h.law().thresholdDb = -40.0f;
        h.law().mixPercent = 0.0f;
        h.settings.delta = c.delta;

        const auto input = busySignal();
        int lastDifferent = -1;
        // The 4096 samples reach far beyond the ramp, so a late deviation would also move
        // `lastDifferent`.
        for (int b = 0; b < 16; ++b)
        {
            const auto start = h.position;
            h.run (256, input);
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 256; ++k)
                {
                    // With nothing of the compressed signal in the mix, nothing is removed, so
                    // delta must be silent.
                    const auto expected = c.delta ? 0.0f : input (ch, start + k);
                    if (h.block.getSample (ch, k) != expected)
                        lastDifferent = juce::jmax (lastDifferent, (int) (start + k));
                }
        }
        EXPECT_EQ (lastDifferent + 1, c.firstExactSample);
        EXPECT_GT (h.gr(), 10.0f) << "the compressor was working all along";
    }
}

TEST (Compressor, DeltaPlaysExactlyWhatTheCompressorRemoves)
{
    // Each call starts a new harness at position 0, so an index into the returned audio is also
    // the signal time, and the runs can be compared sample by sample.
    const auto run = [] (float mix, bool delta)
    {
        CompressorHarness h;
        h.law().thresholdDb = -30.0f;
        h.law().mixPercent = mix;
        h.settings.delta = delta;
        juce::AudioBuffer<float> out (2, 0);
        for (int b = 0; b < 20; ++b)
        {
            h.run (480, busySignal());
            const auto at = out.getNumSamples();
            // The third argument keeps the audio collected so far while the buffer grows.
            out.setSize (2, at + 480, true);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, at, h.block, ch, 0, 480);
        }
        EXPECT_EQ (h.monitored, delta);
        return out;
    };

    const auto compressed = run (100.0f, false);
    const auto removed = run (100.0f, true);
    const auto halfRemoved = run (50.0f, true);
    const auto input = busySignal();

    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < compressed.getNumSamples(); ++k)
        {
            ASSERT_EQ (removed.getSample (ch, k), input (ch, k) - compressed.getSample (ch, k)) << ch << " " << k;
            // Past the 30 ms ramp from fully wet, half the mix removes half as much.
            if (k >= 1440)
                ASSERT_NEAR (halfRemoved.getSample (ch, k), 0.5f * removed.getSample (ch, k), 1.0e-6f) << ch << " " << k;
        }
}

TEST (Compressor, HistoryPointsAtTheirIntervalAndWrapAfter400)
{
    struct Case { double rate; int interval; int blockSize; int points; };
    // A point covers 20 ms, such as 960 samples at 48 kHz, but at least 64 samples: at 2 kHz, 20
    // ms would be just 40. The 401 points of the first case take the index past the end of the
    // ring.
    const Case cases[] = { { 48000.0, 960, 4096, 401 }, { 44100.0, 882, 333, 5 },
                           { 96000.0, 1920, 700, 3 }, { 2000.0, 64, 50, 6 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        CompressorHarness h (c.rate, c.blockSize);
        // The extra half interval leaves an unfinished point at the end, which must not advance
        // the index.
        const auto total = (long long) c.interval * c.points + c.interval / 2;
        while (h.position < total)
        {
            h.run ((int) juce::jmin ((long long) c.blockSize, total - h.position), nyquist (0.5f));
            // The index counts finished points modulo 400. A 4096-sample block completes four
            // points of 960 at once, and position 384000 brings the index back to 0.
            ASSERT_EQ (h.feed().historyWrite.load(), (int) ((h.position / c.interval) % 400)) << h.position;
        }
    }

    // The values of one point: input and output peaks in dBFS, the largest reduction.
    CompressorHarness h;
    h.runFor (1.0, 512, nyquist (0.5f));
    // The write index names the next slot, so the newest point is one behind it. Adding 399
    // instead of subtracting 1 keeps the result in range: 50 gives 49, and 0 gives 399.
    const auto newest = (size_t) ((h.feed().historyWrite.load() + 399) % 400);
    // With the settings left alone the threshold is -14 dB and the ratio 4:1. The input at -6.02
    // dB is 7.98 dB over, beyond the knee, so the reduction is about 5.98 dB.
    const auto reduction = 0.75f * (20.0f * std::log10 (0.5f) + 14.0f);
    EXPECT_NEAR (h.feed().historyIn[newest].load(), 20.0f * std::log10 (0.5f), 1.0e-4f);
    EXPECT_NEAR (h.feed().historyOut[newest].load(), 20.0f * std::log10 (0.5f) - reduction, 1.0e-3f);
    EXPECT_NEAR (h.feed().historyGr[newest].load(), reduction, 1.0e-3f);

    // A prepare starts the history afresh.
    h.prepare (512);
    EXPECT_EQ (h.feed().historyWrite.load(), 0);
    for (size_t i = 0; i < 400; ++i)
    {
        ASSERT_EQ (h.feed().historyIn[i].load(), -120.0f);
        ASSERT_EQ (h.feed().historyOut[i].load(), -120.0f);
        ASSERT_EQ (h.feed().historyGr[i].load(), 0.0f);
    }
}

TEST (Compressor, EmptyBlocksPublishAndChannelLessBlocksDoNothing)
{
    CompressorHarness h;
    h.law().thresholdDb = -30.0f;
    h.runFor (0.1, 480, nyquist (1.0f));
    const auto reduction = h.gr();
    // Counts published blocks; the steps below use it to tell whether a call published anything.
    const auto beats = h.feed().blocks.load();
    ASSERT_GT (reduction, 20.0f);

    juce::AudioBuffer<float> empty (2, 0), noChannels (0, 64), noSidechain (0, 0);
    h.settings.delta = true;
    // With no samples to play, the return value still follows the delta setting, the block is
    // counted and the reduction stays where it was.
    EXPECT_TRUE (h.stage.process (empty, noSidechain, h.settings));
    EXPECT_EQ (h.feed().blocks.load(), beats + 1);
    EXPECT_EQ (h.gr(), reduction);

    h.settings.delta = false;
    EXPECT_FALSE (h.stage.process (empty, noSidechain, h.settings));
    EXPECT_EQ (h.feed().blocks.load(), beats + 2);

    h.settings.delta = true;
    // Without channels the call returns false even with delta on, and the counter stands still.
    EXPECT_FALSE (h.stage.process (noChannels, noSidechain, h.settings));
    EXPECT_EQ (h.feed().blocks.load(), beats + 2);
}

TEST (Compressor, RecoversFromNonFiniteInputWithinOneBlock)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    const auto constant = [] (float v) -> CompressorHarness::Signal { return [v] (int, long long) { return v; }; };
    // Wherever the block starts, 512 consecutive positions contain exactly one with remainder 100.
    const CompressorHarness::Signal oneNaN = [=] (int, long long t) { return t % 512 == 100 ? nan : 1.0f; };

    struct Case { const char* what; std::vector<CompressorHarness::Signal> poison; };
    const Case cases[] = {
        { "a NaN block then a +inf block", { constant (nan), constant (inf) } },
        { "a -inf block", { constant (-inf) } },
        { "one NaN sample in a loud block", { oneNaN } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CompressorHarness poisoned, fresh;
        for (auto* h : { &poisoned, &fresh })
            h->law().thresholdDb = -30.0f;

        // Loads the envelope and reduction first, so that matching the fresh instance later proves
        // this state was dropped too.
        poisoned.runFor (0.05, 512, nyquist (1.0f));
        for (const auto& signal : c.poison)
        {
            const auto start = poisoned.position;
            poisoned.run (512, signal);
            for (int k = 0; k < 512; ++k)
                if (! std::isfinite (signal (0, start + k)))
                    ASSERT_FALSE (std::isfinite (poisoned.block.getSample (0, k))) << "non-finite input passes through";
        }
        EXPECT_TRUE (std::isfinite (poisoned.gr()));

        // From the next finite block on, it behaves exactly like a freshly prepared instance.
        const auto music = busySignal();
        // Taken before the loop, so that both instances hear the music from its first sample and
        // go on through it across blocks.
        const auto poisonedStart = poisoned.position, freshStart = fresh.position;
        for (int b = 0; b < 8; ++b)
        {
            poisoned.run (512, offset (music, poisonedStart));
            fresh.run (512, offset (music, freshStart));
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 512; ++k)
                    ASSERT_EQ (poisoned.block.getSample (ch, k), fresh.block.getSample (ch, k)) << b << " " << ch << " " << k;
        }
        EXPECT_GT (poisoned.gr(), 10.0f) << "and it compresses";
    }
}

TEST (LinearSmoother, RampsInAFixedNumberOfStepsAndRestartsOnANewTarget)
{
    LinearSmoother s;
    // Four steps make the moves quarters of the distance. These fractions are exact in binary,
    // which allows the comparisons for equality.
    s.reset (4, 1.0f);
    EXPECT_EQ (s.next(), 1.0f) << "no ramp after a reset";

    s.setTarget (0.0f);
    const float down[] = { 0.75f, 0.5f, 0.25f, 0.0f, 0.0f };
    for (auto expected : down)
        EXPECT_EQ (s.next(), expected);

    // A new target mid-ramp starts a full ramp from where the value is.
    s.setTarget (1.0f);
    EXPECT_EQ (s.next(), 0.25f);
    EXPECT_EQ (s.next(), 0.5f);
    // The step is worked out again from the current 0.5 over four steps, so it is now 0.125.
    s.setTarget (0.0f);
    const float back[] = { 0.375f, 0.25f, 0.125f, 0.0f };
    for (auto expected : back)
        EXPECT_EQ (s.next(), expected);
    EXPECT_FALSE (s.isRamping());

    // Setting the same target again does not restart the ramp.
    s.reset (4, 0.0f);
    s.setTarget (1.0f);
    s.next();
    // Neighbouring floats at 1 are about 1e-7 apart, so this sum rounds to exactly 1. A restarted
    // ramp would give 0.25 + 0.75 / 4 = 0.4375 next instead of 0.5.
    s.setTarget (1.0f + 1.0e-8f);
    const float up[] = { 0.5f, 0.75f, 1.0f, 1.0f };
    for (auto expected : up)
        EXPECT_EQ (s.next(), expected);

    // Without steps a target is taken at once.
    s.reset (0, 0.0f);
    s.setTarget (0.3f);
    EXPECT_EQ (s.next(), 0.3f);
    EXPECT_FALSE (s.isRamping());
}
