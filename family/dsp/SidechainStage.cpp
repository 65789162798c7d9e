/*
 * Fills one two-channel buffer with the signal for a detector, either from an external sidechain
 * through take() or from the main signal through shape(). Both use the same EQ, so its filter
 * histories carry over when the source changes between blocks. When either returns false, the
 * buffer and the EQ are as they were before the call.
 */
#include "family/dsp/SidechainStage.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace family
{
void SidechainStage::prepare (double sampleRate, int maximumBlockSize)
{
    eq.prepare (sampleRate);
    const auto length = juce::jmax (maximumBlockSize, 4096);
    // Reallocates only when the size changes; old samples may otherwise remain until a block
    // overwrites them.
    if (filtered.getNumChannels() != 2 || filtered.getNumSamples() != length)
    {
        filtered.setSize (2, length);
        filtered.clear();
    }
    reset();
}

void SidechainStage::reset() noexcept
{
    eq.reset();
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
            // With the sign bit cleared the value fits a signed integer, so signed comparison
            // keeps the order: −0.5 becomes 0x3f000000 and is heard. NaN patterns lie above
            // infinity and fail the second test.
            const auto magnitude = (std::int32_t) (bits & 0x7fffffffu);
            heard += (magnitude >= (std::int32_t) threshold) & (magnitude <= (std::int32_t) infinity);
        }
    }
    return heard != 0;
}

bool SidechainStage::take (const juce::AudioBuffer<float>& sidechain, float gain,
                           const SidechainEqSettings& eqSettings) noexcept
{
    const auto n = sidechain.getNumSamples();
    const auto m = sidechain.getNumChannels();
    if (n < 1 || n > filtered.getNumSamples() || m < 1)
        return false;

    // Tests the samples before the gain, and only until the latch is set; later blocks skip the
    // scan.
    if (! seen)
    {
        if (! heardAnything (sidechain, m))
            return false;
        seen = true;
    }

    eq.set (eqSettings);
    // A mono sidechain gives index 0 here, so both outputs are filtered from channel 0.
    eq.processPair (sidechain.getReadPointer (0), sidechain.getReadPointer (juce::jmin (m - 1, 1)), gain,
                    filtered.getWritePointer (0), filtered.getWritePointer (1), n);
    return true;
}

bool SidechainStage::shape (const juce::AudioBuffer<float>& main, int channels,
                            const SidechainEqSettings& eqSettings) noexcept
{
    const auto n = main.getNumSamples();
    if (n > filtered.getNumSamples())
        return false;

    eq.set (eqSettings);
    // With one channel, only the buffer's channel 0 is written; channel 1 keeps older samples.
    if (channels >= 2)
        eq.processPair (main.getReadPointer (0), main.getReadPointer (1), 1.0f,
                        filtered.getWritePointer (0), filtered.getWritePointer (1), n);
    else
        eq.process (main.getReadPointer (0), 1.0f, filtered.getWritePointer (0), n, 0);
    return true;
}
} // namespace family
