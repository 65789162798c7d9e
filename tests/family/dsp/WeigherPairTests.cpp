/*
 * Runs two weighers through one fused call and the same inputs through two separate weighers, then
 * compares the results bit for bit on each instruction set the machine supports. Every path starts
 * with new weighers and the same seeded noise, so the powers of the two vector paths can also be
 * compared once the loop is over. A static switch picks the path, so it has to be set before any
 * weigher runs.
 */
#include "family/dsp/KernelTestSwitches.h"
#include "family/dsp/LoudnessWeigher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// Two weighers side by side in one pass must give, to the bit, what each gives on its own, on
// every path, block after block (so the filter states carry over exactly too); the two fused
// paths must agree to the bit; and the meter sums that ride along must be the meter's own.

namespace
{
using Weigher = family::LoudnessWeigher;

// Comparing bytes makes two NaNs with the same bits equal and tells 0.0 from -0.0; == would answer
// the other way in both cases, and the NaN block below needs the first.
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

juce::AudioBuffer<float> noise (juce::Random& random, int n, float level)
{
    juce::AudioBuffer<float> b (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, level * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}
} // namespace

TEST (WeigherPair, GivesWhatEachWeigherGivesAloneOnEveryPath)
{
    std::vector<double> fusedPowers[2];
    using family::InstructionSet;
    for (const auto path : { InstructionSet::avx512, InstructionSet::avx2, InstructionSet::scalar })
    {
        if (! family::supports (path))
            continue;
        family::KernelTestSwitches::weighers = path;
        const int pathNumber = (int) path;
        auto pairA = std::make_unique<Weigher>(), pairB = std::make_unique<Weigher>();
        auto aloneA = std::make_unique<Weigher>(), aloneB = std::make_unique<Weigher>();
        // Seeded anew for each path: the comparison after the loop holds only if all paths see the
        // same samples.
        juce::Random random (5);

        // One set of weighers takes all the lengths in turn, so an error in the carried state
        // shows in a later block.
        for (const int n : { 1, 2, 5, 64, 333, 512, 4096, 480, 17, 9000 })
        {
            auto a = noise (random, n, 0.9f);
            auto b = noise (random, n, 0.05f);
            if (n == 333)
                a.setSample (1, 100, std::numeric_limits<float>::quiet_NaN());   // clears the states
            if (n == 480)
                b.setSample (0, 7, std::numeric_limits<float>::infinity());

            double powerA = 0.0, powerB = 0.0;
            float squares[2] = {}, peaks[2] = {};
            // The squares and peaks are those of the first weigher's input, which is why the loop
            // below reads a and not b.
            Weigher::powerPair (*pairA, a.getReadPointer (0), a.getReadPointer (1), *pairB, b.getReadPointer (0),
                                b.getReadPointer (1), n, 44100.0, powerA, powerB, squares, peaks);

            EXPECT_TRUE (sameBits (powerA, aloneA->power (a, 44100.0))) << "path " << pathNumber << ", " << n << " samples";
            EXPECT_TRUE (sameBits (powerB, aloneB->power (b, 44100.0))) << "path " << pathNumber << ", " << n << " samples";
            if (path != InstructionSet::scalar)
            {
                // The bool serves as the index: avx512 fills list 0, avx2 list 1.
                fusedPowers[path == InstructionSet::avx2].push_back (powerA);
                fusedPowers[path == InstructionSet::avx2].push_back (powerB);
            }

            for (int c = 0; c < 2; ++c)
            {
                float sum = 0.0f, peak = 0.0f;
                for (int i = 0; i < n; ++i)
                {
                    const float x = a.getSample (c, i);
                    // Summed in sample order in float, since another order could round differently
                    // and change the bits.
                    sum = sum + x * x;
                    // A NaN fails the comparison, so it leaves the peak alone although it turns
                    // the sum into NaN.
                    peak = std::abs (x) > peak ? std::abs (x) : peak;
                }
                EXPECT_TRUE (sameBits (squares[c], sum)) << "path " << pathNumber << ", " << n << " samples, channel " << c;
                EXPECT_TRUE (sameBits (peaks[c], peak)) << "path " << pathNumber << ", " << n << " samples, channel " << c;
            }
        }
    }
    // The switch outlives this test, so it must not stay on the last path tried.
    family::KernelTestSwitches::weighers = InstructionSet::avx512;

    // Each block pushed A's power, then B's: i = 7 is B in block 3, the one of 64 samples.
    if (! fusedPowers[0].empty() && ! fusedPowers[1].empty())
        for (size_t i = 0; i < fusedPowers[0].size(); ++i)
            EXPECT_TRUE (sameBits (fusedPowers[0][i], fusedPowers[1][i])) << "the fused paths differ at block " << i / 2;
}
