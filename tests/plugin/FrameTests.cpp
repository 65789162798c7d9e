/*
 * Drives the whole processor block by block and checks what surrounds the compressor: gain ramps,
 * the bypass crossfade, meter taps, the dry ring and gain match. A fixture configures and prepares
 * the processor, generates a continuous sine and hands back each output next to its untouched
 * input. Tests then compare samples, often bit for bit, or read the stage's internal state between
 * blocks. Parameters given to the fixture are in force from the first block, while those set later
 * take effect through the next one processed.
 */
#include "plugin/PluginProcessor.h"
#include "family/state/SharedSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace family
{
// The frame tests plant a sentinel in the dry ring and follow its write position.
struct DryRingTestAccess
{
    // The pointer leads into the ring's own storage, so a write through it changes what the stage
    // holds.
    static float* samples (DryRing& ring, int channel) { return ring.ring[(size_t) channel].data(); }
    static int writePos (const DryRing& ring) { return ring.writePos; }
};

struct IoStageTestAccess
{
    static float* dry (IoStage& io, int channel) { return DryRingTestAccess::samples (io.dry, channel); }
    static int writePos (const IoStage& io) { return DryRingTestAccess::writePos (io.dry); }
};
} // namespace family

namespace
{
using Set = juce::AudioChannelSet;
constexpr double pi = juce::MathConstants<double>::pi;

// The processor as a host drives it, with the compressor set so that it never reduces the test
// signals (threshold 0 dB, signals at or below -14 dBFS): whatever changes is the frame's doing.
struct Frame
{
    // The order matters: parameters are stored before prepareToPlay, so processing starts at their
    // values without a ramp or fade. The caller's list comes after the threshold and can therefore
    // override it.
    explicit Frame (double rate = 48000.0, Set main = Set::stereo(), std::initializer_list<std::pair<const char*, float>> params = {})
        : sampleRate (rate)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (main);
        layout.inputBuses.add (Set::disabled());
        layout.outputBuses.add (main);
        const auto accepted = processor.setBusesLayout (layout);
        jassert (accepted);
        // jassert does not evaluate its condition in release builds, which would leave the
        // variable unused.
        juce::ignoreUnused (accepted);

        set ("threshold", 0.0f);
        for (const auto& p : params)
            set (p.first, p.second);
        processor.prepareToPlay (sampleRate, 512);
    }

    // Writes the plain value, such as decibels, straight into the parameter's atomic, without
    // normalising it or telling the host. The id must exist, because the returned pointer is
    // dereferenced unchecked.
    void set (const char* id, float value) { processor.ioState().getRawParameterValue (id)->store (value); }

    family::IoStage& io() { return processor.ioStage(); }
    int channels() const { return processor.getMainBusNumInputChannels(); }

    // A 997 Hz sine (channel 1 at a slightly different level), continuing from the last block.
    juce::AudioBuffer<float> tone (int n, float amplitude)
    {
        juce::AudioBuffer<float> b (channels(), n);
        for (int c = 0; c < channels(); ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, amplitude * (c == 0 ? 1.0f : 0.8f)
                                       * (float) std::sin (2.0 * pi * 997.0 * (double) (position + i) / sampleRate));
        return b;
    }

    // Works on a copy because processBlock overwrites its buffer, so the caller can still compare
    // the output with the input.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> b (input);
        juce::MidiBuffer midi;
        processor.processBlock (b, midi);
        position += input.getNumSamples();
        return b;
    }

    juce::AudioBuffer<float> runTone (int n, float amplitude) { return run (tone (n, amplitude)); }

    void runFor (double seconds, float amplitude, int blockSize = 480)
    {
        // The last block is shortened to hit the exact length: 30 s at 48 kHz in blocks of 512 is
        // 2812 full blocks and one of 256.
        for (auto left = (long long) std::llround (seconds * sampleRate); left > 0; left -= blockSize)
            runTone ((int) std::min<long long> (blockSize, left), amplitude);
    }

    // Declared before the processor so that JUCE is initialised before it is built and shut down
    // only after it is gone.
    juce::ScopedJuceInitialiser_GUI juceInit;
    double sampleRate;
    VorletAudioProcessor processor;
    long long position = 0;
};

// Compares bits rather than values, so even 0.0 and -0.0 count as different.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// Averages the power over all channels together, hence 10 and not 20 times the logarithm. Complete
// silence gives minus infinity.
double rmsDb (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);
    return 10.0 * std::log10 (sum / (b.getNumChannels() * b.getNumSamples()));
}

