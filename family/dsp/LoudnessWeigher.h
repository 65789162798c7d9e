#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace family
{
/** K-weighted mean square of a block (the BS.1770 high shelf and high-pass, in double),
    designed for the actual sample rate so the weighting is the same at every rate. */
class LoudnessWeigher
{
public:
    LoudnessWeigher() = default;

    /** Mean square of the K-weighted first two channels of the block; 0 for an empty block.
        Redesigns the filters first when the rate has changed. A block that drives the filters
        non-finite clears their state (and returns a non-finite power, which gain match ignores). */
    double power (const juce::AudioBuffer<float>& buffer, double sampleRate) noexcept;

    /** Clears the filter states; the coefficients stay. */
    void reset() noexcept;

    void design (double sampleRate) noexcept;

    /** power() of two stereo blocks of `numSamples` samples (at most maxPairedBlock), each
        with its own weigher, in one pass: the filters are chains of dependent operations,
        and two of them side by side take little longer than one. The results are those of
        a.power (block a) and b.power (block b), to the bit. Given `squaresA` and `peaksA`,
        block a's per-channel sums of squares and peaks come along, as a meter tap takes them. */
    static void powerPair (LoudnessWeigher& a, const float* a0, const float* a1,
                           LoudnessWeigher& b, const float* b0, const float* b1,
                           int numSamples, double sampleRate, double& powerA, double& powerB,
                           float* squaresA = nullptr, float* peaksA = nullptr) noexcept;

    static constexpr int maxPairedBlock = 4096;

    /** Lets powerPair use AVX where the processor has it; tests clear it to check the SSE2 path. */
    static inline bool pairsMayUseAvx = true;

    double shelfB0 = 1.0, shelfB1 = 0.0, shelfB2 = 0.0, shelfA1 = 0.0, shelfA2 = 0.0;
    double shelfState[2][2] {};   // per channel: s1, s2
    double highPassB0 = 1.0, highPassB1 = 0.0, highPassB2 = 0.0, highPassA1 = 0.0, highPassA2 = 0.0;
    double highPassState[2][2] {};
    double designedRate = 0.0;    // 0: not designed yet

private:
    // The second channel's weighted squares of a stereo block, added after the first
    // channel's so that both channels can be filtered side by side.
    double secondSquares[maxPairedBlock];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessWeigher)
};
} // namespace family
