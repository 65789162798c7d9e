#include "CompressorHarness.h"

#include "family/dsp/KernelTestSwitches.h"
#include "family/dsp/SidechainEq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Knee, range, stereo link, mid/side and the sidechain EQ, measured through the compressor stage
// with signals whose detector level is known.

namespace
{
constexpr double rate = 48000.0;
constexpr float off = std::numeric_limits<float>::infinity();

// The textbook soft-knee law (knee 0: a hard knee), with a ceiling on the reduction.
double lawReduction (double levelDb, double threshold, double ratio, double knee, double range)
{
    const auto over = levelDb - threshold;
    const auto slope = 1.0 - 1.0 / ratio;
    double r = 0.0;
    if (2.0 * over <= -knee)
        r = 0.0;
    else if (2.0 * std::abs (over) <= knee)
        r = slope * (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
    else
        r = slope * over;
    return std::min (r, range);
}

// Fast, fixed ballistics, so that a steady level settles within a second; -30 dB at 4:1.
struct SteadyHarness : CompressorHarness
{
    explicit SteadyHarness (Set main = Set::stereo(), Set sidechain = Set::disabled())
        : CompressorHarness (rate, 512, main, sidechain)
    {
        law().attackMs = 0.1f;
        law().releaseMs = 20.0f;
        law().autoRelease = false;
        law().ratio = 4.0f;
        law().thresholdDb = -30.0f;
    }
};

// A nyquist signal whose level differs per channel.
CompressorHarness::Signal alternating (float left, float right)
{
    return [=] (int c, long long t) { return ((t & 1) == 0 ? 1.0f : -1.0f) * (c == 0 ? left : right); };
}

// The gain each channel got over the last block: output over input at the last sample.
double gainDbOf (const CompressorHarness& h, int channel, const CompressorHarness::Signal& input)
{
    const auto k = h.block.getNumSamples() - 1;
    const auto in = input (channel, h.position - 1);
    return 20.0 * std::log10 (std::abs ((double) h.block.getSample (channel, k) / (double) in));
}

double gainAt (const float* in, int n, double frequency)
{
    // The amplitude of one frequency over whole periods, from its correlation with sine and cosine.
    double s = 0.0, c = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const auto phase = 2.0 * juce::MathConstants<double>::pi * frequency * k / rate;
        s += in[k] * std::sin (phase);
        c += in[k] * std::cos (phase);
    }
    return 2.0 * std::sqrt (s * s + c * c) / n;
}
} // namespace

TEST (DetectorControls, StaticLawFollowsKneeAndRange)
{
    struct Row { float knee, range; double overDb; };
    std::vector<Row> rows;
    for (const auto knee : { 0.0f, 6.0f, 12.0f, 24.0f })
        for (const auto over : { -15.0, -(double) knee / 2.0 - 1.0, -(double) knee / 4.0, 0.0, (double) knee / 4.0,
                                 (double) knee / 2.0 + 1.0, 12.0 })
            rows.push_back ({ knee, off, over });
    for (const auto range : { 1.0f, 3.0f, 10.0f })
        for (const auto over : { 2.0, 8.0, 20.0 })
            rows.push_back ({ 6.0f, range, over });

    for (const auto& r : rows)
    {
        SCOPED_TRACE ("knee " + juce::String (r.knee) + ", range " + juce::String (r.range) + ", over " + juce::String (r.overDb));
        SteadyHarness h;
        h.law().kneeDb = r.knee;
        h.law().rangeDb = r.range;
        const auto level = dbToAmplitude (-30.0 + r.overDb);
        h.runFor (0.5, 512, nyquist (level));

        // The nyquist signal holds the detector's envelope at its amplitude exactly.
        const auto expected = lawReduction (-30.0 + r.overDb, -30.0, 4.0, r.knee, r.range);
        EXPECT_NEAR (h.gr(), expected, 0.002);
        EXPECT_NEAR (-gainDbOf (h, 0, nyquist (level)), expected, 0.002);
    }
}

