#include "family/dsp/SidechainEq.h"

#include "family/dsp/InstructionSet.h"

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
// Two channels through up to three bands in the lanes of two registers: lane 2b + c carries band
// b of channel c (bands 0 and 1 in the first register, band 2 in the second), and band b runs b
// samples behind band 0, so that one step moves every band of both channels by one sample. Each
// band's recursion is a chain from sample to sample; one loop over all of them as scalars keeps
// twelve states and fifteen coefficients, more than the registers hold, and the spills lengthen
// every chain. Here the chains of one step overlap, and every lane does Biquad::process's
// arithmetic in its order, so each value is the one the scalar filters give.
template <int bands>
void runLanes (const Biquad* const* filters, Biquad::State* const* states, const float* in0, const float* in1,
               float gain, float* out0, float* out1, int n) noexcept
{
    static_assert (bands >= 1 && bands <= 3);
    constexpr std::size_t regs = bands == 3 ? 2 : 1;

    // Unused lanes keep zero coefficients and states; what they compute is never read.
    alignas (16) float c[5][8] = {}, s[2][8] = {};
    for (int b = 0; b < bands; ++b)
    {
        const auto f = filters[b]->coefficients();
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto lane = 2 * b + ch;
            c[0][lane] = f.b0;
            c[1][lane] = f.b1;
            c[2][lane] = f.b2;
            c[3][lane] = f.a1;
            c[4][lane] = f.a2;
            s[0][lane] = states[b][ch].s1;
            s[1][lane] = states[b][ch].s2;
        }
    }

    __m128 b0[regs], b1[regs], b2[regs], a1[regs], a2[regs], s1[regs], s2[regs], y[regs];
    for (std::size_t r = 0; r < regs; ++r)
    {
        b0[r] = _mm_load_ps (c[0] + 4 * r);
        b1[r] = _mm_load_ps (c[1] + 4 * r);
        b2[r] = _mm_load_ps (c[2] + 4 * r);
        a1[r] = _mm_load_ps (c[3] + 4 * r);
        a2[r] = _mm_load_ps (c[4] + 4 * r);
        s1[r] = _mm_load_ps (s[0] + 4 * r);
        s2[r] = _mm_load_ps (s[1] + 4 * r);
        y[r] = _mm_setzero_ps();
    }
    const auto g = _mm_set1_ps (gain);

    // One step: the new samples into band 0, each band's last output into the band after it.
    // A masked step (filling and draining the wavefront) updates only the lanes in `active`.
    const auto step = [&] (__m128 input, const __m128* active) noexcept
    {
        __m128 x[regs];
        if constexpr (bands == 1)
            x[0] = input;
        else
            x[0] = _mm_movelh_ps (input, y[0]);
        if constexpr (regs == 2)
            x[1] = _mm_movehl_ps (y[0], y[0]);

        for (std::size_t r = 0; r < regs; ++r)
        {
            const auto out = _mm_add_ps (_mm_mul_ps (b0[r], x[r]), s1[r]);
            const auto n1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1[r], x[r]), _mm_mul_ps (a1[r], out)), s2[r]);
            const auto n2 = _mm_sub_ps (_mm_mul_ps (b2[r], x[r]), _mm_mul_ps (a2[r], out));
            if (active == nullptr)
            {
                s1[r] = n1;
                s2[r] = n2;
            }
            else
            {
                s1[r] = _mm_or_ps (_mm_and_ps (active[r], n1), _mm_andnot_ps (active[r], s1[r]));
                s2[r] = _mm_or_ps (_mm_and_ps (active[r], n2), _mm_andnot_ps (active[r], s2[r]));
            }
            y[r] = out;
        }
    };

    const auto inputAt = [&] (int t) noexcept
    {
        return t < n ? _mm_mul_ps (g, _mm_unpacklo_ps (_mm_load_ss (in0 + t), _mm_load_ss (in1 + t))) : _mm_setzero_ps();
    };

    // The last band's output of both channels, sample t − (bands − 1).
    const auto store = [&] (int t) noexcept
    {
        const auto k = t - (bands - 1);
        auto last = bands == 3 ? y[regs - 1] : (bands == 2 ? _mm_movehl_ps (y[0], y[0]) : y[0]);
        _mm_store_ss (out0 + k, last);
        _mm_store_ss (out1 + k, _mm_shuffle_ps (last, last, _MM_SHUFFLE (1, 1, 1, 1)));
    };

    // Band b works at step t when it has a sample: b <= t < n + b.
    const auto maskedStep = [&] (int t) noexcept
    {
        alignas (16) std::int32_t m[8] = {};
        for (int b = 0; b < bands; ++b)
            if (b <= t && t < n + b)
                m[2 * b] = m[2 * b + 1] = -1;
        __m128 active[regs];
        for (std::size_t r = 0; r < regs; ++r)
            active[r] = _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (m + 4 * r)));
        step (inputAt (t), active);
    };

    // In place is safe: step t reads sample t and writes sample t − (bands − 1), never later.
    int t = 0;
    for (; t < bands - 1; ++t)
        maskedStep (t);
    for (; t < n; ++t)
    {
        step (inputAt (t), nullptr);
        store (t);
    }
    for (; t < n + bands - 1; ++t)
    {
        maskedStep (t);
        store (t);
    }

    alignas (16) float after[2][8];
    for (std::size_t r = 0; r < regs; ++r)
    {
        _mm_store_ps (after[0] + 4 * r, s1[r]);
        _mm_store_ps (after[1] + 4 * r, s2[r]);
    }
    for (int b = 0; b < bands; ++b)
        for (int ch = 0; ch < 2; ++ch)
            states[b][ch] = { after[0][2 * b + ch], after[1][2 * b + ch] };
}
#endif

// A band's frequency kept below Nyquist, so a 20 kHz setting at 44.1 kHz still designs a filter.
double audible (float frequency, double sampleRate) noexcept
{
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
    designed = { -1.0f, -1.0f, -1.0f, 0.0f };
}

void SidechainEq::set (const SidechainEqSettings& s) noexcept
{
    settings = s;

    if (s.highPassOn() && moved (s.highPassHz, designed.highPassHz, 0.01f))
    {
        highPass.designHighPass ((double) juce::jlimit (20.0f, 1000.0f, s.highPassHz), sampleRate);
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
    Biquad::State hs[(size_t) channels], ls[(size_t) channels], ps[(size_t) channels];
    for (int c = 0; c < channels; ++c)
    {
        const auto at = (size_t) (first + c);
        hs[c] = highState[at];
        ls[c] = lowState[at];
        ps[c] = bellState[at];
    }

   #if QZ_X86_64
    if constexpr (channels == 2 && (high || low || peak))
    {
        constexpr int bands = (high ? 1 : 0) + (low ? 1 : 0) + (peak ? 1 : 0);
        const Biquad* filters[3] = {};
        Biquad::State* states[3] = {};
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
