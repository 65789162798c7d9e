#include "family/dsp/GainComputer.h"

#include "family/dsp/InstructionSet.h"

#if QZ_X86_64
 #include <emmintrin.h>
#endif

namespace family
{
void GainComputer::reductionsInPlace (float* levels, int count) const noexcept
{
    constexpr int chunk = 64;
    alignas (16) float logs[chunk];

    for (int start = 0; start < count; start += chunk)
    {
        const int n = std::min (chunk, count - start);
        float* level = levels + start;
        int i = 0;

        // Levels below the knee's floor (and NaN) need no logarithm: 1 stands in for them.
       #if QZ_X86_64
        const auto floorLevel = _mm_set1_ps (1.0e-6f);
        const auto kneeStart = _mm_set1_ps (kneeFloor);
        const auto one = _mm_set1_ps (1.0f);
        // maxps (a, b) is a > b ? a : b, so maxps (floor, x) is std::max (x, floor), NaN kept.
        const auto heard = [&] (__m128 x) noexcept { return _mm_cmpge_ps (_mm_max_ps (floorLevel, x), kneeStart); };

        for (; i + 4 <= n; i += 4)
        {
            const auto x = _mm_loadu_ps (level + i);
            const auto clamped = _mm_max_ps (floorLevel, x);
            const auto on = _mm_cmpge_ps (clamped, kneeStart);
            _mm_store_ps (logs + i, _mm_or_ps (_mm_and_ps (on, clamped), _mm_andnot_ps (on, one)));
        }
       #endif
        for (; i < n; ++i)
        {
            const auto clamped = std::max (level[i], 1.0e-6f);
            logs[i] = clamped >= kneeFloor ? clamped : 1.0f;
        }

        Log10::inPlace (logs, n);

        i = 0;
       #if QZ_X86_64
        // reductionAt() in four lanes: each branch's value worked out as there, then chosen.
        const auto twenty = _mm_set1_ps (20.0f), two = _mm_set1_ps (2.0f);
        const auto thresholdV = _mm_set1_ps (threshold), kneeV = _mm_set1_ps (knee);
        const auto minusKnee = _mm_set1_ps (-knee);
        const auto halfKneeV = _mm_set1_ps (halfKnee), twiceKneeV = _mm_set1_ps (twiceKnee);
        const auto slopeV = _mm_set1_ps (slope), rangeV = _mm_set1_ps (range);
        const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));

        for (; i + 4 <= n; i += 4)
        {
            const auto over = _mm_sub_ps (_mm_mul_ps (twenty, _mm_load_ps (logs + i)), thresholdV);
            const auto q = _mm_add_ps (over, halfKneeV);
            // minps (range, v) is std::min (v, range): v when it is NaN.
            const auto inKneeValue = _mm_min_ps (rangeV, _mm_div_ps (_mm_mul_ps (slopeV, _mm_mul_ps (q, q)), twiceKneeV));
            const auto aboveValue = _mm_min_ps (rangeV, _mm_mul_ps (slopeV, over));
            const auto inKnee = _mm_cmple_ps (_mm_mul_ps (two, _mm_and_ps (over, absMask)), kneeV);
            const auto value = _mm_or_ps (_mm_and_ps (inKnee, inKneeValue), _mm_andnot_ps (inKnee, aboveValue));
            // Zero below the knee, and for levels that took no logarithm.
            const auto below = _mm_cmplt_ps (_mm_mul_ps (two, over), minusKnee);
            const auto kept = _mm_andnot_ps (below, heard (_mm_loadu_ps (level + i)));
            _mm_storeu_ps (level + i, _mm_and_ps (kept, value));
        }
       #endif
        for (; i < n; ++i)
            level[i] = std::max (level[i], 1.0e-6f) >= kneeFloor ? reductionAt (logs[i]) : 0.0f;
    }
}
} // namespace family
