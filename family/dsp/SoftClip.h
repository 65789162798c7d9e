#pragma once

#include <algorithm>
#include <cmath>

namespace family
{
/** A soft clipper with its ceiling at full scale: samples up to half of full scale (−6 dBFS)
    pass unchanged, bit for bit; above, the excess bends over a rational tanh-like curve that
    meets full scale with zero slope at twice full scale (+6 dBFS) and stays there. The curve's
    slope is continuous everywhere, so it adds no hard edge of its own. */
struct SoftClip
{
    static constexpr float knee = 0.5f;   // where the bend starts

    static float apply (float x) noexcept
    {
        const auto a = std::abs (x);
        // The excess in units of the headroom above the knee, up to where the curve is flat.
        const auto u = std::min (std::max ((a - knee) * (1.0f / (1.0f - knee)), 0.0f), 3.0f);
        // min(): rounding must not lift the curve's top above full scale.
        const auto bent = std::min (u * (27.0f + u * u) / (27.0f + 9.0f * u * u), 1.0f);
        return std::copysign (std::min (a, knee) + (1.0f - knee) * bent, x);
    }

    static void process (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = apply (x[i]);
    }
};
} // namespace family