// Rounds to float as the signal path does. Tests needing the exact decibels of a gain convert this
// result back instead of using the nominal figure.
float lin (double db) { return (float) std::pow (10.0, db / 20.0); }
} // namespace

//==============================================================================
TEST (Frame, AtUnityGainsChangesNoSample)
{
    // Gain match on or off: with nothing between the two weighers the correction stays at 0 dB.
    for (const float match : { 0.0f, 1.0f })
    {
        Frame f (48000.0, Set::stereo(), { { "gainMatch", match } });
        for (int i = 0; i < 40; ++i)
        {
            const auto in = f.tone (480, lin (-14.0));
            ASSERT_TRUE (identical (f.run (in), in)) << "block " << i << ", gain match " << match;
        }
        EXPECT_EQ (f.io().gainMatch().correctionDb(), 0.0f);
        EXPECT_EQ (f.io().feed().matchDbShown.load(), 0.0f);
    }
}

TEST (Frame, GainChangesRampAcrossOneBlock)
{
    struct Case { const char* id; float fromDb, toDb; };
    const Case cases[] = { { "inGain", 0.0f, 6.0f }, { "outGain", 0.0f, 6.0f }, { "outGain", 6.0f, -6.0f }, { "inGain", -6.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.fromDb) + " to " + juce::String (c.toDb));
        Frame f (48000.0, Set::stereo(), { { c.id, c.fromDb } });
        // One block at the starting gain, so that the change below is the only thing that can
        // cause a ramp.
        f.runTone (512, lin (-20.0));

        f.set (c.id, c.toDb);
        const int n = 512;
        const auto in = f.tone (n, lin (-20.0));
        const auto out = f.run (in);
        const double from = lin (c.fromDb), to = lin (c.toDb);
        // The ramp is linear in gain, not in decibels: from 0 to 6 dB, sample 256 of 512 has a
        // gain of about 1.498, halfway between 1 and 1.995. Sample 0 still has the old gain and
        // the target is first reached at the start of the next block. Dividing by the input is
        // sound because 997 shares no factor with 48000, so the sine meets zero on a sample only
        // once in 24000.
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 1; k < n; k += 37)
                EXPECT_NEAR (out.getSample (ch, k) / in.getSample (ch, k), from + k * (to - from) / n, 2.0e-6 * to)
                    << "sample " << k;

        const auto nextIn = f.tone (n, lin (-20.0));
        const auto nextOut = f.run (nextIn);
        for (int k = 0; k < n; k += 41)
            EXPECT_NEAR (nextOut.getSample (0, k) / nextIn.getSample (0, k), to, 2.0e-6 * to) << "next block, sample " << k;
    }
}

TEST (Frame, BypassCrossfadesInEightMilliseconds)
{
    struct Case { double rate; int length; };
    // Eight milliseconds are 384 samples at 48 kHz but 352.8 at 44.1 kHz, so there the fade
    // reaches its end within the 353rd sample.
    for (const auto c : { Case { 48000.0, 384 }, Case { 44100.0, 353 } })
    {
        SCOPED_TRACE (c.rate);
        // Output gain 0: the processed signal is silence and a constant 1.0 input shows the fade itself.
        Frame f (c.rate, Set::stereo(), { { "outGain", -100.0f } });
        juce::AudioBuffer<float> ones (2, 1024);
        ones.clear();
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, 1024);

        EXPECT_EQ (f.run (ones).getSample (0, 1000), 0.0f);

        f.set ("bypass", 1.0f);
        auto out = f.run (ones);
        // After k + 1 steps sample k carries that share of the dry signal. At 48 kHz sample 382 is
        // at 383/384, still below one, and sample 383 is exactly one.
        const float step = 1.0f / (float) (c.rate * 0.008);
        EXPECT_EQ (out.getSample (0, 0), step);   // the first sample already carries a step
        EXPECT_LT (out.getSample (1, c.length - 2), 1.0f);
        EXPECT_EQ (out.getSample (1, c.length - 1), 1.0f);
        EXPECT_EQ (out.getSample (0, 1023), 1.0f);

        // Read after the fade block, in which the processed signal was still needed. From here a
        // fully bypassed block must leave the count alone.
        const auto counter = f.processor.compressorFeed().blocks.load();
        EXPECT_TRUE (identical (f.run (ones), ones));
        EXPECT_EQ (f.processor.compressorFeed().blocks.load(), counter) << "the compressor ran while bypassed";

        f.set ("bypass", 0.0f);
        out = f.run (ones);
        EXPECT_EQ (out.getSample (0, 0), 1.0f - step);
        EXPECT_GT (out.getSample (0, c.length - 2), 0.0f);
        EXPECT_EQ (out.getSample (0, c.length - 1), 0.0f);
        // Fading back needs the processed signal from the first sample on, so the compressor runs
        // again in this very block.
        EXPECT_EQ (f.processor.compressorFeed().blocks.load(), counter + 1);
    }
}

