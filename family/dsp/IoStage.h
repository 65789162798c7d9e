#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "family/dsp/TruePeak.h"

#include <array>
#include <cmath>
#include <atomic>
#include <vector>

namespace family
{
/** The input/output stage the maker's plug-ins share: input and output gain, gain match, a
    bypass that crossfades to the unprocessed input, and the taps of the input and output meters.

    The owning processor binds the parameter sources once and drives the stage from its block
    frame; everything here runs on the audio thread except what the meters and the IO strip read
    through the atomics (`matchDbShown`, the taps, `truePeakMode`). */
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
    /** K-weighted mean square of a block (the BS.1770 high shelf and high-pass, in double),
        designed for the actual sample rate so the weighting is the same at every rate. */
    class Weigher
    {
    public:
        Weigher() = default;

        /** Mean square of the K-weighted first two channels of the block; 0 for an empty block.
            Redesigns the filters first when the rate has changed. A block that drives the filters
            non-finite clears their state (and returns a non-finite power, which gain match ignores). */
        double power (const juce::AudioBuffer<float>& buffer, double sampleRate) noexcept;

        /** Clears the filter states; the coefficients stay. */
        void reset() noexcept;

        void design (double sampleRate) noexcept;

        /** power() of two stereo blocks of `numSamples` samples (at most maxPairedBlock), each
            with its own weigher, in one pass: the filters are chains of dependent operations,
            and two of them side by side take little longer than one. The results are those of
            a.power (block a) and b.power (block b), to the bit. Given `squaresA` and `peaksA`,
            block a's per-channel sums of squares and peaks come along, as a meter tap takes them. */
        static void powerPair (Weigher& a, const float* a0, const float* a1,
                               Weigher& b, const float* b0, const float* b1,
                               int numSamples, double sampleRate, double& powerA, double& powerB,
                               float* squaresA = nullptr, float* peaksA = nullptr) noexcept;

        static constexpr int maxPairedBlock = 4096;

        /** Lets powerPair use AVX where the processor has it; tests clear it to check the SSE2 path. */
        static inline bool pairsMayUseAvx = true;

        double shelfB0 = 1.0, shelfB1 = 0.0, shelfB2 = 0.0, shelfA1 = 0.0, shelfA2 = 0.0;
        double shelfState[2][2] {};   // per channel: s1, s2
        double highPassB0 = 1.0, highPassB1 = 0.0, highPassB2 = 0.0, highPassA1 = 0.0, highPassA2 = 0.0;
        double highPassState[2][2] {};
        double designedRate = 0.0;    // 0: not designed yet

    private:
        // The second channel's weighted squares of a stereo block, added after the first
        // channel's so that both channels can be filtered side by side.
        double secondSquares[maxPairedBlock];

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Weigher)
    };

    //==============================================================================
    IoStage();
    ~IoStage();

    static constexpr int dryRingSize = 65536;
    static constexpr int maxDryDelay = 32768;

    /** lin(d): 10^(d / 20) above the −100 dB silence floor, else 0. */
    static float dbToGain (float db) noexcept;

    //==============================================================================
    // The block frame's steps, in the order the frame runs them.

    /** Resets everything but the meter taps for a new rate; `truePeak` is the user's meter mode. */
    void prepare (double newSampleRate, bool truePeak);

    /** Stores the block's first two channels into the dry ring and returns where the dry copy
        that lines up with this block (`latency` samples earlier) starts. */
    int captureDry (const juce::AudioBuffer<float>& main, int latency) noexcept;

    /** Replaces the block's first two channels with the dry copy starting at `readPos`. */
    void readDry (juce::AudioBuffer<float>& main, int readPos) const noexcept;

    /** Keeps the output average in step with a new input gain `g` so the correction follows
        a change of the input gain at once instead of waiting for the averages. */
    void compensateInputGain (float g) noexcept;

    /** Multiplies every channel by a ramp from `from` (first sample) towards `to` (reached at the
        next block's first sample) and returns the gain to start the next block from. Leaves the
        samples alone when both gains are unity. */
    static float applyGainRamp (juce::AudioBuffer<float>& main, float from, float to) noexcept;

    /** Whether the dry ring, from `readPos` on, holds this block's input (the dry delay is 0)
        in one stretch, so that the input can be weighed from there after the block is processed. */
    bool dryHoldsBlock (const juce::AudioBuffer<float>& main, int readPos, int latency) const noexcept;

    /** Weighs the block's input, from the dry ring at `readPos`, and its processed output in
        `main` together: pIn and pOut as inWeigher.power() and outWeigher.power() would give
        them. Only for blocks that dryHoldsBlock() accepts. With `feedInputTap`, the same pass
        feeds the input meter with the dry input, for blocks whose input gain left it unchanged. */
    void weighInputAndOutput (const juce::AudioBuffer<float>& main, int readPos, double& pIn, double& pOut,
                              bool feedInputTap) noexcept;

    /** Whether applyGainRamp leaves the samples alone for these gains. */
    static bool isUnityRamp (float from, float to) noexcept
    {
        return std::abs (from - 1.0f) < 1.0e-6f && std::abs (to - 1.0f) < 1.0e-6f;
    }

    /** Feeds one block into a meter tap (sample peak or true peak, sum of squares, clip rule). */
    void feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept;

    /** Moves the power averages and `matchDb` on by one block of `numSamples` samples.
        Holds everything through silence and through blocks whose power is not finite. */
    void updateMatch (double pIn, double pOut, int numSamples) noexcept;

    /** Moves `bypassMix` towards the bypass switch, one step per sample, mixing in the dry copy. */
    void crossfadeBypass (juce::AudioBuffer<float>& main, int readPos, bool bypassOn) noexcept;

    bool bypassOn() const noexcept         { return switchOn (bypassParam); }
    bool gainMatchOn() const noexcept      { return switchOn (gainMatchParam); }
    bool matchSuspended() const noexcept   { return matchSuspend != nullptr && *matchSuspend > 0.5f; }
    float inputGain() const noexcept       { return dbToGain (readDb (inGainParam)); }
    float outputGain() const noexcept      { return dbToGain (readDb (outGainParam)); }

    //==============================================================================
    double sampleRate = 44100.0;
    std::atomic<float>* inGainParam = nullptr;
    std::atomic<float>* outGainParam = nullptr;
    std::atomic<float>* gainMatchParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;
    const float* matchSuspend = nullptr;   // gain match pauses while this is above 0.5
    double inPowerAvg = 0.0;
    double outPowerAvg = 0.0;
    bool powerPrimed = false;
    float matchDb = 0.0f;
    float lastInGain = 1.0f;
    float lastOutGain = 1.0f;
    std::atomic<float> matchDbShown { 0.0f };
    MeterTap inTap;
    MeterTap outTap;
    std::array<std::vector<float>, 2> dryRing;
    int dryWritePos = 0;
    float bypassMix = 0.0f;                // 0 = processed, 1 = dry
    std::atomic<bool> truePeakMode { false };
    Weigher inWeigher;
    Weigher outWeigher;

private:
    // feedMeter, given the block's per-channel sums of squares and sample peaks.
    void feedMeterSummed (MeterTap& tap, const juce::AudioBuffer<float>& buffer, const float* sums,
                          const float* samplePeaks) noexcept;

    static bool switchOn (const std::atomic<float>* source) noexcept
    {
        return source != nullptr && source->load (std::memory_order_relaxed) > 0.5f;
    }

    static float readDb (const std::atomic<float>* source) noexcept
    {
        return source != nullptr ? source->load (std::memory_order_relaxed) : 0.0f;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IoStage)
};
} // namespace family
