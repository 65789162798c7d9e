#pragma once

#include "family/dsp/SidechainEq.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace family
{
/** Decides block by block whether an external sidechain drives a compressor's detector, and
    delivers the detector's signal: the external sidechain scaled, or the main signal, shaped by
    the sidechain EQ. A connected but silent sidechain leaves the compressor on its own signal
    until the first sample that is heard; from then on the sidechain drives it, silent or not,
    until the next reset.

    Audio thread only, apart from prepare(); nothing here allocates after it. */
class SidechainStage
{
public:
    SidechainStage() = default;

    /** Sizes the signal for blocks of up to max(maximumBlockSize, 4096) samples and resets. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Clears the EQ and rearms the silence latch. */
    void reset() noexcept;

    /** Whether `sidechain` (its first two channels; a mono one feeds both) drives the detector
        in this block. When it does, signal() holds it scaled by `gain` and shaped by `eq`. A
        block longer than the prepared size, or one without channels, leaves the detector on the
        main signal. */
    bool take (const juce::AudioBuffer<float>& sidechain, float gain, const SidechainEqSettings& eq) noexcept;

    /** Puts the first `channels` (1 or 2) channels of `main`, shaped by `eq`, into signal(), for
        a block the external sidechain does not drive. False, and nothing done, for a block longer
        than the prepared size. */
    bool shape (const juce::AudioBuffer<float>& main, int channels, const SidechainEqSettings& eq) noexcept;

    /** The EQ, set to `eq`, for a compressor that runs its bands in its own detector pass on
        the main signal instead of taking shape()'s copy. */
    SidechainEq& shaper (const SidechainEqSettings& eqSettings) noexcept
    {
        eq.set (eqSettings);
        return eq;
    }

    /** Two channels of the detector signal of the last block that took the sidechain (or one
        or two of the last shaped block). */
    const juce::AudioBuffer<float>& signal() const noexcept { return filtered; }

private:
    static bool heardAnything (const juce::AudioBuffer<float>& sidechain, int channels) noexcept;

    SidechainEq eq;
    bool seen = false;   // the sidechain has carried signal since the last reset
    juce::AudioBuffer<float> filtered;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainStage)
};
} // namespace family
