#include "family/dsp/CompressorStage.h"

#include "family/dsp/SoftClip.h"

namespace family
{
namespace
{
// A view of `count` samples of `buffer`'s channels from `start` on: no copy, no allocation.
juce::AudioBuffer<float> stretchOf (const juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    return { const_cast<float* const*> (buffer.getArrayOfReadPointers()), buffer.getNumChannels(), start, count };
}
} // namespace

void CompressorStage::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    chunkLength = juce::jmax (1, maximumBlockSize);
    sidechainStage.prepare (sampleRate, maximumBlockSize);

    const auto maximumDelay = lookaheadSamples (maximumLookaheadMs, sampleRate);
    lookahead.prepare (sampleRate, maximumDelay);
    listenDelay.prepare (sampleRate, maximumDelay + Oversampler::latency (Oversampler::maxFactor));
    oversampler.prepare (chunkLength);

    const auto length = juce::jmax (Oversampler::maxFactor * chunkLength, 4096);
    if (dry.getNumChannels() != 2 || dry.getNumSamples() != length)
    {
        dry.setSize (2, length);
        dry.clear();
    }
    reset();
}

void CompressorStage::reset() noexcept
{
    compressor.prepare (sampleRate * factor);
    sidechainStage.reset();
    lookahead.reset (lookahead.delay());
    listenDelay.reset (listenDelay.delay());
    oversampler.reset();
    switchGain = 1.0f;
    sidechainDrives.store (false, std::memory_order_relaxed);
}

void CompressorStage::follow (const Settings& settings) noexcept
{
    const auto wanted = factorOf (settings.oversampling);
    lookahead.reset (lookaheadSamples (settings.lookaheadMs, sampleRate));
    listenDelay.reset (latencyFor (settings, sampleRate));
    if (wanted != factor)
        switchFactor (wanted);
    switchGain = 1.0f;   // nothing to fade: nobody hears this stage now
    clipAmount = settings.clip ? 1.0f : 0.0f;
}

int CompressorStage::lookaheadSamples (float ms, double rate) noexcept
{
    return (int) std::lround (juce::jlimit (0.0f, maximumLookaheadMs, ms) * 0.001 * rate);
}

int CompressorStage::factorOf (int oversampling) noexcept
{
    return oversampling >= 4 ? 4 : oversampling >= 2 ? 2 : 1;
}

int CompressorStage::latencyFor (const Settings& settings, double rate) noexcept
{
    return lookaheadSamples (settings.lookaheadMs, rate) + Oversampler::latency (factorOf (settings.oversampling));
}

void CompressorStage::switchFactor (int newFactor) noexcept
{
    factor = newFactor;
    oversampler.reset();
    compressor.changeRate (sampleRate * factor);
    // The filters start from silence: the output stays away until their start has passed
    // through (twice their delay), then fades in.
    switchGain = -2.0f * (float) Oversampler::latency (factor) * switchStep();
}

bool CompressorStage::process (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& sidechain,
                               const Settings& settings) noexcept
{
    if (main.getNumChannels() < 1)
        return false;

    // A switch of oversampling waits until the fade has taken the output away.
    const auto wanted = factorOf (settings.oversampling);
    if (wanted != factor && switchGain <= 0.0f)
        switchFactor (wanted);

    // At the base rate a block of any length goes through whole, as it always has; oversampled
    // it goes in stretches the filters' buffers hold.
    const auto n = main.getNumSamples();
    if (factor == 1 || n <= chunkLength)
        return processChunk (main, sidechain, settings);

    bool monitored = false;
    for (int start = 0; start < n; start += chunkLength)
    {
        const auto count = juce::jmin (chunkLength, n - start);
        auto part = stretchOf (main, start, count);
        const auto key = sidechain.getNumChannels() > 0 ? stretchOf (sidechain, start, count) : juce::AudioBuffer<float>();
        monitored = processChunk (part, key, settings);
    }
    return monitored;
}

