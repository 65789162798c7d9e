#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

// The compressor heard from outside: a steady 1 kHz sine through the built VST3, its settings made
// through the host's parameters, and the settled reduction compared with the compressor's static law
// (6 dB soft knee on the peak of the 90 Hz high-passed detector signal), worked out here on its own.

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

double dB (double linear) { return 20.0 * std::log10 (linear); }

/** The static law: wanted reduction in dB for a detector level `over` dB above the threshold. */
double staticReduction (double over, double ratio)
{
    const auto slope = 1.0 - 1.0 / ratio;
    if (2.0 * over < -6.0)
        return 0.0;
    if (2.0 * std::abs (over) <= 6.0)
        return slope * (over + 3.0) * (over + 3.0) / 12.0;
    return slope * over;
}

/** Gain and phase of the detector's fixed high-pass (Q 1/sqrt 2 at 90 Hz, coefficients kept as floats) at a tone. */
std::complex<double> detectorResponse (double toneHz)
{
    const double w0 = twoPi * 90.0 / rate;
    const double c = std::cos (w0), alpha = std::sin (w0) / 1.41421356, a0 = 1.0 + alpha;
    const double b0 = (float) ((1.0 + c) / 2.0 / a0), b1 = (float) (-(1.0 + c) / a0), b2 = b0;
    const double a1 = (float) (-2.0 * c / a0), a2 = (float) ((1.0 - alpha) / a0);
    const auto z1 = std::polar (1.0, -twoPi * toneHz / rate);
    return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
}

struct Case
{
    const char* name;
    float threshold, ratio, attackMs, releaseMs;
    bool autoRelease;
    double inputPeakDb;                               // of the left channel; the right one is 6 dB lower
    double toneHz = 1000.0;

    // |sin| repeats every half period: a whole number of samples for every tone used here.
    int halfPeriod() const { return (int) std::lround (rate / (2.0 * toneHz)); }
};

/** What the settled reduction must be, and how far below that the release may let it sag. */
struct Expectation
{
    double reduction, sag;
};

// The peak envelope takes the detector's largest sample and decays by d = exp(-1 / (2 ms * rate)) per
// sample until the next peak, at most one half period (N samples) later: the wanted reduction
// ripples between law(peak) and law(peak * d^N). On each half period the reduction gains at least (1 - ka) of its
// distance to law(peak) at the peak sample and loses at most N (1 - kr) (law(peak) - law(low)) to
// the release. In the settled state both balance, so the reduction stays within
// N (1 - kr) (law(peak) - law(low)) (1 / (1 - ka) + 1) below law(peak), and never rises above it.
Expectation expectationFor (const Case& c)
{
    const auto h = detectorResponse (c.toneHz);
    const int halfPeriod = c.halfPeriod();
    double largest = 0.0;
    for (int n = 0; n < halfPeriod; ++n)
        largest = std::max (largest, std::abs (std::sin (twoPi * c.toneHz * n / rate + std::arg (h))));
    const double peakDb = c.inputPeakDb + dB (std::abs (h) * largest);

    const double decay = std::exp (-1.0 / (0.002 * rate));
    const double lowDb = peakDb + dB (std::pow (decay, halfPeriod));
    const double ratio = juce::jlimit (1.0, 20.0, (double) c.ratio);
    const double top = staticReduction (peakDb - c.threshold, ratio);
    const double low = staticReduction (lowDb - c.threshold, ratio);

    const double attackSeconds = c.attackMs < 0.05f ? 0.00005 : std::min ((double) c.attackMs, 200.0) / 1000.0;
    // Automatic release is never faster than 100 ms.
    const double releaseSeconds = c.autoRelease ? 0.1 : std::max (0.005, std::min ((double) c.releaseMs, 5000.0) / 1000.0);
    const double attackStep = 1.0 - std::exp (-1.0 / (attackSeconds * rate));
    const double releaseStep = 1.0 - std::exp (-1.0 / (releaseSeconds * rate));

    return { top, halfPeriod * releaseStep * (top - low) * (1.0 / attackStep + 1.0) };
}

