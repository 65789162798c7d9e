/*
 * Feeds small hand-made blocks through a meter tap and checks what piles up in the feed it
 * publishes into. `block()` turns literal samples into a buffer, `Tap::feed` hands it over with
 * the chosen peak mode, and peaks, sample count and clip flag gather in `published` until `take()`
 * or a bare exchange reads and zeroes them. A result therefore covers everything fed since the
 * last read, so where a test drains the feed matters as much as what it feeds. The tap also
 * remembers the running count of clipped samples from block to block, which is why every clip case
 * starts with a new `Tap`.
 */
#include "family/dsp/MeterTap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

juce::AudioBuffer<float> block (std::initializer_list<std::vector<float>> channels)
{
    // The first channel sets the length for all. The copy loop indexes the others unchecked, so
    // each must be at least as long. An empty list gives a buffer of 0 channels and 0 samples.
    const auto n = channels.size() > 0 ? (int) channels.begin()->size() : 0;
    juce::AudioBuffer<float> b ((int) channels.size(), n);
    int c = 0;
    for (const auto& samples : channels)
    {
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, samples[(size_t) i]);
        ++c;
    }
    return b;
}

// A meter tap and the feed it publishes into; `truePeak` is the meters' mode.
struct Tap
{
    void feed (const juce::AudioBuffer<float>& b) { tap.feed (b, truePeak); }

    // Must stay above `tap`: members are built in declaration order, and the tap is constructed
    // from this feed.
    family::MeterFeed published;
    family::MeterTap tap { published };
    bool truePeak = false;
};

struct Taken
{
    float peak[2];
    int samples, channels;
    bool clipped;
};

// What a level meter takes on its step, in its order.
Taken take (Tap& t)
{
    auto& feed = t.published;
    Taken taken {};
    // Only loaded, not reset: it describes the latest block and does not add up. The exchanges
    // below read and zero in one step, so a value published in between cannot be lost.
    taken.channels = feed.channels.load (std::memory_order_relaxed);
    taken.samples = feed.samples.exchange (0);
    taken.clipped = feed.clipped.exchange (false);
    // Both peaks are drained whatever the channel count, so a value left in an unmetered channel
    // still shows up in the result.
    for (int c = 0; c < 2; ++c)
    {
        taken.peak[c] = feed.peak[c].exchange (0.0f);
    }
    return taken;
}
} // namespace

TEST (MeterTap, ClipRuleAcrossBlocks)
{
    // `clippedAfter` needs one entry per block, as it is indexed by block number without a check.
    struct Case { const char* what; std::vector<std::vector<float>> blocks; std::vector<bool> clippedAfter; };
    // Together the cases fix the rule: one sample above 1.0 clips at once, otherwise three in a
    // row at a magnitude somewhere between 0.9994 and 0.9996 or more are needed. Sign does not
    // matter. In the second case 0.2 ends a run of two, then 1.0, -1.0, 1.0 in the next block
    // makes three.
    const Case cases[] = {
        { "a sample over full scale clips at once", { { 0.5f, 0.5f, -1.25f, 0.5f } }, { true } },
        { "three at exactly 1.0 clip, two do not", { { 0.2f, 1.0f, 1.0f, 0.2f }, { 1.0f, -1.0f, 1.0f } }, { false, true } },
        { "0.9996 three times clips", { { 0.9996f, -0.9996f, 0.9996f } }, { true } },
        { "0.9994 never clips", { std::vector<float> (64, 0.9994f) }, { false } },
        { "two at the end of a block and one at the start of the next", { { 0.1f, 1.0f, 1.0f }, { 1.0f, 0.1f } }, { false, true } },
        { "a quieter sample restarts the run", { { 1.0f, 1.0f, 0.999f, 1.0f, 1.0f } }, { false } },
        { "NaN restarts the run", { { 1.0f, 1.0f, notANumber, 1.0f, 1.0f } }, { false } },
        { "a quiet block ends the run", { { 1.0f, 1.0f }, { 0.5f }, { 1.0f } }, { false, false, false } },
        { "an over does not add to the run", { { 1.0f, 1.0f, 1.5f }, { 0.2f }, { 1.0f, 1.0f } }, { true, false, false } },
        { "+inf is an over", { { 0.1f, inf, 0.1f } }, { true } },
    };

    for (const auto& c : cases)
    {
        Tap io;
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            io.feed (block ({ c.blocks[b] }));
            // The exchange clears the flag, so each block answers only for itself and an earlier
            // clip cannot hide a missing one.
            EXPECT_EQ (io.published.clipped.exchange (false), c.clippedAfter[b]) << c.what << ", block " << b;
        }
    }
}

