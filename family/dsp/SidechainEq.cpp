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

// Each sample goes through the bands that are on, in order, for one or both channels; every value
// is computed by the same operations whichever channels go through together.
template <bool high, bool low, bool peak, int channels>
void SidechainEq::run (const float* const* in, float gain, float* const* out, int n, int first) noexcept
{
    Biquad::State hs[(size_t) channels], ls[(size_t) channels], ps[(size_t) channels];
    for (int c = 0; c < channels; ++c)
    {
        const auto at = (size_t) (first + c);
        hs[c] = highState[at];
        ls[c] = lowState[at];
        ps[c] = bellState[at];
    }

    for (int k = 0; k < n; ++k)
        for (int c = 0; c < channels; ++c)
        {
            auto x = gain * in[c][k];
            if constexpr (high)
                x = highPass.process (x, hs[c]);
            if constexpr (low)
                x = lowPass.process (x, ls[c]);
            if constexpr (peak)
                x = bell.process (x, ps[c]);
            out[c][k] = x;
        }

    // One non-finite sample would otherwise leave a band ringing NaN until the next prepare;
    // start it clean instead (the block itself carries what it carried).
    for (int c = 0; c < channels; ++c)
    {
        const auto at = (size_t) (first + c);
        highState[at] = hs[c].isFinite() ? hs[c] : Biquad::State {};
        lowState[at] = ls[c].isFinite() ? ls[c] : Biquad::State {};
        bellState[at] = ps[c].isFinite() ? ps[c] : Biquad::State {};
    }
}

template <int channels>
void SidechainEq::dispatch (const float* const* in, float gain, float* const* out, int n, int first) noexcept
{
    const auto h = settings.highPassOn(), l = settings.lowPassOn(), p = settings.bellOn();
    if (h)
    {
        if (l) p ? run<true, true, true, channels> (in, gain, out, n, first) : run<true, true, false, channels> (in, gain, out, n, first);
        else   p ? run<true, false, true, channels> (in, gain, out, n, first) : run<true, false, false, channels> (in, gain, out, n, first);
    }
    else
    {
        if (l) p ? run<false, true, true, channels> (in, gain, out, n, first) : run<false, true, false, channels> (in, gain, out, n, first);
        else   p ? run<false, false, true, channels> (in, gain, out, n, first) : run<false, false, false, channels> (in, gain, out, n, first);
    }
}

void SidechainEq::process (const float* in, float gain, float* out, int n, int channel) noexcept
{
    dispatch<1> (&in, gain, &out, n, channel);
}

void SidechainEq::processPair (const float* in0, const float* in1, float gain, float* out0, float* out1, int n) noexcept
{
    const float* in[2] = { in0, in1 };
    float* out[2] = { out0, out1 };
    dispatch<2> (in, gain, out, n, 0);
}
} // namespace family
