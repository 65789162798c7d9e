#include "CompressorHarness.h"

#include "family/dsp/SoftClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Lookahead, oversampling and the soft clip, through the compressor stage: the delay each makes
// is the one the stage reports, every path mixed with the compressed signal is delayed alike,
// and each does the job it is there for.

namespace lookaheadTests
{
// A harness at `rate` that has taken the lookahead and oversampling of its settings at once.
struct Stage : CompressorHarness
{
    Stage (double rate, float lookaheadMs, int oversampling, int block = 512)
        : CompressorHarness (rate, block)
    {
        settings.lookaheadMs = lookaheadMs;
        settings.oversampling = oversampling;
        stage.follow (settings);
    }

    // Runs `total` samples of `signal` in blocks of `block` and returns the first channel's output.
    std::vector<float> render (const Signal& signal, int total, int block = 512)
    {
        std::vector<float> out;
        while ((int) out.size() < total)
        {
            const auto n = juce::jmin (block, total - (int) out.size());
            run (n, signal);
            out.insert (out.end(), this->block.getReadPointer (0), this->block.getReadPointer (0) + n);
        }
        return out;
    }
};

CompressorHarness::Signal clickAt (long long at, float amplitude)
{
    return [=] (int, long long t) { return t == at ? amplitude : 0.0f; };
}

int loudestIndex (const std::vector<float>& x)
{
    int best = 0;
    for (int k = 1; k < (int) x.size(); ++k)
        if (std::abs (x[(size_t) k]) > std::abs (x[(size_t) best]))
            best = k;
    return best;
}

// The largest component between `lowHz` and `highHz` in dB relative to the one at `referenceHz`,
// from a DFT of x (bins of rate / x.size()). The signal is periodic in the length (every component
// a whole number of bins), so no window is needed and none spreads the tone over the others.
double largestSpurDb (const std::vector<float>& x, double rate, double lowHz, double highHz, double referenceHz)
{
    const auto n = (int) x.size();
    const std::vector<double> windowed (x.begin(), x.end());
    const auto magnitude = [&] (int bin)
    {
        // Goertzel.
        const auto w = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * bin / n);
        double s1 = 0.0, s2 = 0.0;
        for (const auto v : windowed)
        {
            const auto s = v + w * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - w * s1 * s2));
    };
    const auto referenceBin = (int) std::lround (referenceHz * n / rate);
    double reference = 0.0;
    reference = magnitude (referenceBin);
    double largest = 0.0;
    for (int b = (int) std::ceil (lowHz * n / rate); b <= (int) std::floor (highHz * n / rate); ++b)
        if (b != referenceBin)
            largest = std::max (largest, magnitude (b));
    return 20.0 * std::log10 (largest / reference);
}
} // namespace lookaheadTests

TEST (LookaheadOversampling, TheReportedLatencyIsTheDelayOfAnImpulse)
{
    namespace lt = lookaheadTests;
    for (const double rate : { 44100.0, 96000.0 })
        for (const float ms : { 0.0f, 2.5f, 5.0f, 10.0f })
            for (const int oversampling : { 1, 2, 4 })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (ms) + " ms, " + juce::String (oversampling) + "x");
                lt::Stage h (rate, ms, oversampling);
                h.law().thresholdDb = 0.0f;   // no reduction: the impulse comes out as it went in

                const auto expected = (int) std::lround (ms * rate / 1000.0) + family::Oversampler::latency (oversampling);
                EXPECT_EQ (h.stage.latency(), expected);
                EXPECT_EQ (family::CompressorStage::latencyFor (h.settings, rate), expected);

                const auto out = h.render (lt::clickAt (700, 0.5f), 4096);
                const auto at = lt::loudestIndex (out);
                EXPECT_EQ (at - 700, expected);
                EXPECT_NEAR (out[(size_t) at], 0.5f, 0.02f);
            }
}

// A host that sends a block longer than it prepared for gets it oversampled in stretches that the
// filters' buffers hold, with the same result as blocks of the prepared size.
TEST (LookaheadOversampling, ABlockLongerThanPreparedGoesThroughInStretches)
{
    namespace lt = lookaheadTests;
    for (const int oversampling : { 2, 4 })
    {
        SCOPED_TRACE (juce::String (oversampling) + "x");
        lt::Stage small (48000.0, 3.0f, oversampling, 256), large (48000.0, 3.0f, oversampling, 1000);
        for (auto* h : { &small, &large })
            h->law().thresholdDb = -30.0f;
        const auto music = [] (int c, long long t)
        {
            return 0.6f * (float) std::sin (0.031 * (double) t + c) * (float) std::sin (0.0007 * (double) t);
        };
        const auto a = small.render (music, 20000, 1000);
        const auto b = large.render (music, 20000, 1000);
        float largest = 0.0f;
        for (size_t k = 0; k < a.size(); ++k)
            largest = std::max (largest, std::abs (a[k] - b[k]));
        EXPECT_LT (largest, 1.0e-6f);
        EXPECT_GT (small.feed().grNow.load(), 1.0f) << "it compressed";
    }
}

