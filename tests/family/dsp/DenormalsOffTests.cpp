#include "family/dsp/DenormalsOff.h"

#include <gtest/gtest.h>

#if JUCE_INTEL
// The guard must leave the caller's floating-point state as it found it, whether it had to set
// the flags or found them set, and flush denormals inside either way.
TEST (DenormalsOff, FlushesInsideAndRestoresTheCallersState)
{
    const auto original = _mm_getcsr();
    const auto mask = family::DenormalsOff::mask;
    volatile float tiny = 1.0e-39f;   // a denormal

    for (const unsigned int callers : { original & ~mask, original | mask, (original & ~mask) | 0x8000u })
    {
        _mm_setcsr (callers);
        {
            const family::DenormalsOff guard;
            EXPECT_EQ (_mm_getcsr() & mask, mask);
            EXPECT_EQ (tiny * 1.0f, 0.0f);
        }
        EXPECT_EQ (_mm_getcsr(), callers);
    }
    _mm_setcsr (original);
}
#endif
