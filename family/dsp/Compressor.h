#pragma once

#include "family/dsp/CompressorFeed.h"
#include "family/dsp/DetectorHighPass.h"
#include "family/dsp/GainBallistics.h"
#include "family/dsp/GainComputer.h"
#include "family/dsp/InstructionSet.h"
#include "family/dsp/LinearSmoother.h"
#include "family/dsp/SidechainEq.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>

namespace family
{
/** The knob values a block is compressed with, in the parameters' own units. */
struct CompressorSettings
{
    float thresholdDb = -14.0f;
    float ratio = 4.0f;
    float attackMs = 10.0f;
    float releaseMs = 300.0f;
    bool autoRelease = true;
    float mixPercent = 100.0f;
    float kneeDb = 6.0f;
    float rangeDb = std::numeric_limits<float>::infinity();   // the most reduction; infinite: none
    float linkPercent = 100.0f;   // how much each channel's detector follows the louder one
    bool midSide = false;         // compress mid and side instead of left and right
};

/** A feed-forward peak compressor for one or two channels: the detector high-pass, a peak
    envelope (instant rise, 2 ms fall), the soft-knee gain computer, attack and release (or
    automatic release) ballistics, and the wet/dry mix, smoothed over 30 ms. It also keeps the
    history its editor draws. No makeup gain: gain match restores the loudness when wanted.

    Two channels are fully linked by default: one detector level (the louder channel's), one
    gain for both. Below full link each channel's level mixes its own envelope with the louder
    one's and follows its own ballistics; in mid/side the channels are mid and side, of the
    detector and of the audio, and the output is decoded back to left and right.

    Audio thread only, apart from prepare(); nothing here allocates. */
class Compressor
{
public:
    Compressor() = default;

    /** Resets the state for a new rate; the mix starts fully wet and glides to its setting. */
    void prepare (double sampleRate) noexcept;

    /** A new rate while audio runs (the oversampling changed): the time constants follow it,
        while the reduction, the envelopes, the mix and the history carry on. */
    void changeRate (double sampleRate) noexcept;

    /** The settings of the coming block; a change acts from its first sample (the mix glides). */
    void setSettings (const CompressorSettings&) noexcept;

    /** Compresses `numSamples` samples of `main0` (and `main1`, nullptr for mono) in place, the
        gain following `detector0` and `detector1` as the link and the channel mode say
        (detector1 is not read for mono, which ignores both). With `shaping`, which only a
        stereo block may hand over while takesShaping(), the detector hears its two channels
        through that EQ's bands, run in the detector's own pass. Then publishes the reduction
        (the larger of the two channels') and counts the block, empty or not. */
    void process (float* main0, float* main1, const float* detector0, const float* detector1,
                  int numSamples, SidechainEq* shaping = nullptr) noexcept;

    /** Whether process() of a stereo block, with the settings as they are, can run a sidechain
        EQ in its detector's pass (the channels apart, on x86-64); otherwise the caller shapes
        the detector's signal before. */
    bool takesShaping() const noexcept { return QZ_X86_64 && splitsNext(); }

    /** The reduction and history, for the editor. */
    const CompressorFeed& feed() const noexcept { return published; }

    /** The reduction in dB after the last sample, the larger channel's (audio thread). */
    float reductionDb() const noexcept { return split ? std::max (grDb, second.grDb) : grDb; }

private:
    template <bool stereo>
    void run (float* main0, float* main1, const float* detector0, const float* detector1, int numSamples) noexcept;
    bool splitsNext() const noexcept { return split || unlinked > 0.0f || settled.midSide; }
    template <bool midSide, bool laned, int bands>
    void runSplit (float* main0, float* main1, const float* detector0, const float* detector1, int numSamples,
                   const Biquad* const* filters, Biquad::State* const* states) noexcept;
    void processSplit (float* main0, float* main1, const float* detector0, const float* detector1, int numSamples,
                       SidechainEq* shaping) noexcept;
    void recoverFromNonFinite() noexcept;

    DetectorHighPass detector;
    GainComputer computer;
    GainBallistics ballistics;
    LinearSmoother mixSmoother;
    CompressorFeed published;

    CompressorSettings settled;   // what the law and the ballistics were last set up for
    bool lawSettled = false;
    float envelopeDecay = 0.99f;
    float envelope = 0.0f;
    float grDb = 0.0f;       // the reduction, dB: positive turns the gain down
    float grAverage = 0.0f;  // its slow average, for automatic release
    GainBallistics::ReleaseStep releaseStep;   // the automatic release factor in use and its span

    // The second channel's detector and ballistics while the channels are not fully linked (the
    // members above are then the first channel's).
    struct ChannelState
    {
        float envelope = 0.0f, grDb = 0.0f, grAverage = 0.0f;
        GainBallistics::ReleaseStep releaseStep;
    };
    ChannelState second;
    bool split = false, splitMidSide = false;   // the channels apart, and in which mode
    float unlinked = 0.0f;                      // 1 − link

    int historyInterval = 960;   // samples per history point (20 ms)
    int historyCount = 0;
    float inPeak = 0.0f, outPeak = 0.0f, grPeak = 0.0f;   // of the point being gathered

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Compressor)
};
} // namespace family
