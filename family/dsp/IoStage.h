#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "family/dsp/Decibels.h"
#include "family/dsp/GainMatch.h"
#include "family/dsp/LoudnessWeigher.h"
#include "family/dsp/TruePeak.h"

#include <array>
#include <cmath>
#include <atomic>
#include <vector>

namespace family
{
/** The input/output stage the maker's plug-ins share: input and output gain, gain match, a
    bypass that crossfades to the unprocessed input, and the taps of the input and output meters.

    The owning processor gives it its parameter sources and hands it each block with its
    compressor stage (process()); everything here runs on the audio thread except what the
    meters and the IO strip read through the atomics (`matchDbShown`, the taps, `truePeakMode`). */
class IoStage
{
public:
    //==============================================================================
    /** What one level meter takes from the audio thread. The audio thread accumulates with a
        load and a store (never a read-modify-write); the meter empties each value with an
        exchange against its reset value, so nothing is lost or counted twice. */
    class MeterTap
    {
    public:
        MeterTap() = default;

        std::atomic<float> peak[2] { 0.0f, 0.0f };       // linear, since the meter last took it
        std::atomic<float> sumSquares[2] { 0.0f, 0.0f };
        std::atomic<int> samples { 0 };                    // per channel
        std::atomic<int> channels { 2 };                   // metered channels of the last block
        std::atomic<bool> clipped { false };
        int fullScaleRun[2] { 0, 0 };                      // audio thread only: samples in a row at full scale
        TruePeak oversampler[2];

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterTap)
    };

    //==============================================================================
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

    static constexpr int dryRingSize = 65536;
    static constexpr int maxDryDelay = 32768;

    /** lin(d): 10^(d / 20) above the −100 dB silence floor, else 0. */
    static float dbToGain (float db) noexcept;

    /** Resets everything but the meter taps for a new rate; `truePeak` is the user's meter mode. */
    void prepare (double newSampleRate, bool truePeak);

    /** One block of the main bus, in place, `latency` samples of plug-in delay behind the dry
        copy: dry capture, input weighing, input gain and input meter; then `compressorStage()`,
        which processes the block and returns true while its output is not the processed signal
        (delta, sidechain listen) and so must not be matched; then output weighing, gain match,
        output gain, the bypass crossfade and the output meter. Fully bypassed, the block is the
        dry input, both meters see it and the compressor stage is not called. */
    template <typename CompressorStage>
    void process (juce::AudioBuffer<float>& main, int latency, CompressorStage&& compressorStage) noexcept
    {
        BlockFrame frame;
        if (beginBlock (main, latency, frame))
            endBlock (main, frame, compressorStage());
    }

    /** Feeds one block into a meter tap (sample peak or true peak, sum of squares, clip rule). */
    void feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept;

    /** The gain-match averages and correction, and the two weighers, for inspection. */
    const GainMatch& gainMatch() const noexcept              { return match; }
    const LoudnessWeigher& inputWeigher() const noexcept     { return inWeigher; }
    const LoudnessWeigher& outputWeigher() const noexcept    { return outWeigher; }

    //==============================================================================
    // Published to the meters and the IO strip, which read them on the message thread.
    MeterTap inTap;
    MeterTap outTap;
    std::atomic<float> matchDbShown { 0.0f };   // the correction applied now, 0 while off
    std::atomic<bool> truePeakMode { false };   // the meters' mode, switched by the meter itself

private:
    // What the two halves of a block hand each other.
    struct BlockFrame
    {
        int readPos = 0;
        bool bypassOn = false;
        bool weighTogether = false;
        bool meterInputLater = false;
        double pIn = 0.0;
    };

    // Up to the compressor stage; false when the block is fully bypassed and done.
    bool beginBlock (juce::AudioBuffer<float>& main, int latency, BlockFrame& frame) noexcept;
    // After the compressor stage; `monitored` suspends gain match.
    void endBlock (juce::AudioBuffer<float>& main, const BlockFrame& frame, bool monitored) noexcept;

    // Stores the block's first two channels into the dry ring and returns where the dry copy
    // that lines up with this block (`latency` samples earlier) starts.
    int captureDry (const juce::AudioBuffer<float>& main, int latency) noexcept;
    // Replaces the block's first two channels with the dry copy starting at `readPos`.
    void readDry (juce::AudioBuffer<float>& main, int readPos) const noexcept;

    // Multiplies every channel by a ramp from `from` (first sample) towards `to` (reached at the
    // next block's first sample) and returns the gain to start the next block from. Leaves the
    // samples alone when both gains are unity.
    static float applyGainRamp (juce::AudioBuffer<float>& main, float from, float to) noexcept;
    static bool isUnityRamp (float from, float to) noexcept
    {
        return std::abs (from - 1.0f) < 1.0e-6f && std::abs (to - 1.0f) < 1.0e-6f;
    }

    // Whether the dry ring, from `readPos` on, holds this block's input (the dry delay is 0) in
    // one stretch, so that the input can be weighed from there after the block is processed.
    bool dryHoldsBlock (const juce::AudioBuffer<float>& main, int readPos, int latency) const noexcept;
    // Weighs the block's input, from the dry ring, and its processed output together, as the two
    // weighers' power() would; with `feedInputTap` the same pass meters the dry input.
    void weighInputAndOutput (const juce::AudioBuffer<float>& main, int readPos, double& pIn, double& pOut,
                              bool feedInputTap) noexcept;

    // Moves `bypassMix` towards the bypass switch, one step per sample, mixing in the dry copy.
    void crossfadeBypass (juce::AudioBuffer<float>& main, int readPos, bool bypassOn) noexcept;

    // feedMeter, given the block's per-channel sums of squares and sample peaks.
    void feedMeterSummed (MeterTap& tap, const juce::AudioBuffer<float>& buffer, const float* sums,
                          const float* samplePeaks) noexcept;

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
    double sampleRate = 44100.0;
    float lastInGain = 1.0f;
    float lastOutGain = 1.0f;
    LastGain<dbToGain> inGainOf, outGainOf;
    GainMatch match;
    std::array<std::vector<float>, 2> dryRing;
    int dryWritePos = 0;
    float bypassMix = 0.0f;   // 0 = processed, 1 = dry
    LoudnessWeigher inWeigher;
    LoudnessWeigher outWeigher;

    friend struct IoStageTestAccess;   // lets the frame tests plant and read dry-ring samples

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IoStage)
};
} // namespace family
