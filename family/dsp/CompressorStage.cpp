#include "family/dsp/CompressorStage.h"

namespace family
{
void CompressorStage::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    sidechainStage.prepare (sampleRate, maximumBlockSize);

    const auto length = juce::jmax (maximumBlockSize, 4096);
    if (dry.getNumChannels() != 2 || dry.getNumSamples() != length)
    {
        dry.setSize (2, length);
        dry.clear();
    }
    reset();
}

void CompressorStage::reset() noexcept
{
    compressor.prepare (sampleRate);
    sidechainStage.reset();
    sidechainDrives.store (false, std::memory_order_relaxed);
}

bool CompressorStage::process (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& sidechain,
                               const Settings& settings) noexcept
{
    const auto channels = juce::jmin (main.getNumChannels(), 2);
    if (channels < 1)
        return false;

    const auto n = main.getNumSamples();
    compressor.setSettings (settings.compressor);

    // A block longer than the dry copy gets delta where the copy reaches.
    const auto dryCount = juce::jmin (dry.getNumSamples(), n);
    if (settings.delta)
        for (int c = 0; c < channels; ++c)
            dry.copyFrom (c, 0, main, c, 0, dryCount);

    const auto external = sidechainStage.take (sidechain, sidechainGainOf (settings.sidechainGainDb),
                                               settings.sidechainEq);
    sidechainDrives.store (external, std::memory_order_relaxed);

    // Without an external sidechain the detector hears the main signal itself, unless the EQ
    // shapes it or listen is to play it: then a shaped copy.
    const auto ownShaped = ! external && (settings.sidechainEq.shapes() || settings.listen)
                           && sidechainStage.shape (main, channels, settings.sidechainEq);

    const auto& detector = external || ownShaped ? sidechainStage.signal() : main;
    compressor.process (main.getWritePointer (0), channels >= 2 ? main.getWritePointer (1) : nullptr,
                        detector.getReadPointer (0), channels >= 2 ? detector.getReadPointer (1) : nullptr, n);

    if (settings.delta)
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::subtract (main.getWritePointer (c), dry.getReadPointer (c),
                                                   main.getReadPointer (c), dryCount);

    const auto listening = settings.listen && (external || ownShaped);
    if (listening)
        for (int c = 0; c < channels; ++c)
            main.copyFrom (c, 0, sidechainStage.signal(), c, 0, n);

    return settings.delta || listening;
}
} // namespace family
