#include "family/dsp/GainComputer.h"

namespace family
{
void GainComputer::reductionsInPlace (float* levels, int count) const noexcept
{
    constexpr int chunk = 64;
    float logs[chunk];

    for (int start = 0; start < count; start += chunk)
    {
        const int n = std::min (chunk, count - start);
        float* level = levels + start;

        // Levels below the knee's floor (and NaN) need no logarithm: 1 stands in for them.
        for (int i = 0; i < n; ++i)
        {
            const auto clamped = std::max (level[i], 1.0e-6f);
            logs[i] = clamped >= kneeFloor ? clamped : 1.0f;
        }

        Log10::inPlace (logs, n);

        for (int i = 0; i < n; ++i)
            level[i] = std::max (level[i], 1.0e-6f) >= kneeFloor ? reductionAt (logs[i]) : 0.0f;
    }
}
} // namespace family