TEST (DetectorControls, LinkSetsHowMuchTheQuietChannelFollowsTheLoudOne)
{
    // The left channel 24 dB over the threshold at 4:1 wants about 18 dB; the right carries a probe at
    // -80 dB that wants nothing on its own. Its detector hears its own level mixed with the
    // louder one's: link × 0.5 + (1 − link) × 0.0001.
    const auto loud = lawReduction (20.0 * std::log10 (0.5), -30.0, 4.0, 0.0, off);
    struct Row { float link; double expectedRightDb; };
    const Row rows[] = {
        { 100.0f, loud },
        { 50.0f, lawReduction (20.0 * std::log10 (0.5 * 0.5 + 0.5 * 1.0e-4), -30.0, 4.0, 0.0, off) },
        { 25.0f, lawReduction (20.0 * std::log10 (0.25 * 0.5 + 0.75 * 1.0e-4), -30.0, 4.0, 0.0, off) },
        { 0.0f, 0.0 },
    };
    const auto input = alternating (0.5f, 1.0e-4f);
    for (const auto& r : rows)
    {
        SCOPED_TRACE ("link " + juce::String (r.link));
        SteadyHarness h;
        h.law().kneeDb = 0.0f;
        h.law().linkPercent = r.link;
        h.runFor (0.5, 512, input);

        EXPECT_NEAR (-gainDbOf (h, 0, input), loud, 0.002) << "the loud channel as always";
        EXPECT_NEAR (-gainDbOf (h, 1, input), r.expectedRightDb, 0.002);
        EXPECT_NEAR (h.gr(), loud, 0.002) << "the readout shows the larger reduction";
    }
}

