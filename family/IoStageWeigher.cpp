#include "family/IoStage.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define QZ_WEIGHER_SSE 1
#else
 #define QZ_WEIGHER_SSE 0
#endif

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

#if QZ_WEIGHER_SSE
// Both channels at once, channel 0 in the low lane: every lane does exactly the operations of
// weighChannel, so the results are the same to the bit. The filters are latency-bound, and two
// independent channels in one register halve the time. Channel 0's squares are summed on the
// way; channel 1's are stored and added afterwards, in the order the sum is defined.
inline double weighPair (const float* x0, const float* x1, int numSamples, const Biquad& shelf, double (*shelfState)[2],
                         const Biquad& highPass, double (*highPassState)[2], double* secondSquares) noexcept
{
    const __m128d sb0 = _mm_set1_pd (shelf.b0), sb1 = _mm_set1_pd (shelf.b1), sb2 = _mm_set1_pd (shelf.b2);
    const __m128d sa1 = _mm_set1_pd (shelf.a1), sa2 = _mm_set1_pd (shelf.a2);
    const __m128d hb0 = _mm_set1_pd (highPass.b0), hb1 = _mm_set1_pd (highPass.b1), hb2 = _mm_set1_pd (highPass.b2);
    const __m128d ha1 = _mm_set1_pd (highPass.a1), ha2 = _mm_set1_pd (highPass.a2);

    __m128d s1 = _mm_set_pd (shelfState[1][0], shelfState[0][0]);
    __m128d s2 = _mm_set_pd (shelfState[1][1], shelfState[0][1]);
    __m128d t1 = _mm_set_pd (highPassState[1][0], highPassState[0][0]);
    __m128d t2 = _mm_set_pd (highPassState[1][1], highPassState[0][1]);
    __m128d sum = _mm_setzero_pd();

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128d v = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (x0 + i), _mm_load_ss (x1 + i)));
        const __m128d y1 = _mm_add_pd (_mm_mul_pd (sb0, v), s1);
        s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (sb1, v), _mm_mul_pd (sa1, y1)), s2);
        s2 = _mm_sub_pd (_mm_mul_pd (sb2, v), _mm_mul_pd (sa2, y1));
        const __m128d y2 = _mm_add_pd (_mm_mul_pd (hb0, y1), t1);
        t1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (hb1, y1), _mm_mul_pd (ha1, y2)), t2);
        t2 = _mm_sub_pd (_mm_mul_pd (hb2, y1), _mm_mul_pd (ha2, y2));
        const __m128d square = _mm_mul_pd (y2, y2);
        sum = _mm_add_sd (sum, square);
        _mm_storeh_pd (secondSquares + i, square);
    }

    _mm_storel_pd (&shelfState[0][0], s1);
    _mm_storeh_pd (&shelfState[1][0], s1);
    _mm_storel_pd (&shelfState[0][1], s2);
    _mm_storeh_pd (&shelfState[1][1], s2);
    _mm_storel_pd (&highPassState[0][0], t1);
    _mm_storeh_pd (&highPassState[1][0], t1);
    _mm_storel_pd (&highPassState[0][1], t2);
    _mm_storeh_pd (&highPassState[1][1], t2);

    double total = _mm_cvtsd_f64 (sum);
    for (int i = 0; i < numSamples; ++i)
        total = total + secondSquares[i];
    return total;
}
#endif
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
    if (! juce::exactlyEqual (sampleRate, designedRate))
        design (sampleRate);

    const int ch = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    double sum = 0.0;

    if (ch >= 1 && n >= 1)
    {
        const Biquad shelf { shelfB0, shelfB1, shelfB2, shelfA1, shelfA2 };
        const Biquad highPass { highPassB0, highPassB1, highPassB2, highPassA1, highPassA2 };

       #if QZ_WEIGHER_SSE
        if (ch >= 2 && n <= maxPairedBlock)
        {
            sum = weighPair (buffer.getReadPointer (0), buffer.getReadPointer (1), n, shelf, shelfState,
                             highPass, highPassState, secondSquares);
        }
        else
       #endif
        {
            for (int c = 0; c < juce::jmin (ch, 2); ++c)
                sum = weighChannel (buffer.getReadPointer (c), n, shelf, shelfState[c], highPass, highPassState[c], sum);
        }

        // Float input cannot overflow these doubles, so a non-finite sum means a non-finite
        // sample reached the filters: without this they would stay NaN until the next prepare.
        if (! std::isfinite (sum))
            reset();
    }

    return sum / ((double) juce::jmax (n, 1) * (ch >= 2 ? 2.0 : 1.0));
}
} // namespace family
