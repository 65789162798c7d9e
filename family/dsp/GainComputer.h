#pragma once

#include "family/dsp/Log10.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace family
{
/** The static law: the reduction in dB a level asks for, with a soft knee centred on the
    threshold (6 dB wide unless set otherwise, 0 for a hard knee). Above the knee the output rises
    1/ratio dB per dB; below it nothing happens. The range, when finite, is the most reduction
    ever asked for. */
class GainComputer
{
public:
    /** `ratio` is taken as it is (the caller clamps it); a negative knee counts as 0 and a
        range that is not above 0 as none. */
    void setLaw (float thresholdDb, float ratio, float kneeDb = 6.0f,
                 float rangeDb = std::numeric_limits<float>::infinity()) noexcept
    {
        threshold = thresholdDb;
        slope = 1.0f - 1.0f / ratio;
        knee = std::max (kneeDb, 0.0f);
        halfKnee = 0.5f * knee;
        // A hard knee enters the curve only at exactly 0 dB over, where the curve is 0 anyway.
        twiceKnee = knee > 0.0f ? 2.0f * knee : 1.0f;
        range = rangeDb > 0.0f ? rangeDb : std::numeric_limits<float>::infinity();

        // Below this level the knee's answer is certainly 0; the margin (about 0.001 dB) is far
        // wider than the rounding of the logarithm, so skipping it there changes no result.
        kneeFloor = (float) (std::pow (10.0, ((double) threshold - 0.5 * (double) knee) / 20.0) * (1.0 - 1.0e-4));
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
    float getKnee() const noexcept { return knee; }
    float getRange() const noexcept { return range; }

private:
    // The law for a level above the knee's floor, given its log10.
    float reductionAt (float log10OfLevel) const noexcept
    {
        const auto over = 20.0f * log10OfLevel - threshold;
        if (2.0f * over < -knee)
            return 0.0f;
        // std::min (value, range) keeps the value when it is NaN, as the law did before a range.
        if (2.0f * std::abs (over) <= knee)
            return std::min (slope * ((over + halfKnee) * (over + halfKnee)) / twiceKnee, range);
        return std::min (slope * over, range);
    }

    float threshold = -14.0f;
    float slope = 0.75f;
    float knee = 6.0f, halfKnee = 3.0f, twiceKnee = 12.0f;
    float range = std::numeric_limits<float>::infinity();
    float kneeFloor = 0.0f;
};
} // namespace family
