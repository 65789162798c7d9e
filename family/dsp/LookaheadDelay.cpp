#include "family/dsp/LookaheadDelay.h"

#include <algorithm>

namespace family
{
void LookaheadDelay::prepare (double sampleRate, int maximumDelay)
{
    maximum = juce::jmax (0, maximumDelay);
    // The block is written before it is read, so the ring holds a stretch and the delay.
    const auto size = juce::nextPowerOfTwo (juce::jmax (2, maximum + stretchLength + 1));
    for (auto& channel : ring)
        channel.assign ((size_t) size, 0.0f);
    mask = size - 1;
    fadeLength = juce::jmax (1, (int) std::lround (0.005 * sampleRate));
    reset();
}

void LookaheadDelay::reset (int delay) noexcept
{
    for (auto& channel : ring)
        std::fill (channel.begin(), channel.end(), 0.0f);
    writePos = 0;
    active = from = to = juce::jlimit (0, maximum, delay);
    filled = mask + 1;   // silence counts as what came before
    fading = false;
    fadePos = 0;
}

void LookaheadDelay::process (juce::AudioBuffer<float>& block, int channels, int wanted) noexcept
{
    wanted = juce::jlimit (0, maximum, wanted);
    channels = juce::jmin (channels, block.getNumChannels(), 2);
    if (! fading && active == 0 && wanted == 0)
    {
        filled = 0;   // nothing stored while there is no delay
        return;
    }

    float* x[2] = { block.getWritePointer (0), channels > 1 ? block.getWritePointer (1) : nullptr };
    for (int done = 0; done < block.getNumSamples();)
    {
        // A fade starts once the ring holds the new delay's worth of input, so that it fades onto
        // the signal itself rather than onto silence the signal would then break into.
        if (! fading && wanted != active && wanted <= filled)
        {
            from = active;
            to = wanted;
            fading = true;
            fadePos = 0;
        }

        const auto n = juce::jmin (stretchLength, block.getNumSamples() - done);
        float* part[2] = { x[0] + done, x[1] != nullptr ? x[1] + done : nullptr };
        processStretch (part, channels, n);
        done += n;
    }
}

void LookaheadDelay::processStretch (float* const* x, int channels, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        auto* r = ring[(size_t) c].data();
        const auto first = juce::jmin (n, mask + 1 - writePos);
        std::copy (x[c], x[c] + first, r + writePos);
        std::copy (x[c] + first, x[c] + n, r);
    }

    if (! fading && active == 0)
    {
        // No delay: the block stays as it is.
    }
    else if (! fading)
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto* r = ring[(size_t) c].data();
            for (int i = 0; i < n; ++i)
                x[c][i] = r[(writePos + i - active) & mask];
        }
    }
    else
    {
        const auto step = 1.0f / (float) fadeLength;
        const auto count = juce::jmin (n, fadeLength - fadePos);
        for (int c = 0; c < channels; ++c)
        {
            const auto* r = ring[(size_t) c].data();
            for (int i = 0; i < n; ++i)
            {
                const auto a = i < count ? (float) (fadePos + i + 1) * step : 1.0f;
                const auto pos = writePos + i;
                x[c][i] = r[(pos - from) & mask] * (1.0f - a) + r[(pos - to) & mask] * a;
            }
        }
        fadePos += count;
        if (fadePos >= fadeLength)
        {
            active = to;
            fading = false;
        }
    }
    writePos = (writePos + n) & mask;
    filled = juce::jmin (filled + n, mask + 1);
}
} // namespace family