TEST (Frame, PreparedWhileBypassedStartsDryWithoutAFade)
{
    // The two gains would add up to -6 dB, so any processed signal reaching the output would break
    // the bit comparison.
    Frame f (48000.0, Set::stereo(), { { "bypass", 1.0f }, { "outGain", -12.0f }, { "inGain", 6.0f } });
    const auto counter = f.processor.compressorFeed().blocks.load();
    const auto in = f.tone (512, lin (-14.0));
    EXPECT_TRUE (identical (f.run (in), in));
    EXPECT_EQ (f.processor.compressorFeed().blocks.load(), counter);
}

TEST (Frame, FullBypassFeedsBothMetersTheDryInput)
{
    Frame f (48000.0, Set::stereo(), { { "gainMatch", 1.0f }, { "inGain", -6.0f } });
    f.runFor (1.0, lin (-14.0));
    // Makes sure there is a clear correction to hide. Without it the zero expected under bypass
    // would prove nothing.
    ASSERT_GT (f.io().feed().matchDbShown.load(), 3.0f);

    f.set ("bypass", 1.0f);
    f.runTone (512, lin (-14.0));   // the fade completes in this block
    const auto matchDb = f.io().gainMatch().correctionDb();
    const auto inAverage = f.io().gainMatch().inputAverage();
    // Clears the peaks left by earlier blocks, so the values read at the end can only come from
    // the fully bypassed one.
    for (auto* tap : { &f.io().feed().input, &f.io().feed().output })
        for (int c = 0; c < 2; ++c)
            tap->peak[c].store (0.0f);

    const auto in = f.tone (512, lin (-14.0));
    const auto out = f.run (in);
    EXPECT_TRUE (identical (out, in));
    // The displayed value drops to zero while the measured correction is kept, so the two must be
    // checked separately.
    EXPECT_EQ (f.io().feed().matchDbShown.load(), 0.0f);
    EXPECT_EQ (f.io().gainMatch().correctionDb(), matchDb);            // gain match stands still
    EXPECT_EQ (f.io().gainMatch().inputAverage(), inAverage);

    for (auto* tap : { &f.io().feed().input, &f.io().feed().output })
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (tap->peak[c].load(), in.getMagnitude (c, 0, 512));
}

TEST (Frame, MonoBusTouchesOnlyItsChannel)
{
    Frame f (48000.0, Set::mono(), { { "inGain", 6.0f } });
    ASSERT_EQ (f.channels(), 1);
    // Plants marks in the second channel's meters and dry ring. They must survive a mono block,
    // which has no second channel to write. Index 5 lies within the 256 samples processed next, so
    // a stray write would hit it.
    f.io().feed().input.peak[1].store (0.125f);
    f.io().feed().output.peak[1].store (0.25f);
    family::IoStageTestAccess::dry (f.io(), 1)[5] = 0.5f;

    const auto in = f.tone (256, lin (-20.0));
    const auto out = f.run (in);
    EXPECT_NEAR (out.getSample (0, 100) / in.getSample (0, 100), lin (6.0), 1.0e-5);
    EXPECT_EQ (f.io().feed().input.channels.load(), 1);
    EXPECT_EQ (f.io().feed().output.channels.load(), 1);
    EXPECT_EQ (f.io().feed().input.peak[1].load(), 0.125f);
    EXPECT_EQ (f.io().feed().output.peak[1].load(), 0.25f);
    EXPECT_EQ (family::IoStageTestAccess::dry (f.io(), 1)[5], 0.5f);
    // The ring holds the input as it arrived, before the 6 dB of input gain, and a newly prepared
    // ring is filled from index 0.
    EXPECT_EQ (family::IoStageTestAccess::dry (f.io(), 0)[5], in.getSample (0, 5));

    // The 512 samples cover the whole 384-sample fade, so the next block is purely dry.
    f.set ("bypass", 1.0f);
    f.runTone (512, lin (-20.0));
    const auto dryIn = f.tone (64, lin (-20.0));
    EXPECT_TRUE (identical (f.run (dryIn), dryIn));
}

