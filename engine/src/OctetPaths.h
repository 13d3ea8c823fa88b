#pragma once

// Private to the engine's sources: a third tier beside VectorPaths.h, on
// AVX-512 registers of eight doubles, behind its own run-time check. One
// register holds four stereo pairs, entries k to k + 3 of a convolution, so
// it carries all four of its partial sums at once: every lane adds exactly
// the products the baseline adds, in the same order, with half the
// instructions of the AVX2 path. As there, 512-bit vectors only pass between
// inlined helpers (by reference where the helper has no target attribute).

#include "VectorPaths.h"

#include <cstring>

#if defined(BRIMVAULT_WIDE_TARGET)
  // A function compiled for AVX-512; call it only where octetsAvailable() holds.
  #define BRIMVAULT_OCTET_TARGET __attribute__ ((target ("avx512f")))
#endif

namespace brimvault::engine::vectorpaths
{

// True when this processor runs the AVX-512 paths (and the build has them).
inline bool octetsAvailable() noexcept
{
#if defined(BRIMVAULT_OCTET_TARGET)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f");
#else
    return false;
#endif
}

#if defined(BRIMVAULT_OCTET_TARGET)
typedef double Octet __attribute__ ((vector_size (64)));

BRIMVAULT_ALWAYS_INLINE Octet loadOctet (const StereoPair* p) noexcept
{
    Octet v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

// The four partial sums of an octet of them, as StereoFirHistory::dotProduct()
// finishes: (s0 + s1) + (s2 + s3), s0 given apart (it takes the last taps).
BRIMVAULT_ALWAYS_INLINE StereoPair finishOctet (StereoPair s0, const Octet& s) noexcept
{
    return (s0 + __builtin_shufflevector (s, s, 2, 3)) + (__builtin_shufflevector (s, s, 4, 5) + __builtin_shufflevector (s, s, 6, 7));
}

BRIMVAULT_ALWAYS_INLINE StereoPair firstPairOf (const Octet& s) noexcept { return __builtin_shufflevector (s, s, 0, 1); }
#endif

} // namespace brimvault::engine::vectorpaths