TEST (DetectorControls, MidSideCompressesMidAndSideAndDecodesBack)
{
    // Mid = (L + R) / 2, side = (L − R) / 2. Unlinked, each follows only its own level.
    const auto loud = lawReduction (20.0 * std::log10 (0.5), -30.0, 4.0, 0.0, off);
    struct Row { const char* what; float left, right; double midDb, sideDb; };
    const Row rows[] = {
        { "mid only: both sides down alike", 0.5f, 0.5f, loud, 0.0 },
        { "side only: turned down as side", 0.5f, -0.5f, 0.0, loud },
        { "loud mid, quiet side: the side passes", 0.5f + 1.0e-3f, 0.5f - 1.0e-3f, loud, 0.0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        SteadyHarness h;
        h.law().kneeDb = 0.0f;
        h.law().linkPercent = 0.0f;
        h.law().midSide = true;
        const auto input = alternating (r.left, r.right);
        h.runFor (0.5, 512, input);

        const auto k = h.block.getNumSamples() - 1;
        const auto sign = (k & 1) == 0 ? 1.0 : -1.0;
        const auto mid = sign * (r.left + r.right) / 2.0, side = sign * (r.left - r.right) / 2.0;
        const auto outMid = (h.block.getSample (0, k) + (double) h.block.getSample (1, k)) / 2.0;
        const auto outSide = (h.block.getSample (0, k) - (double) h.block.getSample (1, k)) / 2.0;
        if (std::abs (mid) > 0.0)
            EXPECT_NEAR (20.0 * std::log10 (outMid / mid), -r.midDb, 0.01);
        if (std::abs (side) > 0.0)
            EXPECT_NEAR (20.0 * std::log10 (outSide / side), -r.sideDb, 0.01);
        else
            EXPECT_NEAR (outSide, 0.0, 1.0e-7);
    }
}

TEST (DetectorControls, MidSideAndLinkGiveTheInputBackBitForBitWithoutReduction)
{
    // Noise far below the threshold: every gain is exactly 1, and so must every output sample be
    // the input's, in mid/side as in left/right, and a mono bus ignores both controls.
    const auto noise = [] (int c, long long t) { return 1.0e-3f * (juce::Random (t * 2 + c).nextFloat() - 0.5f); };
    struct Row { const char* what; CompressorHarness::Set main; float link; bool midSide; float mix; };
    const Row rows[] = {
        { "mid/side, linked", CompressorHarness::Set::stereo(), 100.0f, true, 100.0f },
        { "mid/side, unlinked", CompressorHarness::Set::stereo(), 0.0f, true, 100.0f },
        { "mid/side, half linked, 40 % mix", CompressorHarness::Set::stereo(), 50.0f, true, 40.0f },
        { "left/right, unlinked", CompressorHarness::Set::stereo(), 0.0f, false, 100.0f },
        { "mono bus, mid/side and unlinked", CompressorHarness::Set::mono(), 0.0f, true, 100.0f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        CompressorHarness h (rate, 512, r.main);
        h.law().linkPercent = r.link;
        h.law().midSide = r.midSide;
        h.law().mixPercent = r.mix;
        for (int b = 0; b < 20; ++b)
        {
            h.run (512, noise);
            for (int c = 0; c < h.mainChannels; ++c)
                for (int k = 0; k < 512; ++k)
                    ASSERT_EQ (h.block.getSample (c, k), noise (c, h.position - 512 + k)) << "block " << b << ", sample " << k;
        }
    }

    // A compressing mono bus: the same bits whatever the two controls say.
    CompressorHarness plain (rate, 512, CompressorHarness::Set::mono()), controlled (rate, 512, CompressorHarness::Set::mono());
    controlled.law().linkPercent = 0.0f;
    controlled.law().midSide = true;
    const auto loud = sine (1000.0, 0.9f);
    for (int b = 0; b < 40; ++b)
    {
        plain.run (512, loud);
        controlled.run (512, loud);
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ (plain.block.getSample (0, k), controlled.block.getSample (0, k));
    }
    EXPECT_GT (plain.gr(), 3.0f);
}

TEST (DetectorControls, SplitBallisticsInLanesGiveTheBranchesValues)
{
    // Apart, the two channels' ballistics run side by side without branches whenever attack is
    // never slower than release; they must give what step()'s branches give, to the bit: the
    // output, the reduction after every block and the history. The material pulses so that
    // both channels attack and release all the time, the levels of the two channels differ, and
    // the settings cover automatic and fixed release at the edge (attack as slow as release),
    // both modes, several links, knees and block lengths.
    struct Row { const char* what; float attackMs, releaseMs; bool autoRelease; float link; bool midSide; float knee; int block; };
    const Row rows[] = {
        { "automatic release, mid/side, link 50 %", 10.0f, 300.0f, true, 50.0f, true, 6.0f, 512 },
        { "automatic release, left/right, unlinked, hard knee", 1.0f, 300.0f, true, 0.0f, false, 0.0f, 64 },
        { "fixed release, mid/side, full link", 0.0f, 50.0f, false, 100.0f, true, 12.0f, 100 },
        { "fixed release as fast as attack, left/right, link 80 %", 20.0f, 20.0f, false, 80.0f, false, 6.0f, 17 },
        { "automatic release, attack as slow as its fastest release, odd blocks", 100.0f, 5.0f, true, 30.0f, true, 6.0f, 333 },
    };
    const auto material = [] (int c, long long t)
    {
        juce::Random random ((juce::int64) (t * 2 + c + 1));
        const auto pulse = 0.2 + 0.8 * std::pow (0.5 + 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * 3.0 * (double) t / rate), 4.0);
        const auto tone = std::sin (2.0 * juce::MathConstants<double>::pi * (c == 0 ? 220.0 : 1330.0) * (double) t / rate);
        return (float) (pulse * (0.6 * tone + 0.3 * (random.nextFloat() * 2.0f - 1.0f)) * (c == 0 ? 1.0 : 0.5));
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        std::vector<float> outputs[2], reductions[2], history[2];
        for (const bool branched : { false, true })
        {
            family::KernelTestSwitches::branchedSplitBallistics = branched;
            CompressorHarness h (rate, 512);
            h.law().thresholdDb = -30.0f;
            h.law().attackMs = r.attackMs;
            h.law().releaseMs = r.releaseMs;
            h.law().autoRelease = r.autoRelease;
            h.law().linkPercent = r.link;
            h.law().midSide = r.midSide;
            h.law().kneeDb = r.knee;
            auto& out = outputs[branched ? 1 : 0];
            h.runFor (3.0, r.block, material, {}, [&]
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < h.block.getNumSamples(); ++k)
                        out.push_back (h.block.getSample (ch, k));
                reductions[branched ? 1 : 0].push_back (h.gr());
            });
            for (const auto& point : h.feed().historyGr)
                history[branched ? 1 : 0].push_back (point.load());
        }
        family::KernelTestSwitches::branchedSplitBallistics = false;

        ASSERT_EQ (outputs[0].size(), outputs[1].size());
        for (size_t i = 0; i < outputs[0].size(); ++i)
            ASSERT_EQ (outputs[0][i], outputs[1][i]) << "output value " << i;
        for (size_t i = 0; i < reductions[0].size(); ++i)
            ASSERT_EQ (reductions[0][i], reductions[1][i]) << "reduction after block " << i;
        for (size_t i = 0; i < history[0].size(); ++i)
            ASSERT_EQ (history[0][i], history[1][i]) << "history point " << i;
        EXPECT_GT (*std::max_element (reductions[0].begin(), reductions[0].end()), 6.0f) << "it compresses";
    }
}

