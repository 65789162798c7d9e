#include "family/dsp/LoudnessWeigher.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define QZ_WEIGHER_SSE 1
#else
 #define QZ_WEIGHER_SSE 0
#endif

// The four-lane version is compiled for AVX only and chosen at run time, so the plug-in still
// runs on any x86-64. Multiplies and adds stay separate operations: a fused multiply-add rounds
// once instead of twice and would change the results.
#if QZ_WEIGHER_SSE && (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__) && ! defined(__clang__)
 #include <immintrin.h>
 #include "family/dsp/TruePeak.h"
 #define QZ_WEIGHER_AVX 1
 #define QZ_WEIGHER_AVX_TARGET __attribute__ ((target ("avx"), optimize ("fp-contract=off")))
#elif QZ_WEIGHER_SSE && (defined(__x86_64__) || defined(_M_X64)) && defined(__clang__)
 #include <immintrin.h>
 #include "family/dsp/TruePeak.h"
 #define QZ_WEIGHER_AVX 1
 #define QZ_WEIGHER_AVX_TARGET __attribute__ ((target ("avx")))
#else
 #define QZ_WEIGHER_AVX 0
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
// The tails of the paired weighing, shared by every register width.

// Block a's plain levels, in single precision and in sample order, as the meter taps take them.
struct BlockLevels
{
    float squares0 = 0.0f, squares1 = 0.0f, peak0 = 0.0f, peak1 = 0.0f;

    void add (float x0, float x1) noexcept
    {
        const float m0 = std::abs (x0);
        const float m1 = std::abs (x1);
        peak0 = m0 > peak0 ? m0 : peak0;   // a NaN sample leaves the peak alone
        peak1 = m1 > peak1 ? m1 : peak1;
        squares0 = squares0 + x0 * x0;
        squares1 = squares1 + x1 * x1;
    }

    void store (float* squares, float* peaks) const noexcept
    {
        squares[0] = squares0;
        squares[1] = squares1;
        peaks[0] = peak0;
        peaks[1] = peak1;
    }
};

// The filter states out of the registers, stored as lanes[s1, s2, t1, t2][a0, a1, b0, b1].
void storeStates (const double (*lanes)[4], double (*aShelfState)[2], double (*aHighPassState)[2],
                  double (*bShelfState)[2], double (*bHighPassState)[2]) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        aShelfState[c][0] = lanes[0][c];
        aShelfState[c][1] = lanes[1][c];
        aHighPassState[c][0] = lanes[2][c];
        aHighPassState[c][1] = lanes[3][c];
        bShelfState[c][0] = lanes[0][2 + c];
        bShelfState[c][1] = lanes[1][2 + c];
        bHighPassState[c][0] = lanes[2][2 + c];
        bHighPassState[c][1] = lanes[3][2 + c];
    }
}

// Each block's first-channel sum, then its second channel's squares added in sample order.
void closeSums (double firstA, double firstB, const double* aSecond, const double* bSecond, int numSamples,
                double& sumA, double& sumB) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        firstA = firstA + aSecond[i];
        firstB = firstB + bSecond[i];
    }
    sumA = firstA;
    sumB = firstB;
}
#endif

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

