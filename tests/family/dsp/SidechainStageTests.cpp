/*
 * Checks the sidechain stage alone and then inside the whole compressor. The first group drives it
 * through `Stage`, which builds a block from a signal function, passes it to `take()` and reads
 * the filtered result with `out()`; the returned bool says whether the detector should use the
 * sidechain. The second group runs `CompressorHarness` with a main and a sidechain signal and
 * judges by gain reduction, output and monitoring. Signals are functions of channel and absolute
 * sample time, so two stages at the same position receive identical input and can be compared bit
 * for bit.
 */
#include "CompressorHarness.h"

#include "family/dsp/SidechainStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// A prepared stage and the settings the compressor stage would hand it.
struct Stage
{
    explicit Stage (int blockSize = 512) { stage.prepare (48000.0, blockSize); }

    // Runs one block of `n` samples of a sidechain with `channels` channels.
    bool run (int n, int channels, const CompressorHarness::Signal& signal, float gain = 1.0f)
    {
        juce::AudioBuffer<float> buffer (channels, n);
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < n; ++k)
                buffer.setSample (c, k, signal (c, position + k));
        // Moves on even when the stage refuses the block, so the signal runs on without a jump
        // from one call to the next.
        position += n;
        // The frequency is read anew on each run, so a test can change it between blocks.
        return stage.take (buffer, gain, { frequency });
    }

    // Reads the stage's own buffer, so it shows the result of the latest run only.
    float out (int channel, int k) const { return stage.signal().getSample (channel, k); }

    float frequency = 20.0f;
    long long position = 0;
    family::SidechainStage stage;
};

CompressorHarness::Signal constant (float v)
{
    return [v] (int, long long) { return v; };
}

CompressorHarness::Signal perChannel (float left, float right)
{
    // The sign flips every sample while the magnitude stays put: a steady level at half the sample
    // rate, far above the high-pass range. Every channel but 0 gets `right`.
    return [=] (int c, long long t) { return ((t & 1) == 0 ? 1.0f : -1.0f) * (c == 0 ? left : right); };
}
} // namespace

