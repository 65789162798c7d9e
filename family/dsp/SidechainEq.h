#pragma once

#include "family/dsp/Biquad.h"

namespace family
{
/** The sidechain EQ's knobs, in their own units. */
struct SidechainEqSettings
{
    float highPassHz = 20.0f;     // 20 to 1000 Hz; off at 21 Hz and below
    float lowPassHz = 20000.0f;   // off at 20 kHz
    float bellHz = 1000.0f;
    float bellDb = 0.0f;          // off at 0 dB

    bool highPassOn() const noexcept { return highPassHz > 21.0f; }
    bool lowPassOn() const noexcept { return lowPassHz < 20000.0f; }
    bool bellOn() const noexcept { return bellDb >= 0.05f || bellDb <= -0.05f; }
    bool shapes() const noexcept { return highPassOn() || lowPassOn() || bellOn(); }
};

/** What shapes the signal a detector hears, for up to two channels: a Butterworth high-pass, a
    Butterworth low-pass and one broad peaking band (Q 1), in that order, each skipped while off
    (so with all three off the signal only takes the gain). A band that is switched off forgets
    its state. Audio thread only; nothing here allocates. */
class SidechainEq
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** The settings for the coming samples; a band is designed again only when its knob moved. */
    void set (const SidechainEqSettings&) noexcept;

    /** out[k] = EQ (gain × in[k]) for channel 0 or 1; `in` and `out` may be the same. */
    void process (const float* in, float gain, float* out, int numSamples, int channel) noexcept;

    /** process() of both channels at once: the same values, with the bands of both channels
        side by side in one pass, so that their recursions overlap instead of waiting in turn. */
    void processPair (const float* in0, const float* in1, float gain, float* out0, float* out1, int numSamples) noexcept;

    /** The bands that are on, in order, and each one's states of both channels: for a detector
        that runs them in its own pass (SidechainEqLanes), at unity gain, instead of
        processPair(). Returns how many (0 to 3). After the pass, forgetNonFinite(). */
    int bandsOn (const Biquad* filters[3], Biquad::State* states[3]) noexcept;

    /** Starts clean any band that a pass left with a non-finite state, as processPair() does. */
    void forgetNonFinite() noexcept;

private:
    template <bool high, bool low, bool peak, int channels>
    void run (const float* const* in, float gain, float* const* out, int numSamples, int firstChannel) noexcept;
    template <int channels>
    void dispatch (const float* const* in, float gain, float* const* out, int numSamples, int firstChannel) noexcept;

    double sampleRate = 48000.0;
    SidechainEqSettings settings, designed { -1.0f, -1.0f, -1.0f, 0.0f };
    Biquad highPass, lowPass, bell;
    Biquad::State highState[2], lowState[2], bellState[2];
};
} // namespace family
