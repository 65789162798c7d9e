/*
 * Drives the plug-in with a synthetic signal under rough conditions and checks that its output
 * stays finite and, where a run is repeated or split differently, identical to the bit or sample.
 * Three tests go through run(), which prepares an instance, automates and processes it block by
 * block, and releases it again. The other two call processBlock themselves: one from a second
 * thread while state is saved and restored, one to compare a single large block with its pieces.
 */
#include "Vst3Host.h"

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

// Stress as plug-in validators run it, on the built VST3 through JUCE's VST3 host. Every random
// choice comes from a fixed seed, printed with any failure so that the run can be repeated.

namespace
{
// Each test adds its own offset (0 to 4, 100 and up, 200 and 201, 300 plus the rate), so no two
// tests share a random sequence.
constexpr unsigned baseSeed = 20261216u;

/** A finite, mix-bus-like test signal: a decaying burst every 250 ms over a low sine, some channels
    louder than full scale for a moment so that clipping and true-peak paths run too. */
float testSignal (int64_t n, int channel, double rate)
{
    // Time comes from the absolute sample index, so the signal runs on unbroken however it is cut
    // into blocks.
    const double t = (double) n / rate;
    const double burstPhase = std::fmod (t, 0.25);
    // The envelope restarts every 250 ms, having fallen to about 0.0006 by then, while the sine
    // runs on. Channel 1 sounds at 198 Hz instead of 180, so the channels differ.
    const double burst = std::exp (-burstPhase * 30.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t * (1.0 + 0.1 * channel));
    const double bass = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t);
    // The sum can approach 1.4, where full scale is 1.0.
    return (float) (1.1 * burst + bass);
}

// The counts add up over calls, so one check can cover several blocks or several whole runs.
struct OutputCheck
{
    int64_t nonFinite = 0, subnormal = 0;
    void scan (const juce::AudioBuffer<float>& b, int channels, int samples)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
            {
                const auto v = b.getSample (ch, i);
                // NaN and infinity are sorted out first; a subnormal is finite and needs the
                // second test. Zero has its own class and is not counted.
                if (! std::isfinite (v))
                    ++nonFinite;
                else if (std::fpclassify (v) == FP_SUBNORMAL)
                    ++subnormal;
            }
    }
};

// Holds bare pointers to the processor's parameters, so the processor must outlive it. The same
// seed and parameter order give the same sequence of values, which the repeat runs depend on.
class RandomAutomation
{
public:
    RandomAutomation (juce::AudioProcessor& p, unsigned seed) : rng (seed)
    {
        for (auto* param : p.getParameters())
            params.push_back (param);
    }

    /** A new value for every parameter; bypass is left on only rarely so the engine keeps running. */
    void step()
    {
        std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
        for (auto* p : params)
        {
            auto v = uniform (rng);
            // Bypass draws a second number whatever the first was, so each step uses up the same
            // amount of the random sequence. It comes out on about one time in ten.
            if (p->getName (32) == "Bypass")
                v = uniform (rng) < 0.1f ? 1.0f : 0.0f;
            // Values are normalised, 0 to 1, whatever the parameter's own range.
            p->setValue (v);
        }
    }

private:
    std::mt19937 rng;
    std::vector<juce::AudioProcessorParameter*> params;
};

/** Runs `totalSamples` through the plug-in with a repeating pattern of block sizes (0 included),
    automating every parameter every 32 samples, and returns the concatenated output of channel 0. */
