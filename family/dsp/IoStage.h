#pragma once

#include "family/dsp/Decibels.h"
#include "family/dsp/DryRing.h"
#include "family/dsp/GainMatch.h"
#include "family/dsp/IoFeed.h"
#include "family/dsp/LoudnessWeigher.h"
#include "family/dsp/MeterTap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

namespace family
{
/** The input/output stage the maker's plug-ins share: input and output gain, gain match, a
    bypass that crossfades to the unprocessed input, and the taps of the input and output meters.

    The owning processor gives it its parameter sources and hands it each block in two halves
    (begin() and end()), its own processing between them. Everything runs on the audio thread
    except prepare(); the meters and the IO strip read feed(). */
class IoStage
{
public:
    /** Where the stage reads its parameters (a missing source reads as 0 dB or off). */
    struct Sources
    {
        std::atomic<float>* inGain = nullptr;
        std::atomic<float>* outGain = nullptr;
        std::atomic<float>* gainMatch = nullptr;
        std::atomic<float>* bypass = nullptr;
    };

    IoStage();
    explicit IoStage (const Sources& sources);
    ~IoStage();

    /** lin(d): 10^(d / 20) above the −100 dB silence floor, else 0. */
    static float dbToGain (float db) noexcept;

    /** Resets everything but the meter feeds for a new rate; `truePeak` is the user's meter mode. */
    void prepare (double newSampleRate, bool truePeak);

    /** The first half of a block of the main bus, in place, `latency` samples of plug-in delay
        behind the dry copy: dry capture, input weighing, input gain and input meter. Returns
        false when the block is fully bypassed and done (the dry input goes out, both meters see
        it); otherwise the caller processes the block and hands it to end(). An empty block, or
        one without channels, passes through both halves untouched. */
    bool begin (juce::AudioBuffer<float>& main, int latency) noexcept;

    /** The second half: output weighing, gain match (suspended while `monitored`, when the
        output is not the processed signal), output gain, the bypass crossfade and the output
        meter. */
    void end (juce::AudioBuffer<float>& main, bool monitored) noexcept;

    /** What the meters and the IO strip read. */
    IoFeed& feed() noexcept { return published; }

    /** The gain-match averages and correction, and the two weighers, for inspection. */
    const GainMatch& gainMatch() const noexcept              { return match; }
    const LoudnessWeigher& inputWeigher() const noexcept     { return inWeigher; }
    const LoudnessWeigher& outputWeigher() const noexcept    { return outWeigher; }

private:
    // What the two halves of a block hand each other.
    struct BlockFrame
    {
        bool passThrough = false;
        int readPos = 0;
        bool bypassOn = false;
        bool weighTogether = false;
        bool meterInputLater = false;
        double pIn = 0.0;
    };

    // Multiplies every channel by a ramp from `from` (first sample) towards `to` (reached at the
    // next block's first sample) and returns the gain to start the next block from. Leaves the
    // samples alone when both gains are unity.
    static float applyGainRamp (juce::AudioBuffer<float>& main, float from, float to) noexcept;
    static bool isUnityRamp (float from, float to) noexcept
    {
        return std::abs (from - 1.0f) < 1.0e-6f && std::abs (to - 1.0f) < 1.0e-6f;
    }

    // Whether the dry ring, from `readPos` on, holds the input that lines up with this block's
    // output (the plug-in's latency back) in one stretch, so that the input can be weighed (and
    // metered) from there after the block is processed, in step with what is heard.
    bool dryHoldsBlock (const juce::AudioBuffer<float>& main, int readPos) const noexcept;
    // Weighs the block's input, from the dry ring, and its processed output together, as the two
    // weighers' power() would; with `feedInputTap` the same pass meters the dry input.
    void weighInputAndOutput (const juce::AudioBuffer<float>& main, int readPos, double& pIn, double& pOut,
                              bool feedInputTap) noexcept;

    bool truePeak() const noexcept      { return published.truePeakMode.load (std::memory_order_relaxed); }
    bool bypassOn() const noexcept      { return switchOn (sources.bypass); }
    bool gainMatchOn() const noexcept   { return switchOn (sources.gainMatch); }
    float inputGain() noexcept          { return inGainOf (readDb (sources.inGain)); }
    float outputGain() noexcept         { return outGainOf (readDb (sources.outGain)); }

    static bool switchOn (const std::atomic<float>* source) noexcept
    {
        return source != nullptr && source->load (std::memory_order_relaxed) > 0.5f;
    }

    static float readDb (const std::atomic<float>* source) noexcept
    {
        return source != nullptr ? source->load (std::memory_order_relaxed) : 0.0f;
    }

    Sources sources;
    IoFeed published;
    MeterTap inTap { published.input };
    MeterTap outTap { published.output };
    BlockFrame frame;
    double sampleRate = 44100.0;
    float lastInGain = 1.0f;
    float lastOutGain = 1.0f;
    LastGain<dbToGain> inGainOf, outGainOf;
    GainMatch match;
    DryRing dry;
    LoudnessWeigher inWeigher;
    LoudnessWeigher outWeigher;

    friend struct IoStageTestAccess;   // lets the frame tests reach the dry ring

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IoStage)
};
} // namespace family
