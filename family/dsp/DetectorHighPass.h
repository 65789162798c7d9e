#pragma once

#include <cmath>

namespace family
{
/** The detector's fixed second-order high-pass at 90 Hz, Q 1/√2, for up to two channels:
    the detector ignores the low end that would otherwise pump the whole mix. The audio path
    is never filtered. Transposed direct form II in single precision. */
class DetectorHighPass
{
public:
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

    /** Designs the filter for `sampleRate` (in double, stored as floats) and clears both states. */
    void prepare (double sampleRate) noexcept
    {
        const auto w0 = 565.4866776461628 / sampleRate;   // 2π × 90 Hz
        const auto c = std::cos (w0);
        const auto alpha = std::sin (w0) / 1.41421356;
        const auto a0 = 1.0 + alpha;
        b0 = (float) ((1.0 + c) / 2.0 / a0);
        b1 = (float) (-(1.0 + c) / a0);
        b2 = b0;
        a1 = (float) (-2.0 * c / a0);
        a2 = (float) ((1.0 - alpha) / a0);
        reset();
    }

    void reset() noexcept { state[0] = state[1] = State {}; }

    /** One sample through the filter with the given state, which the caller keeps in a local
        over a run so that it can stay in registers. */
    float process (float x, State& s) const noexcept
    {
        const auto y = b0 * x + s.s1;
        s.s1 = b1 * x - a1 * y + s.s2;
        s.s2 = b2 * x - a2 * y;
        return y;
    }

    bool isFinite() const noexcept
    {
        return std::isfinite (state[0].s1) && std::isfinite (state[0].s2)
            && std::isfinite (state[1].s1) && std::isfinite (state[1].s2);
    }

    State state[2];

private:
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};
} // namespace family