std::vector<float> run (juce::AudioProcessor& plugin, double rate, int announced,
                        const std::vector<int>& pattern, int64_t totalSamples, unsigned seed, OutputCheck& check)
{
    plugin.prepareToPlay (rate, announced);
    const int channels = plugin.getTotalNumInputChannels();
    // The pattern must not be empty and needs at least one size above 0, or the loop below would
    // never advance.
    const int maxBlock = *std::max_element (pattern.begin(), pattern.end());
    // Processing is in place, so the buffer has room for the larger of the input and output
    // channel counts, and for the largest block from the start.
    juce::AudioBuffer<float> buffer (juce::jmax (channels, plugin.getTotalNumOutputChannels()), juce::jmax (1, maxBlock));
    juce::MidiBuffer midi;
    RandomAutomation automation (plugin, seed);
    std::vector<float> out;
    out.reserve ((size_t) totalSamples);

    int64_t done = 0, nextAutomation = 0;
    for (size_t k = 0; done < totalSamples; ++k)
    {
        // The last block is cut short so that exactly totalSamples are processed.
        const int n = (int) juce::jmin<int64_t> (pattern[k % pattern.size()], totalSamples - done);
        // Steps fall due by sample count but are made only between blocks. After a 4096-sample
        // block, 128 of them run in a row before the next one.
        while (nextAutomation <= done)
        {
            automation.step();
            nextAutomation += 32;
        }
        // The last argument keeps the existing allocation, so going from 4096 samples to 0 and
        // back does not reallocate.
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, ch < channels ? testSignal (done + i, ch, rate) : 0.0f);
        plugin.processBlock (buffer, midi);
        check.scan (buffer, plugin.getTotalNumOutputChannels(), n);
        for (int i = 0; i < n; ++i)
            out.push_back (buffer.getSample (0, i));
        done += n;
    }
    plugin.releaseResources();
    return out;
}
} // namespace

TEST (Stress, EveryRateAndBlockSizeWithAutomationStaysCleanAndRepeatable)
{
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    // 0-sample blocks and blocks larger than the 512 announced in prepareToPlay included.
    const std::vector<int> pattern { 1, 0, 7, 32, 64, 511, 512, 0, 1024, 4096, 3, 333 };

    // The pattern adds up to 6583 samples, so even the 16537 samples at 22.05 kHz contain every
    // block size at least twice.
    for (size_t r = 0; r < std::size (rates); ++r)
    {
        const auto rate = rates[r];
        const auto seed = baseSeed + (unsigned) r;
        SCOPED_TRACE ("rate " + juce::String (rate) + ", seed " + juce::String (seed));

        OutputCheck first, second;
        std::vector<float> a, b;
        {
            // Each run gets a fresh instance, so no parameter or filter state from the first can
            // reach the second.
            auto plugin = qztest::loadBuiltVst3 (rate, 512);
            ASSERT_NE (plugin, nullptr);
            a = run (*plugin, rate, 512, pattern, (int64_t) (rate * 0.75), seed, first);
        }
        {
            auto plugin = qztest::loadBuiltVst3 (rate, 512);
            ASSERT_NE (plugin, nullptr);
            b = run (*plugin, rate, 512, pattern, (int64_t) (rate * 0.75), seed, second);
        }
        EXPECT_EQ (first.nonFinite, 0);
        EXPECT_EQ (first.subnormal, 0);
        // Fatal, because the comparison below reads a.size() samples from both.
        ASSERT_EQ (a.size(), b.size());
        // Compares bits, so even 0.0 against -0.0 would count as a difference.
        EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (float)), 0) << "second run differs";
    }
}

TEST (Stress, LayoutSwitchesAndPrepareCyclesBetweenRuns)
{
    using Set = juce::AudioChannelSet;
    auto plugin = qztest::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);

    struct Layout { Set main, sidechain; };
    const Layout layouts[] = {
        { Set::stereo(), Set::disabled() }, { Set::mono(), Set::disabled() }, { Set::stereo(), Set::stereo() },
        { Set::mono(), Set::stereo() },     { Set::stereo(), Set::mono() },   { Set::mono(), Set::mono() },
    };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };

    // Layouts and rates advance together, so the 18 cycles go three times through the same six
    // pairs: cycles 0, 6 and 12 all run stereo without a sidechain at 44.1 kHz.
    for (int cycle = 0; cycle < 18; ++cycle)
    {
        const auto& l = layouts[cycle % std::size (layouts)];
        const auto rate = rates[cycle % std::size (rates)];
        const auto seed = baseSeed + 100u + (unsigned) cycle;
        SCOPED_TRACE ("cycle " + juce::String (cycle) + ", seed " + juce::String (seed));

        juce::AudioProcessor::BusesLayout layout;
        // A disabled sidechain still takes its place in the list, which keeps the number of buses
        // the same.
        layout.inputBuses = { l.main, l.sidechain };
        layout.outputBuses = { l.main };
        // The layout changes only between runs: run() has released the instance by then and
        // prepares it again afterwards.
        ASSERT_TRUE (plugin->setBusesLayout (layout));

        OutputCheck check;
        // run() reads the channel counts after the switch; stereo with a mono sidechain gives
        // three inputs and two outputs.
        run (*plugin, rate, 256, { 256, 17, 128 }, (int64_t) (rate * 0.2), seed, check);
        EXPECT_EQ (check.nonFinite, 0);
        EXPECT_EQ (check.subnormal, 0);
    }
}

