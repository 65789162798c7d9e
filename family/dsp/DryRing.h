#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace family
{
/** The unprocessed input of the last 65536 samples of the first two channels, and the bypass
    crossfade that mixes it back in: what the output becomes when bypassed, lined up with the
    processed signal however late the plug-in reports it.

    Audio thread only, apart from the constructor and prepare(); nothing here allocates. */
class DryRing
{
public:
    static constexpr int size = 65536;
    static constexpr int maxDelay = 32768;

    DryRing();

    /** Silence throughout; the crossfade starts fully bypassed or fully processed. */
    void prepare (bool bypassed) noexcept;

    /** Stores the block's first two channels and returns where the dry copy that lines up with
        this block (`latency` samples earlier, at most maxDelay) starts. */
    int capture (const juce::AudioBuffer<float>& main, int latency) noexcept;

    /** Replaces the block's first two channels with the dry copy starting at `readPos`. */
    void read (juce::AudioBuffer<float>& main, int readPos) const noexcept;

    /** The dry copy of a block of `n` samples from `readPos` on, when it lies in one stretch. */
    const float* stretch (int channel, int readPos, int n) const noexcept;

    /** Moves the crossfade towards `bypassed`, 8 ms for a full travel, one step per sample,
        mixing the dry copy from `readPos` on into the block. */
    void crossfade (juce::AudioBuffer<float>& main, int readPos, bool bypassed, double sampleRate) noexcept;

    /** Whether the block goes out as the dry copy alone. */
    bool fullyBypassed (bool bypassed) const noexcept { return bypassed && bypassMix >= 1.0f; }

private:
    std::array<std::vector<float>, 2> ring;
    int writePos = 0;
    float bypassMix = 0.0f;   // 0 = processed, 1 = dry

    friend struct DryRingTestAccess;   // lets the frame tests plant and read samples

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DryRing)
};
} // namespace family
