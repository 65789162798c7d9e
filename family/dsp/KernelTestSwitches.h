#pragma once

#include "family/dsp/InstructionSet.h"

namespace family
{
/** For tests and benchmarks only: switches that hold the engine's kernels to narrower
    instruction sets or to the arithmetic the engine used before, so that the kernels can be
    checked against each other and the output against the golden renders. The product never
    sets them; set them before the blocks they are meant for, on the thread that runs them. */
struct KernelTestSwitches
{
    /** Ceilings on the instruction sets of the logarithm (and of the gain computer's law around
        it), the loudness weighers and the true-peak interpolators. */
    static inline InstructionSet log10 = InstructionSet::avx512;
    static inline InstructionSet weighers = InstructionSet::avx512;
    static inline InstructionSet truePeak = InstructionSet::avx512;
    /** The ceiling on the compressor's gains (DecibelGains); scalar: of() for every value. */
    static inline InstructionSet gains = InstructionSet::avx512;

    /** The true-peak interpolators' AVX2 and AVX-512 kernels with each multiply and add
        rounded on its own, as they summed before they fused. */
    static inline bool unfusedTruePeaks = false;

    /** The weighers in the transposed form, channel after channel, as before the direct form.
        Set it before a weigher's first block: the two forms keep different things in its state. */
    static inline bool transposedWeighers = false;

    /** The split compressor's two ballistics with step()'s branches, as before they went into
        two lanes without them (see Compressor::runSplit). */
    static inline bool branchedSplitBallistics = false;

    /** The compressor's gains from the C library's exp10f, as before its own vectorised gains. */
    static inline bool libraryGains = false;
};
} // namespace family
