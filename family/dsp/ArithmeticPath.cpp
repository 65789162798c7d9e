#include "family/dsp/ArithmeticPath.h"

namespace family
{
namespace
{
// Decided when the library loads, so the audio thread never meets a first-use guard.
const ArithmeticPath widest = []
{
   #if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    const bool fused = __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2");
    if (fused && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl"))
        return ArithmeticPath::fusedWide;
    if (fused)
        return ArithmeticPath::fused;
   #endif
    return ArithmeticPath::plain;
}();
} // namespace

ArithmeticPath widestArithmeticPath() noexcept
{
    return widest;
}
} // namespace family