// Two weighers over two stereo blocks, sample by sample side by side; each lane of each pair
// does exactly the operations of weighPair, and so do the two closing sums.
// With `levelsA`, block a's plain sums of squares and peaks come along too, in single precision
// and in sample order, as the meter taps take them.
template <bool levelsA>
void weighTwoPairs (const float* a0, const float* a1, const Biquad& aShelf, double (*aShelfState)[2],
                    const Biquad& aHighPass, double (*aHighPassState)[2], double* aSecond,
                    const float* b0, const float* b1, const Biquad& bShelf, double (*bShelfState)[2],
                    const Biquad& bHighPass, double (*bHighPassState)[2], double* bSecond,
                    int numSamples, double& sumA, double& sumB, float* squaresA, float* peaksA) noexcept
{
    BlockLevels levels;

    const __m128d asb0 = _mm_set1_pd (aShelf.b0), asb1 = _mm_set1_pd (aShelf.b1), asb2 = _mm_set1_pd (aShelf.b2);
    const __m128d asa1 = _mm_set1_pd (aShelf.a1), asa2 = _mm_set1_pd (aShelf.a2);
    const __m128d ahb0 = _mm_set1_pd (aHighPass.b0), ahb1 = _mm_set1_pd (aHighPass.b1), ahb2 = _mm_set1_pd (aHighPass.b2);
    const __m128d aha1 = _mm_set1_pd (aHighPass.a1), aha2 = _mm_set1_pd (aHighPass.a2);
    const __m128d bsb0 = _mm_set1_pd (bShelf.b0), bsb1 = _mm_set1_pd (bShelf.b1), bsb2 = _mm_set1_pd (bShelf.b2);
    const __m128d bsa1 = _mm_set1_pd (bShelf.a1), bsa2 = _mm_set1_pd (bShelf.a2);
    const __m128d bhb0 = _mm_set1_pd (bHighPass.b0), bhb1 = _mm_set1_pd (bHighPass.b1), bhb2 = _mm_set1_pd (bHighPass.b2);
    const __m128d bha1 = _mm_set1_pd (bHighPass.a1), bha2 = _mm_set1_pd (bHighPass.a2);

    __m128d as1 = _mm_set_pd (aShelfState[1][0], aShelfState[0][0]);
    __m128d as2 = _mm_set_pd (aShelfState[1][1], aShelfState[0][1]);
    __m128d at1 = _mm_set_pd (aHighPassState[1][0], aHighPassState[0][0]);
    __m128d at2 = _mm_set_pd (aHighPassState[1][1], aHighPassState[0][1]);
    __m128d bs1 = _mm_set_pd (bShelfState[1][0], bShelfState[0][0]);
    __m128d bs2 = _mm_set_pd (bShelfState[1][1], bShelfState[0][1]);
    __m128d bt1 = _mm_set_pd (bHighPassState[1][0], bHighPassState[0][0]);
    __m128d bt2 = _mm_set_pd (bHighPassState[1][1], bHighPassState[0][1]);
    __m128d aSum = _mm_setzero_pd(), bSum = _mm_setzero_pd();

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128d av = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (a0 + i), _mm_load_ss (a1 + i)));
        const __m128d bv = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (b0 + i), _mm_load_ss (b1 + i)));

        if constexpr (levelsA)
            levels.add (a0[i], a1[i]);

        const __m128d ay1 = _mm_add_pd (_mm_mul_pd (asb0, av), as1);
        const __m128d by1 = _mm_add_pd (_mm_mul_pd (bsb0, bv), bs1);
        as1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (asb1, av), _mm_mul_pd (asa1, ay1)), as2);
        bs1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (bsb1, bv), _mm_mul_pd (bsa1, by1)), bs2);
        as2 = _mm_sub_pd (_mm_mul_pd (asb2, av), _mm_mul_pd (asa2, ay1));
        bs2 = _mm_sub_pd (_mm_mul_pd (bsb2, bv), _mm_mul_pd (bsa2, by1));

        const __m128d ay2 = _mm_add_pd (_mm_mul_pd (ahb0, ay1), at1);
        const __m128d by2 = _mm_add_pd (_mm_mul_pd (bhb0, by1), bt1);
        at1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (ahb1, ay1), _mm_mul_pd (aha1, ay2)), at2);
        bt1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (bhb1, by1), _mm_mul_pd (bha1, by2)), bt2);
        at2 = _mm_sub_pd (_mm_mul_pd (ahb2, ay1), _mm_mul_pd (aha2, ay2));
        bt2 = _mm_sub_pd (_mm_mul_pd (bhb2, by1), _mm_mul_pd (bha2, by2));

        const __m128d aSquare = _mm_mul_pd (ay2, ay2);
        const __m128d bSquare = _mm_mul_pd (by2, by2);
        aSum = _mm_add_sd (aSum, aSquare);
        bSum = _mm_add_sd (bSum, bSquare);
        _mm_storeh_pd (aSecond + i, aSquare);
        _mm_storeh_pd (bSecond + i, bSquare);
    }

    alignas (16) double lanes[4][4];
    _mm_store_pd (lanes[0], as1);
    _mm_store_pd (lanes[0] + 2, bs1);
    _mm_store_pd (lanes[1], as2);
    _mm_store_pd (lanes[1] + 2, bs2);
    _mm_store_pd (lanes[2], at1);
    _mm_store_pd (lanes[2] + 2, bt1);
    _mm_store_pd (lanes[3], at2);
    _mm_store_pd (lanes[3] + 2, bt2);
    storeStates (lanes, aShelfState, aHighPassState, bShelfState, bHighPassState);

    closeSums (_mm_cvtsd_f64 (aSum), _mm_cvtsd_f64 (bSum), aSecond, bSecond, numSamples, sumA, sumB);

    if constexpr (levelsA)
        levels.store (squaresA, peaksA);
}
#endif

