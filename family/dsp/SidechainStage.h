#pragma once

#include "family/dsp/HighPass.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace family
{
/** Decides block by block whether an external sidechain drives a compressor's detector, and
    delivers it scaled and high-passed. A connected but silent sidechain leaves the compressor on
    its own signal until the first sample that is heard; from then on the sidechain drives it,
    silent or not, until the next reset.

    Audio thread only, apart from prepare(); nothing here allocates after it. */
class SidechainStage
{
public:
    SidechainStage() = default;

    /** Sizes the signal for blocks of up to max(maximumBlockSize, 4096) samples and resets. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Clears the filter and rearms the silence latch. */
    void reset() noexcept;

    /** Whether `sidechain` (its first two channels; a mono one feeds both) drives the detector
        in this block. When it does, signal() holds it scaled by `gain` and high-passed at
        `filterHz` (20 to 1000 Hz; at 21 Hz and below the filter is off). A block longer than the
        prepared size, or one without channels, leaves the detector on the main signal. */
    bool take (const juce::AudioBuffer<float>& sidechain, float gain, float filterHz) noexcept;

    /** Two channels of the detector signal of the last block that took the sidechain. */
    const juce::AudioBuffer<float>& signal() const noexcept { return filtered; }

private:
    static bool heardAnything (const juce::AudioBuffer<float>& sidechain, int channels) noexcept;

    double sampleRate = 48000.0;
    float designedFreq = -1.0f;
    HighPass filter;
    HighPass::State state[2];
    bool seen = false;   // the sidechain has carried signal since the last reset
    juce::AudioBuffer<float> filtered;

    friend struct SidechainStageTestAccess;   // lets the tests plant a filter state

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainStage)
};
} // namespace family
