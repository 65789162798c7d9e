#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace family
{
/** How the reduction follows the wanted reduction: attack while it must grow, release (a fixed
    time, or automatic) while it may fall, and the slow average of the reduction that sets the
    automatic release time, from 100 ms when idle to 1.2 s once the reduction has averaged 8 dB. */
class GainBallistics
{
public:
    /** Per-sample factors for `sampleRate`; the times are set per block by setTimes(). */
    void prepare (float sampleRate) noexcept
    {
        srf = sampleRate;
        averageCoeff = std::exp (-1.0f / (srf * 0.8f));   // an 800 ms average
        slowestRelease = autoReleaseCoeff (8.0f);
    }

    /** Attack below 0.05 ms acts as 0.05 ms, above 200 ms as 200 ms; release is held to 5..5000 ms. */
    void setTimes (float attackMs, float releaseMs, bool automaticRelease) noexcept
    {
        const auto attackTime = attackMs < 0.05f ? 0.00005f : std::min (attackMs, 200.0f) / 1000.0f;
        attack = std::exp (-1.0f / (attackTime * srf));

        const auto releaseTime = releaseMs < 5.0f ? 0.005f : std::min (releaseMs, 5000.0f) / 1000.0f;
        release = std::exp (-1.0f / (releaseTime * srf));
        autoRelease = automaticRelease;
        // Automatic release is fastest at an average of 0, and averages never go below it.
        attackAtMostRelease = attack <= (autoRelease ? releaseFactorAt (0.0f) : release);
    }

    /** The per-sample factors, for a caller that steps two reductions side by side. */
    float attackFactor() const noexcept { return attack; }
    float releaseFactor() const noexcept { return release; }
    float averageFactor() const noexcept { return averageCoeff; }
    bool automaticRelease() const noexcept { return autoRelease; }

    /** Whether the attack factor is at most every release factor these times can use. Then, for
        d = reduction − wanted, step()'s d × k is the larger of d × attack and d × release (attack's
        for d < 0, where it must grow, release's otherwise, and the same 0 for d = 0), so a
        caller may take that larger product instead of the branch: the same value. */
    bool attackNeverAboveRelease() const noexcept { return attackAtMostRelease; }

    /** The automatic release factor in use, and the span of reduction averages known to give
        that same factor. Carried from sample to sample (and block to block) by a caller going
        through many samples; the default, an empty span, works it out at the first sample. */
    struct ReleaseStep
    {
        float factor = 0.0f;
        float from = 1.0f, to = 0.0f;
    };

    /** Moves `reduction` one sample towards `wanted`, and `average` after it. */
    void step (float wanted, float& reduction, float& average) const noexcept
    {
        // A single step needs no span: the factor straight from the formula, held for this average only.
        ReleaseStep held { releaseFactorAt (average), average, average };
        step (wanted, reduction, average, held);
    }

    /** The same step for a caller going through many samples, with the release step it carries. */
    void step (float wanted, float& reduction, float& average, ReleaseStep& held) const noexcept
    {
        float k;
        if (wanted > reduction)
        {
            k = attack;
        }
        else if (! autoRelease || juce::exactlyEqual (wanted, reduction))   // equal: k cannot change the result
        {
            k = release;
        }
        else
        {
            // The factor rises with the average in steps one unit in the last place apart, and
            // the average, an 800 ms mean, stays on one step for many samples. Worked out with
            // its span when the average leaves the span, most samples only compare: no division
            // or exponential waits in the chain. The factor is the same as computed afresh.
            if (__builtin_expect (! (average >= held.from && average <= held.to), 0))
                held = releaseStepAt (average);
            k = held.factor;
        }

        reduction = wanted + (reduction - wanted) * k;
        average = reduction + (average - reduction) * averageCoeff;
    }

    /** The automatic release factor for `average` and a span of averages around it that give
        exactly the same factor. The factor never falls as the average rises (every operation in
        autoReleaseCoeff keeps the order of its input), so the span is proven by the factor at
        its two ends; the ends come from the inverse of the formula, a little inside the step. */
    ReleaseStep releaseStepAt (float average) const noexcept
    {
        if (average * 0.125f >= 1.0f)
            return { slowestRelease, 8.0f, std::numeric_limits<float>::max() };

        const auto factor = releaseFactorAt (average);
        ReleaseStep step { factor, average, average };
        if (! (average >= 0.0f))
            return step;   // NaN, or below the averages the reduction can make: no span

        // The factors that round to this one lie within half a unit either side: their
        // exponents, back through the formula, give the averages at the edges of the step.
        const auto f = (double) factor;
        const auto below = f - 0.5 * (double) (factor - std::nextafter (factor, 0.0f));
        const auto above = f + 0.5 * (double) (std::nextafter (factor, 2.0f) - factor);
        const auto averageFor = [this] (double factorValue) noexcept
        {
            const auto y = factorValue - 1.0;
            const auto x = y - y * y * (0.5 - y * (1.0 / 3.0 - 0.25 * y));   // ln (1 + y), |y| < 0.01
            return 8.0 * ((-1.0 / (x * (double) srf)) - 0.1) / 1.1;
        };
        const auto low = averageFor (below), high = averageFor (above);

        // Those ends mostly land within a few floats of the step's edges: first ends a thousandth
        // of the step inside, so that an average wandering about an edge seldom leaves the span;
        // an end that fails its proof (the estimate further off, or a slow rate's narrow steps)
        // tries again 2 % inside.
        for (const auto inside : { 0.001, 0.02 })
        {
            const auto from = (float) (low + inside * (high - low));
            if (from < average && juce::exactlyEqual (autoReleaseCoeff (from), factor))
            {
                step.from = from;
                break;
            }
        }
        for (const auto inside : { 0.001, 0.02 })
        {
            const auto to = (float) (high - inside * (high - low));
            if (to > average && to < 8.0f && juce::exactlyEqual (autoReleaseCoeff (to), factor))
            {
                step.to = to;
                break;
            }
        }
        return step;
    }

    /** The automatic release factor for a reduction average (dB), the slowest from 8 dB on. */
    float releaseFactorAt (float average) const noexcept
    {
        return average * 0.125f >= 1.0f ? slowestRelease : autoReleaseCoeff (average);
    }

    /** The release factor of automatic release for a reduction average (dB). */
    float autoReleaseCoeff (float average) const noexcept
    {
        const auto x = -1.0f / (srf * (std::min (average * 0.125f, 1.0f) * 1.1f + 0.1f));
        return x >= -0.01f ? expNearZero (x) : std::exp (x);   // the first at any rate above 1 kHz
    }

    /** e^x for |x| ≤ 0.01: in double precision, rounded to float once, so the correctly rounded
        value but for a few in a billion, as the C library's expf gives it, without a call: the
        call made every release sample spill the loop's registers. */
    static float expNearZero (float x) noexcept
    {
        const auto d = (double) x;
        // The next term is below 1e-12 of the result, far inside half a float unit.
        return (float) (1.0 + d * (1.0 + d * (0.5 + d * (1.0 / 6.0 + d * (1.0 / 24.0)))));
    }

private:
    float srf = 48000.0f;
    float averageCoeff = 0.999f;
    float attack = 0.9f;
    float release = 0.999f;
    float slowestRelease = 0.0f;
    bool autoRelease = false;
    bool attackAtMostRelease = false;
};
} // namespace family
