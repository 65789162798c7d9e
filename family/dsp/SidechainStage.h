#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace family
{
/** Serves a compressor's detector. It keeps the block's dry input for delta, decides block by
    block whether the external sidechain drives the detector (and delivers it scaled by the
    input gain and high-passed), and plays that sidechain for listen.

    Everything runs on the audio thread except prepare(). The parameter sources are bound once
    by the owning processor; a missing source reads as its parameter's off or lowest value. */
class SidechainStage
{
public:
    SidechainStage() = default;

    /** High-pass coefficients for `frequency` Hz, clamped to 20..1000 Hz. The caller keeps
        `designedFreq`; the filter state is left alone so a sweep does not click. */
    void design (float frequency);

    /** Sizes both buffers for blocks of up to max(blockSize, 4096) samples, clears the filter
        and rearms the silence latch. */
    void prepare (double newSampleRate, int blockSize,
                  std::atomic<bool>& sidechainActive, bool& sidechainSeen);

    /** Copies the first `mainChannels` (at most 2) channels of the block into `dry`. */
    void captureDry (const juce::AudioBuffer<float>& buffer, int mainChannels);

    /** Decides whether the sidechain, the `sidechainChannels` channels of `buffer` after its
        `mainChannels` main channels, drives the detector in this block. When it does, `filtered`
        holds it scaled by `gain` and high-passed, and `sidechainActive` is set. */
    bool useSidechain (const juce::AudioBuffer<float>& buffer, int mainChannels, int sidechainChannels,
                       float gain, bool& sidechainSeen, std::atomic<bool>& sidechainActive);

    /** Copies `filtered` over the first `mainChannels` (at most 2) channels of the block. */
    void listenCopy (juce::AudioBuffer<float>& buffer, int mainChannels) const;

    bool listenOn() const noexcept { return switchOn (listenParam); }
    bool deltaOn() const noexcept { return switchOn (deltaParam); }

    std::atomic<float>* filterParam = nullptr;
    std::atomic<float>* listenParam = nullptr;
    std::atomic<float>* deltaParam = nullptr;
    juce::AudioBuffer<float> dry;
    double sampleRate = 48000.0;
    float designedFreq = -1.0f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float state[2][2] {};
    juce::AudioBuffer<float> filtered;

private:
    static bool switchOn (const std::atomic<float>* source) noexcept
    {
        return source != nullptr && source->load (std::memory_order_relaxed) > 0.5f;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainStage)
};
} // namespace family
