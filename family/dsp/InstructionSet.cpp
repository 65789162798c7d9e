#include "family/dsp/InstructionSet.h"

namespace family
{
namespace
{
// Decided when the library loads, so the audio thread never meets a first-use guard. A
// processor with AVX but not AVX2 and FMA takes SSE2.
const InstructionSet widest = []
{
   #if QZ_WIDE_KERNELS
    __builtin_cpu_init();
    const bool fused = __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2");
    if (fused && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl"))
        return InstructionSet::avx512;
    if (fused)
        return InstructionSet::avx2;
   #endif
    return QZ_X86_64 ? InstructionSet::sse2 : InstructionSet::scalar;
}();
} // namespace

InstructionSet widestInstructionSet() noexcept
{
    return widest;
}
} // namespace family
