#include "family/dsp/GainComputer.h"

#include "family/dsp/InstructionSet.h"
#include "family/dsp/KernelTestSwitches.h"

#if QZ_X86_64
 #include <emmintrin.h>
#endif
#if QZ_WIDE_KERNELS
 #include <immintrin.h>
#endif

namespace family
{
#if QZ_WIDE_KERNELS
namespace
{
// The two passes below eight levels at a time, each lane with the scalar law's float operations
// (no fused multiply-adds); they return how many they did, whole vectors only.
__attribute__ ((target ("avx2"), optimize ("fp-contract=off")))
int logInputsWide (const float* level, float* logs, int n, float kneeFloor) noexcept
{
    const auto floorLevel = _mm256_set1_ps (1.0e-6f), kneeStart = _mm256_set1_ps (kneeFloor);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        // maxps (floor, x) is std::max (x, floor), NaN kept; NaN is not heard.
        const auto clamped = _mm256_max_ps (floorLevel, _mm256_loadu_ps (level + i));
        const auto on = _mm256_cmp_ps (clamped, kneeStart, _CMP_GE_OQ);
        _mm256_storeu_ps (logs + i, _mm256_blendv_ps (_mm256_set1_ps (1.0f), clamped, on));
    }
    return i;
}

__attribute__ ((target ("avx2"), optimize ("fp-contract=off")))
int lawWide (float* level, const float* logs, int n, float kneeFloor, float threshold, float knee, float halfKnee,
             float twiceKnee, float slope, float range) noexcept
{
    const auto twenty = _mm256_set1_ps (20.0f), two = _mm256_set1_ps (2.0f);
    const auto thresholdV = _mm256_set1_ps (threshold), kneeV = _mm256_set1_ps (knee), minusKnee = _mm256_set1_ps (-knee);
    const auto halfKneeV = _mm256_set1_ps (halfKnee), twiceKneeV = _mm256_set1_ps (twiceKnee);
    const auto slopeV = _mm256_set1_ps (slope), rangeV = _mm256_set1_ps (range);
    const auto absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const auto floorLevel = _mm256_set1_ps (1.0e-6f), kneeStart = _mm256_set1_ps (kneeFloor);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const auto over = _mm256_sub_ps (_mm256_mul_ps (twenty, _mm256_loadu_ps (logs + i)), thresholdV);
        const auto q = _mm256_add_ps (over, halfKneeV);
        const auto inKneeValue = _mm256_min_ps (rangeV, _mm256_div_ps (_mm256_mul_ps (slopeV, _mm256_mul_ps (q, q)), twiceKneeV));
        const auto aboveValue = _mm256_min_ps (rangeV, _mm256_mul_ps (slopeV, over));
        const auto inKnee = _mm256_cmp_ps (_mm256_mul_ps (two, _mm256_and_ps (over, absMask)), kneeV, _CMP_LE_OQ);
        const auto value = _mm256_blendv_ps (aboveValue, inKneeValue, inKnee);
        const auto below = _mm256_cmp_ps (_mm256_mul_ps (two, over), minusKnee, _CMP_LT_OQ);
        const auto heard = _mm256_cmp_ps (_mm256_max_ps (floorLevel, _mm256_loadu_ps (level + i)), kneeStart, _CMP_GE_OQ);
        _mm256_storeu_ps (level + i, _mm256_and_ps (_mm256_andnot_ps (below, heard), value));
    }
    return i;
}
} // namespace
#endif

void GainComputer::reductionsInPlace (float* levels, int count) const noexcept
{
   #if QZ_WIDE_KERNELS
    // The logarithm's ceiling holds the law around it too.
    const bool wide = instructionSetUpTo (KernelTestSwitches::log10) >= InstructionSet::avx2;
   #endif

    constexpr int chunk = 64;
    alignas (16) float logs[chunk];

    for (int start = 0; start < count; start += chunk)
    {
        const int n = std::min (chunk, count - start);
        float* level = levels + start;
        int i = 0;

        // Levels below the knee's floor (and NaN) need no logarithm: 1 stands in for them.
       #if QZ_WIDE_KERNELS
        if (wide)
            i = logInputsWide (level, logs, n, kneeFloor);
       #endif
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
       #if QZ_WIDE_KERNELS
        if (wide)
            i = lawWide (level, logs, n, kneeFloor, threshold, knee, halfKnee, twiceKnee, slope, range);
       #endif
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