TEST (Frame, PrepareTakesTheUsersMeterMode)
{
    // Ends on false, the default, for whatever runs next in this process.
    for (const bool truePeak : { true, false })
    {
        family::store (family::sharedSettingsOptions(), "truePeak", truePeak);
        Frame f;
        EXPECT_EQ (f.io().feed().truePeakMode.load(), truePeak);
        // Flips the flag away from the stored setting. Otherwise the second prepare would find the
        // right value already there and the check could not fail.
        f.io().feed().truePeakMode.store (! truePeak);
        f.processor.prepareToPlay (48000.0, 512);
        EXPECT_EQ (f.io().feed().truePeakMode.load(), truePeak);
    }
}

TEST (Frame, EmptyBlockOnlyRunsTheCompressorStage)
{
    Frame f;
    f.runTone (100, lin (-20.0));
    // Three counters tell the stages apart: a block without samples still counts for the
    // compressor, but must move neither the meters nor the dry ring.
    const auto counter = f.processor.compressorFeed().blocks.load();
    const auto samples = f.io().feed().input.samples.load();
    const auto writePos = family::IoStageTestAccess::writePos (f.io());

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    f.processor.processBlock (empty, midi);
    EXPECT_EQ (f.processor.compressorFeed().blocks.load(), counter + 1);
    EXPECT_EQ (f.io().feed().input.samples.load(), samples);
    // Both taps are compared with the input's count, since they have metered the same 100 samples.
    EXPECT_EQ (f.io().feed().output.samples.load(), samples);
    EXPECT_EQ (family::IoStageTestAccess::writePos (f.io()), writePos);
}

//==============================================================================
TEST (Frame, GainMatchRestoresASixDecibelCut)
{
    // The input gain takes 6 dB away before the output is weighed; gain match gives them back.
    Frame f (48000.0, Set::stereo(), { { "gainMatch", 1.0f }, { "inGain", -6.0f } });
    // About 6 dB, taken from the float gain that is really applied, so that rounding does not eat
    // into the tight tolerances.
    const double cut = -20.0 * std::log10 (lin (-6.0));

    // One time constant brings 1 - 1/e, or 63 percent, of the correction: about 3.79 of the 6 dB.
    f.runFor (0.25, lin (-14.0));
    EXPECT_NEAR (f.io().gainMatch().correctionDb(), cut * (1.0 - std::exp (-1.0)), 0.01);   // primed at once, 0.25 s smoothing
    EXPECT_EQ (f.io().feed().matchDbShown.load(), f.io().gainMatch().correctionDb());

    // Three seconds in total are twelve time constants, after which less than 0.0001 dB is
    // missing.
    f.runFor (2.75, lin (-14.0));
    EXPECT_NEAR (f.io().gainMatch().correctionDb(), cut, 0.002);
    const auto in = f.tone (4800, lin (-14.0));
    EXPECT_NEAR (rmsDb (f.run (in)), rmsDb (in), 0.01);

    // Silence holds the correction (once the weighers' tails have died away).
    f.runFor (0.1, 0.0f);
    const auto held = f.io().gainMatch().correctionDb();
    EXPECT_NEAR (held, cut, 0.002);
    // Compared exactly afterwards, so even a tiny drift during two seconds of silence fails the
    // test.
    f.runFor (2.0, 0.0f);
    EXPECT_EQ (f.io().gainMatch().correctionDb(), held);
    EXPECT_EQ (f.io().feed().matchDbShown.load(), held);

    // Gain match switched off: nothing applied, nothing shown, but the match keeps being measured.
    f.set ("gainMatch", 0.0f);
    f.runFor (0.1, lin (-14.0));
    EXPECT_EQ (f.io().feed().matchDbShown.load(), 0.0f);
    EXPECT_NEAR (f.io().gainMatch().correctionDb(), cut, 0.002);
    const auto plain = f.tone (4800, lin (-14.0));
    // With the correction no longer applied, the output lies the full input cut below the input.
    EXPECT_NEAR (rmsDb (f.run (plain)), rmsDb (plain) - cut, 0.01);
}

TEST (Frame, InputGainChangeMovesTheCorrectionInTheSameBlock)
{
    Frame f (48000.0, Set::stereo(), { { "gainMatch", 1.0f } });
    f.runFor (1.0, lin (-20.0));
    ASSERT_EQ (f.io().gainMatch().correctionDb(), 0.0f);
    const auto outAverage = f.io().gainMatch().outputAverage();

    // Raising the input by 6 dB makes the output louder than the input, so the correction has to
    // turn negative.
    f.set ("inGain", 6.0f);
    f.runTone (480, lin (-20.0));
    const double up = 20.0 * std::log10 (lin (6.0));
    // Without the compensation the target would move by about 0.13 dB in this block, not 6.
    EXPECT_NEAR (f.io().gainMatch().correctionDb(), -up * (1.0 - std::exp (-4.0 * 480 / 48000.0)), 0.01);
    // The average is of power, so 6 dB multiplies it by 1.995 squared, about 3.98. Reaching that
    // within one block shows the average being rescaled rather than slowly catching up.
    EXPECT_GT (f.io().gainMatch().outputAverage(), outAverage * 3.9);
}