/** Settled reduction of each channel, in dB: input peak over output peak across the last 250 ms. */
std::vector<double> measure (juce::AudioPluginInstance& plugin, const Case& c)
{
    constexpr int blockSize = 512;
    constexpr int total = (int) (1.5 * rate), window = (int) (0.25 * rate), fadeIn = (int) (0.05 * rate);

    plugin.prepareToPlay (rate, blockSize);
    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    const double amplitude = std::pow (10.0, c.inputPeakDb / 20.0);
    std::vector<double> inPeak (2, 0.0), outPeak (2, 0.0);

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        for (int k = 0; k < n; ++k)
        {
            const int i = start + k;
            // A raised-cosine fade-in, so the detector filter rings no peak above the steady one.
            const double fade = i < fadeIn ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / fadeIn) : 1.0;
            const double phase = twoPi * c.toneHz * i / rate;
            buffer.setSample (0, k, (float) (fade * amplitude * std::sin (phase)));
            buffer.setSample (1, k, (float) (fade * 0.5 * amplitude * std::sin (phase + 0.3)));
            if (i >= total - window)
                for (int ch = 0; ch < 2; ++ch)
                    inPeak[(size_t) ch] = std::max (inPeak[(size_t) ch], (double) std::abs (buffer.getSample (ch, k)));
        }

        plugin.processBlock (buffer, midi);

        for (int k = 0; k < n; ++k)
            if (start + k >= total - window)
                for (int ch = 0; ch < 2; ++ch)
                    outPeak[(size_t) ch] = std::max (outPeak[(size_t) ch], (double) std::abs (buffer.getSample (ch, k)));
    }
    plugin.releaseResources();
    return { dB (inPeak[0] / outPeak[0]), dB (inPeak[1] / outPeak[1]) };
}
} // namespace

TEST (HostedCompression, SteadySineSettlesAtTheStaticLaw)
{
    auto plugin = qztest::loadBuiltVst3 (rate, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getTotalNumInputChannels(), 2);

    // Input peaks are chosen against the threshold: the detector hears 1 kHz 0.02 dB lower than its
    // input peak (sampled peak after the filter's phase shift), and 120 Hz 1.2 dB lower.
    const Case cases[] = {
        { "below the knee",                   -20.0f,  4.0f, 0.1f,  500.0f, false, -24.5 },
        { "at the threshold, knee centre",    -20.0f,  4.0f, 0.1f,  500.0f, false, -20.0 },
        { "upper knee",                       -20.0f,  4.0f, 0.1f,  500.0f, false, -17.5 },
        { "lower knee, ratio 10",             -30.0f, 10.0f, 0.1f,  500.0f, false, -32.0 },
        { "well above, ratio 4",              -20.0f,  4.0f, 0.1f,  500.0f, false,  -6.0 },
        { "well above, ratio 10, 1 ms attack", -30.0f, 10.0f, 1.0f, 1000.0f, false, -10.0 },
        { "well above, ratio 2, auto release", -12.0f,  2.0f, 0.1f,  300.0f, true,   -3.0 },
        { "120 Hz, turned down less",          -20.0f,  4.0f, 0.1f, 2000.0f, false,  -6.0, 120.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_DOUBLE_EQ (c.halfPeriod() * 2.0 * c.toneHz, rate);
        for (auto* p : plugin->getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());
        qztest::setHostedValue (*plugin, "threshold", c.threshold);
        qztest::setHostedValue (*plugin, "ratio", c.ratio);
        qztest::setHostedValue (*plugin, "attack", c.attackMs);
        qztest::setHostedValue (*plugin, "release", c.releaseMs);
        qztest::setHostedValue (*plugin, "autorelease", c.autoRelease ? 1.0f : 0.0f);

        const auto expected = expectationFor (c);
        const auto measured = measure (*plugin, c);

        // Single-precision arithmetic in the plug-in moves the result by far less than 0.005 dB.
        constexpr double numeric = 0.005;
        // The detector is linked: the quieter right channel is turned down exactly as much as the left.
        for (size_t ch = 0; ch < measured.size(); ++ch)
        {
            EXPECT_LE (measured[ch], expected.reduction + numeric) << "channel " << ch << ", law " << expected.reduction;
            EXPECT_GE (measured[ch], expected.reduction - expected.sag - numeric)
                << "channel " << ch << ", law " << expected.reduction << ", allowed sag " << expected.sag;
        }
    }
}
