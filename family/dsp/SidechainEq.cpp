/*
 * Puts one or two channels of a detector signal through a gain and up to three biquad bands:
 * high-pass, low-pass, bell. set() stores the knobs and redesigns the bands that moved; process()
 * and processPair() then go through dispatch(), which picks the run() built for exactly the bands
 * that are on, so the sample loop tests no switches. The filter histories are kept per channel and
 * shared by both entry points and by an outside pass that borrows them through bandsOn(). A new
 * sample rate reaches the coefficients only at the next set(), since prepare() just marks the
 * designs stale.
 */
#include "family/dsp/SidechainEq.h"

#include "family/dsp/InstructionSet.h"
#include "family/dsp/SidechainEqLanes.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

#if QZ_X86_64
 #include <emmintrin.h>
#endif

namespace family
{
namespace
{
#if QZ_X86_64
// Two channels through up to three bands, one step of the lanes per sample.
template <int bands>
void runLanes (const Biquad* const* filters, Biquad::State* const* states, const float* in0, const float* in1,
               float gain, float* out0, float* out1, int n) noexcept
{
    SidechainEqLanes<bands> lanes (filters, states);
    const auto g = _mm_set1_ps (gain);

    // Past the end this yields zeros, so the draining steps never read beyond in0 and in1.
    const auto inputAt = [&] (int t) noexcept
    {
        return t < n ? _mm_mul_ps (g, _mm_unpacklo_ps (_mm_load_ss (in0 + t), _mm_load_ss (in1 + t))) : _mm_setzero_ps();
    };

    // The last band's output of both channels, sample t − (bands − 1).
    const auto store = [&] (int t) noexcept
    {
        // With three bands, step 2 is the first to deliver output, for sample 0.
        const auto k = t - (bands - 1);
        const auto last = lanes.last();
        _mm_store_ss (out0 + k, last);
        _mm_store_ss (out1 + k, _mm_shuffle_ps (last, last, _MM_SHUFFLE (1, 1, 1, 1)));
    };

    // In place is safe: step t reads sample t and writes sample t − (bands − 1), never later.
    int t = 0;
    // Fill: the last band has no sample yet, so nothing is stored.
    for (; t < bands - 1; ++t)
        lanes.stepAt (inputAt (t), t, n);
    for (; t < n; ++t)
    {
        lanes.step (inputAt (t));
        store (t);
    }
    // Drain: with n = 64 and three bands, steps 64 and 65 write samples 62 and 63. A block shorter
    // than the fill still works, because stepAt() masks the bands without a sample.
    for (; t < n + bands - 1; ++t)
    {
        lanes.stepAt (inputAt (t), t, n);
        store (t);
    }

    lanes.storeStates (states);
}
#endif

// A band's frequency kept below Nyquist, so a 20 kHz setting at 44.1 kHz still designs a filter.
double audible (float frequency, double sampleRate) noexcept
{
    // At 44100 Hz the cap is 19845 Hz, so a 19900 Hz setting is designed there.
    return juce::jmin ((double) frequency, 0.45 * sampleRate);
}

bool moved (float a, float b, float tolerance) noexcept
{
    return std::abs (a - b) > tolerance;
}
} // namespace

void SidechainEq::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void SidechainEq::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
        highState[c] = lowState[c] = bellState[c] = Biquad::State {};
    // No band in its normal range sits at −1 Hz, so the next set() designs each band that is on.
    // For the bell the frequency alone forces this, whatever its gain.
    designed = { -1.0f, -1.0f, -1.0f, 0.0f };
}

// Bands that are off are not designed; a knob turned meanwhile takes effect when its band comes
// on.
void SidechainEq::set (const SidechainEqSettings& s) noexcept
{
    settings = s;

    if (s.highPassOn() && moved (s.highPassHz, designed.highPassHz, 0.01f))
    {
        highPass.designHighPass ((double) juce::jlimit (20.0f, 1000.0f, s.highPassHz), sampleRate);
        // The raw knob value is recorded, not the limited one; otherwise a setting of 1500 Hz,
        // designed at 1000, would look moved on every call.
        designed.highPassHz = s.highPassHz;
    }
    if (s.lowPassOn() && moved (s.lowPassHz, designed.lowPassHz, 0.01f))
    {
        lowPass.designLowPass (audible (juce::jmax (20.0f, s.lowPassHz), sampleRate), sampleRate);
        designed.lowPassHz = s.lowPassHz;
    }
    if (s.bellOn() && (moved (s.bellHz, designed.bellHz, 0.01f) || moved (s.bellDb, designed.bellDb, 0.001f)))
    {
        bell.designPeak (audible (juce::jmax (20.0f, s.bellHz), sampleRate), sampleRate,
                         (double) juce::jlimit (-24.0f, 24.0f, s.bellDb), 1.0);
        designed.bellHz = s.bellHz;
        designed.bellDb = s.bellDb;
    }

    // Cleared here, a band that comes back on starts from silence instead of ringing with old
    // history.
    for (int c = 0; c < 2; ++c)
    {
        if (! s.highPassOn()) highState[c] = {};
        if (! s.lowPassOn()) lowState[c] = {};
        if (! s.bellOn()) bellState[c] = {};
    }
}

