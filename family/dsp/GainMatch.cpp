#include "family/dsp/GainMatch.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace family
{
void GainMatch::reset() noexcept
{
    matchDb = 0.0f;
    inPowerAvg = 0.0;
    outPowerAvg = 0.0;
    powerPrimed = false;
}

void GainMatch::compensateInputGain (float newGain, float lastGain) noexcept
{
    if (powerPrimed && lastGain > 1.0e-6f && std::abs (newGain - lastGain) > 1.0e-6f)
    {
        const double ratio = (double) newGain / (double) lastGain;
        outPowerAvg = outPowerAvg * (ratio * ratio);
    }
}

void GainMatch::update (double pIn, double pOut, int numSamples, double sampleRate) noexcept
{
    // Silence holds the correction; so does a block that drove a weigher non-finite,
    // which would otherwise poison the averages until the next prepare.
    if (! (pIn >= 1.0e-7) || ! std::isfinite (pIn) || ! std::isfinite (pOut))
        return;

    // The two smoothing factors depend on the block's length alone, which rarely changes.
    if (numSamples != coefficients.numSamples || ! juce::exactlyEqual (sampleRate, coefficients.sampleRate))
    {
        coefficients.numSamples = numSamples;
        coefficients.sampleRate = sampleRate;
        coefficients.average = 1.0 - std::exp (-(double) numSamples / sampleRate);                  // 1 s
        coefficients.follow = (float) (1.0 - std::exp (-4.0 * numSamples / sampleRate));           // 0.25 s
    }

    if (powerPrimed)
    {
        const double a = coefficients.average;
        inPowerAvg = inPowerAvg + a * (pIn - inPowerAvg);
        outPowerAvg = outPowerAvg + a * (pOut - outPowerAvg);
    }
    else
    {
        inPowerAvg = pIn;
        outPowerAvg = std::max (pOut, 1.0e-12);
        powerPrimed = true;
    }

    const auto target = juce::jlimit (-24.0f, 24.0f, (float) (10.0 * std::log10 (inPowerAvg / std::max (outPowerAvg, 1.0e-12))));
    matchDb = matchDb + (target - matchDb) * coefficients.follow;
}
} // namespace family