TEST (SidechainStage, FilterIsOffUpTo21HzAndClampedAt1kHz)
{
    // A DC offset shows the filter at once: it passes untouched (times the gain) only while off.
    struct Case { float frequency; bool filtering; };
    const Case cases[] = { { 20.0f, false }, { 21.0f, false }, { 21.5f, true }, { 500.0f, true },
                           { 1000.0f, true }, { 5000.0f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        Stage s (4096);
        s.frequency = c.frequency;
        // 0.5 times the gain of 2 is exactly 1.0 in float, so the unfiltered cases can be compared
        // with ==.
        ASSERT_TRUE (s.run (4096, 2, constant (0.5f), 2.0f));

        if (! c.filtering)
        {
            for (int k = 0; k < 4096; ++k)
                ASSERT_EQ (s.out (0, k), 1.0f) << k;
            continue;
        }
        // 4096 samples are about 85 ms at 48 kHz, long enough for the offset to die away even at
        // 21.5 Hz, so only the last sample is judged.
        EXPECT_LT (std::abs (s.out (0, 4095)), 0.01f);
    }

    // At and above 1 kHz the filter is the 1 kHz one.
    Stage at1k, above;
    at1k.frequency = 1000.0f;
    above.frequency = 5000.0f;
    // Seeding a new generator from time and channel makes the noise a pure function of both: the
    // two stages get the same samples, while channels 0 and 1 differ.
    const auto noise = [] (int c, long long t) { return juce::Random (t * 2 + c).nextFloat() - 0.5f; };
    at1k.run (512, 2, noise);
    above.run (512, 2, noise);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ (at1k.out (1, k), above.out (1, k));
}

TEST (SidechainStage, HighPassIsThreeDecibelsDownAtItsFrequency)
{
    for (const auto frequency : { 50.0f, 120.0f, 1000.0f })
    {
        SCOPED_TRACE (frequency);
        Stage s (4800);
        s.frequency = frequency;
        const auto tone = sine (frequency, 1.0f);
        // `out()` sees only the tenth block, by which time the filter's start-up has faded. That
        // block is 100 ms, or 5 full cycles at 50 Hz, so the peak search meets a crest at each
        // frequency.
        for (int b = 0; b < 10; ++b)
            s.run (4800, 1, tone);

        float peak = 0.0f;
        for (int k = 0; k < 4800; ++k)
            peak = juce::jmax (peak, std::abs (s.out (0, k)));
        EXPECT_NEAR (peak, std::sqrt (0.5f), 0.005f);
    }
}

TEST (SidechainStage, RedesignsOnlyOnRealChangesAndClearsOnlyWhenSwitchedOff)
{
    const auto noise = [] (int c, long long t) { return juce::Random (t * 2 + c + 7).nextFloat() - 0.5f; };

    // Against a stage that stays at 500 Hz: a change of 0.01 Hz or less keeps the design.
    Stage s, at500;
    s.frequency = at500.frequency = 500.0f;
    // Each call runs `at500` one block further, so it must be called exactly once after each
    // `s.run`, or the two stages fall out of step.
    const auto sameAsAt500 = [&]
    {
        at500.run (512, 2, noise);
        for (int k = 0; k < 512; ++k)
            if (! juce::exactlyEqual (s.out (0, k), at500.out (0, k)))
                return false;
        return true;
    };
    s.run (512, 2, noise);
    EXPECT_TRUE (sameAsAt500());

    s.frequency = 500.005f;
    s.run (512, 2, noise);
    EXPECT_TRUE (sameAsAt500());

    s.frequency = 500.02f;
    s.run (512, 2, noise);
    EXPECT_FALSE (sameAsAt500());

    // Turned off for one block and on again, the filter starts like a fresh one; a redesign alone
    // keeps the filter's memory.
    const auto fresh = [&] (float frequency, long long at)
    {
        // A new stage placed at sample `at` with empty filter memory. Its last sample equals that
        // of `s` for the same block only if `s` had no memory left either.
        Stage f;
        f.frequency = frequency;
        f.position = at;
        f.run (512, 2, noise);
        return f.out (0, 511);
    };

    // 20 Hz is in the range where the filter is off, and this one block is enough to clear its
    // memory.
    s.frequency = 20.0f;
    s.run (512, 2, noise);
    s.frequency = 500.02f;
    s.run (512, 2, noise);
    // `s.run` has already moved the position past the block, so going back 512 gives the block's
    // start.
    EXPECT_EQ (s.out (0, 511), fresh (500.02f, s.position - 512));

    s.frequency = 700.0f;
    s.run (512, 2, noise);
    // No off block came before the change to 700 Hz, so the memory from 500.02 Hz still sounds in
    // the output.
    EXPECT_NE (s.out (0, 511), fresh (700.0f, s.position - 512));
}

TEST (SidechainStage, LatchesOnTheFirstNonSilentBlockUntilReset)
{
    Stage s;
    struct Step { float level; bool used; };
    // The level is on the right channel only, so one channel is enough to latch. 5e-8 is under the
    // threshold and stays unused, 1e-7 meets it, and the silent blocks after that still count as
    // used.
    const Step steps[] = { { 0.0f, false }, { 5.0e-8f, false }, { 1.0e-7f, true }, { 0.0f, true }, { 0.0f, true } };
    for (const auto& step : steps)
        EXPECT_EQ (s.run (64, 2, perChannel (0.0f, step.level)), step.used) << step.level;

    s.stage.reset();
    EXPECT_FALSE (s.run (64, 2, constant (0.0f)));
    EXPECT_TRUE (s.run (64, 2, constant (0.5f)));
}

// One sample decides: a magnitude of 1e-7 or more, infinities included, is signal; NaN is not.
TEST (SidechainStage, OneSampleAtTheThresholdDecides)
{
    // Every row gets its own stage, since a latch from one row would make the next pass. The
    // `nextafter` row is the largest float below the threshold.
    struct Row { float value; bool used; };
    const Row rows[] = {
        { std::numeric_limits<float>::quiet_NaN(), false },
        { std::numeric_limits<float>::infinity(), true },
        { -std::numeric_limits<float>::infinity(), true },
        { -1.0e-7f, true },
        { std::nextafter (1.0e-7f, 0.0f), false },
        { 1.0e-40f, false },
    };
    for (const auto& row : rows)
    {
        Stage s;
        const auto v = row.value;
        // Only sample 37 of the right channel is non-zero, so a scan that skips samples or looks
        // at the left channel alone would miss it.
        EXPECT_EQ (s.run (64, 2, [v] (int c, long long t) { return c == 1 && t == 37 ? v : 0.0f; }), row.used) << row.value;
    }
}

TEST (SidechainStage, UnusableBlocksAndLayoutsLeaveTheDetectorOnItsOwnSignal)
{
    Stage s (512); // room for 4096 samples
    EXPECT_FALSE (s.run (0, 2, constant (0.5f))) << "empty block";
    EXPECT_FALSE (s.run (4097, 2, constant (0.5f))) << "longer than the buffers";
    EXPECT_FALSE (s.run (512, 0, constant (0.5f))) << "no sidechain channels";
    // Exactly the capacity is accepted, and the refused blocks before it have done no lasting
    // harm.
    EXPECT_TRUE (s.run (4096, 2, constant (0.5f)));

    family::SidechainStage unprepared;
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    // Without `prepare()` there are no buffers to filter into, so even a full-scale sample is
    // refused.
    EXPECT_FALSE (unprepared.take (buffer, 1.0f, {}));
}

TEST (SidechainStage, MonoSidechainFeedsBothChannels)
{
    // 20 Hz covers the path with the filter off, 300 Hz the one with it on.
    for (const auto frequency : { 20.0f, 300.0f })
    {
        SCOPED_TRACE (frequency);
        Stage mono, stereo;
        mono.frequency = stereo.frequency = frequency;
        const auto noise = [] (int c, long long t) { return juce::Random (t * 2 + c + 3).nextFloat() - 0.5f; };
        ASSERT_TRUE (mono.run (512, 1, noise, 0.5f));
        ASSERT_TRUE (stereo.run (512, 2, noise, 0.5f));
        for (int k = 0; k < 512; ++k)
        {
            ASSERT_EQ (mono.out (1, k), mono.out (0, k));
            ASSERT_EQ (stereo.out (0, k), mono.out (0, k));
        }
        // Guards the test itself: the stereo channels carry different noise, so the equalities
        // above cannot hold just because everything is alike.
        EXPECT_NE (stereo.out (1, 511), stereo.out (0, 511));
    }
}

TEST (SidechainStage, NonFiniteSidechainLeavesNoTraceInTheFilter)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto noise = [] (int c, long long t) { return juce::Random (t * 2 + c + 5).nextFloat() - 0.5f; };

    Stage poisoned, fresh;
    poisoned.frequency = fresh.frequency = 300.0f;
    poisoned.run (512, 2, noise);
    // The blocks cover samples 0-511, 512-1023 and 1024-1535, so the NaN at 700 falls in the
    // second and the infinity at 1100 in the third.
    poisoned.run (512, 2, [=] (int, long long t) { return t == 700 ? nan : 0.1f; });
    poisoned.run (512, 2, [=] (int, long long t) { return t == 1100 ? std::numeric_limits<float>::infinity() : 0.1f; });

    // Lines the new stage up at sample 1536, so both get the same noise. Equal output then means
    // the bad blocks left the filter as empty as a new one, with nothing kept from the first noise
    // block either.
    fresh.position = poisoned.position;
    poisoned.run (512, 2, noise);
    fresh.run (512, 2, noise);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ (poisoned.out (c, k), fresh.out (c, k));
}

