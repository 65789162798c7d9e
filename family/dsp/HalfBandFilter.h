#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace family
{
/** The taps of a linear-phase half-band low-pass (cut-off at a quarter of its rate), a sinc under
    a Kaiser window, split into its two phases: every other tap around the centre is zero, so
    the one phase is the centre tap alone (a plain delay) and the other holds the rest. */
struct HalfBandDesign
{
    /** `length` taps (4k + 3, so that the centre falls on an odd index), window shape `beta`. */
    HalfBandDesign (int length, double beta);

    int length;
    std::vector<float> phaseTaps;   // taps 0, 2, 4 … of the full filter: symmetric, an even count

    /** The delay of the whole filter at its own rate: (length − 1) / 2, an odd number. */
    int centre() const noexcept { return (length - 1) / 2; }
};

/** One channel of a 2x interpolator: each input sample becomes two, the image above the old
    Nyquist frequency removed. Its delay is centre() samples of the output rate. Audio thread
    only, apart from prepare(); nothing here allocates after it. */
class HalfBandUpsampler
{
public:
    explicit HalfBandUpsampler (const HalfBandDesign& design) : taps (design) {}

    /** Room for blocks of up to `maximumInput` samples; the history silent. */
    void prepare (int maximumInput);
    void reset() noexcept;

    /** `n` samples of `in` to 2n samples of `out` (which may not overlap it). */
    void process (const float* in, float* out, int n) noexcept;

private:
    const HalfBandDesign& taps;
    std::vector<float> line, even;   // the input after its history; the summed phase's outputs

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalfBandUpsampler)
};

/** One channel of a 2x decimator: 2n samples filtered below the new Nyquist frequency and every
    other one kept. Its delay is centre() samples of the input rate. Audio thread only, apart
    from prepare(); nothing here allocates after it. */
class HalfBandDownsampler
{
public:
    explicit HalfBandDownsampler (const HalfBandDesign& design) : taps (design) {}

    /** Room for blocks of up to `maximumOutput` output samples; the history silent. */
    void prepare (int maximumOutput);
    void reset() noexcept;

    /** 2n samples of `in` to `n` samples of `out` (which may be `in` itself). */
    void process (const float* in, float* out, int n) noexcept;

private:
    const HalfBandDesign& taps;
    std::vector<float> evenLine, oddLine;   // the input's two phases after their histories

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalfBandDownsampler)
};

/** out[i] = Σ taps[m] · in[i − m] over the symmetric phase taps; `in` reaches back
    phaseTaps.size() − 1 samples before in[0]. Every instruction set sums in the same order, so
    the kernels give the same values. Exposed for the tests. */
void halfBandPhase (const float* in, float* out, int n, const std::vector<float>& phaseTaps) noexcept;
} // namespace family