#if QZ_WEIGHER_AVX
// weighTwoPairs with all four channels in one register: lanes 0 and 1 are block a's channels,
// lanes 2 and 3 block b's, each lane doing exactly the operations of weighPair.
template <bool levelsA>
QZ_WEIGHER_AVX_TARGET
void weighTwoPairsAvx (const float* a0, const float* a1, const Biquad& aShelf, double (*aShelfState)[2],
                       const Biquad& aHighPass, double (*aHighPassState)[2], double* aSecond,
                       const float* b0, const float* b1, const Biquad& bShelf, double (*bShelfState)[2],
                       const Biquad& bHighPass, double (*bHighPassState)[2], double* bSecond,
                       int numSamples, double& sumA, double& sumB, float* squaresA, float* peaksA) noexcept
{
   #if defined(__clang__)
    #pragma clang fp contract(off)
   #endif
    const __m256d sb0 = _mm256_setr_pd (aShelf.b0, aShelf.b0, bShelf.b0, bShelf.b0);
    const __m256d sb1 = _mm256_setr_pd (aShelf.b1, aShelf.b1, bShelf.b1, bShelf.b1);
    const __m256d sb2 = _mm256_setr_pd (aShelf.b2, aShelf.b2, bShelf.b2, bShelf.b2);
    const __m256d sa1 = _mm256_setr_pd (aShelf.a1, aShelf.a1, bShelf.a1, bShelf.a1);
    const __m256d sa2 = _mm256_setr_pd (aShelf.a2, aShelf.a2, bShelf.a2, bShelf.a2);
    const __m256d hb0 = _mm256_setr_pd (aHighPass.b0, aHighPass.b0, bHighPass.b0, bHighPass.b0);
    const __m256d hb1 = _mm256_setr_pd (aHighPass.b1, aHighPass.b1, bHighPass.b1, bHighPass.b1);
    const __m256d hb2 = _mm256_setr_pd (aHighPass.b2, aHighPass.b2, bHighPass.b2, bHighPass.b2);
    const __m256d ha1 = _mm256_setr_pd (aHighPass.a1, aHighPass.a1, bHighPass.a1, bHighPass.a1);
    const __m256d ha2 = _mm256_setr_pd (aHighPass.a2, aHighPass.a2, bHighPass.a2, bHighPass.a2);

    __m256d s1 = _mm256_setr_pd (aShelfState[0][0], aShelfState[1][0], bShelfState[0][0], bShelfState[1][0]);
    __m256d s2 = _mm256_setr_pd (aShelfState[0][1], aShelfState[1][1], bShelfState[0][1], bShelfState[1][1]);
    __m256d t1 = _mm256_setr_pd (aHighPassState[0][0], aHighPassState[1][0], bHighPassState[0][0], bHighPassState[1][0]);
    __m256d t2 = _mm256_setr_pd (aHighPassState[0][1], aHighPassState[1][1], bHighPassState[0][1], bHighPassState[1][1]);
    __m128d aSum = _mm_setzero_pd(), bSum = _mm_setzero_pd();
    BlockLevels levels;

    for (int i = 0; i < numSamples; ++i)
    {
        const __m256d v = _mm256_cvtps_pd (_mm_setr_ps (a0[i], a1[i], b0[i], b1[i]));

        if constexpr (levelsA)
            levels.add (a0[i], a1[i]);

        const __m256d y1 = _mm256_add_pd (_mm256_mul_pd (sb0, v), s1);
        s1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (sb1, v), _mm256_mul_pd (sa1, y1)), s2);
        s2 = _mm256_sub_pd (_mm256_mul_pd (sb2, v), _mm256_mul_pd (sa2, y1));
        const __m256d y2 = _mm256_add_pd (_mm256_mul_pd (hb0, y1), t1);
        t1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (hb1, y1), _mm256_mul_pd (ha1, y2)), t2);
        t2 = _mm256_sub_pd (_mm256_mul_pd (hb2, y1), _mm256_mul_pd (ha2, y2));
        const __m256d square = _mm256_mul_pd (y2, y2);
        const __m128d aSquare = _mm256_castpd256_pd128 (square);
        const __m128d bSquare = _mm256_extractf128_pd (square, 1);
        aSum = _mm_add_sd (aSum, aSquare);
        bSum = _mm_add_sd (bSum, bSquare);
        _mm_storeh_pd (aSecond + i, aSquare);
        _mm_storeh_pd (bSecond + i, bSquare);
    }

    alignas (32) double lanes[4][4];
    _mm256_store_pd (lanes[0], s1);
    _mm256_store_pd (lanes[1], s2);
    _mm256_store_pd (lanes[2], t1);
    _mm256_store_pd (lanes[3], t2);
    storeStates (lanes, aShelfState, aHighPassState, bShelfState, bHighPassState);

    closeSums (_mm_cvtsd_f64 (aSum), _mm_cvtsd_f64 (bSum), aSecond, bSecond, numSamples, sumA, sumB);

    if constexpr (levelsA)
        levels.store (squaresA, peaksA);
}

