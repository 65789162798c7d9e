#pragma once

#include "family/dsp/Biquad.h"
#include "family/dsp/InstructionSet.h"

#if QZ_X86_64
 #include <emmintrin.h>

 #include <cstddef>
 #include <cstdint>

namespace family
{
/** Two channels through up to three Biquad bands in the lanes of two registers: lane 2b + c
    carries band b of channel c (bands 0 and 1 in the first register, band 2 in the second), and
    band b runs b samples behind band 0, so that one step moves every band of both channels by
    one sample. Each band's recursion is a chain from sample to sample; one loop over all of them
    as scalars keeps twelve states and fifteen coefficients, more than the registers hold, and
    the spills lengthen every chain. Here the chains of one step overlap, and every lane does
    Biquad::process's arithmetic in its order, so each value is the one the scalar filters give.

    The sidechain EQ runs its bands through this in a pass of its own; the compressor runs them
    in its detector's pass, one step per sample it detects. Audio thread only. */
template <int bands>
class SidechainEqLanes
{
public:
    static_assert (bands >= 1 && bands <= 3);

    /** Loads the coefficients of `filters[b]` and the states of `states[b][0]` and
        `states[b][1]` (both channels) for the bands b in order. */
    SidechainEqLanes (const Biquad* const* filters, const Biquad::State* const* states) noexcept
    {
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
    }

    /** A step where every band has a sample: `input` (the next sample of both channels, in
        lanes 0 and 1) into band 0, each band's last output into the band after it. */
    [[gnu::always_inline]] void step (__m128 input) noexcept { move (input, nullptr); }

    /** Step t of a stretch of n samples, `input` being zero once t reaches n. Band b has a
        sample at step t when b <= t < n + b; the steps where some band has none (the first and
        last bands − 1 of the stretch) leave that band's state alone. */
    [[gnu::always_inline]] void stepAt (__m128 input, int t, int n) noexcept
    {
        if (bands == 1 || (t >= bands - 1 && t < n))
        {
            move (input, nullptr);
            return;
        }

        alignas (16) std::int32_t m[8] = {};
        for (int b = 0; b < bands; ++b)
            if (b <= t && t < n + b)
                m[2 * b] = m[2 * b + 1] = -1;
        __m128 active[regs];
        for (std::size_t r = 0; r < regs; ++r)
            active[r] = _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (m + 4 * r)));
        move (input, active);
    }

    /** The last band's output of both channels, in lanes 0 and 1: sample t − (bands − 1) after
        step t. */
    [[gnu::always_inline]] __m128 last() const noexcept
    {
        if constexpr (bands == 3)
            return y[regs - 1];
        else if constexpr (bands == 2)
            return _mm_movehl_ps (y[0], y[0]);
        else
            return y[0];
    }

    /** Stores the states back, as the constructor's `states` took them. */
    void storeStates (Biquad::State* const* states) const noexcept
    {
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

private:
    static constexpr std::size_t regs = bands == 3 ? 2 : 1;

    // A masked step (filling and draining the wavefront) updates only the lanes in `active`.
    [[gnu::always_inline]] void move (__m128 input, const __m128* active) noexcept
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
    }

    __m128 b0[regs], b1[regs], b2[regs], a1[regs], a2[regs], s1[regs], s2[regs], y[regs];
};
} // namespace family
#endif
