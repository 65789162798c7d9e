/*
 * Feeds made-up block powers, no audio, into the gain-match arithmetic, so the expected values
 * follow from plain formulas. Averages and correction live in the GainMatch object, so each update
 * builds on the ones before it, and the first one primes the averages. The tests check the
 * settling curve, the 24 dB ceiling, the jump after an input gain change and the handling of
 * non-finite powers.
 */
#include "family/dsp/GainMatch.h"
#include "family/dsp/IoStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();
} // namespace

//==============================================================================
namespace
{
// Steady weighed powers, block by block, straight into the gain-match arithmetic.
constexpr double rate = 48000.0;

void feed (family::GainMatch& match, double pIn, double pOut, double seconds, int blockSize)
{
    // The last block is cut to what is left, so the total is exact: 0.25 s at 4096 gives 4096,
    // 4096 and 3808 samples.
    for (auto left = (long long) std::llround (seconds * rate); left > 0; left -= blockSize)
        match.update (pIn, pOut, (int) std::min<long long> (blockSize, left), rate);
}
} // namespace

TEST (GainMatch, SettlesOnTheLostLoudnessWithItsTimeConstants)
{
    for (const int blockSize : { 64, 480, 4096 })
    {
        SCOPED_TRACE (blockSize);
        family::GainMatch match;

        // A steady 6 dB cut: primed by the first block, so the target is +6 dB at once and the
        // correction follows with 0.25 s.
        const double cut = std::pow (10.0, -0.6);
        feed (match, 0.1, 0.1 * cut, 0.25, blockSize);
        EXPECT_NEAR (match.correctionDb(), 6.0 * (1.0 - std::exp (-1.0)), 0.01);
        feed (match, 0.1, 0.1 * cut, 2.75, blockSize);
        EXPECT_NEAR (match.correctionDb(), 6.0, 0.001);

        // The power averages move with 1 s, exactly for any block length.
        feed (match, 0.1, 0.1, 1.0, blockSize);
        // One time constant leaves exp(-1), about 0.368, of the gap: from 0.0251 towards 0.1 the
        // average reaches about 0.07245.
        EXPECT_NEAR (match.outputAverage(), 0.1 + (0.1 * cut - 0.1) * std::exp (-1.0), 1.0e-12);
        EXPECT_NEAR (match.inputAverage(), 0.1, 1.0e-15);

        // Silence (below 1e-7) holds everything.
        const auto held = match.correctionDb();
        const auto heldOut = match.outputAverage();
        feed (match, 0.9e-7, 0.0, 5.0, blockSize);
        EXPECT_EQ (match.correctionDb(), held);
        EXPECT_EQ (match.outputAverage(), heldOut);
    }
}

TEST (GainMatch, StopsAtTwentyFourDecibels)
{
    family::GainMatch match;
    for (int i = 0; i < 1000; ++i)
    {
        // 1000 blocks of 480 samples are 10 s, 40 time constants of 0.25 s, so the correction has
        // closed in on the ceiling; checking after each block also catches an overshoot.
        match.update (0.1, 0.1 * 1.0e-4, 480, rate);   // 40 dB quieter
        ASSERT_LE (match.correctionDb(), 24.0f);
    }
    EXPECT_NEAR (match.correctionDb(), 24.0f, 1.0e-4f);

    // A silent output primes at the 1e-12 floor: finite, clamped.
    family::GainMatch silentOut;
    silentOut.update (0.1, 0.0, 480, rate);
    EXPECT_EQ (silentOut.outputAverage(), 1.0e-12);
    EXPECT_TRUE (std::isfinite (silentOut.correctionDb()));
    EXPECT_GT (silentOut.correctionDb(), 0.0f);
}

TEST (GainMatch, InputGainChangeMovesTheOutputAverageAtOnce)
{
    const float up6 = family::IoStage::dbToGain (6.0f);
    struct Case { const char* what; bool primed; float from, to; double expectedFactor; };
    const Case cases[] = {
        { "+6 dB", true, 1.0f, up6, (double) up6 * up6 },
        { "back down", true, up6, 1.0f, 1.0 / ((double) up6 * up6) },
        { "not primed yet", false, 1.0f, up6, 1.0 },
        { "a change within 1e-6", true, 1.0f, 1.0f + 0.9e-6f, 1.0 },
        { "from silence", true, 0.9e-6f, 1.0f, 1.0 },
    };
    for (const auto& c : cases)
    {
        family::GainMatch match;
        if (c.primed)
            match.update (0.1, 0.02, 480, rate);   // primes the output average at exactly 0.02
        const auto before = match.outputAverage();
        // Power goes with gain squared, so a step from 1.0 to 1.995 scales the average by 3.981.
        // The new gain is the first argument, the old one the second.
        match.compensateInputGain (c.to, c.from);
        EXPECT_NEAR (match.outputAverage(), before * c.expectedFactor, 0.02 * 1.0e-12) << c.what;
    }
}

TEST (GainMatch, IgnoresNonFinitePowers)
{
    for (const double bad : { (double) notANumber, (double) inf })
    {
        family::GainMatch match;
        match.update (0.1, 0.05, 480, rate);
        const auto before = match.correctionDb();
        // The correction is still on its way to about 3 dB here, so an update that was not dropped
        // whole would move it.
        match.update (bad, 0.05, 480, rate);
        match.update (0.1, bad, 480, rate);
        match.update (bad, bad, 480, rate);
        EXPECT_EQ (match.correctionDb(), before);
        EXPECT_TRUE (std::isfinite (match.inputAverage()));
        EXPECT_TRUE (std::isfinite (match.outputAverage()));
    }
}
