#pragma once

namespace family
{
/** log10 of positive floats, many at a time, where the C library's log10f costs a call each.
    It is the algorithm of glibc's log10f on x86-64 (fdlibm's reduction to [½, 2) around the
    logf of Arm's optimized routines: a 16-entry table and a cubic, in double precision), with
    its fused multiply-adds where glibc takes its fused variant, so it gives glibc's values to
    the bit; on any system it is, like log10f, within 2.1 units in the last place of the true
    logarithm.

    Defined for positive normal numbers and +infinity (which stays); zero, subnormals,
    negatives and NaN are the caller's to keep out. A value comes out the same whichever way
    the values are grouped: every lane does the same operations, and values left over after
    the last whole vector go through a padded one. */
struct Log10
{
    static float of (float x) noexcept;

    /** Replaces each of `count` values with its logarithm. */
    static void inPlace (float* values, int count) noexcept;
};
} // namespace family
