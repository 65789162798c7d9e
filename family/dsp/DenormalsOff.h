#pragma once

#include "family/dsp/InstructionSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#if QZ_X86_64
 #include <xmmintrin.h>
#endif

namespace family
{
/** Flushes denormals to zero for its lifetime, as juce::ScopedNoDenormals does, but on x86 it
    writes the status register only when the flags are not already set. Most hosts set them on
    their audio thread, and writing the register (twice per guard) costs more than the rest of a
    small block's bookkeeping. */
class DenormalsOff
{
public:
   #if QZ_X86_64
    DenormalsOff() noexcept : saved (_mm_getcsr()), changed ((saved & mask) != mask)
    {
        if (changed)
            _mm_setcsr (saved | mask);
    }

    ~DenormalsOff() noexcept
    {
        if (changed)
            _mm_setcsr (saved);
    }

    static constexpr unsigned int mask = 0x8040;   // flush to zero, denormals are zero

private:
    const unsigned int saved;
    const bool changed;
   #else
    DenormalsOff() noexcept = default;

private:
    juce::ScopedNoDenormals guard;
   #endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DenormalsOff)
};
} // namespace family
