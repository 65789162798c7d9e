#include "family/dsp/IoStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace family
{
namespace
{
constexpr int ringMask = IoStage::dryRingSize - 1;
static_assert ((IoStage::dryRingSize & ringMask) == 0, "the dry ring wraps by masking");

constexpr float fullScale = 0.9995f;   // about −0.0043 dBFS

// The clip rule over one channel's block: a sample over 1.0 clips at once; from the third
// sample in a row at full scale on, every further one clips. The run carries across blocks.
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
        else if (a >= fullScale)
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

//==============================================================================
IoStage::IoStage() : IoStage (Sources {}) {}

IoStage::IoStage (const Sources& parameterSources)
    : sources (parameterSources)
{
    for (auto& ring : dryRing)
        ring.assign ((size_t) dryRingSize, 0.0f);
}

IoStage::~IoStage() = default;

float IoStage::dbToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
}

void IoStage::prepare (double newSampleRate, bool truePeak)
{
    truePeakMode.exchange (truePeak);
    sampleRate = newSampleRate;

    for (auto& ring : dryRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    dryWritePos = 0;

    // Prepared while bypassed: start fully bypassed, with no fade.
    bypassMix = bypassOn() ? 1.0f : 0.0f;

    inWeigher.reset();
    outWeigher.reset();
    match.reset();

    lastInGain = inputGain();
    lastOutGain = outputGain();

    matchDbShown.store (0.0f);
}

//==============================================================================
bool IoStage::beginBlock (juce::AudioBuffer<float>& main, int latency, BlockFrame& frame) noexcept
{
    frame.bypassOn = bypassOn();
    frame.readPos = captureDry (main, latency);

    if (frame.bypassOn && bypassMix >= 1.0f)
    {
        // Fully bypassed: the dry input goes out; gains, weighers and the compressor stand still.
        readDry (main, frame.readPos);
        feedMeter (inTap, main);
        feedMeter (outTap, main);
        matchDbShown.store (0.0f);
        return false;
    }

    const float inGain = inputGain();
    match.compensateInputGain (inGain, lastInGain);

    // The input is weighed before the input gain. When the dry ring holds it unchanged, it is
    // weighed from there together with the output, the two filter chains side by side.
    frame.weighTogether = dryHoldsBlock (main, frame.readPos, latency);
    if (! frame.weighTogether)
        frame.pIn = inWeigher.power (main, sampleRate);

    // At unity input gain the input meter takes the dry input in that same pass.
    frame.meterInputLater = frame.weighTogether && isUnityRamp (lastInGain, inGain);
    lastInGain = applyGainRamp (main, lastInGain, inGain);
    if (! frame.meterInputLater)
        feedMeter (inTap, main);
    return true;
}

void IoStage::endBlock (juce::AudioBuffer<float>& main, const BlockFrame& frame, bool monitored) noexcept
{
    double pIn = frame.pIn, pOut = 0.0;
    if (frame.weighTogether)
        weighInputAndOutput (main, frame.readPos, pIn, pOut, frame.meterInputLater);
    else
        pOut = outWeigher.power (main, sampleRate);

    // Suspended while delta or listen replaces the output, which must not be matched.
    const bool matchActive = gainMatchOn() && ! monitored;
    match.update (pIn, pOut, main.getNumSamples(), sampleRate);

    const float gain = matchActive ? dbToGain (match.correctionDb()) : 1.0f;
    lastOutGain = applyGainRamp (main, lastOutGain, gain * outputGain());

    crossfadeBypass (main, frame.readPos, frame.bypassOn);
    feedMeter (outTap, main);
    matchDbShown.store (matchActive ? match.correctionDb() : 0.0f);
}

//==============================================================================
int IoStage::captureDry (const juce::AudioBuffer<float>& main, int latency) noexcept
{
    const int n = main.getNumSamples();
    const int start = dryWritePos;

    for (int c = 0; c < juce::jmin (main.getNumChannels(), 2); ++c)
    {
        const float* x = main.getReadPointer (c);
        float* ring = dryRing[(size_t) c].data();
        for (int done = 0, pos = start; done < n;)
        {
            const int m = juce::jmin (n - done, dryRingSize - pos);
            std::memcpy (ring + pos, x + done, (size_t) m * sizeof (float));
            done += m;
            pos = (pos + m) & ringMask;
        }
    }

    dryWritePos = (start + n) & ringMask;
    return (start - juce::jlimit (0, maxDryDelay, latency)) & ringMask;
}

void IoStage::readDry (juce::AudioBuffer<float>& main, int readPos) const noexcept
{
    const int n = main.getNumSamples();

    for (int c = 0; c < juce::jmin (main.getNumChannels(), 2); ++c)
    {
        float* x = main.getWritePointer (c);
        const float* ring = dryRing[(size_t) c].data();
        for (int done = 0, pos = readPos & ringMask; done < n;)
        {
            const int m = juce::jmin (n - done, dryRingSize - pos);
            std::memcpy (x + done, ring + pos, (size_t) m * sizeof (float));
            done += m;
            pos = (pos + m) & ringMask;
        }
    }
}

float IoStage::applyGainRamp (juce::AudioBuffer<float>& main, float from, float to) noexcept
{
    if (isUnityRamp (from, to))
        return 1.0f;

    const int n = main.getNumSamples();
    const float difference = to - from;
    const float length = (float) n;

    for (int c = 0; c < main.getNumChannels(); ++c)
    {
        float* x = main.getWritePointer (c);
        if (juce::exactlyEqual (difference, 0.0f))
        {
            for (int i = 0; i < n; ++i)
                x[i] *= from;
        }
        else
        {
            // Reaches `to` only at the next block's first sample.
            for (int i = 0; i < n; ++i)
                x[i] *= from + (float) i * difference / length;
        }
    }
    return to;
}

//==============================================================================
bool IoStage::dryHoldsBlock (const juce::AudioBuffer<float>& main, int readPos, int latency) const noexcept
{
    const int n = main.getNumSamples();
    return juce::jlimit (0, maxDryDelay, latency) == 0 && main.getNumChannels() == 2
           && n >= 1 && readPos >= 0 && readPos + n <= dryRingSize;
}

void IoStage::weighInputAndOutput (const juce::AudioBuffer<float>& main, int readPos, double& pIn, double& pOut,
                                   bool feedInputTap) noexcept
{
    float* dry[2] = { dryRing[0].data() + readPos, dryRing[1].data() + readPos };
    float sums[2] = { 0.0f, 0.0f };
    float samplePeaks[2] = { 0.0f, 0.0f };

    LoudnessWeigher::powerPair (inWeigher, dry[0], dry[1], outWeigher, main.getReadPointer (0), main.getReadPointer (1),
                        main.getNumSamples(), sampleRate, pIn, pOut,
                        feedInputTap ? sums : nullptr, feedInputTap ? samplePeaks : nullptr);

    if (feedInputTap)
        feedMeterSummed (inTap, juce::AudioBuffer<float> (dry, 2, main.getNumSamples()), sums, samplePeaks);
}

//==============================================================================
void IoStage::feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept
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

    feedMeterSummed (tap, buffer, sums, samplePeaks);
}

void IoStage::feedMeterSummed (MeterTap& tap, const juce::AudioBuffer<float>& buffer, const float* sums,
                               const float* samplePeaks) noexcept
{
    const int n = buffer.getNumSamples();
    const int metered = juce::jmin (buffer.getNumChannels(), 2);

    tap.channels.store (metered, std::memory_order_relaxed);

    bool clip = false;

    for (int c = 0; c < metered; ++c)
    {
        const float* x = buffer.getReadPointer (c);
        float sum = sums[c];
        const float samplePeak = samplePeaks[c];

        const bool truePeak = truePeakMode.load (std::memory_order_relaxed);
        float blockPeak;

        if (std::isfinite (sum))
        {
            // Every sample is finite. Below full scale the clip rule only restarts the run.
            if (samplePeak >= fullScale)
                clip = runClipRule (tap.fullScaleRun[c], x, n) || clip;
            else if (n > 0)
                tap.fullScaleRun[c] = 0;

            blockPeak = truePeak ? tap.oversampler[c].processBlock (x, n) : samplePeak;
        }
        else
        {
            // A non-finite sample (or one whose square overflows): it counts as silence for the
            // levels and the interpolator, which would otherwise carry it for 32 samples, while
            // the clip rule still sees the raw value.
            clip = runClipRule (tap.fullScaleRun[c], x, n) || clip;
            sum = 0.0f;
            blockPeak = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                const float v = std::isfinite (x[i]) ? x[i] : 0.0f;
                sum = sum + v * v;
                blockPeak = juce::jmax (blockPeak, truePeak ? tap.oversampler[c].step (v) : std::abs (v));
            }
        }

        const float oldPeak = tap.peak[c].load (std::memory_order_relaxed);
        tap.peak[c].store (finiteOrLargest (juce::jmax (oldPeak, blockPeak)), std::memory_order_release);
        const float oldSum = tap.sumSquares[c].load (std::memory_order_relaxed);
        tap.sumSquares[c].store (finiteOrLargest (oldSum + sum), std::memory_order_release);
    }

    tap.samples.store (tap.samples.load (std::memory_order_relaxed) + n, std::memory_order_release);

    if (clip)
        tap.clipped.store (true, std::memory_order_release);
}

//==============================================================================
void IoStage::crossfadeBypass (juce::AudioBuffer<float>& main, int readPos, bool bypassNow) noexcept
{
    if (! bypassNow && bypassMix <= 0.0f)
        return;

    const float target = bypassNow ? 1.0f : 0.0f;
    const float step = 1.0f / (float) (sampleRate * 0.008);   // 8 ms for a full travel
    const int n = main.getNumSamples();
    const int channels = juce::jmin (main.getNumChannels(), 2);
    float* x[2] = { main.getWritePointer (0), channels > 1 ? main.getWritePointer (1) : nullptr };

    for (int i = 0; i < n; ++i)
    {
        // The position moves before it is used: a fade's first sample already carries a step.
        bypassMix = bypassMix + juce::jlimit (-step, step, target - bypassMix);
        const int pos = (readPos + i) & ringMask;
        for (int c = 0; c < channels; ++c)
            x[c][i] = x[c][i] * (1.0f - bypassMix) + dryRing[(size_t) c][(size_t) pos] * bypassMix;
    }
}
} // namespace family
