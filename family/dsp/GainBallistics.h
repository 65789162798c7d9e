#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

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
    }

    /** Moves `reduction` one sample towards `wanted`, and `average` after it. */
    void step (float wanted, float& reduction, float& average) const noexcept
    {
        auto held = 0.0f;
        step (wanted, reduction, average, held);
    }

    /** The same step for a caller going through many samples: `heldRelease` carries the last
        automatic release factor from one sample to the next (any value to begin with). */
    void step (float wanted, float& reduction, float& average, float& heldRelease) const noexcept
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
            // The factor follows the slow average and moves by one unit in the last place only
            // every few to few hundred samples. Used directly, it would make every sample wait
            // for the previous one's exponential, some 60 cycles. Compared with the held factor
            // instead, it feeds a branch: the processor predicts "unchanged" and goes on with the
            // next samples while the exponential is still under way. The value is the same.
            const auto fresh = average * 0.125f >= 1.0f ? slowestRelease : autoReleaseCoeff (average);
            if (! juce::exactlyEqual (fresh, heldRelease))
                heldRelease = keepBranch (fresh);
            k = heldRelease;
        }

        reduction = wanted + (reduction - wanted) * k;
        average = reduction + (average - reduction) * averageCoeff;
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
    // An empty statement the compiler must keep, so that it cannot turn the branch above back
    // into a select that waits for the exponential.
    static float keepBranch (float value) noexcept
    {
       #if defined (__GNUC__) && (defined (__x86_64__) || defined (__i386__))
        asm volatile ("" : "+x" (value));
       #endif
        return value;
    }

    float srf = 48000.0f;
    float averageCoeff = 0.999f;
    float attack = 0.9f;
    float release = 0.999f;
    float slowestRelease = 0.0f;
    bool autoRelease = false;
};
} // namespace family