//==============================================================================
TEST (SidechainInCompressor, DrivesTheDetectorScaledByTheInputGain)
{
    // A quiet main signal, a loud sidechain: the sidechain sets the reduction, the main carries it.
    CompressorHarness h (48000.0, 512, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    h.law().thresholdDb = -30.0f;
    h.law().ratio = 20.0f;
    h.runFor (1.0, 512, nyquist (0.001f), nyquist (1.0f));
    EXPECT_TRUE (h.stage.sidechainActive());
    // The sidechain at 0 dBFS is 30 dB over the threshold; at 20:1 the reduction is 30 · (1 -
    // 1/20) = 28.5 dB. The main input at -60 dBFS would cause none by itself.
    EXPECT_NEAR (h.gr(), 28.5f, 1.0e-3f);
    EXPECT_NEAR (std::abs (h.block.getSample (0, 0)), 0.001f * std::pow (10.0f, -0.05f * h.gr()), 1.0e-8f);
    // The history is a ring of 400 entries and the write index points at the next slot. Adding 399
    // steps back by one without going negative: 0 gives 399, 5 gives 4.
    const auto newest = (size_t) ((h.feed().historyWrite.load() + 399) % 400);
    EXPECT_NEAR (h.feed().historyIn[newest].load(), -60.0f, 1.0e-3f) << "the history shows the main input";

    // +6 dB of input gain: a sidechain at -6 dBFS counts like a main input at the gained level.
    const auto reductionAt = [] (bool throughSidechain)
    {
        CompressorHarness c (48000.0, 512, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
        c.law().thresholdDb = -30.0f;
        // The gain applies to the sidechain path only, so the second run puts the same 6 dB into
        // its main signal by hand.
        c.settings.sidechainGainDb = 6.0f;
        if (throughSidechain)
            c.runFor (1.0, 512, silence(), nyquist (0.5f));
        else
            c.runFor (1.0, 512, nyquist (0.5f * dbToAmplitude (6.0)));
        return c.gr();
    };
    EXPECT_NEAR (reductionAt (true), reductionAt (false), 1.0e-3f);
}

TEST (SidechainInCompressor, SilentSidechainLatchesOnlyOnceItPlays)
{
    CompressorHarness h (48000.0, 512, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    h.law().thresholdDb = -30.0f;
    // A fixed 50 ms release lets the reduction fall predictably: the 3 s of silence further down
    // are 60 times that, enough to get below 0.01 dB.
    h.law().autoRelease = false;
    h.law().releaseMs = 50.0f;
    h.settings.listen = true;

    // Connected but silent: the compressor hears itself, and listen plays what it hears.
    h.runFor (0.5, 512, nyquist (1.0f), silence());
    EXPECT_FALSE (h.stage.sidechainActive());
    EXPECT_GT (h.gr(), 20.0f);
    EXPECT_EQ (h.monitored, true);
    EXPECT_EQ (std::abs (h.block.getSample (0, 0)), 1.0f) << "the main signal the detector hears, not the compressed one";

    // One block with signal, then silence again: the sidechain keeps driving the detector.
    h.run (512, nyquist (1.0f), nyquist (0.001f));
    EXPECT_TRUE (h.stage.sidechainActive());
    // The latching block was at -60 dBFS, well under the threshold, so it added no reduction of
    // its own. From here the detector gets silence although the main signal is at full scale.
    h.runFor (3.0, 512, nyquist (1.0f), silence());
    EXPECT_TRUE (h.stage.sidechainActive());
    EXPECT_LT (h.gr(), 0.01f) << "the silent sidechain lets the loud main through";
    EXPECT_EQ (h.monitored, true);

    // Clears the latch, so a silent sidechain is ignored again until it plays.
    h.stage.reset();
    h.run (512, nyquist (1.0f), silence());
    EXPECT_FALSE (h.stage.sidechainActive());
}

TEST (SidechainInCompressor, OnlyTheRightSidechainChannelsReachTheDetector)
{
    using Set = juce::AudioChannelSet;
    struct Case { const char* what; Set main, sidechain; float left, right; bool compresses; };
    // The quiet 0.001 is -60 dBFS: loud enough to latch the sidechain, too low for the -30 dB
    // threshold. The main is at full scale throughout, so a detector listening to it by mistake
    // would compress in every row. A mono sidechain has no channel 1, so its `right` value goes
    // unused.
    const Case cases[] = {
        { "mono main, stereo sidechain loud on the left", Set::mono(), Set::stereo(), 1.0f, 0.001f, true },
        { "mono main, stereo sidechain loud on the right", Set::mono(), Set::stereo(), 0.001f, 1.0f, false },
        { "stereo main loud, mono sidechain quiet", Set::stereo(), Set::mono(), 0.001f, 0.0f, false },
        { "stereo main loud, mono sidechain loud", Set::stereo(), Set::mono(), 1.0f, 0.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CompressorHarness h (48000.0, 512, c.main, c.sidechain);
        h.law().thresholdDb = -30.0f;
        h.runFor (0.5, 512, perChannel (1.0f, 1.0f), perChannel (c.left, c.right));
        ASSERT_TRUE (h.stage.sidechainActive());
        // The two checks together leave no middle ground: the reduction must be above 20 dB or
        // below 0.01 dB, and a value in between fails either way.
        EXPECT_EQ (h.gr() > 20.0f, c.compresses) << h.gr();
        EXPECT_EQ (h.gr() < 0.01f, ! c.compresses) << h.gr();
    }
}

TEST (SidechainInCompressor, ListenPlaysTheFilteredSidechainEvenOverDelta)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set main; bool delta; };
    const Case cases[] = { { Set::stereo(), false }, { Set::stereo(), true }, { Set::mono(), true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.main.size() << (c.delta ? " delta" : ""));
        CompressorHarness h (48000.0, 512, c.main, Set::stereo());
        h.law().thresholdDb = -30.0f;
        h.settings.listen = true;
        h.settings.delta = c.delta;
        h.settings.sidechainEq.highPassHz = 200.0f;
        h.settings.sidechainGainDb = -6.0f;

        // The same sidechain through a bare stage: what the listener must hear.
        Stage reference;
        reference.frequency = 200.0f;
        const auto sidechain = [] (int ch, long long t) { return juce::Random (t * 2 + ch + 11).nextFloat() - 0.5f; };
        for (int b = 0; b < 4; ++b)
        {
            h.run (512, nyquist (0.8f), sidechain);
            // The gain must come out as the very same float the compressor uses, about 0.501,
            // since the samples are compared for exact equality below.
            reference.run (512, 2, sidechain, std::pow (10.0f, 0.05f * -6.0f));
        }

        EXPECT_EQ (h.monitored, true);
        // A mono main has one output channel, so only the left sidechain channel is compared
        // there.
        for (int ch = 0; ch < c.main.size(); ++ch)
            for (int k = 0; k < 512; ++k)
                ASSERT_EQ (h.block.getSample (ch, k), reference.out (ch, k)) << ch << " " << k;
    }
}

TEST (SidechainInCompressor, BlocksLongerThanTheBuffersGetDeltaOnlyWhereTheDryCopyReaches)
{
    using Set = juce::AudioChannelSet;
    const auto run = [] (bool delta)
    {
        // Held by pointer so the finished harness, with its output block, can be returned and
        // compared after the lambda ends.
        auto h = std::make_unique<CompressorHarness> (48000.0, 512, Set::stereo(), Set::stereo());
        h->law().thresholdDb = -30.0f;
        h->settings.delta = delta;
        h->run (5000, nyquist (1.0f), nyquist (1.0f));
        EXPECT_FALSE (h->stage.sidechainActive()) << "too long for the sidechain buffers";
        return h;
    };

    const auto plain = run (false);
    const auto withDelta = run (true);
    for (int k = 0; k < 5000; ++k)
    {
        // `nyquist` returns a signal function; calling it for channel 0 at time k gives back the
        // input sample, as the harness has overwritten its block with the output.
        const auto input = nyquist (1.0f) (0, k);
        // Delta is what the compressor took away, input minus compressed output. It reaches up to
        // sample 4095; from 4096 on the output is the plain compressed signal.
        const auto expected = k < 4096 ? input - plain->block.getSample (0, k) : plain->block.getSample (0, k);
        ASSERT_EQ (withDelta->block.getSample (0, k), expected) << k;
    }
}
