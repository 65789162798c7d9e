#pragma once

#include "family/dsp/HalfBandFilter.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <vector>

namespace family
{
/** Takes up to four channels to two or four times their rate and brings up to two of them back,
    with linear-phase half-band filters (about 90 dB of image and alias rejection, flat within
    0.001 dB to 0.425 of the base rate), one stage per doubling. The round trip delays the signal
    by a whole number of base-rate samples, latency(), so that a dry copy lines up with it.

    Lanes 0 and 1 go up and come back down (the audio); lanes 2 and 3 only go up (a detector
    signal). Audio thread only, apart from prepare(); nothing here allocates after it. */
class Oversampler
{
public:
    static constexpr int maxFactor = 4;
    static constexpr int lanes = 4;

    Oversampler();
    ~Oversampler();

    /** Room for blocks of up to `maximumBlock` base-rate samples; every history silent. */
    void prepare (int maximumBlock);
    void reset() noexcept;

    /** The round trip's delay in base-rate samples at `factor` (1, 2 or 4): 0 at 1. */
    static int latency (int factor) noexcept;

    /** Raises `n` samples of `in` through lane `lane` to `factor` times the rate and returns the
        lane's buffer, n · factor samples, which the caller may change in place before down(). */
    float* up (int lane, const float* in, int n, int factor) noexcept;

    /** Brings lane `lane` (0 or 1) back from its buffer to `n` samples of `out`. */
    void down (int lane, float* out, int n, int factor) noexcept;

private:
    struct Lane;
    std::array<std::unique_ptr<Lane>, lanes> lane;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Oversampler)
};
} // namespace family
