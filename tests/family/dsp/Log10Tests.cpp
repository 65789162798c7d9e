#include "family/dsp/GainComputer.h"
#include "family/dsp/Log10.h"
#include "family/dsp/KernelTestSwitches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The engine's logarithm is glibc's log10f, computed many at a time: on every path the processor
// offers, the same bits as the library (where glibc takes the same fused or plain variant), and
// within 2.1 units in the last place of the true logarithm everywhere, as log10f is; the same
// value however the values are grouped.

namespace
{
using family::InstructionSet;

// The logarithm's three paths, one value at a time, AVX2 and AVX-512, as far as this processor goes.
std::vector<InstructionSet> pathsHere()
{
    std::vector<InstructionSet> paths;
    for (const auto path : { InstructionSet::scalar, InstructionSet::avx2, InstructionSet::avx512 })
        if (family::supports (path))
            paths.push_back (path);
    return paths;
}

struct LogPath
{
    explicit LogPath (InstructionSet path) { family::KernelTestSwitches::log10 = path; }
    ~LogPath() { family::KernelTestSwitches::log10 = InstructionSet::avx512; }
};

bool identicalFloats (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

float floatWithBits (std::uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

// Every 127th float from 1e-6 to the largest, then the values where the reduction and the table
// change: powers of two and ten and their neighbours, and the table's subinterval edges.
std::vector<float> logSweep()
{
    std::vector<float> values;
    std::uint32_t bits;
    float start = 1.0e-6f;
    std::memcpy (&bits, &start, sizeof bits);
    for (; bits < 0x7f800000u; bits += 127)
        values.push_back (floatWithBits (bits));

    for (int e = -19; e <= 127; ++e)
        for (const float m : { 1.0f, 1.25f, 1.5f })
        {
            const auto x = std::ldexp (m, e);
            values.insert (values.end(), { x, std::nextafter (x, 0.0f), std::nextafter (x, 2.0f * x) });
        }
    for (int p = -6; p <= 38; ++p)
        values.push_back (std::pow (10.0f, (float) p));
    for (std::uint32_t edge = 0; edge < 32; ++edge)
        values.push_back (floatWithBits (0x3f330000u + (edge << 19)));
    return values;
}
} // namespace

TEST (Log10, IsTheLibrarysLog10fOnEveryPath)
{
    const auto values = logSweep();
    for (const auto path : pathsHere())
    {
        const LogPath on (path);
        auto logs = values;
        family::Log10::inPlace (logs.data(), (int) logs.size());

        // glibc takes its fused variant exactly where the engine's widest path is fused.
        const auto fused = [] (InstructionSet set) { return set >= InstructionSet::avx2; };
        const bool sameVariantAsLibrary = fused (path) == fused (family::widestInstructionSet());
        int differ = 0;
        double furthest = 0.0;
        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto x = values[i];
           #if defined (__GLIBC__) && (defined (__x86_64__) || defined (_M_X64))
            if (sameVariantAsLibrary && ! identicalFloats (logs[i], ::log10f (x)) && ++differ <= 5)
                ADD_FAILURE() << "path " << (int) path << ": log10 (" << x << ") = " << logs[i] << ", log10f " << ::log10f (x);
           #endif
            const auto exact = std::log10 ((double) x);
            const auto unit = (double) std::nextafter (std::abs ((float) exact), 1.0e30f) - std::abs ((float) exact);
            furthest = std::max (furthest, std::abs ((double) logs[i] - exact) / unit);
            ASSERT_LE (std::abs ((double) logs[i] - exact), 2.1 * unit) << "path " << (int) path << ", x " << x;
        }
        std::printf ("path %d: %zu values, %.3f units from the true logarithm at most\n", (int) path, values.size(), furthest);
        juce::ignoreUnused (sameVariantAsLibrary);
        EXPECT_EQ (differ, 0) << "path " << (int) path << " of " << values.size();
    }
}

TEST (Log10, GivesTheSameValueHoweverTheValuesAreGrouped)
{
    juce::Random random (3);
    std::vector<float> values (203);
    for (auto& v : values)
        v = std::pow (10.0f, random.nextFloat() * 8.0f - 6.0f);
    values[17] = std::numeric_limits<float>::infinity();
    values[40] = 1.0f;

    for (const auto path : pathsHere())
    {
        const LogPath on (path);
        std::vector<float> one (values.size());
        for (size_t i = 0; i < values.size(); ++i)
            one[i] = family::Log10::of (values[i]);
        EXPECT_EQ (one[17], std::numeric_limits<float>::infinity()) << "infinity stays";
        EXPECT_EQ (one[40], 0.0f);

        for (const int group : { 1, 3, 4, 7, 8, 9, 64, 203 })
        {
            auto grouped = values;
            for (int start = 0; start < (int) grouped.size(); start += group)
                family::Log10::inPlace (grouped.data() + start, std::min (group, (int) grouped.size() - start));
            for (size_t i = 0; i < values.size(); ++i)
                ASSERT_TRUE (identicalFloats (grouped[i], one[i])) << "path " << (int) path << ", groups of " << group << ", value " << i;
        }
    }
}

// The law over a run gives reductionFor's values, for any run length (through the vectors, their
// padded rest and the chunks of 64), levels below the knee, at its edges, and not finite, with any
// knee and range.
TEST (GainComputer, RunsGiveTheSingleLevelsValues)
{
    const float specials[] = { 0.0f, -0.5f, 1.0e-9f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(), 2.0f };
    for (const auto path : pathsHere())
    {
        const LogPath on (path);
        // Ratios, knees (hard, the default, wide) and ranges (none, and ceilings within the knee).
        struct Law { float ratio, knee, range; };
        const auto none = std::numeric_limits<float>::infinity();
        for (const auto law : { Law { 4.0f, 6.0f, none }, Law { 1.0f, 6.0f, none }, Law { 20.0f, 6.0f, none },
                                Law { 4.0f, 0.0f, none }, Law { 4.0f, 24.0f, 3.0f }, Law { 2.5f, 12.0f, 0.5f } })
        {
            const auto ratio = law.ratio;
            family::GainComputer computer;
            computer.setLaw (-20.0f, ratio, law.knee, law.range);
            juce::Random random (9);
            for (const int n : { 1, 2, 5, 8, 13, 64, 65, 150 })
            {
                std::vector<float> levels ((size_t) n);
                for (int i = 0; i < n; ++i)
                    levels[(size_t) i] = i % 11 == 5 ? specials[(size_t) (i / 11) % std::size (specials)]
                                                     : std::pow (10.0f, (random.nextFloat() * 40.0f - 34.0f) / 20.0f);
                auto run = levels;
                computer.reductionsInPlace (run.data(), n);
                for (int i = 0; i < n; ++i)
                {
                    const auto single = computer.reductionFor (levels[(size_t) i]);
                    ASSERT_TRUE (identicalFloats (run[(size_t) i], single) || (std::isnan (single) && std::isnan (run[(size_t) i])))
                        << "path " << (int) path << ", ratio " << ratio << ", knee " << law.knee << ", range " << law.range << ", " << n << " levels, level " << levels[(size_t) i];
                }
            }
        }
    }
}
