#pragma once

#include "family/dsp/Biquad.h"

namespace family
{
/** The detector's fixed high-pass at 90 Hz for up to two channels: the detector ignores the low
    end that would otherwise pump the whole mix. The audio path is never filtered. */
class DetectorHighPass
{
public:
    using State = Biquad::State;

    /** Designs the filter for `sampleRate` and clears both states. */
    void prepare (double sampleRate) noexcept
    {
        filter.designHighPass (90.0, sampleRate);
        reset();
    }

    void reset() noexcept { state[0] = state[1] = State {}; }

    float process (float x, State& s) const noexcept { return filter.process (x, s); }

    Biquad::Coefficients coefficients() const noexcept { return filter.coefficients(); }

    bool isFinite() const noexcept { return state[0].isFinite() && state[1].isFinite(); }

    State state[2];

private:
    Biquad filter;
};
} // namespace family
