#pragma once

#include "family/dsp/Compressor.h"
#include "family/dsp/Decibels.h"
#include "family/dsp/LookaheadDelay.h"
#include "family/dsp/Oversampler.h"
#include "family/dsp/SidechainStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace family
{
/** What the compressor stage does with a block, in the parameters' own units. */
struct CompressorStageSettings
{
    CompressorSettings compressor;
    float sidechainGainDb = 0.0f;      // the external sidechain's gain (the input gain, so that the
                                       // threshold means the same for both)
    SidechainEqSettings sidechainEq;   // shapes whatever drives the detector
    bool listen = false;               // play the signal the detector hears
    bool delta = false;                // play what the compressor takes away
    float lookaheadMs = 0.0f;          // how far the detector hears ahead of the gain
    int oversampling = 1;              // the rate the gain is worked out and applied at: 1, 2 or 4 times
    bool clip = false;                 // a soft clipper after the compressor, ceiling at full scale
};

/** The compressor and what serves it: the choice of detector signal (the main signal or the
    external sidechain) and its EQ, the lookahead delay, the oversampling around the compressor
    and the soft clip, delta (the dry input less the output) and sidechain listen.

    The stage delays its output by latency() samples; every signal it mixes with the compressed
    one (the mix's dry part, delta's, listen) is delayed alike. A change of oversampling fades
    the output out and in again around the switch (5 ms each way); a change of lookahead
    crossfades between the two delays; the clip fades in and out over 5 ms.

    Audio thread only, apart from prepare(); nothing here allocates after it. The editor reads
    feed() and sidechainActive(). */
class CompressorStage
{
public:
    using Settings = CompressorStageSettings;

    static constexpr float maximumLookaheadMs = 10.0f;

    CompressorStage() = default;

    /** Sizes the buffers for blocks of up to `maximumBlockSize` samples and resets. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Back to the prepared state: compressor, history, sidechain filter and latch, delays
        and oversampling filters silent, the lookahead and oversampling as last set. */
    void reset() noexcept;

    /** Takes the lookahead and oversampling of `settings` at once, with no fade: for a stage
        that is not heard (prepared, or bypassed). */
    void follow (const Settings& settings) noexcept;

    /** One block of the main signal (one or two channels), in place, with the external
        sidechain's channels (none when it is not connected). Returns true while the output is
        not the processed signal (delta, listen), so that it must not be level-matched. A block
        without channels is left alone. */
    bool process (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& sidechain,
                  const Settings& settings) noexcept;

    /** The delay of the output in samples, as the last block (or follow()) left it. */
    int latency() const noexcept { return lookahead.delay() + Oversampler::latency (factor); }

    /** The delay `settings` make at `sampleRate`, once they are reached. */
    static int latencyFor (const Settings& settings, double sampleRate) noexcept;

    /** The reduction, the history and the heartbeat, for the editor. */
    const CompressorFeed& feed() const noexcept { return compressor.feed(); }

    /** Whether the external sidechain drove the last block. */
    bool sidechainActive() const noexcept { return sidechainDrives.load (std::memory_order_relaxed); }

private:
    static int lookaheadSamples (float ms, double sampleRate) noexcept;
    static int factorOf (int oversampling) noexcept;
    void switchFactor (int newFactor) noexcept;
    bool processChunk (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& sidechain,
                       const Settings& settings) noexcept;
    void compress (juce::AudioBuffer<float>& main, int channels, const float* detector0, const float* detector1,
                   const Settings& settings, SidechainEq* shaping) noexcept;
    float switchStep() const noexcept { return 1.0f / (float) (0.005 * sampleRate); }
    void clipIn (float* const* audio, int channels, int length, bool on) noexcept;
    void rampAroundSwitch (juce::AudioBuffer<float>& main, int channels, bool leaving) noexcept;

    double sampleRate = 48000.0;
    SidechainStage sidechainStage;
    Compressor compressor;
    juce::AudioBuffer<float> dry;   // the block's input, for delta
    LastGain<linearGain> sidechainGainOf;
    std::atomic<bool> sidechainDrives { false };

    int chunkLength = 4096;   // the most a block of the oversampled path carries at once
    LookaheadDelay lookahead, listenDelay;
    Oversampler oversampler;
    int factor = 1;                 // the oversampling in use
    float switchGain = 1.0f;        // the fade around a change of oversampling (below 0: waiting)
    float clipAmount = 0.0f;        // how much of the clipped signal goes out: 0 off, 1 on

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorStage)
};
} // namespace family
