#include "family/dsp/Compressor.h"

#include "family/dsp/DecibelGains.h"
#include "family/dsp/Decibels.h"
#include "family/dsp/KernelTestSwitches.h"
#include "family/dsp/SidechainEqLanes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if QZ_X86_64
 #include <emmintrin.h>
#endif

// A lambda that must be inlined into the loops that call it: a call there keeps the loops'
// running values in memory. GCC takes the attribute after the lambda's declarator.
#if defined(__GNUC__) && ! defined(__clang__)
 #define QZ_INLINED_LAMBDA __attribute__ ((always_inline))
#else
 #define QZ_INLINED_LAMBDA
#endif

namespace family
{
namespace
{
// Applies the gains of a run with the wet/dry mix and follows the input and output peaks:
// out = wet × (gain × x) + (1 − wet) × x per sample and channel. The peaks take the larger of
// the old value and each new magnitude with the comparison that keeps the old value when the
// new one is NaN (and, for the input, the larger of the two channels compared the same way),
// so they come out the same whichever way the samples are grouped.
template <bool stereo>
void mixRun (float* out0, float* out1, const float* gain, const float* wet, int n,
             float& inPeak, float& outPeak) noexcept
{
    int i = 0;
    auto inPk = inPeak, outPk = outPeak;

   #if QZ_X86_64
    // Four samples per register, each lane doing the scalar arithmetic below.
    if (n >= 4)
    {
        const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto one = _mm_set1_ps (1.0f);
        auto inAcc = _mm_set1_ps (inPk), outAcc = _mm_set1_ps (outPk);

        for (; i + 4 <= n; i += 4)
        {
            const auto g = _mm_loadu_ps (gain + i);
            const auto w = _mm_loadu_ps (wet + i);
            const auto dryPart = _mm_sub_ps (one, w);
            const auto x0 = _mm_loadu_ps (out0 + i);
            const auto y0 = _mm_add_ps (_mm_mul_ps (w, _mm_mul_ps (g, x0)), _mm_mul_ps (dryPart, x0));
            const auto a0 = _mm_and_ps (x0, absMask);

            if constexpr (stereo)
            {
                const auto x1 = _mm_loadu_ps (out1 + i);
                const auto y1 = _mm_add_ps (_mm_mul_ps (w, _mm_mul_ps (g, x1)), _mm_mul_ps (dryPart, x1));
                _mm_storeu_ps (out0 + i, y0);
                _mm_storeu_ps (out1 + i, y1);
                // maxps (a, b) is a > b ? a : b, the scalar std::max (b, a).
                inAcc = _mm_max_ps (_mm_max_ps (_mm_and_ps (x1, absMask), a0), inAcc);
                outAcc = _mm_max_ps (_mm_and_ps (y0, absMask), outAcc);
                outAcc = _mm_max_ps (_mm_and_ps (y1, absMask), outAcc);
            }
            else
            {
                _mm_storeu_ps (out0 + i, y0);
                inAcc = _mm_max_ps (_mm_max_ps (a0, a0), inAcc);
                outAcc = _mm_max_ps (_mm_and_ps (y0, absMask), outAcc);
            }
        }

        // Every lane holds a magnitude (never NaN, never −0), so the order of these is free.
        alignas (16) float lanes[8];
        _mm_store_ps (lanes, inAcc);
        _mm_store_ps (lanes + 4, outAcc);
        inPk = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
        outPk = std::max (std::max (lanes[4], lanes[5]), std::max (lanes[6], lanes[7]));
    }
   #endif

    for (; i < n; ++i)
    {
        const auto x0 = out0[i];
        const auto x1 = stereo ? out1[i] : x0;
        const auto g = gain[i];
        const auto w = wet[i];

        const auto y0 = w * (g * x0) + (1.0f - w) * x0;
        out0[i] = y0;
        // An argument order that keeps the accumulator when a sample is NaN.
        inPk = std::max (inPk, std::max (std::abs (x0), std::abs (x1)));
        outPk = std::max (outPk, std::abs (y0));

        if constexpr (stereo)
        {
            const auto y1 = w * (g * x1) + (1.0f - w) * x1;
            out1[i] = y1;
            outPk = std::max (outPk, std::abs (y1));
        }
    }

    inPeak = inPk;
    outPeak = outPk;
}

// mixRun() for channels with a gain each: left and right as there, or mid and side, where the
// output is the input plus what the gains take from mid and side (a gain of exactly 1 on both
// gives back the input bit for bit). The peaks as in mixRun(), the output's of both channels.
template <bool midSide>
void mixSplitRun (float* out0, float* out1, const float* gain0, const float* gain1, const float* wet, int n,
                  float& inPeak, float& outPeak) noexcept
{
    int i = 0;
    auto inPk = inPeak, outPk = outPeak;

   #if QZ_X86_64
    // Four samples per register, each lane doing the scalar arithmetic below.
    if (n >= 4)
    {
        const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto one = _mm_set1_ps (1.0f);
        const auto half = _mm_set1_ps (0.5f);
        auto inAcc = _mm_set1_ps (inPk), outAcc = _mm_set1_ps (outPk);

        for (; i + 4 <= n; i += 4)
        {
            const auto x0 = _mm_loadu_ps (out0 + i);
            const auto x1 = _mm_loadu_ps (out1 + i);
            const auto gA = _mm_loadu_ps (gain0 + i);
            const auto gB = _mm_loadu_ps (gain1 + i);
            const auto w = _mm_loadu_ps (wet + i);
            __m128 y0, y1;
            if constexpr (midSide)
            {
                const auto takenMid = _mm_mul_ps (_mm_sub_ps (gA, one), _mm_mul_ps (_mm_add_ps (x0, x1), half));
                const auto takenSide = _mm_mul_ps (_mm_sub_ps (gB, one), _mm_mul_ps (_mm_sub_ps (x0, x1), half));
                y0 = _mm_add_ps (x0, _mm_mul_ps (w, _mm_add_ps (takenMid, takenSide)));
                y1 = _mm_add_ps (x1, _mm_mul_ps (w, _mm_sub_ps (takenMid, takenSide)));
            }
            else
            {
                const auto dryPart = _mm_sub_ps (one, w);
                y0 = _mm_add_ps (_mm_mul_ps (w, _mm_mul_ps (gA, x0)), _mm_mul_ps (dryPart, x0));
                y1 = _mm_add_ps (_mm_mul_ps (w, _mm_mul_ps (gB, x1)), _mm_mul_ps (dryPart, x1));
            }
            _mm_storeu_ps (out0 + i, y0);
            _mm_storeu_ps (out1 + i, y1);
            // maxps (a, b) is a > b ? a : b, the scalar std::max (b, a).
            inAcc = _mm_max_ps (_mm_max_ps (_mm_and_ps (x1, absMask), _mm_and_ps (x0, absMask)), inAcc);
            outAcc = _mm_max_ps (_mm_max_ps (_mm_and_ps (y1, absMask), _mm_and_ps (y0, absMask)), outAcc);
        }

        alignas (16) float lanes[8];
        _mm_store_ps (lanes, inAcc);
        _mm_store_ps (lanes + 4, outAcc);
        inPk = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
        outPk = std::max (std::max (lanes[4], lanes[5]), std::max (lanes[6], lanes[7]));
    }
   #endif

    for (; i < n; ++i)
    {
        const auto x0 = out0[i], x1 = out1[i];
        const auto w = wet[i];
        float y0, y1;
        if constexpr (midSide)
        {
            const auto takenMid = (gain0[i] - 1.0f) * ((x0 + x1) * 0.5f);
            const auto takenSide = (gain1[i] - 1.0f) * ((x0 - x1) * 0.5f);
            y0 = x0 + w * (takenMid + takenSide);
            y1 = x1 + w * (takenMid - takenSide);
        }
        else
        {
            y0 = w * (gain0[i] * x0) + (1.0f - w) * x0;
            y1 = w * (gain1[i] * x1) + (1.0f - w) * x1;
        }
        out0[i] = y0;
        out1[i] = y1;
        inPk = std::max (inPk, std::max (std::abs (x0), std::abs (x1)));
        outPk = std::max (outPk, std::max (std::abs (y0), std::abs (y1)));
    }

    inPeak = inPk;
    outPeak = outPk;
}
// A run's wet amounts: the smoother's glide, or its target held.
void wetValues (LinearSmoother& smoother, float* wet, int n) noexcept
{
    if (smoother.isRamping())
        for (int j = 0; j < n; ++j)
            wet[j] = smoother.next();
    else
        std::fill (wet, wet + n, smoother.getTarget());
}

// Counts a run into the history point being gathered, and stores the point once it is whole.
void gatherHistory (CompressorFeed& feed, int& count, int n, int interval, int& write,
                    float& inPk, float& outPk, float& grPk) noexcept
{
    count += n;
    if (count >= interval)
    {
        feed.addPoint (write, 20.0f * std::log10 (std::max (1.0e-6f, inPk)),
                       20.0f * std::log10 (std::max (1.0e-6f, outPk)), grPk);
        count = 0;
        inPk = outPk = grPk = 0.0f;
    }
}
} // namespace

void Compressor::prepare (double sampleRate) noexcept
{
    historyInterval = juce::jmax (64, (int) std::lround (0.02 * sampleRate));

    const auto srf = (float) sampleRate;
    envelopeDecay = std::exp (-1.0f / (0.002f * srf));
    ballistics.prepare (srf);

    // Start fully wet and glide to the knob's value, so a prepare never jumps to the dry signal.
    mixSmoother.reset ((int) std::floor (0.03 * sampleRate), 1.0f);

    detector.prepare (sampleRate);
    lawSettled = false;   // the time constants depend on the rate
    releaseStep = {};     // and so does the automatic release factor
    historyCount = 0;
    envelope = grDb = grAverage = 0.0f;
    second = {};
    split = false;
    inPeak = outPeak = grPeak = 0.0f;

    published.reset();
}

void Compressor::changeRate (double sampleRate) noexcept
{
    const auto interval = juce::jmax (64, (int) std::lround (0.02 * sampleRate));
    historyCount = (int) ((juce::int64) historyCount * interval / historyInterval);
    historyInterval = interval;

    const auto srf = (float) sampleRate;
    envelopeDecay = std::exp (-1.0f / (0.002f * srf));
    ballistics.prepare (srf);
    mixSmoother.reset ((int) std::floor (0.03 * sampleRate), mixSmoother.getCurrent());

    // The detector's filter is designed anew; what it holds is still a fair state to go on from.
    DetectorHighPass::State held[2] = { detector.state[0], detector.state[1] };
    detector.prepare (sampleRate);
    detector.state[0] = held[0];
    detector.state[1] = held[1];

    lawSettled = false;
    releaseStep = {};
    second.releaseStep = {};
}

void Compressor::setSettings (const CompressorSettings& s) noexcept
{
    mixSmoother.setTarget (s.mixPercent < 0.0f ? 0.0f : juce::jmin (s.mixPercent, 100.0f) * 0.01f);
    // A NaN link counts as full link.
    unlinked = s.linkPercent < 100.0f ? 1.0f - juce::jmax (s.linkPercent, 0.0f) * 0.01f : 0.0f;
    settled.midSide = s.midSide;

    // The law and the time constants cost a power and two exponentials: worked out again only
    // when a knob moved, which at small blocks saves a noticeable share of the block's cost.
    if (lawSettled && juce::exactlyEqual (s.thresholdDb, settled.thresholdDb) && juce::exactlyEqual (s.ratio, settled.ratio)
        && juce::exactlyEqual (s.attackMs, settled.attackMs) && juce::exactlyEqual (s.releaseMs, settled.releaseMs)
        && s.autoRelease == settled.autoRelease && juce::exactlyEqual (s.kneeDb, settled.kneeDb)
        && juce::exactlyEqual (s.rangeDb, settled.rangeDb))
        return;

    settled = s;
    lawSettled = true;
    computer.setLaw (s.thresholdDb, juce::jlimit (1.0f, 20.0f, s.ratio), juce::jlimit (0.0f, 24.0f, s.kneeDb),
                     ! (s.rangeDb < 0.5f) ? s.rangeDb : 0.5f);
    ballistics.setTimes (s.attackMs, s.releaseMs, s.autoRelease);
}

void Compressor::process (float* main0, float* main1, const float* detector0, const float* detector1,
                          int numSamples, SidechainEq* shaping) noexcept
{
    jassert (shaping == nullptr || (main1 != nullptr && takesShaping()));

    if (numSamples > 0)
    {
        if (main1 != nullptr && splitsNext())
            processSplit (main0, main1, detector0, detector1, numSamples, shaping);
        else if (main1 != nullptr)
            run<true> (main0, main1, detector0, detector1, numSamples);
        else
            run<false> (main0, main0, detector0, detector0, numSamples);
    }

    recoverFromNonFinite();
    published.grNow.store (reductionDb(), std::memory_order_relaxed);
    published.blocks.store (published.blocks.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

template <bool stereo>
void Compressor::run (float* main0, float* main1, const float* detector0, const float* detector1,
                      int numSamples) noexcept
{
    // Everything the loop touches lives in locals: the audio pointers could otherwise alias the
    // members and force a reload of every one of them on every sample.
    const auto hpf = detector;
    auto stateL = detector.state[0], stateR = detector.state[1];
    const auto law = computer;
    const auto follow = ballistics;
    const auto decay = envelopeDecay;

    auto env = envelope;
    auto reduction = grDb;
    auto average = grAverage;
    auto heldRelease = releaseStep;
    auto inPk = inPeak, outPk = outPeak, grPk = grPeak;
    auto count = historyCount;
    const auto interval = historyInterval;
    auto write = published.historyWrite.load (std::memory_order_relaxed);
    auto wetSmoother = mixSmoother;
    const bool libraryGains = KernelTestSwitches::libraryGains;

    // The samples go through in runs, each in passes: the detector and the envelope (two short
    // chains from sample to sample), the gain computer (a logarithm per sample, no chain, so the
    // run's logarithms are taken together), then the ballistics, the long chain, with no call in
    // its loop: a call would make the loop keep its running values in memory, and the chain
    // would wait on them. The detector of the next run goes through the same loop as the
    // ballistics of this one, so the two chains, which do not depend on each other, run side by
    // side instead of one after the other; a small block is cut into two runs at least, so that
    // most of it overlaps too. Then the gains and the mix, which do not feed back. Every value is
    // computed by the same operations as one sample at a time, so it comes out the same however
    // the samples fall into blocks and runs.
    constexpr int runLength = 64;
    const int longestRun = juce::jlimit (16, runLength, numSamples / 2);
    float gain[runLength], wet[runLength], levels[2][runLength];

    const auto detect = [&] (int i) noexcept
    {
        auto pk = std::abs (hpf.process (detector0[i], stateL));
        if constexpr (stereo)
            pk = std::max (pk, std::abs (hpf.process (detector1[i], stateR)));

        env = std::max (env * decay, pk);
        return env;
    };

    const auto followOne = [&] (float wanted) noexcept
    {
        follow.step (wanted, reduction, average, heldRelease);
        grPk = std::max (grPk, reduction);
        return reduction;
    };

    // A run ends at the next history point at the latest.
    const auto runAfter = [&] (int start, int countAtStart) noexcept
    {
        return juce::jmin (longestRun, numSamples - start, juce::jmax (1, interval - countAtStart));
    };

    int start = 0;
    int n = runAfter (0, count);
    float* level = levels[0];
    float* nextLevel = levels[1];

    for (int j = 0; j < n; ++j)
        level[j] = detect (j);
    law.reductionsInPlace (level, n);

    while (n > 0)
    {
        const int nextStart = start + n;
        const int countAfter = count + n >= interval ? 0 : count + n;
        const int nextN = nextStart < numSamples ? runAfter (nextStart, countAfter) : 0;
        const int both = juce::jmin (n, nextN);

        int j = 0;
        for (; j < both; ++j)
        {
            nextLevel[j] = detect (nextStart + j);
            gain[j] = followOne (level[j]);
        }
        for (int k = j; k < nextN; ++k)
            nextLevel[k] = detect (nextStart + k);
        for (; j < n; ++j)
            gain[j] = followOne (level[j]);

        law.reductionsInPlace (nextLevel, nextN);

        if (libraryGains)
            for (j = 0; j < n; ++j)
            {
                const auto r = gain[j];
                gain[j] = juce::exactlyEqual (r, 0.0f) ? 1.0f : (r < 100.0f ? exp10Of (-0.05f * r) : 0.0f);
            }
        else
            DecibelGains::inPlace (gain, n);

        wetValues (wetSmoother, wet, n);

        mixRun<stereo> (main0 + start, main1 + start, gain, wet, n, inPk, outPk);

        gatherHistory (published, count, n, interval, write, inPk, outPk, grPk);

        start = nextStart;
        n = nextN;
        std::swap (level, nextLevel);
    }

    detector.state[0] = stateL;
    detector.state[1] = stateR;
    envelope = env;
    grDb = reduction;
    grAverage = average;
    releaseStep = heldRelease;
    inPeak = inPk;
    outPeak = outPk;
    grPeak = grPk;
    historyCount = count;
    mixSmoother = wetSmoother;
}

// The channels go apart from one shared state, so splitting makes no step. Coming back
// together (full link in left/right) and changing between left/right and mid/side would make
// one, as long as the two gains differ: until they meet (within 0.01 dB) the two channels run
// fully linked in the mode they were in, and only then come together or change mode, with the
// same gain on both, which is the same output in either mode. The wait is about an attack time.
void Compressor::processSplit (float* main0, float* main1, const float* detector0, const float* detector1,
                               int numSamples, SidechainEq* shaping) noexcept
{
    if (! split)
    {
        second = { envelope, grDb, grAverage, releaseStep };
        split = true;
        splitMidSide = settled.midSide;
    }

    const auto gainsMeet = [this] { return std::abs (grDb - second.grDb) <= 0.01f; };
    const auto wantsOut = [this] { return unlinked <= 0.0f && ! settled.midSide; };

    if (settled.midSide != splitMidSide && gainsMeet())
        splitMidSide = settled.midSide;

    const auto converging = settled.midSide != splitMidSide || wantsOut();
    const auto wanted = unlinked;
    if (converging)
        unlinked = 0.0f;

    const Biquad* filters[3] = {};
    Biquad::State* states[3] = {};
    const auto bands = QZ_X86_64 && shaping != nullptr ? shaping->bandsOn (filters, states) : 0;
    const auto laned = QZ_X86_64 && ballistics.attackNeverAboveRelease() && ! KernelTestSwitches::branchedSplitBallistics;

    const auto runWith = [&] (auto midSide, auto lanes)
    {
        constexpr bool ms = decltype (midSide)::value, ln = decltype (lanes)::value;
        switch (bands)
        {
           #if QZ_X86_64
            case 1:  runSplit<ms, ln, 1> (main0, main1, detector0, detector1, numSamples, filters, states); break;
            case 2:  runSplit<ms, ln, 2> (main0, main1, detector0, detector1, numSamples, filters, states); break;
            case 3:  runSplit<ms, ln, 3> (main0, main1, detector0, detector1, numSamples, filters, states); break;
           #endif
            default: runSplit<ms, ln, 0> (main0, main1, detector0, detector1, numSamples, filters, states); break;
        }
    };

    if (laned)
    {
        if (splitMidSide)
            runWith (std::true_type{}, std::true_type{});
        else
            runWith (std::false_type{}, std::true_type{});
    }
    else
    {
        if (splitMidSide)
            runWith (std::true_type{}, std::false_type{});
        else
            runWith (std::false_type{}, std::false_type{});
    }

    if (shaping != nullptr)
        shaping->forgetNonFinite();

    unlinked = wanted;

    if (wantsOut() && ! splitMidSide && gainsMeet())
    {
        envelope = std::max (envelope, second.envelope);
        grDb = std::max (grDb, second.grDb);
        grAverage = std::max (grAverage, second.grAverage);
        releaseStep = {};
        split = false;
    }
}

// The two channels apart, in runs and passes as run() goes: the detectors of the next run side by
// side with both ballistics of this one (three chains that do not wait on each other), the law
// for both, the gains, the mix. In mid/side the output is the input plus what the gains take
// from mid and side, so that a gain of exactly 1 on both gives back the input bit for bit.
// `laned`: both ballistics in two lanes of one register, without branches (see
// GainBallistics::attackNeverAboveRelease): an attack and a release sample take the same path,
// where the branches had the processor guess, channel by channel, which one comes. The same
// values as step().
// `bands`: the sidechain EQ's bands that are on (`filters`, their states `states`), run in the
// detectors' loop a step ahead of each detected sample (SidechainEqLanes' wavefront), so that
// their chains overlap the detectors' and the ballistics' instead of taking a pass of their own.
template <bool midSide, bool laned, int bands>
void Compressor::runSplit (float* main0, float* main1, const float* detector0, const float* detector1,
                           int numSamples, [[maybe_unused]] const Biquad* const* filters,
                           [[maybe_unused]] Biquad::State* const* states) noexcept
{
    const auto hpf = detector;
    auto stateA = detector.state[0], stateB = detector.state[1];
    const auto law = computer;
    const auto follow = ballistics;
    const auto decay = envelopeDecay;
    const auto unlink = unlinked;

    auto envA = envelope, envB = second.envelope;
    auto redA = grDb, redB = second.grDb;
    auto avgA = grAverage, avgB = second.grAverage;
    auto heldA = releaseStep, heldB = second.releaseStep;
    auto inPk = inPeak, outPk = outPeak, grPk = grPeak;
    auto count = historyCount;
    const auto interval = historyInterval;
    auto write = published.historyWrite.load (std::memory_order_relaxed);
    auto wetSmoother = mixSmoother;

    constexpr int runLength = 64;
    const int longestRun = juce::jlimit (16, runLength, numSamples / 2);
    // A run's levels of both channels in one row, the second channel's after the first's, so
    // that the law and the gains take both in one pass.
    float levels[2][2 * runLength], wet[runLength];

   #if QZ_X86_64
    // The two detectors in lanes 0 and 1 of one register, each lane doing the scalar arithmetic
    // below: one chain from sample to sample instead of two, and fewer values for the registers
    // that the ballistics' chains need.
    const auto hpfCoefficients = hpf.coefficients();
    const auto b0 = _mm_set1_ps (hpfCoefficients.b0), b1 = _mm_set1_ps (hpfCoefficients.b1),
               b2 = _mm_set1_ps (hpfCoefficients.b2), a1 = _mm_set1_ps (hpfCoefficients.a1),
               a2 = _mm_set1_ps (hpfCoefficients.a2);
    const auto decays = _mm_set1_ps (decay), unlinks = _mm_set1_ps (unlink), half = _mm_set1_ps (0.5f);
    const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto s1 = _mm_setr_ps (stateA.s1, stateB.s1, 0.0f, 0.0f), s2 = _mm_setr_ps (stateA.s2, stateB.s2, 0.0f, 0.0f);
    auto envelopes = _mm_setr_ps (envA, envB, 0.0f, 0.0f);

    struct NoLanes
    {
        NoLanes (const Biquad* const*, const Biquad::State* const*) noexcept {}
    };
    std::conditional_t<(bands > 0), SidechainEqLanes<(bands > 0 ? bands : 1)>, NoLanes> eq (filters, states);
    const auto input = [&] (int t) noexcept
    {
        return t < numSamples ? _mm_unpacklo_ps (_mm_load_ss (detector0 + t), _mm_load_ss (detector1 + t))
                              : _mm_setzero_ps();
    };
    if constexpr (bands > 0)
        for (int t = 0; t < bands - 1; ++t)
            eq.stepAt (input (t), t, numSamples);

    const auto detect = [&] (int i, float& levelA, float& levelB) noexcept QZ_INLINED_LAMBDA
    {
        __m128 x;
        if constexpr (bands > 0)
        {
            // The EQ's step that brings sample i out of its last band.
            const auto t = i + bands - 1;
            if (t < numSamples)
                eq.step (input (t));
            else
                eq.stepAt (input (t), t, numSamples);
            x = eq.last();
        }
        else
        {
            x = _mm_unpacklo_ps (_mm_load_ss (detector0 + i), _mm_load_ss (detector1 + i));
        }
        if constexpr (midSide)
        {
            // (a + b, a − b) × ½
            const auto swapped = _mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 2, 0, 1));
            x = _mm_mul_ps (_mm_move_ss (_mm_sub_ps (swapped, x), _mm_add_ps (x, swapped)), half);
        }
        const auto y = _mm_add_ps (_mm_mul_ps (b0, x), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
        // maxps (a, b) is a > b ? a : b: maxps (peak, e) is std::max (e, peak), and lane 0 of
        // maxps (swapped, e) std::max (envA, envB), NaN kept as there.
        envelopes = _mm_max_ps (_mm_and_ps (y, absMask), _mm_mul_ps (envelopes, decays));
        auto louder = _mm_max_ps (_mm_shuffle_ps (envelopes, envelopes, _MM_SHUFFLE (3, 2, 0, 1)), envelopes);
        louder = _mm_shuffle_ps (louder, louder, _MM_SHUFFLE (0, 0, 0, 0));
        const auto level = _mm_add_ps (louder, _mm_mul_ps (unlinks, _mm_sub_ps (envelopes, louder)));
        _mm_store_ss (&levelA, level);
        _mm_store_ss (&levelB, _mm_shuffle_ps (level, level, _MM_SHUFFLE (1, 1, 1, 1)));
    };
   #else
    // Each channel's level: its own envelope mixed with the louder one's as the link says.
    const auto detect = [&] (int i, float& levelA, float& levelB) noexcept
    {
        auto a = detector0[i], b = detector1[i];
        if constexpr (midSide)
        {
            const auto mid = (a + b) * 0.5f, side = (a - b) * 0.5f;
            a = mid;
            b = side;
        }
        envA = std::max (envA * decay, std::abs (hpf.process (a, stateA)));
        envB = std::max (envB * decay, std::abs (hpf.process (b, stateB)));
        const auto louder = std::max (envA, envB);
        levelA = louder + unlink * (envA - louder);
        levelB = louder + unlink * (envB - louder);
    };
   #endif

   #if QZ_X86_64
    const auto attacks = _mm_set1_ps (follow.attackFactor()), averaging = _mm_set1_ps (follow.averageFactor());
    const bool automatic = follow.automaticRelease();
    auto reductions = _mm_setr_ps (redA, redB, 0.0f, 0.0f), averages = _mm_setr_ps (avgA, avgB, 0.0f, 0.0f);
    auto peak = _mm_set_ss (grPk);
    // The release factor of each lane and, for automatic release, the span of averages it holds for.
    __m128 releases, froms, tos;
    const auto holdReleases = [&]
    {
        if (automatic)
        {
            releases = _mm_setr_ps (heldA.factor, heldB.factor, 0.0f, 0.0f);
            froms = _mm_setr_ps (heldA.from, heldB.from, 0.0f, 0.0f);
            tos = _mm_setr_ps (heldA.to, heldB.to, 0.0f, 0.0f);
        }
        else
        {
            releases = _mm_set1_ps (follow.releaseFactor());
        }
    };
    holdReleases();
   #endif

    // The wanted reductions in, the reductions out.
    const auto followBoth = [&] (float& a, float& b) noexcept
    {
       #if QZ_X86_64
        if constexpr (laned)
        {
            if (automatic)
            {
                // The span check of step(), both lanes at once; leaving a span is rare.
                const auto inside = _mm_and_ps (_mm_cmpge_ps (averages, froms), _mm_cmple_ps (averages, tos));
                if (__builtin_expect ((_mm_movemask_ps (inside) & 3) != 3, 0))
                {
                    alignas (16) float now[4];
                    _mm_store_ps (now, averages);
                    if (! (now[0] >= heldA.from && now[0] <= heldA.to))
                        heldA = follow.releaseStepAt (now[0]);
                    if (! (now[1] >= heldB.from && now[1] <= heldB.to))
                        heldB = follow.releaseStepAt (now[1]);
                    holdReleases();
                }
            }
            // step()'s arithmetic, the branch's product being the larger of the two.
            const auto wanted = _mm_unpacklo_ps (_mm_load_ss (&a), _mm_load_ss (&b));
            const auto d = _mm_sub_ps (reductions, wanted);
            reductions = _mm_add_ps (wanted, _mm_max_ps (_mm_mul_ps (d, attacks), _mm_mul_ps (d, releases)));
            averages = _mm_add_ps (reductions, _mm_mul_ps (_mm_sub_ps (averages, reductions), averaging));
            _mm_store_ss (&a, reductions);
            _mm_store_ss (&b, _mm_shuffle_ps (reductions, reductions, _MM_SHUFFLE (1, 1, 1, 1)));
            // Lane 0: std::max (grPk, std::max (redA, redB)), NaN treated as there.
            const auto louder = _mm_max_ss (_mm_shuffle_ps (reductions, reductions, _MM_SHUFFLE (3, 2, 0, 1)), reductions);
            peak = _mm_max_ss (louder, peak);
            return;
        }
       #endif
        follow.step (a, redA, avgA, heldA);
        follow.step (b, redB, avgB, heldB);
        a = redA;
        b = redB;
        grPk = std::max (grPk, std::max (redA, redB));
    };

    const auto runAfter = [&] (int start, int countAtStart) noexcept
    {
        return juce::jmin (longestRun, numSamples - start, juce::jmax (1, interval - countAtStart));
    };

    int start = 0;
    int n = runAfter (0, count);
    float* level = levels[0];
    float* nextLevel = levels[1];

    for (int j = 0; j < n; ++j)
        detect (j, level[j], level[n + j]);
    law.reductionsInPlace (level, 2 * n);

    while (n > 0)
    {
        const int nextStart = start + n;
        const int countAfter = count + n >= interval ? 0 : count + n;
        const int nextN = nextStart < numSamples ? runAfter (nextStart, countAfter) : 0;
        const int both = juce::jmin (n, nextN);

        auto* levelB = level + n;
        auto* nextB = nextLevel + nextN;
        int j = 0;
        for (; j < both; ++j)
        {
            detect (nextStart + j, nextLevel[j], nextB[j]);
            followBoth (level[j], levelB[j]);
        }
        for (int k = j; k < nextN; ++k)
            detect (nextStart + k, nextLevel[k], nextB[k]);
        for (; j < n; ++j)
            followBoth (level[j], levelB[j]);

        law.reductionsInPlace (nextLevel, 2 * nextN);
        DecibelGains::inPlace (level, 2 * n);

        wetValues (wetSmoother, wet, n);

        mixSplitRun<midSide> (main0 + start, main1 + start, level, levelB, wet, n, inPk, outPk);

       #if QZ_X86_64
        if constexpr (laned)
        {
            grPk = _mm_cvtss_f32 (peak);
            gatherHistory (published, count, n, interval, write, inPk, outPk, grPk);
            peak = _mm_set_ss (grPk);
        }
        else
       #endif
        {
            gatherHistory (published, count, n, interval, write, inPk, outPk, grPk);
        }

        start = nextStart;
        n = nextN;
        std::swap (level, nextLevel);
    }

   #if QZ_X86_64
    alignas (16) float after[5][4];
    _mm_store_ps (after[0], s1);
    _mm_store_ps (after[1], s2);
    _mm_store_ps (after[2], envelopes);
    _mm_store_ps (after[3], reductions);
    _mm_store_ps (after[4], averages);
    if constexpr (bands > 0)
        eq.storeStates (states);
    stateA = { after[0][0], after[1][0] };
    stateB = { after[0][1], after[1][1] };
    envA = after[2][0];
    envB = after[2][1];
    if constexpr (laned)
    {
        redA = after[3][0];
        redB = after[3][1];
        avgA = after[4][0];
        avgB = after[4][1];
    }
   #endif
    detector.state[0] = stateA;
    detector.state[1] = stateB;
    envelope = envA;
    second.envelope = envB;
    grDb = redA;
    second.grDb = redB;
    grAverage = avgA;
    second.grAverage = avgB;
    releaseStep = heldA;
    second.releaseStep = heldB;
    inPeak = inPk;
    outPeak = outPk;
    grPeak = grPk;
    historyCount = count;
    mixSmoother = wetSmoother;
}

// A NaN or infinite input sample would otherwise stay in the detector filter, the envelope or
// the reduction for good, and leave the compressor idle or its output silent until the next
// prepare. Once per block, anything that went non-finite puts the detector back to its prepared
// state; the audio itself is never touched here.
void Compressor::recoverFromNonFinite() noexcept
{
    if (detector.isFinite() && std::isfinite (envelope) && std::isfinite (grDb) && std::isfinite (grAverage)
        && std::isfinite (second.envelope) && std::isfinite (second.grDb) && std::isfinite (second.grAverage))
        return;

    detector.reset();
    envelope = grDb = grAverage = 0.0f;
    second = {};
}
} // namespace family
