#pragma once

#include "family/dsp/Log10.h"

#include <algorithm>
#include <cmath>

namespace family
{
/** The static law: the reduction in dB a level asks for, with a soft knee 6 dB wide centred on
    the threshold. Above the knee the output rises 1/ratio dB per dB; below it nothing happens. */
class GainComputer
{
public:
    /** `ratio` is taken as it is (the caller clamps it). */
    void setLaw (float thresholdDb, float ratio) noexcept
    {
        threshold = thresholdDb;
        slope = 1.0f - 1.0f / ratio;

        // Below this level the knee's answer is certainly 0; the margin (about 0.001 dB) is far
        // wider than the rounding of the logarithm, so skipping it there changes no result.
        kneeFloor = (float) (std::pow (10.0, ((double) threshold - 3.0) / 20.0) * (1.0 - 1.0e-4));
    }

    /** The wanted reduction, in dB (≥ 0), for a linear peak level. */
    float reductionFor (float level) const noexcept
    {
        // The comparisons are written so that a NaN level asks for no reduction.
        level = std::max (level, 1.0e-6f);
        return level >= kneeFloor ? reductionAt (Log10::of (level)) : 0.0f;
    }

    /** reductionFor() of each of `count` levels, in place: the same values, with the logarithms
        of a whole run of levels taken together. */
    void reductionsInPlace (float* levels, int count) const noexcept;

    float getThreshold() const noexcept { return threshold; }
    float getSlope() const noexcept { return slope; }

private:
    // The law for a level above the knee's floor, given its log10.
    float reductionAt (float log10OfLevel) const noexcept
    {
        const auto over = 20.0f * log10OfLevel - threshold;
        if (2.0f * over < -6.0f)
            return 0.0f;
        if (2.0f * std::abs (over) <= 6.0f)
            return slope * ((over + 3.0f) * (over + 3.0f)) / 12.0f;
        return slope * over;
    }

    float threshold = -14.0f;
    float slope = 0.75f;
    float kneeFloor = 0.0f;
};
} // namespace family