// Each sample goes through the bands that are on, in order, for one or both channels; every value
// is computed by the same operations whichever channels go through together (two channels go
// through runLanes() on x86-64).
template <bool high, bool low, bool peak, int channels>
void SidechainEq::run (const float* const* in, float gain, float* const* out, int n, int first) noexcept
{
    // Works on copies, written back once at the end. `first` maps them to the members: 0 for a
    // pair, the channel's own index for a single one.
    Biquad::State hs[(size_t) channels], ls[(size_t) channels], ps[(size_t) channels];
    for (int c = 0; c < channels; ++c)
    {
        const auto at = (size_t) (first + c);
        hs[c] = highState[at];
        ls[c] = lowState[at];
        ps[c] = bellState[at];
    }

   #if QZ_X86_64
    // With no band on, a pair takes the scalar loop, which then only applies the gain;
    // SidechainEqLanes does not accept zero bands.
    if constexpr (channels == 2 && (high || low || peak))
    {
        constexpr int bands = (high ? 1 : 0) + (low ? 1 : 0) + (peak ? 1 : 0);
        const Biquad* filters[3] = {};
        Biquad::State* states[3] = {};
        // Bands are packed without gaps: with only high-pass and bell on, the bell takes slot 1.
        int b = 0;
        if constexpr (high)
        {
            filters[b] = &highPass;
            states[b++] = hs;
        }
        if constexpr (low)
        {
            filters[b] = &lowPass;
            states[b++] = ls;
        }
        if constexpr (peak)
        {
            filters[b] = &bell;
            states[b++] = ps;
        }
        runLanes<bands> (filters, states, in[0], in[1], gain, out[0], out[1], n);
    }
    else
   #endif
    {
        for (int k = 0; k < n; ++k)
            for (int c = 0; c < channels; ++c)
            {
                auto x = gain * in[c][k];
                if constexpr (high)
                    x = highPass.process (x, hs[c]);
                if constexpr (low)
                    x = lowPass.process (x, ls[c]);
                if constexpr (peak)
                    x = bell.process (x, ps[c]);
                out[c][k] = x;
            }
    }

    // One non-finite sample would otherwise leave a band ringing NaN until the next prepare;
    // start it clean instead (the block itself carries what it carried).
    for (int c = 0; c < channels; ++c)
    {
        const auto at = (size_t) (first + c);
        highState[at] = hs[c].isFinite() ? hs[c] : Biquad::State {};
        lowState[at] = ls[c].isFinite() ? ls[c] : Biquad::State {};
        bellState[at] = ps[c].isFinite() ? ps[c] : Biquad::State {};
    }
}

// Turns the switches stored by set() into template arguments, once per block.
template <int channels>
void SidechainEq::dispatch (const float* const* in, float gain, float* const* out, int n, int first) noexcept
{
    const auto h = settings.highPassOn(), l = settings.lowPassOn(), p = settings.bellOn();
    if (h)
    {
        if (l) p ? run<true, true, true, channels> (in, gain, out, n, first) : run<true, true, false, channels> (in, gain, out, n, first);
        else   p ? run<true, false, true, channels> (in, gain, out, n, first) : run<true, false, false, channels> (in, gain, out, n, first);
    }
    else
    {
        if (l) p ? run<false, true, true, channels> (in, gain, out, n, first) : run<false, true, false, channels> (in, gain, out, n, first);
        else   p ? run<false, false, true, channels> (in, gain, out, n, first) : run<false, false, false, channels> (in, gain, out, n, first);
    }
}

// Hands out pointers to the live members, so the caller's pass advances the same histories that
// process() uses. Entries from the returned count on are left unwritten.
int SidechainEq::bandsOn (const Biquad* filters[3], Biquad::State* states[3]) noexcept
{
    int b = 0;
    if (settings.highPassOn())
    {
        filters[b] = &highPass;
        states[b++] = highState;
    }
    if (settings.lowPassOn())
    {
        filters[b] = &lowPass;
        states[b++] = lowState;
    }
    if (settings.bellOn())
    {
        filters[b] = &bell;
        states[b++] = bellState;
    }
    return b;
}

// An outside pass writes the states directly and so bypasses the check at the end of run(). Each
// array decays to a pointer here, so the assignment reaches the member itself.
void SidechainEq::forgetNonFinite() noexcept
{
    for (auto* band : { highState, lowState, bellState })
        for (int c = 0; c < 2; ++c)
            if (! band[c].isFinite())
                band[c] = {};
}

// Only this channel's states move, so the two channels can be processed in separate calls.
void SidechainEq::process (const float* in, float gain, float* out, int n, int channel) noexcept
{
    dispatch<1> (&in, gain, &out, n, channel);
}

void SidechainEq::processPair (const float* in0, const float* in1, float gain, float* out0, float* out1, int n) noexcept
{
    const float* in[2] = { in0, in1 };
    float* out[2] = { out0, out1 };
    dispatch<2> (in, gain, out, n, 0);
}
} // namespace family