TEST (SidechainEq, BandsHaveTheirResponses)
{
    struct Row { const char* what; family::SidechainEqSettings eq; double frequency, expectedDb, tolerance; };
    const auto hp = [] (float hz) { family::SidechainEqSettings s; s.highPassHz = hz; return s; };
    const auto lp = [] (float hz) { family::SidechainEqSettings s; s.lowPassHz = hz; return s; };
    const auto bell = [] (float hz, float db) { family::SidechainEqSettings s; s.bellHz = hz; s.bellDb = db; return s; };
    const Row rows[] = {
        { "all off", {}, 1000.0, 0.0, 1.0e-6 },
        { "high-pass at its frequency", hp (200.0f), 200.0, -3.01, 0.05 },
        { "high-pass two octaves below", hp (200.0f), 50.0, -24.1, 0.3 },
        { "high-pass far above", hp (200.0f), 6000.0, 0.0, 0.05 },
        { "low-pass at its frequency", lp (2000.0f), 2000.0, -3.01, 0.05 },
        { "low-pass two octaves above (steeper than analogue: its zero at Nyquist)", lp (2000.0f), 8000.0, -25.7, 0.3 },
        { "low-pass far below", lp (2000.0f), 100.0, 0.0, 0.05 },
        { "low-pass at 20 kHz is off", lp (20000.0f), 15000.0, 0.0, 1.0e-6 },
        { "bell boost at its centre", bell (1000.0f, 12.0f), 1000.0, 12.0, 0.05 },
        { "bell cut at its centre", bell (3000.0f, -9.0f), 3000.0, -9.0, 0.05 },
        { "bell boost far away", bell (1000.0f, 12.0f), 60.0, 0.0, 0.3 },
        { "bell at 0 dB is off", bell (1000.0f, 0.0f), 1000.0, 0.0, 1.0e-6 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        family::SidechainEq eq;
        eq.prepare (rate);
        eq.set (r.eq);
        const int n = 48000;
        std::vector<float> x ((size_t) n), y ((size_t) n);
        for (int k = 0; k < n; ++k)
            x[(size_t) k] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * r.frequency * k / rate);
        eq.process (x.data(), 1.0f, y.data(), n, 0);
        // The second half, past the filters' settling.
        const auto measured = 20.0 * std::log10 (gainAt (y.data() + n / 2, n / 2, r.frequency)
                                                 / gainAt (x.data() + n / 2, n / 2, r.frequency));
        EXPECT_NEAR (measured, r.expectedDb, r.tolerance);
    }
}

TEST (SidechainEq, BothChannelsTogetherGiveEachChannelsOwnValues)
{
    // processPair() runs both channels and all bands side by side; every value must be the one
    // process() gives a channel on its own, whichever bands are on (they come and go between
    // blocks), however short the block, in place or not.
    const int sizes[] = { 1, 2, 3, 5, 64, 7, 512, 4, 33 };
    family::SidechainEq pair, single;
    pair.prepare (rate);
    single.prepare (rate);
    juce::Random random (11);
    std::vector<float> x0 (512), x1 (512), expected0 (512), expected1 (512), y0 (512), y1 (512);
    int blockIndex = 0;
    for (int round = 0; round < 3; ++round)
        for (int bands = 0; bands < 8; ++bands)
            for (const auto n : sizes)
            {
                family::SidechainEqSettings eq;
                eq.highPassHz = (bands & 1) != 0 ? 150.0f + 40.0f * (float) round : 20.0f;
                eq.lowPassHz = (bands & 2) != 0 ? 5000.0f : 20000.0f;
                eq.bellHz = 2500.0f;
                eq.bellDb = (bands & 4) != 0 ? 4.0f - 9.0f * (float) round : 0.0f;
                pair.set (eq);
                single.set (eq);
                for (int k = 0; k < n; ++k)
                {
                    x0[(size_t) k] = random.nextFloat() * 2.0f - 1.0f;
                    x1[(size_t) k] = 0.5f * x0[(size_t) k] + 0.3f * (random.nextFloat() - 0.5f);
                }
                const auto gain = blockIndex % 3 == 0 ? 1.0f : 1.7f;
                single.process (x0.data(), gain, expected0.data(), n, 0);
                single.process (x1.data(), gain, expected1.data(), n, 1);
                const bool inPlace = blockIndex % 2 == 1;
                if (inPlace)
                {
                    std::copy (x0.begin(), x0.begin() + n, y0.begin());
                    std::copy (x1.begin(), x1.begin() + n, y1.begin());
                    pair.processPair (y0.data(), y1.data(), gain, y0.data(), y1.data(), n);
                }
                else
                {
                    pair.processPair (x0.data(), x1.data(), gain, y0.data(), y1.data(), n);
                }
                for (int k = 0; k < n; ++k)
                {
                    ASSERT_EQ (y0[(size_t) k], expected0[(size_t) k]) << "bands " << bands << ", block " << blockIndex << ", sample " << k;
                    ASSERT_EQ (y1[(size_t) k], expected1[(size_t) k]) << "bands " << bands << ", block " << blockIndex << ", sample " << k;
                }
                ++blockIndex;
            }
}