TEST (Frame, NonFiniteInputPassesThroughAndLeavesNothingPoisoned)
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    for (const bool truePeak : { false, true })
    {
        SCOPED_TRACE (truePeak ? "true peak" : "sample peak");
        Frame f (48000.0, Set::stereo(), { { "gainMatch", 1.0f }, { "inGain", -6.0f } });
        // Set after construction because preparing overwrites the mode with the stored setting.
        f.io().feed().truePeakMode.store (truePeak);
        f.runFor (2.0, lin (-14.0));
        const auto settled = f.io().gainMatch().correctionDb();

        for (const float bad : { notANumber, inf })
        {
            auto in = f.tone (480, lin (-14.0));
            // One bad value falls mid-block and one on the very last sample, where no clean sample
            // follows to wash it out before state is carried into the next block.
            in.setSample (0, 200, bad);
            in.setSample (1, 479, bad);
            const auto out = f.run (in);
            EXPECT_FALSE (std::isfinite (out.getSample (0, 200)));   // passed through, not hidden
        }

        // A clean block must come out finite throughout, or something kept from the bad blocks has
        // leaked into it.
        const auto next = f.runTone (480, lin (-14.0));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 480; ++i)
                ASSERT_TRUE (std::isfinite (next.getSample (c, i))) << c << ", " << i;

        auto& io = f.io();
        EXPECT_TRUE (std::isfinite (io.gainMatch().correctionDb()));
        EXPECT_NEAR (io.gainMatch().correctionDb(), settled, 0.05);
        EXPECT_TRUE (std::isfinite (io.gainMatch().inputAverage()) && std::isfinite (io.gainMatch().outputAverage()));
        // The filters feed their state back into themselves, so a NaN stored there would never
        // leave.
        for (auto* w : { &io.inputWeigher(), &io.outputWeigher() })
            for (const auto& channel : w->state)
                for (const double s : channel)
                    EXPECT_TRUE (std::isfinite (s));

        for (auto* tap : { &io.feed().input, &io.feed().output })
            for (int c = 0; c < 2; ++c)
                EXPECT_TRUE (std::isfinite (tap->peak[c].exchange (0.0f)));

        // Matched as before: the output is as loud as the input.
        const auto in = f.tone (4800, lin (-14.0));
        EXPECT_NEAR (rmsDb (f.run (in)), rmsDb (in), 0.05);
    }
}

TEST (Frame, WeighersAreRedesignedForANewRate)
{
    Frame f (48000.0);
    f.runTone (512, lin (-20.0));
    EXPECT_EQ (f.io().inputWeigher().designedRate, 48000.0);
    EXPECT_EQ (f.io().outputWeigher().designedRate, 48000.0);

    // The fixture's own rate has to follow the processor's, or the test tone would no longer be
    // 997 Hz.
    f.sampleRate = 96000.0;
    f.processor.prepareToPlay (96000.0, 512);
    f.runTone (512, lin (-20.0));
    // A separately designed weigher serves as the reference. Coefficients are compared as well as
    // the rate, because the recorded rate alone would not show that the filters were recalculated.
    family::LoudnessWeigher fresh;
    fresh.design (96000.0);
    for (auto* w : { &f.io().inputWeigher(), &f.io().outputWeigher() })
    {
        EXPECT_EQ (w->designedRate, 96000.0);
        EXPECT_EQ (w->shelfB1, fresh.shelfB1);
        EXPECT_EQ (w->highPassA2, fresh.highPassA2);
    }
}

TEST (Frame, LongSilenceLeavesNoDenormalState)
{
    Frame f (48000.0, Set::stereo(), { { "gainMatch", 1.0f } });
    f.runFor (1.0, lin (-14.0));
    // A recursive filter fed with zeros decays towards zero and can pass through the subnormal
    // range, where arithmetic is much slower on many processors. The 30 seconds give it time to
    // get there.
    f.runFor (30.0, 0.0f, 512);

    for (auto* w : { &f.io().inputWeigher(), &f.io().outputWeigher() })
        for (const auto& channel : w->state)
            for (const double s : channel)
                EXPECT_NE (std::fpclassify (s), FP_SUBNORMAL);
}
