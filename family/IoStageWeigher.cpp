#include "family/IoStage.h"

#include <cmath>

namespace family
{
namespace
{
struct Biquad
{
    double b0, b1, b2, a1, a2;
};

// Transposed direct form II, both stages in one pass; returns `sum` plus the squares of the
// weighted samples, added in sample order.
inline double weighChannel (const float* x, int numSamples, const Biquad& shelf, double* shelfState,
                            const Biquad& highPass, double* highPassState, double sum) noexcept
{
    double s1 = shelfState[0], s2 = shelfState[1];
    double t1 = highPassState[0], t2 = highPassState[1];

    for (int i = 0; i < numSamples; ++i)
    {
        const double v = (double) x[i];
        const double y1 = shelf.b0 * v + s1;
        s1 = shelf.b1 * v - shelf.a1 * y1 + s2;
        s2 = shelf.b2 * v - shelf.a2 * y1;
        const double y2 = highPass.b0 * y1 + t1;
        t1 = highPass.b1 * y1 - highPass.a1 * y2 + t2;
        t2 = highPass.b2 * y1 - highPass.a2 * y2;
        sum = sum + y2 * y2;
    }

    shelfState[0] = s1;
    shelfState[1] = s2;
    highPassState[0] = t1;
    highPassState[1] = t2;
    return sum;
}
} // namespace

void IoStage::Weigher::design (double sampleRate) noexcept
{
    designedRate = sampleRate;

    {
        // High shelf: +4 dB above about 1.7 kHz (A = 10^(3.99984 / 40), Q = 0.70717524).
        constexpr double A = 1.258914095721333;
        constexpr double aPlus1 = 2.258914095721333;
        constexpr double aMinus1 = 0.25891409572133295;
        constexpr double twoSqrtA = 2.2440268231207336;
        constexpr double twoA = 2.517828191442666;

        const double w = 10568.157151291465 / sampleRate;
        const double c = std::cos (w);
        const double s = std::sin (w);
        const double beta = (s / 1.41435048) * twoSqrtA;
        const double a0 = aPlus1 - aMinus1 * c + beta;

        shelfB0 = A * (aPlus1 + aMinus1 * c + beta) / a0;
        shelfB1 = -twoA * (aMinus1 + aPlus1 * c) / a0;
        shelfB2 = A * (aPlus1 + aMinus1 * c - beta) / a0;
        shelfA1 = 2.0 * (aMinus1 - aPlus1 * c) / a0;
        shelfA2 = (aPlus1 - aMinus1 * c - beta) / a0;
    }

    {
        // High-pass at 38.135 Hz, Q = 0.50032704.
        const double w = 239.61222478638788 / sampleRate;
        const double c = std::cos (w);
        const double alpha = std::sin (w) / 1.00065408;
        const double a0 = 1.0 + alpha;

        highPassB0 = (1.0 + c) / 2.0 / a0;
        highPassB1 = -(1.0 + c) / a0;
        highPassB2 = (1.0 + c) / 2.0 / a0;
        highPassA1 = -2.0 * c / a0;
        highPassA2 = (1.0 - alpha) / a0;
    }
}

void IoStage::Weigher::reset() noexcept
{
    for (auto* state : { shelfState, highPassState })
        for (int c = 0; c < 2; ++c)
            state[c][0] = state[c][1] = 0.0;
}

double IoStage::Weigher::power (const juce::AudioBuffer<float>& buffer, double sampleRate) noexcept
{
    // NaN never equals itself, so a NaN rate on either side redesigns too.
    if (! (sampleRate == designedRate))
        design (sampleRate);

    const int ch = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    double sum = 0.0;

    if (ch >= 1 && n >= 1)
    {
        const Biquad shelf { shelfB0, shelfB1, shelfB2, shelfA1, shelfA2 };
        const Biquad highPass { highPassB0, highPassB1, highPassB2, highPassA1, highPassA2 };

        for (int c = 0; c < juce::jmin (ch, 2); ++c)
            sum = weighChannel (buffer.getReadPointer (c), n, shelf, shelfState[c], highPass, highPassState[c], sum);

        // Float input cannot overflow these doubles, so a non-finite sum means a non-finite
        // sample reached the filters: without this they would stay NaN until the next prepare.
        if (! std::isfinite (sum))
            reset();
    }

    return sum / ((double) juce::jmax (n, 1) * (ch >= 2 ? 2.0 : 1.0));
}
} // namespace family
