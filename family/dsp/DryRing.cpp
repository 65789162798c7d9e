/*
 * Keeps the incoming audio in one circular buffer per channel, so that a delayed dry copy can
 * replace the processed block or blend into it. capture() has to see the block before processing
 * overwrites it, and the position it returns is where read(), stretch() and crossfade() start.
 * Between calls to prepare(), only capture() advances the write position and only crossfade()
 * moves the bypass mix.
 */
#include "family/dsp/DryRing.h"

#include <algorithm>
#include <cstring>

namespace family
{
namespace
{
constexpr int ringMask = DryRing::size - 1;
static_assert ((DryRing::size & ringMask) == 0, "the dry ring wraps by masking");
} // namespace

DryRing::DryRing()
{
    for (auto& channel : ring)
        channel.assign ((size_t) size, 0.0f);
}

void DryRing::prepare (bool bypassed) noexcept
{
    for (auto& channel : ring)
        std::fill (channel.begin(), channel.end(), 0.0f);
    writePos = 0;
    bypassMix = bypassed ? 1.0f : 0.0f;
}

int DryRing::capture (const juce::AudioBuffer<float>& main, int latency) noexcept
{
    const int n = main.getNumSamples();
    const int start = writePos;

    for (int c = 0; c < juce::jmin (main.getNumChannels(), 2); ++c)
    {
        const float* x = main.getReadPointer (c);
        float* dry = ring[(size_t) c].data();
        for (int done = 0, pos = start; done < n;)
        {
            // A run that reaches the ring's end is split: 1000 samples from position 65000 go as
            // 536, then 464 from position 0.
            const int m = juce::jmin (n - done, size - pos);
            std::memcpy (dry + pos, x + done, (size_t) m * sizeof (float));
            done += m;
            pos = (pos + m) & ringMask;
        }
    }

    writePos = (start + n) & ringMask;
    // The mask also wraps a negative difference: start 100 with latency 512 gives -412, which
    // becomes 65124. Even at maxDelay, a block of up to 32768 samples overwrites none of its own
    // dry copy.
    return (start - juce::jlimit (0, maxDelay, latency)) & ringMask;
}

void DryRing::read (juce::AudioBuffer<float>& main, int readPos) const noexcept
{
    const int n = main.getNumSamples();

    for (int c = 0; c < juce::jmin (main.getNumChannels(), 2); ++c)
    {
        float* x = main.getWritePointer (c);
        const float* dry = ring[(size_t) c].data();
        for (int done = 0, pos = readPos & ringMask; done < n;)
        {
            const int m = juce::jmin (n - done, size - pos);
            std::memcpy (x + done, dry + pos, (size_t) m * sizeof (float));
            done += m;
            pos = (pos + m) & ringMask;
        }
    }
}

const float* DryRing::stretch (int channel, int readPos, int n) const noexcept
{
    return readPos >= 0 && n >= 0 && readPos + n <= size ? ring[(size_t) channel].data() + readPos : nullptr;
}

void DryRing::crossfade (juce::AudioBuffer<float>& main, int readPos, bool bypassed, double sampleRate) noexcept
{
    if (! bypassed && bypassMix <= 0.0f)
        return;

    const float target = bypassed ? 1.0f : 0.0f;
    // 1/384 at 48 kHz. The last step is cut short to land exactly on 0 or 1, the values the early
    // return and fullyBypassed() test for.
    const float step = 1.0f / (float) (sampleRate * 0.008);
    const int n = main.getNumSamples();
    const int channels = juce::jmin (main.getNumChannels(), 2);
    float* x[2] = { main.getWritePointer (0), channels > 1 ? main.getWritePointer (1) : nullptr };

    for (int i = 0; i < n; ++i)
    {
        // The position moves before it is used: a fade's first sample already carries a step.
        bypassMix = bypassMix + juce::jlimit (-step, step, target - bypassMix);
        const int pos = (readPos + i) & ringMask;
        for (int c = 0; c < channels; ++c)
            x[c][i] = x[c][i] * (1.0f - bypassMix) + ring[(size_t) c][(size_t) pos] * bypassMix;
    }
}
} // namespace family
