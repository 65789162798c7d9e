#include "family/dsp/SidechainStage.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace family
{
void SidechainStage::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    const auto length = juce::jmax (maximumBlockSize, 4096);
    if (filtered.getNumChannels() != 2 || filtered.getNumSamples() != length)
    {
        filtered.setSize (2, length);
        filtered.clear();
    }
    reset();
}

void SidechainStage::reset() noexcept
{
    state[0] = state[1] = HighPass::State {};
    designedFreq = -1.0f;
    seen = false;
}

// A host that always connects the bus sends silence here every block, so the test compares the
// magnitudes' bit patterns, which order as the values do and which the compiler can compare many
// at a time. A sample is heard from 1e-7 on; NaN never is.
bool SidechainStage::heardAnything (const juce::AudioBuffer<float>& sidechain, int channels) noexcept
{
    constexpr std::uint32_t threshold = 0x33d6bf95u;   // 1e-7f
    constexpr std::uint32_t infinity = 0x7f800000u;
    const auto n = sidechain.getNumSamples();
    int heard = 0;
    for (int c = 0; c < channels; ++c)
    {
        const auto* source = sidechain.getReadPointer (c);
        for (int k = 0; k < n; ++k)
        {
            std::uint32_t bits;
            std::memcpy (&bits, source + k, sizeof bits);
            const auto magnitude = (std::int32_t) (bits & 0x7fffffffu);
            heard += (magnitude >= (std::int32_t) threshold) & (magnitude <= (std::int32_t) infinity);
        }
    }
    return heard != 0;
}

bool SidechainStage::take (const juce::AudioBuffer<float>& sidechain, float gain, float filterHz) noexcept
{
    const auto n = sidechain.getNumSamples();
    const auto m = sidechain.getNumChannels();
    if (n < 1 || n > filtered.getNumSamples() || m < 1)
        return false;

    if (! seen)
    {
        if (! heardAnything (sidechain, m))
            return false;
        seen = true;
    }

    if (std::abs (filterHz - designedFreq) > 0.01f)
    {
        filter.design ((double) juce::jlimit (20.0f, 1000.0f, filterHz), sampleRate);
        designedFreq = filterHz;
    }

    const float* sources[2] = { sidechain.getReadPointer (0), sidechain.getReadPointer (juce::jmin (m - 1, 1)) };

    if (filterHz > 21.0f)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* source = sources[ch];
            auto* out = filtered.getWritePointer (ch);
            auto s = state[ch];
            for (int k = 0; k < n; ++k)
                out[k] = filter.process (gain * source[k], s);

            // One non-finite sample would otherwise leave the filter ringing NaN until the next
            // prepare; start it clean instead (the block itself carries what it carried).
            state[ch] = s.isFinite() ? s : HighPass::State {};
        }
    }
    else
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* source = sources[ch];
            auto* out = filtered.getWritePointer (ch);
            for (int k = 0; k < n; ++k)
                out[k] = gain * source[k];
        }
        state[0] = state[1] = HighPass::State {};
    }

    return true;
}
} // namespace family
