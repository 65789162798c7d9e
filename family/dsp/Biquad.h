#pragma once

#include <cmath>

namespace family
{
/** A second-order filter in transposed direct form II in single precision, designed in double
    (the cookbook formulas). The detector's fixed high-pass and the sidechain EQ's bands are all
    this filter, each with its own coefficients and states. */
class Biquad
{
public:
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;

        bool isFinite() const noexcept { return std::isfinite (s1) && std::isfinite (s2); }
    };

    /** A high-pass, Q 1/√2 (Butterworth). */
    void designHighPass (double frequency, double sampleRate) noexcept
    {
        const auto w0 = 6.283185307179586 * frequency / sampleRate;
        const auto c = std::cos (w0);
        const auto alpha = std::sin (w0) / 1.4142135623730951;
        const auto a0 = 1.0 + alpha;
        b0 = (float) ((1.0 + c) / 2.0 / a0);
        b1 = (float) (-(1.0 + c) / a0);
        b2 = b0;
        a1 = (float) (-2.0 * c / a0);
        a2 = (float) ((1.0 - alpha) / a0);
    }

    /** A low-pass, Q 1/√2 (Butterworth). */
    void designLowPass (double frequency, double sampleRate) noexcept
    {
        const auto w0 = 6.283185307179586 * frequency / sampleRate;
        const auto c = std::cos (w0);
        const auto alpha = std::sin (w0) / 1.4142135623730951;
        const auto a0 = 1.0 + alpha;
        b0 = (float) ((1.0 - c) / 2.0 / a0);
        b1 = (float) ((1.0 - c) / a0);
        b2 = b0;
        a1 = (float) (-2.0 * c / a0);
        a2 = (float) ((1.0 - alpha) / a0);
    }

    /** A peaking band of `gainDb` at `frequency` with quality `q`. */
    void designPeak (double frequency, double sampleRate, double gainDb, double q) noexcept
    {
        const auto w0 = 6.283185307179586 * frequency / sampleRate;
        const auto c = std::cos (w0);
        const auto alpha = std::sin (w0) / (2.0 * q);
        const auto a = std::pow (10.0, gainDb / 40.0);
        const auto a0 = 1.0 + alpha / a;
        b0 = (float) ((1.0 + alpha * a) / a0);
        b1 = (float) (-2.0 * c / a0);
        b2 = (float) ((1.0 - alpha * a) / a0);
        a1 = b1;
        a2 = (float) ((1.0 - alpha / a) / a0);
    }

    /** One sample through the filter with the given state, which the caller keeps in a local
        over a run so that it can stay in registers. */
    float process (float x, State& s) const noexcept
    {
        const auto y = b0 * x + s.s1;
        s.s1 = b1 * x - a1 * y + s.s2;
        s.s2 = b2 * x - a2 * y;
        return y;
    }

    /** The coefficients, for code that runs several of these filters side by side. */
    struct Coefficients
    {
        float b0, b1, b2, a1, a2;
    };

    Coefficients coefficients() const noexcept { return { b0, b1, b2, a1, a2 }; }

private:
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};
} // namespace family