// Decided when the library loads, so the audio thread never meets a first-use guard.
const bool avxWeighingSupported = TruePeak::supports (TruePeak::Vectors::avx);

bool avxWeighing() noexcept
{
    return avxWeighingSupported;
}
#endif
} // namespace

void LoudnessWeigher::powerPair (LoudnessWeigher& a, const float* a0, const float* a1,
                                  LoudnessWeigher& b, const float* b0, const float* b1,
                                  int numSamples, double sampleRate, double& powerA, double& powerB,
                                  float* squaresA, float* peaksA) noexcept
{
    jassert (numSamples >= 1 && numSamples <= maxPairedBlock);

    for (auto* w : { &a, &b })
        if (! juce::exactlyEqual (sampleRate, w->designedRate))
            w->design (sampleRate);

    const Biquad aShelf { a.shelfB0, a.shelfB1, a.shelfB2, a.shelfA1, a.shelfA2 };
    const Biquad aHighPass { a.highPassB0, a.highPassB1, a.highPassB2, a.highPassA1, a.highPassA2 };
    const Biquad bShelf { b.shelfB0, b.shelfB1, b.shelfB2, b.shelfA1, b.shelfA2 };
    const Biquad bHighPass { b.highPassB0, b.highPassB1, b.highPassB2, b.highPassA1, b.highPassA2 };
    double sumA = 0.0, sumB = 0.0;

   #if QZ_WEIGHER_AVX
    if (pairsMayUseAvx && avxWeighing())
    {
        if (squaresA != nullptr)
            weighTwoPairsAvx<true> (a0, a1, aShelf, a.shelfState, aHighPass, a.highPassState, a.secondSquares,
                                    b0, b1, bShelf, b.shelfState, bHighPass, b.highPassState, b.secondSquares,
                                    numSamples, sumA, sumB, squaresA, peaksA);
        else
            weighTwoPairsAvx<false> (a0, a1, aShelf, a.shelfState, aHighPass, a.highPassState, a.secondSquares,
                                     b0, b1, bShelf, b.shelfState, bHighPass, b.highPassState, b.secondSquares,
                                     numSamples, sumA, sumB, nullptr, nullptr);
    }
    else
   #endif
   #if QZ_WEIGHER_SSE
    if (squaresA != nullptr)
        weighTwoPairs<true> (a0, a1, aShelf, a.shelfState, aHighPass, a.highPassState, a.secondSquares,
                             b0, b1, bShelf, b.shelfState, bHighPass, b.highPassState, b.secondSquares,
                             numSamples, sumA, sumB, squaresA, peaksA);
    else
        weighTwoPairs<false> (a0, a1, aShelf, a.shelfState, aHighPass, a.highPassState, a.secondSquares,
                              b0, b1, bShelf, b.shelfState, bHighPass, b.highPassState, b.secondSquares,
                              numSamples, sumA, sumB, nullptr, nullptr);
   #else
    if (squaresA != nullptr)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float* x = c == 0 ? a0 : a1;
            float squares = 0.0f, peak = 0.0f;
            for (int i = 0; i < numSamples; ++i)
            {
                const float m = std::abs (x[i]);
                peak = m > peak ? m : peak;
                squares = squares + x[i] * x[i];
            }
            squaresA[c] = squares;
            peaksA[c] = peak;
        }
    }

    sumA = weighChannel (a0, numSamples, aShelf, a.shelfState[0], aHighPass, a.highPassState[0], sumA);
    sumA = weighChannel (a1, numSamples, aShelf, a.shelfState[1], aHighPass, a.highPassState[1], sumA);
    sumB = weighChannel (b0, numSamples, bShelf, b.shelfState[0], bHighPass, b.highPassState[0], sumB);
    sumB = weighChannel (b1, numSamples, bShelf, b.shelfState[1], bHighPass, b.highPassState[1], sumB);
   #endif

    // As power(): a non-finite sum means a non-finite sample reached the filters.
    if (! std::isfinite (sumA))
        a.reset();
    if (! std::isfinite (sumB))
        b.reset();

    powerA = sumA / ((double) numSamples * 2.0);
    powerB = sumB / ((double) numSamples * 2.0);
}

void LoudnessWeigher::design (double sampleRate) noexcept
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

void LoudnessWeigher::reset() noexcept
{
    for (auto* state : { shelfState, highPassState })
        for (int c = 0; c < 2; ++c)
            state[c][0] = state[c][1] = 0.0;
}

double LoudnessWeigher::power (const juce::AudioBuffer<float>& buffer, double sampleRate) noexcept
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