TEST (LookaheadOversampling, DryPathsStayAlignedWithTheCompressedOne)
{
    namespace lt = lookaheadTests;
    for (const int oversampling : { 1, 2, 4 })
    {
        SCOPED_TRACE (juce::String (oversampling) + "x");

        // A click at half mix while the compressor works hard: one click out, not two.
        {
            lt::Stage h (48000.0, 5.0f, oversampling);
            h.law().thresholdDb = -40.0f;
            h.law().attackMs = 0.1f;
            h.law().mixPercent = 50.0f;
            const auto sustained = sine (200.0, 0.3f);
            h.runFor (0.5, 512, sustained);   // settle into reduction and the mix's glide
            const auto start = h.position;
            const auto click = [start] (int, long long t) { return t == start + 3000 ? 0.9f : 0.0f; };
            const auto out = h.render (click, 8192);
            const auto at = lt::loudestIndex (out);
            EXPECT_EQ (at - 3000, h.stage.latency());
            // Away from the one click (its filters' spread at most), nothing above a twentieth of
            // it, once the tone before it has come out.
            float elsewhere = 0.0f;
            for (int k = h.stage.latency() + 200; k < (int) out.size(); ++k)
                if (std::abs (k - at) > 60)
                    elsewhere = std::max (elsewhere, std::abs (out[(size_t) k]));
            EXPECT_LT (elsewhere, 0.05f * std::abs (out[(size_t) at])) << "a second click";
        }

        // Delta at no reduction: exactly nothing.
        {
            lt::Stage h (48000.0, 3.0f, oversampling);
            h.law().thresholdDb = 0.0f;
            h.settings.delta = true;
            const auto out = h.render (sine (1000.0, 0.1f), 48000);
            float loudest = 0.0f;
            for (const auto v : out)
                loudest = std::max (loudest, std::abs (v));
            EXPECT_EQ (loudest, 0.0f);
            EXPECT_TRUE (h.monitored);
        }
    }
}

TEST (LookaheadOversampling, LookaheadCatchesATransientBeforeItsPeak)
{
    namespace lt = lookaheadTests;
    // A burst from silence, −0.9 dBFS, against −20 dB at 4:1 with a hard knee and a 0.5 ms attack:
    // the static law lets out −20 + 19.08 / 4 = −15.23 dBFS.
    const auto lawPeakDb = -20.0 + (20.0 * std::log10 (0.9) + 20.0) / 4.0;
    for (const float ms : { 0.0f, 5.0f })
    {
        lt::Stage h (48000.0, ms, 1);
        h.law().thresholdDb = -20.0f;
        h.law().kneeDb = 0.0f;
        h.law().attackMs = 0.5f;
        h.law().autoRelease = false;
        const auto burst = [] (int, long long t)
        {
            return t < 4800 ? 0.0f : 0.9f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) (t - 4800) / 48000.0);
        };
        const auto out = h.render (burst, 4800 + 2400 + h.stage.latency());
        float peak = 0.0f;
        for (auto k = (size_t) (4800 + h.stage.latency()); k < out.size(); ++k)
            peak = std::max (peak, std::abs (out[k]));
        const auto overDb = 20.0 * std::log10 (peak) - lawPeakDb;
        std::cout << "[ figures ] burst peak over the law at " << ms << " ms lookahead: " << overDb << " dB\n";
        if (ms > 0.0f)
            EXPECT_LT (std::abs (overDb), 0.5) << "lookahead " << ms;
        else
            EXPECT_GT (overDb, 3.0) << "without lookahead the first peaks get through";
    }
}

TEST (LookaheadOversampling, OversamplingKeepsFoldedComponentsOutOfTheAudibleBand)
{
    namespace lt = lookaheadTests;
    // 15 kHz at 48 kHz. The compressor: 0.1 ms attack, 50 ms release, about 10 dB of reduction,
    // so that the gain follows what it can of the tone's waveform. The clip: the tone at twice
    // full scale, its odd harmonics (45 kHz, 75 kHz …) folding back to 3 kHz, 9 kHz … at the
    // base rate. The largest component below 12 kHz, in dB under the tone.
    // Bounds well clear of the figures measured (compressor −94 / −98 / −107 dB, clip −14 / −43 /
    // −63 dB at off / 2x / 4x): each doubling must gain at least `gain` dB and reach `floor`.
    struct Case { const char* name; float amplitude; float threshold; bool clip; double gain2x, gain4x, floor4x; };
    const Case cases[] = { { "compressor", 0.5f, -19.3f, false, -1.0, 10.0, -100.0 },
                           { "clip", 2.0f, 0.0f, true, 20.0, 40.0, -55.0 } };
    for (const auto& c : cases)
    {
        double spur[3] = {};
        const int factors[] = { 1, 2, 4 };
        for (int i = 0; i < 3; ++i)
        {
            lt::Stage h (48000.0, 0.0f, factors[i]);
            h.law().thresholdDb = c.threshold;
            h.law().ratio = c.clip ? 1.1f : 4.0f;
            h.law().attackMs = 0.1f;
            h.law().releaseMs = 50.0f;
            h.law().autoRelease = false;
            h.settings.clip = c.clip;
            const auto tone = sine (15000.0, c.amplitude);
            h.runFor (1.0, 512, tone);
            if (! c.clip)
                EXPECT_NEAR (h.gr(), 10.0f, 1.0f);
            // 16384 samples hold a whole number of 3 kHz periods: every component lands on a bin.
            const auto out = h.render (tone, 16384);
            spur[i] = lt::largestSpurDb (out, 48000.0, 20.0, 12000.0, 15000.0);
            std::cout << "[ figures ] " << c.name << ", largest component below 12 kHz at " << factors[i] << "x: "
                      << spur[i] << " dB under the tone\n";
        }
        SCOPED_TRACE (c.name);
        EXPECT_LT (spur[1], spur[0] - c.gain2x);
        EXPECT_LT (spur[2], spur[0] - c.gain4x);
        EXPECT_LT (spur[2], c.floor4x);
    }
}

