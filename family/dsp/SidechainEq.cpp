#include "family/dsp/SidechainEq.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace family
{
namespace
{
// A band's frequency kept below Nyquist, so a 20 kHz setting at 44.1 kHz still designs a filter.
double audible (float frequency, double sampleRate) noexcept
{
    return juce::jmin ((double) frequency, 0.45 * sampleRate);
}

bool moved (float a, float b, float tolerance) noexcept
{
    return std::abs (a - b) > tolerance;
}

// One band over a channel, in place, its state kept clean of a non-finite sample (which would
// otherwise leave the filter ringing NaN until the next prepare).
void runBand (const Biquad& filter, Biquad::State& state, float* out, int n) noexcept
{
    auto s = state;
    for (int k = 0; k < n; ++k)
        out[k] = filter.process (out[k], s);
    state = s.isFinite() ? s : Biquad::State {};
}
} // namespace

void SidechainEq::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void SidechainEq::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
        highState[c] = lowState[c] = bellState[c] = Biquad::State {};
    designed = { -1.0f, -1.0f, -1.0f, 0.0f };
}

void SidechainEq::set (const SidechainEqSettings& s) noexcept
{
    settings = s;

    if (s.highPassOn() && moved (s.highPassHz, designed.highPassHz, 0.01f))
    {
        highPass.designHighPass ((double) juce::jlimit (20.0f, 1000.0f, s.highPassHz), sampleRate);
        designed.highPassHz = s.highPassHz;
    }
    if (s.lowPassOn() && moved (s.lowPassHz, designed.lowPassHz, 0.01f))
    {
        lowPass.designLowPass (audible (juce::jmax (20.0f, s.lowPassHz), sampleRate), sampleRate);
        designed.lowPassHz = s.lowPassHz;
    }
    if (s.bellOn() && (moved (s.bellHz, designed.bellHz, 0.01f) || moved (s.bellDb, designed.bellDb, 0.001f)))
    {
        bell.designPeak (audible (juce::jmax (20.0f, s.bellHz), sampleRate), sampleRate,
                         (double) juce::jlimit (-24.0f, 24.0f, s.bellDb), 1.0);
        designed.bellHz = s.bellHz;
        designed.bellDb = s.bellDb;
    }

    for (int c = 0; c < 2; ++c)
    {
        if (! s.highPassOn()) highState[c] = {};
        if (! s.lowPassOn()) lowState[c] = {};
        if (! s.bellOn()) bellState[c] = {};
    }
}

void SidechainEq::process (const float* in, float gain, float* out, int n, int channel) noexcept
{
    if (settings.highPassOn())
    {
        auto s = highState[channel];
        for (int k = 0; k < n; ++k)
            out[k] = highPass.process (gain * in[k], s);
        highState[channel] = s.isFinite() ? s : Biquad::State {};
    }
    else
    {
        for (int k = 0; k < n; ++k)
            out[k] = gain * in[k];
    }

    if (settings.lowPassOn())
        runBand (lowPass, lowState[channel], out, n);
    if (settings.bellOn())
        runBand (bell, bellState[channel], out, n);
}
} // namespace family
