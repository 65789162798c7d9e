#pragma once

// The one spelling of the kernels' compile guards. QZ_X86_64: the SSE2 baseline every x86-64
// processor has. QZ_WIDE_KERNELS: kernels for wider instruction sets are compiled function by
// function for their own targets and chosen at run time, so the plug-in still runs on any x86-64.
#if defined(__x86_64__) || defined(_M_X64)
 #define QZ_X86_64 1
#else
 #define QZ_X86_64 0
#endif

#if QZ_X86_64 && (defined(__GNUC__) || defined(__clang__))
 #define QZ_WIDE_KERNELS 1
#else
 #define QZ_WIDE_KERNELS 0
#endif

namespace family
{
/** The instruction sets the engine's kernels are written for, narrowest first: one value at a
    time, SSE2, AVX2 with fused multiply-adds, and AVX-512 (F and VL) with its 32 registers.
    From AVX2 on, the kernels fuse their multiply-adds where they say so: the two fused sets give
    the same results as each other, a few units in the last place from the unfused ones. This is
    the choice glibc's mathematical functions make for their own fused variants, so that the
    engine's logarithm gives log10f's values on either kind of processor. */
enum class InstructionSet { scalar, sse2, avx2, avx512 };

/** The widest set this processor (and system) runs; decided once, when the library loads. */
InstructionSet widestInstructionSet() noexcept;

/** Whether this processor runs `set`. */
inline bool supports (InstructionSet set) noexcept { return set <= widestInstructionSet(); }

/** The set a kernel takes: the widest the processor runs, at most `ceiling` (see
    KernelTestSwitches; the product leaves every ceiling at the widest). */
inline InstructionSet instructionSetUpTo (InstructionSet ceiling) noexcept
{
    const auto widest = widestInstructionSet();
    return ceiling < widest ? ceiling : widest;
}
} // namespace family
