#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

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

/** A decibel-to-gain conversion kept for the last value asked for: the knobs behind it sit still
    most of the time, and each conversion is a library call per block. */
template <float (*convert) (float) noexcept>
class LastGain
{
public:
    float operator() (float db) noexcept
    {
        if (! juce::exactlyEqual (db, lastDb))
        {
            lastDb = db;
            gain = convert (db);
        }
        return gain;
    }

private:
    float lastDb = std::numeric_limits<float>::quiet_NaN();   // never equal: the first call converts
    float gain = 0.0f;
};
} // namespace family
