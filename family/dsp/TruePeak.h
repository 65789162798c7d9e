#pragma once

#include "family/dsp/InstructionSet.h"

#include <juce_core/juce_core.h>

namespace family
{
/** Estimates the peak of the continuous signal between samples: each new sample is
    interpolated 4 times with a fixed polyphase low-pass (127-tap windowed sinc, Blackman
    window), and the largest magnitude of the four points and the sample itself is reported.

    The interpolated points lie 15 samples behind the newest sample. The last 31 input samples
    are kept across calls and never cleared. */
class TruePeak
{
public:
    TruePeak();

    /** Takes the next sample and returns its true-peak magnitude, at least |x|. */
    float step (float x) noexcept;

    /** Runs `step` over a block and returns the largest result (0 for an empty block).
        Bit-identical to calling `step` sample by sample for finite samples, only faster. */
    float processBlock (const float* samples, int numSamples) noexcept;

    /* The instruction sets processBlock uses (see InstructionSet): SSE2 sums each phase's
       products in tap order. AVX2 and AVX-512 fuse each multiply into its add and take the taps
       in mirrored pairs, phases 0 and 2 (mirror images of each other) as the sum and difference
       of each pair's samples, which takes a third of the work off. The two fused sets give
       identical results; they and SSE2 differ by a few units in the last place. `step` sums as
       the set in use does; with none of these (`InstructionSet::scalar`), processBlock runs
       `step` sample by sample. */

    /** processBlock reads the fourth phase from the delayed input where that gives the same
        value (see chunkPeak); tests clear this to check the full filter that backs it up. */
    bool phase3Shortcut = true;

    static constexpr int numPhases = 4;
    static constexpr int tapsPerPhase = 32;
    static constexpr int numTaps = numPhases * tapsPerPhase;

    /** Phase p (0..3) uses taps[4k + p], k = 0..31; phase 3 is the input delayed by 15 samples. */
    alignas (16) float taps[numTaps];
    /** The last 31 input samples, oldest first: the start of the line a block is filtered on,
        copied in and out in one fixed-size piece each. */
    static constexpr int historyLength = tapsPerPhase - 1;
    alignas (64) float history[historyLength];

private:
    float runKernel (InstructionSet set, bool phase3IsDelay, const float* line, int count, float& reach) const noexcept;
    float chunkPeak (InstructionSet set, const float* line, int count) const noexcept;

    // Phase 3's centre tap is exactly 1 and its others nearly 0 (their absolute sum is phase3Leak),
    // which lets the kernels read it from the delayed input instead of filtering; see chunkPeak.
    bool delayShortcut = false;
    double phase3Leak = 1.0;

    // taps[4k + p] repeated across a vector, so that four consecutive samples of one phase
    // are filtered side by side without shuffles.
    alignas (16) float splat[numTaps][4];

    // The fused sums' taps, per mirrored pair k and 31 − k (see fusedPoints): half the sum and
    // half the difference of phase 0's pair, and phase 1's tap, which its pair shares.
    alignas (16) float pairTaps[tapsPerPhase / 2][4];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TruePeak)
};
} // namespace family
