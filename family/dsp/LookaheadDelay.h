#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace family
{
/** Delays one or two channels by a whole number of samples that may change while audio runs:
    a new delay is reached by a crossfade from the old tap to the new one (5 ms), never by a
    jump. At a delay of 0 with no fade pending it leaves the block alone and stores nothing.

    Audio thread only, apart from prepare(); nothing here allocates after it. */
class LookaheadDelay
{
public:
    LookaheadDelay() = default;

    /** Room for delays of up to `maximumDelay` samples at `sampleRate`; silent, delay 0. */
    void prepare (double sampleRate, int maximumDelay);

    /** Silent, at `delay` samples at once. */
    void reset (int delay = 0) noexcept;

    /** The delay the block's end reaches, or is fading to (while the ring fills for a new one,
        the delay it still has). */
    int delay() const noexcept { return fading ? to : active; }

    /** Delays `channels` channels of `block` in place, moving towards `wanted` samples. */
    void process (juce::AudioBuffer<float>& block, int channels, int wanted) noexcept;

private:
    void processStretch (float* const* x, int channels, int n) noexcept;

    std::array<std::vector<float>, 2> ring;
    int mask = 0, writePos = 0, maximum = 0;
    int active = 0, from = 0, to = 0;
    bool fading = false;
    int filled = 0;   // how much of the latest input the ring holds
    int fadeLength = 240, fadePos = 0;
    static constexpr int stretchLength = 256;   // samples written before they are read

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookaheadDelay)
};
} // namespace family
