#pragma once

#include "family/dsp/IoFeed.h"
#include "family/dsp/TruePeak.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace family
{
/** The audio side of one level meter: takes each block's sample or true peaks and applies the
    clip rule (a sample over 1.0 clips at once; from the third sample in a row at full scale on,
    every further one clips, the run carrying across blocks), publishing into a MeterFeed.

    Audio thread only; nothing here allocates. */
class MeterTap
{
public:
    explicit MeterTap (MeterFeed& published) noexcept : out (published) {}

    /** Meters the block's first two channels, with true peaks when `truePeak`. */
    void feed (const juce::AudioBuffer<float>& buffer, bool truePeak) noexcept;

    /** feed(), given the block's per-channel sums of squares (which tell whether every sample
        is finite) and sample peaks, which a caller that already passes over the samples can
        work out on the way. */
    void feedSummed (const juce::AudioBuffer<float>& buffer, const float* sums, const float* samplePeaks,
                     bool truePeak) noexcept;

    static constexpr float fullScale = 0.9995f;   // about −0.0043 dBFS

private:
    MeterFeed& out;
    int fullScaleRun[2] { 0, 0 };   // samples in a row at full scale
    TruePeak oversampler[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterTap)
};
} // namespace family