TEST (LookaheadOversampling, SoftClipFollowsItsCurveAndKeepsTheCeiling)
{
    // Input against output: unchanged to half scale, then bending towards full scale, which it
    // reaches at twice full scale; odd about zero.
    struct Row { float in, out; };
    const Row rows[] = {
        { 0.0f, 0.0f }, { 0.1f, 0.1f }, { 0.25f, 0.25f }, { 0.5f, 0.5f }, { 0.6f, 0.598830f },
        { 0.75f, 0.732906f }, { 1.0f, 0.888889f }, { 1.5f, 0.992063f }, { 2.0f, 1.0f }, { 8.0f, 1.0f },
    };
    for (const auto& r : rows)
    {
        EXPECT_NEAR (family::SoftClip::apply (r.in), r.out, 1.0e-5f) << r.in;
        EXPECT_NEAR (family::SoftClip::apply (-r.in), -r.out, 1.0e-5f) << -r.in;
    }
    for (const float x : { 0.1f, 0.3333f, 0.5f })
        EXPECT_EQ (family::SoftClip::apply (x), x) << "bit for bit below the knee";
    for (float x = 0.0f; x < 4.0f; x += 0.0001f)
        ASSERT_LE (family::SoftClip::apply (x), 1.0f) << x;

    // Through the stage, no compression to speak of, +12 dBFS in: at the base rate never above
    // full scale; oversampled, within the downsampling filters' overshoot.
    namespace lt = lookaheadTests;
    for (const int oversampling : { 1, 2, 4 })
    {
        lt::Stage h (48000.0, 0.0f, oversampling);
        h.law().thresholdDb = 0.0f;
        h.law().ratio = 1.1f;
        h.settings.clip = true;
        h.stage.follow (h.settings);   // on from the first sample, without its fade in
        juce::Random random (7);
        const auto loud = [&random] (int, long long t)
        {
            return 4.0f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * (double) t / 48000.0)
                   + 0.5f * (random.nextFloat() - 0.5f);
        };
        const auto out = h.render (loud, 48000);
        float peak = 0.0f;
        for (const auto v : out)
            peak = std::max (peak, std::abs (v));
        std::cout << "[ figures ] clip peak at " << oversampling << "x: " << 20.0 * std::log10 (peak) << " dBFS\n";
        if (oversampling == 1)
            EXPECT_LE (peak, 1.0f);
        else
            EXPECT_LT (20.0 * std::log10 (peak), 1.0) << oversampling << "x";
        EXPECT_GT (peak, 0.95f);
    }
}

TEST (LookaheadOversampling, ChangingLookaheadOrOversamplingWhilePlayingMakesNoStep)
{
    namespace lt = lookaheadTests;
    lt::Stage h (48000.0, 0.0f, 1, 256);
    h.law().thresholdDb = -20.0f;
    const auto tone = sine (200.0, 0.5f);
    h.runFor (0.5, 256, tone);

    // The largest change from one sample to the next: a 200 Hz tone at half scale changes by at
    // most 0.013 a sample; a jump from one delay to another, or a cut, by far more.
    float previous = h.block.getSample (0, h.block.getNumSamples() - 1);
    const auto largestStep = [&] (int blocks)
    {
        float largest = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            h.run (256, tone);
            for (int k = 0; k < 256; ++k)
            {
                const auto v = h.block.getSample (0, k);
                EXPECT_TRUE (std::isfinite (v));
                largest = std::max (largest, std::abs (v - previous));
                previous = v;
            }
        }
        return largest;
    };

    const auto steady = largestStep (20);
    struct Change { float ms; int oversampling; };
    const Change changes[] = { { 5.0f, 1 }, { 5.0f, 2 }, { 10.0f, 4 }, { 0.0f, 4 }, { 2.0f, 1 }, { 0.0f, 2 }, { 0.0f, 1 } };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (juce::String (change.ms) + " ms, " + juce::String (change.oversampling) + "x");
        h.settings.lookaheadMs = change.ms;
        h.settings.oversampling = change.oversampling;
        EXPECT_LT (largestStep (20), 1.5f * steady);
        EXPECT_EQ (h.stage.latency(), family::CompressorStage::latencyFor (h.settings, 48000.0)) << "reached";
    }
}
