#include "family/dsp/DecibelGains.h"
#include "family/dsp/Decibels.h"
#include "family/dsp/KernelTestSwitches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
std::int32_t orderedBits (float f)
{
    std::int32_t i;
    std::memcpy (&i, &f, sizeof i);
    return i < 0 ? std::numeric_limits<std::int32_t>::min() - i : i;
}

int ulpsApart (float a, float b)
{
    return std::abs (orderedBits (a) - orderedBits (b));
}
} // namespace

// Every reduction the compressor can ask for, on a fine grid and at random: the vector lanes and
// the scalar form agree to the bit (so grouping never shows), and both stay within one unit in
// the last place of the C library.
TEST (DecibelGains, WithinOneUnitOfTheLibraryAndTheSameInEveryLane)
{
    std::vector<float> reductions;
    for (float r = 0.0f; r < 100.0f; r += 0.00173f)
        reductions.push_back (r);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> anywhere (0.0f, 100.0f), small (0.0f, 1.0e-3f);
    for (int i = 0; i < 200000; ++i)
        reductions.push_back (i % 2 == 0 ? anywhere (random) : small (random));

    using family::InstructionSet;
    for (const auto set : { InstructionSet::scalar, InstructionSet::sse2, InstructionSet::avx2, InstructionSet::avx512 })
    {
        if (! family::supports (set))
            continue;
        SCOPED_TRACE ("instruction set " + std::to_string ((int) set));
        family::KernelTestSwitches::gains = set;
        for (const int start : { 0, 1, 5, 11 })
        {
            // Odd counts and starts, so that every value meets the narrower kernels and the
            // scalar tail in some lane.
            auto gains = reductions;
            family::DecibelGains::inPlace (gains.data() + start, (int) gains.size() - start);
            for (int i = 0; i < start; ++i)
                gains[(size_t) i] = family::DecibelGains::of (gains[(size_t) i]);

            int furthest = 0;
            long long unequal = 0;
            for (size_t i = 0; i < reductions.size(); ++i)
            {
                const auto r = reductions[i];
                ASSERT_EQ (gains[i], family::DecibelGains::of (r)) << "r = " << r;
                const auto library = std::pow (10.0f, -0.05f * r);
                furthest = std::max (furthest, ulpsApart (gains[i], library));
                unequal += gains[i] != library ? 1 : 0;
            }
            EXPECT_LE (furthest, 1);
            EXPECT_LT ((double) unequal / (double) reductions.size(), 0.01);
        }
    }
    family::KernelTestSwitches::gains = InstructionSet::avx512;
}

TEST (DecibelGains, EdgesOfTheRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto lowest = std::nextafter (100.0f, 0.0f);
    struct Case { float reduction, gain; };
    const Case cases[] = {
        { 0.0f, 1.0f }, { -0.0f, 1.0f }, { 100.0f, 0.0f }, { 1.0e30f, 0.0f }, { inf, 0.0f }, { nan, 0.0f },
        { 20.0f, 0.1f }, { 40.0f, 0.01f }, { lowest, (float) std::pow (10.0, (double) (-0.05f * lowest)) },
    };

    using family::InstructionSet;
    for (const auto set : { InstructionSet::sse2, InstructionSet::avx2, InstructionSet::avx512 })
    {
        if (! family::supports (set))
            continue;
        SCOPED_TRACE ("instruction set " + std::to_string ((int) set));
        family::KernelTestSwitches::gains = set;
        // Twice over, so that every case sits in the widest kernel's first pass.
        std::vector<float> lanes;
        for (int round = 0; round < 2; ++round)
            for (const auto& c : cases)
                lanes.push_back (c.reduction);
        family::DecibelGains::inPlace (lanes.data(), (int) lanes.size());

        for (size_t i = 0; i < lanes.size(); ++i)
        {
            const auto& c = cases[i % std::size (cases)];
            EXPECT_NEAR (lanes[i], c.gain, c.gain * 1.2e-7f) << "r = " << c.reduction;
            EXPECT_EQ (lanes[i], family::DecibelGains::of (c.reduction)) << "r = " << c.reduction;
        }
    }
    family::KernelTestSwitches::gains = InstructionSet::avx512;
}

// A kept conversion must never hand back a stale gain: every value in a sequence of moves,
// repeats, signed zeros, NaN and the silence floor converts as the function itself would.
TEST (LastGain, AlwaysGivesTheConversionOfTheValueAsked)
{
    family::LastGain<family::linearGain> kept;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float sequence[] = { 0.0f, 0.0f, -6.0f, -6.0f, 6.0f, -0.0f, 0.0f, nan, nan, -6.0f, -100.0f, -120.0f, -6.0f, 24.0f };

    for (const float db : sequence)
    {
        const float expected = family::linearGain (db);
        const float got = kept (db);
        EXPECT_EQ (std::memcmp (&got, &expected, sizeof got), 0) << db;
    }
}
