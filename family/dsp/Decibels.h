#pragma once

#include <cmath>

namespace family
{
// 10^x as the C library computes it; glibc's exp10f gives the same values as powf at half the cost.
inline float exp10Of (float x) noexcept
{
   #if defined (__GLIBC__)
    return ::exp10f (x);
   #else
    return std::pow (10.0f, x);
   #endif
}

/** 10^(d / 20) above the −100 dB silence floor, else 0. */
inline float linearGain (float db) noexcept
{
    return db > -100.0f ? exp10Of (0.05f * db) : 0.0f;
}
} // namespace family
