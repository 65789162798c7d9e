#include "family/dsp/Oversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The half-band filters and the 2x/4x round trip: flat in the audio band, the images gone, and
// the delay a whole number of base-rate samples, as latency() says.

namespace oversamplerTests
{
constexpr double baseRate = 48000.0;

std::vector<float> sineOf (double hz, double rate, int n, double amplitude = 0.5)
{
    std::vector<float> x ((size_t) n);
    for (int k = 0; k < n; ++k)
        x[(size_t) k] = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * k / rate));
    return x;
}

// The amplitude of the component at `hz` in x[from, from + count), by correlation with a
// Hann-windowed sine and cosine.
double amplitudeAt (const std::vector<float>& x, int from, int count, double hz, double rate)
{
    double re = 0.0, im = 0.0, w = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const auto window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / count);
        const auto phase = 2.0 * juce::MathConstants<double>::pi * hz * k / rate;
        re += window * x[(size_t) (from + k)] * std::cos (phase);
        im += window * x[(size_t) (from + k)] * std::sin (phase);
        w += window;
    }
    return 2.0 * std::sqrt (re * re + im * im) / w;
}
} // namespace oversamplerTests

TEST (Oversampler, RoundTripGivesTheInputBackLateByItsLatency)
{
    namespace ot = oversamplerTests;
    EXPECT_EQ (family::Oversampler::latency (1), 0);

    for (const int factor : { 2, 4 })
        for (const double hz : { 100.0, 1000.0, 10000.0, 19000.0 })
        {
            SCOPED_TRACE (juce::String (factor) + "x, " + juce::String (hz) + " Hz");
            const int block = 96, blocks = 60, n = block * blocks;
            const auto x = ot::sineOf (hz, ot::baseRate, n);
            std::vector<float> y ((size_t) n);

            family::Oversampler os;
            os.prepare (block);
            for (int b = 0; b < blocks; ++b)
            {
                os.up (0, x.data() + b * block, block, factor);
                os.down (0, y.data() + b * block, block, factor);
            }

            // Past the start, every sample is the input from latency() samples before, within the
            // passband's ripple (0.001 dB is about 1.2e-4 of the amplitude).
            const auto latency = family::Oversampler::latency (factor);
            float worst = 0.0f;
            for (int k = 400; k < n; ++k)
                worst = std::max (worst, std::abs (y[(size_t) k] - x[(size_t) (k - latency)]));
            EXPECT_LT (worst, 2.0e-4f) << "latency " << latency;
        }
}

TEST (Oversampler, UpsamplingLeavesNoImageAndDownsamplingNoAlias)
{
    namespace ot = oversamplerTests;
    for (const int factor : { 2, 4 })
    {
        SCOPED_TRACE (juce::String (factor) + "x");
        const int block = 128, blocks = 64, n = block * blocks;
        const auto highRate = ot::baseRate * factor;

        // Up: a 15 kHz tone may leave nothing at its image, 48 kHz − 15 kHz = 33 kHz.
        const auto x = ot::sineOf (15000.0, ot::baseRate, n);
        std::vector<float> up ((size_t) (n * factor));
        family::Oversampler os;
        os.prepare (block);
        for (int b = 0; b < blocks; ++b)
        {
            const auto* raised = os.up (0, x.data() + b * block, block, factor);
            std::copy (raised, raised + block * factor, up.begin() + b * block * factor);
        }
        const auto from = 1024 * factor, count = (n - 1024) * factor;
        const auto tone = ot::amplitudeAt (up, from, count, 15000.0, highRate);
        EXPECT_NEAR (tone, 0.5, 0.001);
        EXPECT_LT (20.0 * std::log10 (ot::amplitudeAt (up, from, count, 33000.0, highRate) / tone), -85.0);

        // Down: a 33 kHz tone at the high rate may fold back to 15 kHz only far below itself.
        const auto high = ot::sineOf (33000.0, highRate, n * factor);
        std::vector<float> down ((size_t) n);
        family::Oversampler back;
        back.prepare (block);
        for (int b = 0; b < blocks; ++b)
        {
            auto* lane = back.up (0, x.data(), block, factor);   // fills the lane; replaced below
            std::copy (high.begin() + b * block * factor, high.begin() + (b + 1) * block * factor, lane);
            back.down (0, down.data() + b * block, block, factor);
        }
        EXPECT_LT (20.0 * std::log10 (ot::amplitudeAt (down, 1024, n - 1024, 15000.0, ot::baseRate) / 0.5), -85.0);
    }
}
