#include "family/dsp/IoStage.h"

namespace family
{
IoStage::IoStage() : IoStage (Sources {}) {}

IoStage::IoStage (const Sources& parameterSources)
    : sources (parameterSources)
{
}

IoStage::~IoStage() = default;

float IoStage::dbToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
}

void IoStage::prepare (double newSampleRate, bool truePeakOn)
{
    published.truePeakMode.exchange (truePeakOn);
    sampleRate = newSampleRate;

    // Prepared while bypassed: start fully bypassed, with no fade.
    dry.prepare (bypassOn());

    inWeigher.reset();
    outWeigher.reset();
    match.reset();

    lastInGain = inputGain();
    lastOutGain = outputGain();

    published.matchDbShown.store (0.0f);
}

//==============================================================================
bool IoStage::begin (juce::AudioBuffer<float>& main, int latency) noexcept
{
    frame.passThrough = main.getNumSamples() < 1 || main.getNumChannels() < 1;
    if (frame.passThrough)
        return true;

    frame.bypassOn = bypassOn();
    frame.readPos = dry.capture (main, latency);

    if (dry.fullyBypassed (frame.bypassOn))
    {
        // Fully bypassed: the dry input goes out; gains, weighers and the compressor stand still.
        dry.read (main, frame.readPos);
        inTap.feed (main, truePeak());
        outTap.feed (main, truePeak());
        published.matchDbShown.store (0.0f);
        return false;
    }

    const float inGain = inputGain();
    match.compensateInputGain (inGain, lastInGain);

    // The input is weighed before the input gain. When the dry ring holds it unchanged, it is
    // weighed from there together with the output, the two filter chains side by side.
    frame.weighTogether = dryHoldsBlock (main, frame.readPos);
    if (! frame.weighTogether)
        frame.pIn = inWeigher.power (main, sampleRate);

    // At unity input gain the input meter takes the dry input in that same pass.
    frame.meterInputLater = frame.weighTogether && isUnityRamp (lastInGain, inGain);
    lastInGain = applyGainRamp (main, lastInGain, inGain);
    if (! frame.meterInputLater)
        inTap.feed (main, truePeak());
    return true;
}

void IoStage::end (juce::AudioBuffer<float>& main, bool monitored) noexcept
{
    if (frame.passThrough)
        return;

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

    dry.crossfade (main, frame.readPos, frame.bypassOn, sampleRate);
    outTap.feed (main, truePeak());
    published.matchDbShown.store (matchActive ? match.correctionDb() : 0.0f);
}

//==============================================================================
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
bool IoStage::dryHoldsBlock (const juce::AudioBuffer<float>& main, int readPos) const noexcept
{
    const int n = main.getNumSamples();
    return main.getNumChannels() == 2 && n >= 1 && dry.stretch (0, readPos, n) != nullptr;
}

void IoStage::weighInputAndOutput (const juce::AudioBuffer<float>& main, int readPos, double& pIn, double& pOut,
                                   bool feedInputTap) noexcept
{
    const int n = main.getNumSamples();
    const float* input[2] = { dry.stretch (0, readPos, n), dry.stretch (1, readPos, n) };
    float sums[2] = { 0.0f, 0.0f };
    float samplePeaks[2] = { 0.0f, 0.0f };

    LoudnessWeigher::powerPair (inWeigher, input[0], input[1], outWeigher, main.getReadPointer (0), main.getReadPointer (1),
                                n, sampleRate, pIn, pOut,
                                feedInputTap ? sums : nullptr, feedInputTap ? samplePeaks : nullptr);

    if (feedInputTap)
        inTap.feedSummed (juce::AudioBuffer<float> (const_cast<float* const*> (input), 2, n), sums, samplePeaks, truePeak());
}
} // namespace family
