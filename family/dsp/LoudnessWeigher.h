#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace family
{
/** K-weighted mean square of a block (the BS.1770 high shelf and high-pass, in double),
    designed for the actual sample rate so the weighting is the same at every rate.

    The two stages run in direct form I: each output waits on the one before it through one
    multiply and one subtraction (or one fused multiply-add), where the transposed form waits
    through four operations, and the weighers run on every block. The power is within 1e-11 of
    the transposed form's. */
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

    /** power() of two stereo blocks of `numSamples` samples, each with its own weigher, in one
        pass: the four channels side by side. The results are those of a.power (block a) and
        b.power (block b), to the bit, on every path. Given `squaresA` and `peaksA`, block a's per-channel sums
        of squares and peaks come along, as a meter tap takes them. */
    static void powerPair (LoudnessWeigher& a, const float* a0, const float* a1,
                           LoudnessWeigher& b, const float* b0, const float* b1,
                           int numSamples, double sampleRate, double& powerA, double& powerB,
                           float* squaresA = nullptr, float* peaksA = nullptr) noexcept;

    double shelfB0 = 1.0, shelfB1 = 0.0, shelfB2 = 0.0, shelfA1 = 0.0, shelfA2 = 0.0;
    double highPassB0 = 1.0, highPassB1 = 0.0, highPassB2 = 0.0, highPassA1 = 0.0, highPassA2 = 0.0;

    /** Per channel: the last two inputs, shelf outputs and high-pass outputs, newest first. */
    double state[2][6] {};
    double designedRate = 0.0;    // 0: not designed yet

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessWeigher)
};
} // namespace family
