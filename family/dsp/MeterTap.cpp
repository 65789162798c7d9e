#include "family/dsp/MeterTap.h"

#include <cmath>
#include <limits>

namespace family
{
namespace
{
// The clip rule over one channel's block.
bool runClipRule (int& run, const float* x, int numSamples) noexcept
{
    bool clip = false;
    int r = run;
    for (int i = 0; i < numSamples; ++i)
    {
        const float a = std::abs (x[i]);
        if (a > 1.0f)
        {
            clip = true;
        }
        else if (a >= MeterTap::fullScale)
        {
            clip = clip || r >= 2;
            r += r < std::numeric_limits<int>::max() ? 1 : 0;
        }
        else
        {
            r = 0;   // also for NaN
        }
    }
    run = r;
    return clip;
}

void sumAndPeak1 (const float* x, int numSamples, float& sum, float& peak) noexcept
{
    float s = 0.0f, p = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float a = std::abs (x[i]);
        p = a > p ? a : p;   // a NaN sample leaves the peak alone
        s = s + x[i] * x[i];
    }
    sum = s;
    peak = p;
}

void sumAndPeak2 (const float* x0, const float* x1, int numSamples, float* sums, float* peaks) noexcept
{
    float s0 = 0.0f, s1 = 0.0f, p0 = 0.0f, p1 = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float a0 = std::abs (x0[i]);
        const float a1 = std::abs (x1[i]);
        p0 = a0 > p0 ? a0 : p0;
        p1 = a1 > p1 ? a1 : p1;
        s0 = s0 + x0[i] * x0[i];
        s1 = s1 + x1[i] * x1[i];
    }
    sums[0] = s0;
    sums[1] = s1;
    peaks[0] = p0;
    peaks[1] = p1;
}

// Accumulators must stay finite for a reader that may not come by for a long time.
float finiteOrLargest (float v) noexcept
{
    return std::isfinite (v) ? v : std::numeric_limits<float>::max();
}
} // namespace

void MeterTap::feed (const juce::AudioBuffer<float>& buffer, bool truePeak) noexcept
{
    const int n = buffer.getNumSamples();
    const int metered = juce::jmin (buffer.getNumChannels(), 2);

    // Each channel's sum is a chain of dependent adds: running both chains in one loop lets
    // them overlap.
    float sums[2] = { 0.0f, 0.0f };
    float samplePeaks[2] = { 0.0f, 0.0f };
    if (metered == 2)
        sumAndPeak2 (buffer.getReadPointer (0), buffer.getReadPointer (1), n, sums, samplePeaks);
    else if (metered == 1)
        sumAndPeak1 (buffer.getReadPointer (0), n, sums[0], samplePeaks[0]);

    feedSummed (buffer, sums, samplePeaks, truePeak);
}

void MeterTap::feedSummed (const juce::AudioBuffer<float>& buffer, const float* sums, const float* samplePeaks,
                           bool truePeak) noexcept
{
    const int n = buffer.getNumSamples();
    const int metered = juce::jmin (buffer.getNumChannels(), 2);

    out.channels.store (metered, std::memory_order_relaxed);

    bool clip = false;

    for (int c = 0; c < metered; ++c)
    {
        const float* x = buffer.getReadPointer (c);
        const float samplePeak = samplePeaks[c];
        float blockPeak;

        // The sum of squares is finite exactly when no sample is infinite, NaN or too large to
        // square: one test instead of one a sample.
        if (std::isfinite (sums[c]))
        {
            // Every sample is finite. Below full scale the clip rule only restarts the run.
            if (samplePeak >= fullScale)
                clip = runClipRule (fullScaleRun[c], x, n) || clip;
            else if (n > 0)
                fullScaleRun[c] = 0;

            blockPeak = truePeak ? oversampler[c].processBlock (x, n) : samplePeak;
        }
        else
        {
            // A non-finite sample (or one whose square overflows): it counts as silence for the
            // levels and the interpolator, which would otherwise carry it for 32 samples, while
            // the clip rule still sees the raw value.
            clip = runClipRule (fullScaleRun[c], x, n) || clip;
            blockPeak = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                const float v = std::isfinite (x[i]) ? x[i] : 0.0f;
                blockPeak = juce::jmax (blockPeak, truePeak ? oversampler[c].step (v) : std::abs (v));
            }
        }

        const float oldPeak = out.peak[c].load (std::memory_order_relaxed);
        out.peak[c].store (finiteOrLargest (juce::jmax (oldPeak, blockPeak)), std::memory_order_release);
    }

    out.samples.store (out.samples.load (std::memory_order_relaxed) + n, std::memory_order_release);

    if (clip)
        out.clipped.store (true, std::memory_order_release);
}
} // namespace family
