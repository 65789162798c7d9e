#pragma once

namespace family
{
/** How the engine's double-precision kernels run: each multiply and add rounded on its own, or
    fused where the processor has fused multiply-adds and AVX2, in 16 vector registers or in
    AVX-512's 32. The two fused paths give the same results; the plain one differs from them in
    the last places. This is the choice glibc's mathematical functions make for their own fused
    variants, so that the engine's logarithm gives log10f's values on either kind of processor. */
enum class ArithmeticPath { plain, fused, fusedWide };

/** The widest path this processor (and system) runs; decided once, when the library loads. */
ArithmeticPath widestArithmeticPath() noexcept;
} // namespace family
