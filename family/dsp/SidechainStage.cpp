#include "family/dsp/SidechainStage.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace family
{
namespace
{
void sizeBuffer (juce::AudioBuffer<float>& buffer, int length)
{
    if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != length)
    {
        buffer.setSize (2, length);
        buffer.clear();
    }
}
} // namespace

void SidechainStage::design (float frequency)
{
    const auto f = (double) juce::jlimit (20.0f, 1000.0f, frequency);
    const auto w0 = 6.283185307179586 * f / sampleRate;
    const auto c = std::cos (w0);
    const auto alpha = std::sin (w0) / 1.4142135623730951;
    const auto a0 = 1.0 + alpha;

    b0 = (float) ((1.0 + c) / 2.0 / a0);
    b1 = (float) (-(1.0 + c) / a0);
    b2 = (float) ((1.0 + c) / 2.0 / a0);
    a1 = (float) (-2.0 * c / a0);
    a2 = (float) ((1.0 - alpha) / a0);
}

void SidechainStage::prepare (double newSampleRate, int blockSize,
                              std::atomic<bool>& sidechainActive, bool& sidechainSeen)
{
    sampleRate = newSampleRate;
    const auto length = juce::jmax (blockSize, 4096);
    sizeBuffer (filtered, length);

    for (auto& channel : state)
        channel[0] = channel[1] = 0.0f;
    designedFreq = -1.0f;

    sidechainActive.store (false, std::memory_order_relaxed);
    sidechainSeen = false;

    sizeBuffer (dry, length);
}

void SidechainStage::captureDry (const juce::AudioBuffer<float>& buffer, int mainChannels)
{
    const auto channels = juce::jmin (buffer.getNumChannels(), mainChannels, dry.getNumChannels());
    const auto count = juce::jmin (dry.getNumSamples(), buffer.getNumSamples());
    if (count < 1)
        return;

    for (int c = 0; c < channels; ++c)
        dry.copyFrom (c, 0, buffer, c, 0, count);
}

bool SidechainStage::useSidechain (const juce::AudioBuffer<float>& buffer, int mainChannels, int sidechainChannels,
                                   float gain, bool& sidechainSeen, std::atomic<bool>& sidechainActive)
{
    const auto n = buffer.getNumSamples();
    // A host that hands over fewer channels than the bus declares must not make us read past them.
    const auto m = juce::jmin (sidechainChannels, buffer.getNumChannels() - mainChannels);
    if (n < 1 || n > filtered.getNumSamples() || m < 1)
        return false;

    if (! sidechainSeen)
    {
        // A connected but silent sidechain leaves the compressor on its own signal: it is heard
        // once a sample reaches 1e-7 (NaN never does). A host that always connects the bus sends
        // silence here every block, so the test compares the magnitudes' bit patterns, which
        // order as the values do and which the compiler can compare many at a time.
        constexpr std::uint32_t threshold = 0x33d6bf95u;   // 1e-7f
        constexpr std::uint32_t infinity = 0x7f800000u;
        int heard = 0;
        for (int c = 0; c < m; ++c)
        {
            const auto* source = buffer.getReadPointer (mainChannels + c);
            for (int k = 0; k < n; ++k)
            {
                std::uint32_t bits;
                std::memcpy (&bits, source + k, sizeof bits);
                const auto magnitude = (std::int32_t) (bits & 0x7fffffffu);
                heard += (magnitude >= (std::int32_t) threshold) & (magnitude <= (std::int32_t) infinity);
            }
        }

        if (heard == 0)
            return false;

        sidechainSeen = true;
    }

    sidechainActive.store (true, std::memory_order_relaxed);

    const auto f = filterParam != nullptr ? filterParam->load (std::memory_order_relaxed) : 20.0f;
    if (std::abs (f - designedFreq) > 0.01f)
    {
        design (f);
        designedFreq = f;
    }

    const float* sources[2] = { buffer.getReadPointer (mainChannels),
                                buffer.getReadPointer (mainChannels + juce::jmin (m - 1, 1)) };

    if (f > 21.0f)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* source = sources[ch];
            auto* out = filtered.getWritePointer (ch);
            auto s1 = state[ch][0];
            auto s2 = state[ch][1];

            for (int k = 0; k < n; ++k)
            {
                const auto v = gain * source[k];
                const auto y = b0 * v + s1;
                s1 = b1 * v - a1 * y + s2;
                s2 = b2 * v - a2 * y;
                out[k] = y;
            }

            // One non-finite sample would otherwise leave the filter ringing NaN until the next
            // prepare; start it clean instead (the block itself carries what it carried).
            if (! (std::isfinite (s1) && std::isfinite (s2)))
                s1 = s2 = 0.0f;

            state[ch][0] = s1;
            state[ch][1] = s2;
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

        for (auto& channel : state)
            channel[0] = channel[1] = 0.0f;
    }

    return true;
}

void SidechainStage::listenCopy (juce::AudioBuffer<float>& buffer, int mainChannels) const
{
    if (buffer.getNumChannels() < 1)
        return;

    const auto count = juce::jmin (filtered.getNumSamples(), buffer.getNumSamples());
    if (count < 1)
        return;

    buffer.copyFrom (0, 0, filtered, 0, 0, count);
    if (juce::jmin (buffer.getNumChannels(), mainChannels) >= 2)
        buffer.copyFrom (1, 0, filtered, 1, 0, count);
}
} // namespace family