TEST (Stress, StateSavedAndRestoredWhileAudioRuns)
{
    auto plugin = qztest::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    // Atomic, as the audio thread counts while this thread reads. The thread only counts; the
    // expectations come after it has ended.
    std::atomic<int64_t> nonFinite { 0 }, blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int64_t pos = 0;
        // Blocks follow each other without pacing, faster than real time if the machine allows.
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, testSignal (pos + i, ch, 48000.0));
            plugin->processBlock (buffer, midi);
            pos += 256;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        ++nonFinite;
            ++blocks;
        }
    });

    std::mt19937 rng (baseSeed + 200u);
    // Has its own generator, so the choice of when to restore does not shift the parameter values.
    RandomAutomation automation (*plugin, baseSeed + 201u);
    juce::MemoryBlock saved;
    for (int i = 0; i < 300; ++i)
    {
        automation.step();
        plugin->getStateInformation (saved);
        // About half the rounds restore the block just saved, so the state handed back is one the
        // plug-in wrote itself.
        if (rng() % 2 == 0)
            plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    }
    // The thread has to end before resources are released, or processBlock could still be using
    // them. Leaving the test with the thread unjoined would terminate the program, so no fatal
    // assertion stands between its start and here.
    stop = true;
    audio.join();
    plugin->releaseResources();

    // Without at least one processed block, a count of zero bad samples would prove nothing.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (nonFinite.load(), 0) << "seed " << baseSeed + 200u;
}

// The processor itself, without the VST3 wrapper, must cope with oversized blocks too.
TEST (Stress, BlocksLargerThanAnnouncedAreProcessedInProcess)
{
    // Declared before the processors so that JUCE's message manager exists before them and
    // outlasts them.
    juce::ScopedJuceInitialiser_GUI juceInit;
    const std::vector<int> pattern { 4096, 1, 1024, 0, 513, 64 };
    for (const auto rate : { 44100.0, 192000.0 })
    {
        const auto seed = baseSeed + 300u + (unsigned) rate;
        SCOPED_TRACE ("rate " + juce::String (rate) + ", seed " + juce::String (seed));
        OutputCheck check;
        VorletAudioProcessor first, second;
        // Both runs add to the same check, so the counts below cover the two together.
        const auto a = run (first, rate, 512, pattern, (int64_t) (rate * 0.5), seed, check);
        const auto b = run (second, rate, 512, pattern, (int64_t) (rate * 0.5), seed, check);
        EXPECT_EQ (check.nonFinite, 0);
        EXPECT_EQ (check.subnormal, 0);
        ASSERT_EQ (a.size(), b.size());
        EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (float)), 0) << "second run differs";
    }
}

// A host that breaks its announced maximum gets the block processed in announced-size pieces:
// the output must equal what those pieces give when the host sends them itself.
TEST (Stress, OversizedVst3BlockEqualsTheSameAudioInAnnouncedPieces)
{
    auto whole = qztest::loadBuiltVst3 (48000.0, 512);
    auto pieces = qztest::loadBuiltVst3 (48000.0, 512);
    ASSERT_TRUE (whole != nullptr && pieces != nullptr);
    // Both instances get the same settings before they are prepared, so the block size is the only
    // difference between them.
    for (auto* p : { whole.get(), pieces.get() })
    {
        qztest::setHostedValue (*p, "threshold", -30.0f);
        qztest::setHostedValue (*p, "inGain", 3.0f);
        p->prepareToPlay (48000.0, 512);
    }

    juce::AudioBuffer<float> a (2, 4096), b (2, 512);
    juce::MidiBuffer midi;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            a.setSample (ch, i, testSignal (i, ch, 48000.0));
    // Copied before processing, which replaces the contents of a with output; the pieces need the
    // original audio.
    juce::AudioBuffer<float> input (a);

    whole->processBlock (a, midi);
    // Eight pieces in order, since the instance carries its state from one to the next.
    for (int offset = 0; offset < 4096; offset += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, 0, input, ch, offset, 512);
        pieces->processBlock (b, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (a.getSample (ch, offset + i), b.getSample (ch, i)) << "ch " << ch << " sample " << offset + i;
    }
}