TEST (DetectorControls, SidechainEqShapesWhatTheDetectorHearsInternalOrExternal)
{
    // A 1 kHz tone at the threshold asks for little; a 12 dB bell there makes the detector hear
    // it 12 dB louder, wherever the detector's signal comes from. A low-pass at 200 Hz hides it.
    struct Row { const char* what; family::SidechainEqSettings eq; double expectedDb; };
    family::SidechainEqSettings boosted, hidden, none;
    boosted.bellHz = 1000.0f;
    boosted.bellDb = 12.0f;
    hidden.lowPassHz = 200.0f;
    const Row rows[] = {
        { "no EQ", none, lawReduction (-30.0, -30.0, 4.0, 0.0, off) },
        { "bell +12 dB at the tone", boosted, lawReduction (-18.0, -30.0, 4.0, 0.0, off) },
        { "low-pass far below the tone", hidden, 0.0 },
    };
    const auto tone = sine (1000.0, dbToAmplitude (-30.0));
    for (const bool external : { false, true })
        for (const auto& r : rows)
        {
            SCOPED_TRACE (juce::String (external ? "external: " : "internal: ") + r.what);
            SteadyHarness h (CompressorHarness::Set::stereo(),
                             external ? CompressorHarness::Set::stereo() : CompressorHarness::Set::disabled());
            h.law().kneeDb = 0.0f;
            h.law().attackMs = 1.0f;
            h.law().releaseMs = 500.0f;   // smooths the envelope's ripple on a 1 kHz tone
            h.settings.sidechainEq = r.eq;
            // Externally, the main signal is quiet and the sidechain carries the tone.
            const auto main = external ? sine (1000.0, 1.0e-4f) : tone;
            h.runFor (1.0, 512, main, tone);
            EXPECT_EQ (h.stage.sidechainActive(), external);
            // The detector's fixed high-pass and the envelope's ripple sit within 0.3 dB.
            EXPECT_NEAR (h.gr(), r.expectedDb, 0.3);
        }
}

TEST (DetectorControls, ListenPlaysTheDetectorsSignalInternalOrExternal)
{
    family::SidechainEqSettings eq;
    eq.highPassHz = 150.0f;
    eq.lowPassHz = 5000.0f;
    eq.bellHz = 700.0f;
    eq.bellDb = -6.0f;
    const auto noise = [] (int c, long long t) { return 0.5f * (juce::Random (t * 2 + c + 99).nextFloat() - 0.5f); };

    for (const bool external : { false, true })
    {
        SCOPED_TRACE (external ? "external" : "internal");
        CompressorHarness h (rate, 512, CompressorHarness::Set::stereo(),
                             external ? CompressorHarness::Set::stereo() : CompressorHarness::Set::disabled());
        h.settings.sidechainEq = eq;
        h.settings.listen = true;
        h.settings.sidechainGainDb = 0.0f;

        // What the listener must hear: the same EQ over the detector's source, as a bare EQ makes it.
        family::SidechainEq reference;
        reference.prepare (rate);
        reference.set (eq);
        const auto mainSignal = external ? sine (300.0, 0.5f) : noise;
        std::vector<float> source (256), expected (256);
        for (int b = 0; b < 8; ++b)
        {
            h.run (256, mainSignal, noise);
            EXPECT_TRUE (h.monitored);
            for (int c = 0; c < 2; ++c)
            {
                for (int k = 0; k < 256; ++k)
                    source[(size_t) k] = noise (c, h.position - 256 + k);
                reference.process (source.data(), 1.0f, expected.data(), 256, c);
                for (int k = 0; k < 256; ++k)
                    ASSERT_EQ (h.block.getSample (c, k), expected[(size_t) k]) << "block " << b << ", channel " << c;
            }
        }
    }
}

