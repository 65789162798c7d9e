#pragma once

#include "family/dsp/Compressor.h"
#include "family/dsp/Decibels.h"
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
};

/** The compressor and what serves it: the choice of detector signal (the main signal or the
    external sidechain) and its EQ, the compressor itself, delta (the dry input less the output)
    and sidechain listen.

    Audio thread only, apart from prepare(); nothing here allocates after it. The editor reads
    feed() and sidechainActive(). */
class CompressorStage
{
public:
    using Settings = CompressorStageSettings;

    CompressorStage() = default;

    /** Sizes the buffers for blocks of up to `maximumBlockSize` samples and resets. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Back to the prepared state: compressor, history, sidechain filter and latch. */
    void reset() noexcept;

    /** One block of the main signal (one or two channels), in place, with the external
        sidechain's channels (none when it is not connected). Returns true while the output is
        not the processed signal (delta, listen), so that it must not be level-matched. A block
        without channels is left alone. */
    bool process (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& sidechain,
                  const Settings& settings) noexcept;

    /** The reduction, the history and the heartbeat, for the editor. */
    const CompressorFeed& feed() const noexcept { return compressor.feed(); }

    /** Whether the external sidechain drove the last block. */
    bool sidechainActive() const noexcept { return sidechainDrives.load (std::memory_order_relaxed); }

private:
    double sampleRate = 48000.0;
    SidechainStage sidechainStage;
    Compressor compressor;
    juce::AudioBuffer<float> dry;   // the block's input, for delta
    LastGain<linearGain> sidechainGainOf;
    std::atomic<bool> sidechainDrives { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorStage)
};
} // namespace family