bool CompressorStage::processChunk (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& sidechain,
                                    const Settings& settings) noexcept
{
    const auto channels = juce::jmin (main.getNumChannels(), 2);
    const auto n = main.getNumSamples();
    compressor.setSettings (settings.compressor);

    const auto external = sidechainStage.take (sidechain, sidechainGainOf (settings.sidechainGainDb),
                                               settings.sidechainEq);
    sidechainDrives.store (external, std::memory_order_relaxed);

    // Without an external sidechain the detector hears the main signal itself, unless the EQ
    // shapes it, listen is to play it, or the audio is about to be delayed: then a copy. The
    // compressor can run the EQ in its detector's pass instead, on the main signal as it is,
    // when nothing else needs the shaped copy: no copy, and the EQ's chains beside its own.
    const auto wantedDelay = lookaheadSamples (settings.lookaheadMs, sampleRate);
    const auto delayed = wantedDelay > 0 || lookahead.delay() > 0;
    const auto shapedInPass = ! external && settings.sidechainEq.shapes() && ! settings.listen && ! delayed
                              && factor == 1 && channels == 2 && compressor.takesShaping();
    const auto ownShaped = ! external && ! shapedInPass && (settings.sidechainEq.shapes() || settings.listen || delayed)
                           && sidechainStage.shape (main, channels, settings.sidechainEq);

    lookahead.process (main, channels, wantedDelay);

    const auto& detector = external || ownShaped ? sidechainStage.signal() : main;
    compress (main, channels, detector.getReadPointer (0), channels >= 2 ? detector.getReadPointer (1) : nullptr, settings,
              shapedInPass ? &sidechainStage.shaper (settings.sidechainEq) : nullptr);

    const auto listening = settings.listen && (external || ownShaped);
    if (listening)
    {
        // What the detector hears, as late as the output it stands in for.
        for (int c = 0; c < channels; ++c)
            main.copyFrom (c, 0, sidechainStage.signal(), c, 0, n);
        listenDelay.process (main, channels, latencyFor (settings, sampleRate));
    }

    const auto leaving = factorOf (settings.oversampling) != factor;
    if (leaving || switchGain < 1.0f)
        rampAroundSwitch (main, channels, leaving);

    return settings.delta || listening;
}

void CompressorStage::compress (juce::AudioBuffer<float>& main, int channels, const float* detector0,
                                const float* detector1, const Settings& settings, SidechainEq* shaping) noexcept
{
    const auto n = main.getNumSamples();
    float* audio[2] = { main.getWritePointer (0), channels >= 2 ? main.getWritePointer (1) : nullptr };
    const float* key[2] = { detector0, detector1 };
    auto length = n;

    if (factor > 1)
    {
        // Up to the higher rate; a detector that is the audio itself goes up once, as the audio.
        length = n * factor;
        for (int c = 0; c < channels; ++c)
        {
            const auto* source = audio[c];
            audio[c] = oversampler.up (c, source, n, factor);
            key[c] = key[c] == source ? audio[c] : oversampler.up (2 + c, key[c], n, factor);
        }
    }

    // A block longer than the dry copy gets delta where the copy reaches.
    const auto dryCount = juce::jmin (dry.getNumSamples(), length);
    if (settings.delta)
        for (int c = 0; c < channels; ++c)
            dry.copyFrom (c, 0, audio[c], dryCount);

    compressor.process (audio[0], audio[1], key[0], key[1], length, shaping);

    clipIn (audio, channels, length, settings.clip);

    if (settings.delta)
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::subtract (audio[c], dry.getReadPointer (c), audio[c], dryCount);

    if (factor > 1)
        for (int c = 0; c < channels; ++c)
            oversampler.down (c, main.getWritePointer (c), n, factor);
}

void CompressorStage::clipIn (float* const* audio, int channels, int length, bool on) noexcept
{
    const auto target = on ? 1.0f : 0.0f;
    if (juce::exactlyEqual (clipAmount, target))
    {
        if (on)
            for (int c = 0; c < channels; ++c)
                SoftClip::process (audio[c], length);
        return;
    }

    // Switched: from the plain signal to the clipped one (or back) over 5 ms, not at once.
    const auto step = 1.0f / (float) (0.005 * sampleRate * factor);
    auto amount = clipAmount;
    for (int i = 0; i < length; ++i)
    {
        amount = on ? juce::jmin (1.0f, amount + step) : juce::jmax (0.0f, amount - step);
        for (int c = 0; c < channels; ++c)
            audio[c][i] += amount * (SoftClip::apply (audio[c][i]) - audio[c][i]);
    }
    clipAmount = amount;
}

void CompressorStage::rampAroundSwitch (juce::AudioBuffer<float>& main, int channels, bool leaving) noexcept
{
    const auto step = switchStep();
    auto gain = switchGain;
    float* x[2] = { main.getWritePointer (0), channels >= 2 ? main.getWritePointer (1) : nullptr };
    for (int i = 0; i < main.getNumSamples(); ++i)
    {
        gain = leaving ? juce::jmax (0.0f, gain - step) : juce::jmin (1.0f, gain + step);
        const auto heard = juce::jmax (0.0f, gain);   // below zero: still waiting
        for (int c = 0; c < channels; ++c)
            x[c][i] *= heard;
    }
    switchGain = gain;
}
} // namespace family