TEST (DetectorControls, SidechainEqInTheDetectorsPassGivesTheShapedCopysValues)
{
    // With the channels apart, the compressor runs the EQ's bands on its own input inside its
    // detector's pass; an external sidechain carrying the same signal (at 0 dB) still goes through
    // the shaped copy. Both must give the same output bits and reductions: whichever bands are on
    // (at least one: with none the internal detector leaves the EQ alone, states and all),
    // in either mode and at several links (full link in left/right takes the copy on both sides,
    // so the EQ's state must carry across the change of way), at block lengths shorter than the
    // bands' wavefront too, with the branched ballistics, and after an infinite sample.
    const int sizes[] = { 512, 1, 2, 3, 17, 64, 333, 5, 64, 4 };
    const float links[] = { 50.0f, 100.0f, 0.0f, 30.0f };
    const auto material = [] (int c, long long t)
    {
        if (t == 20000 && c == 1)
            return std::numeric_limits<float>::infinity();
        juce::Random random ((juce::int64) (t * 2 + c + 5));
        const auto pulse = 0.2 + 0.8 * std::pow (0.5 + 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * 3.0 * (double) t / rate), 4.0);
        const auto tone = std::sin (2.0 * juce::MathConstants<double>::pi * (c == 0 ? 180.0 : 2400.0) * (double) t / rate);
        return (float) (pulse * (0.6 * tone + 0.3 * (random.nextFloat() * 2.0f - 1.0f)) * (c == 0 ? 1.0 : 0.7));
    };
    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; };

    for (const bool branched : { false, true })
    {
        SCOPED_TRACE (branched ? "branched ballistics" : "ballistics in lanes");
        family::KernelTestSwitches::branchedSplitBallistics = branched;
        CompressorHarness inPass (rate, 512), copied (rate, 512, CompressorHarness::Set::stereo(), CompressorHarness::Set::stereo());
        for (auto* h : { &inPass, &copied })
        {
            h->law().thresholdDb = -30.0f;
            h->law().attackMs = 3.0f;
        }

        float largest = 0.0f;
        for (int b = 0; b < 160; ++b)
        {
            const auto bands = 1 + (b / 3) % 7;
            for (auto* h : { &inPass, &copied })
            {
                auto& eq = h->settings.sidechainEq;
                eq.highPassHz = (bands & 1) != 0 ? 150.0f : 20.0f;
                eq.lowPassHz = (bands & 2) != 0 ? 5000.0f : 20000.0f;
                eq.bellHz = 2500.0f;
                eq.bellDb = (bands & 4) != 0 ? 4.0f : 0.0f;
                h->law().midSide = (b / 7) % 2 == 0;
                h->law().linkPercent = links[(b / 11) % 4];
            }
            const auto n = sizes[b % 10];
            inPass.run (n, material);
            copied.run (n, material, material);
            ASSERT_TRUE (copied.stage.sidechainActive());
            ASSERT_FALSE (inPass.stage.sidechainActive());

            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < n; ++k)
                    ASSERT_TRUE (sameBits (inPass.block.getSample (c, k), copied.block.getSample (c, k)))
                        << "block " << b << " (bands " << bands << "), channel " << c << ", sample " << k << ": "
                        << inPass.block.getSample (c, k) << " against " << copied.block.getSample (c, k);
            ASSERT_TRUE (sameBits (inPass.gr(), copied.gr())) << "block " << b;
            largest = std::max (largest, inPass.gr());
        }
        EXPECT_GT (largest, 6.0f) << "it compresses";
    }
    family::KernelTestSwitches::branchedSplitBallistics = false;
}