TEST (MeterTap, AccumulatesUntilTakenAndLeavesUnmeteredChannelsAlone)
{
    Tap io;

    io.feed (block ({ { 0.5f, -0.25f }, { 0.1f, 0.2f } }));
    io.feed (block ({ { -0.75f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.3f } }));
    // The two blocks merge: 2 + 3 = 5 samples, and channel 0 keeps the larger of 0.5 and |-0.75|.
    auto t = take (io);
    EXPECT_EQ (t.channels, 2);
    EXPECT_EQ (t.samples, 5);
    EXPECT_FLOAT_EQ (t.peak[0], 0.75f);
    EXPECT_FLOAT_EQ (t.peak[1], 0.3f);
    EXPECT_FALSE (t.clipped);

    // A mono block: one channel metered, the second channel's values stay as they are.
    io.published.peak[1].store (0.125f);
    io.feed (block ({ { 0.5f, 0.5f } }));
    t = take (io);
    EXPECT_EQ (t.channels, 1);
    EXPECT_EQ (t.samples, 2);
    EXPECT_FLOAT_EQ (t.peak[0], 0.5f);
    EXPECT_EQ (t.peak[1], 0.125f);

    // More than two channels: only the first two are metered.
    io.feed (block ({ { 0.1f }, { 0.2f }, { 0.9f } }));
    t = take (io);
    EXPECT_EQ (t.channels, 2);
    EXPECT_FLOAT_EQ (t.peak[1], 0.2f);

    // No channels: only the sample count grows.
    juce::AudioBuffer<float> empty (0, 7);
    io.feed (empty);
    t = take (io);
    EXPECT_EQ (t.channels, 0);
    EXPECT_EQ (t.samples, 7);
    EXPECT_EQ (t.peak[0], 0.0f);
}

TEST (MeterTap, TruePeakModeReadsBetweenTheSamples)
{
    // A quarter-rate sine at 45 degrees: samples at ±0.7071, the continuous wave reaches 1.0.
    Tap io;
    family::TruePeak reference;
    const auto sine = [] (int i) { return (float) std::sin (2.0 * pi * 0.25 * i + pi / 4.0); };
    juce::AudioBuffer<float> first (2, 64), second (2, 512);
    for (int i = 0; i < 64; ++i)
    {
        first.setSample (0, i, sine (i));
        first.setSample (1, i, 0.5f * sine (i));
        // The result is dropped; these 64 steps only fill the reference's history, so `expected`
        // covers the second block alone.
        reference.step (sine (i));
    }
    float expected = 0.0f;
    for (int i = 0; i < 512; ++i)
    {
        second.setSample (0, i, sine (64 + i));
        second.setSample (1, i, 0.5f * sine (64 + i));
        expected = std::max (expected, reference.step (sine (64 + i)));
    }

    // Sample peak: the interpolators are not fed.
    io.feed (first);
    auto t = take (io);
    EXPECT_NEAR (t.peak[0], 0.7071f, 1.0e-4f);

    io.truePeak = true;
    io.feed (first);
    // Throws away the peaks of the first block, which include the interpolators' start from an
    // empty history. The interpolators keep their history, so the second block continues the sine
    // as the reference does.
    take (io);
    io.feed (second);
    t = take (io);
    EXPECT_EQ (t.peak[0], expected);
    EXPECT_NEAR (t.peak[0], 1.0f, 0.005f);
    EXPECT_NEAR (t.peak[1], 0.5f, 0.0025f);
}

TEST (MeterTap, NonFiniteSamplesLeaveFiniteValues)
{
    for (const bool truePeak : { false, true })
    {
        Tap io;
        io.truePeak = truePeak;

        // Each bad sample ends its block, so an interpolator that kept it would carry it on.
        io.feed (block ({ { 0.5f, 0.25f, notANumber }, { 0.1f, 0.1f, 0.1f } }));
        io.feed (block ({ { -0.5f, 0.0f, inf }, { 0.2f, 0.0f, -inf } }));
        // Not taken in between: the sums must not have been poisoned.
        io.feed (block ({ { 0.3f, 0.3f, 0.3f }, { 0.3f, 0.3f, 0.3f } }));

        const auto t = take (io);
        SCOPED_TRACE (truePeak ? "true peak" : "sample peak");
        EXPECT_TRUE (t.clipped);   // the infinite samples are overs
        // 3 blocks of 3 samples: non-finite samples are left out of the peaks but still counted.
        EXPECT_EQ (t.samples, 9);
        if (truePeak)
        {
            // The true peak may rise above the largest finite sample, 0.5, between samples, so
            // only a range can be asked for. In sample mode the values are exact.
            EXPECT_GE (t.peak[0], 0.5f);
            EXPECT_LT (t.peak[0], 0.8f);
        }
        else
        {
            EXPECT_EQ (t.peak[0], 0.5f);
            EXPECT_EQ (t.peak[1], 0.3f);
        }
    }
}

