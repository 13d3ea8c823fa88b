#pragma once

// Private to the engine's sources: how its filters are compiled twice, once
// for the x86-64 baseline (SSE2, two doubles per register) and once for AVX2
// (four doubles per register) behind a run-time check, and the stereo dot
// products both paths share. Every sum is formed in a fixed order, lane for
// lane the same on both paths and without fused multiply-adds, so the two
// give the same bits; 256-bit vectors only pass between inlined helpers,
// never through a real call.

#include <brimvault/engine/StereoFirHistory.h>

#include <cstring>

#if defined(__GNUC__)
  #define BRIMVAULT_VECTOR_EXTENSIONS 1
  #define BRIMVAULT_ALWAYS_INLINE inline __attribute__ ((always_inline))
  #if defined(__x86_64__) || defined(__i386__)
    // A function compiled for AVX2; call it only where widestAvailable() holds.
    #define BRIMVAULT_WIDE_TARGET __attribute__ ((target ("avx2")))
  #endif
#else
  #define BRIMVAULT_ALWAYS_INLINE inline
#endif

namespace brimvault::engine::vectorpaths
{

// True when this processor runs the AVX2 paths (and the build has them).
inline bool widestAvailable() noexcept
{
#if defined(BRIMVAULT_WIDE_TARGET)
    __builtin_cpu_init();   // in case this runs in a static constructor, before the run-time's own
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

// The dot product of a stereo history with stereo taps on the x86-64
// baseline: StereoFirHistory::dotProduct() for a length known when compiling.
// run2() convolves two histories with the same taps in one pass: eight
// independent sums, each added in the same order as run() adds it.
struct BaselineDot
{
    template <int n>
    static BRIMVAULT_ALWAYS_INLINE StereoPair run (const StereoPair* w, const StereoPair* taps) noexcept
    {
        return StereoFirHistory::dotProduct (w, taps, n);
    }

    // run() on a history whose newest entry, w[0], was just written and is
    // also given in a register (its pair-sized loads forward from the store).
    template <int n>
    static BRIMVAULT_ALWAYS_INLINE StereoPair runNewest (StereoPair, const StereoPair* w, const StereoPair* taps) noexcept
    {
        return run<n> (w, taps);
    }

    template <int n>
    static BRIMVAULT_ALWAYS_INLINE void run2Newest (StereoPair, StereoPair, const StereoPair* a, const StereoPair* b, const StereoPair* taps,
                                                    StereoPair& ra, StereoPair& rb) noexcept
    {
        run2<n> (a, b, taps, ra, rb);
    }

    // run() for symmetric taps: StereoFirHistory::foldedDotProduct().
    template <int n>
    static BRIMVAULT_ALWAYS_INLINE StereoPair runFoldedNewest (StereoPair, const StereoPair* w, const StereoPair* taps) noexcept
    {
        return StereoFirHistory::foldedDotProduct (w, taps, n);
    }

    template <int n>
    static BRIMVAULT_ALWAYS_INLINE void run2FoldedNewest (StereoPair, StereoPair, const StereoPair* a, const StereoPair* b, const StereoPair* taps,
                                                          StereoPair& ra, StereoPair& rb) noexcept
    {
        ra = StereoFirHistory::foldedDotProduct (a, taps, n);
        rb = StereoFirHistory::foldedDotProduct (b, taps, n);
    }

    template <int n>
    static BRIMVAULT_ALWAYS_INLINE void run2 (const StereoPair* a, const StereoPair* b, const StereoPair* taps, StereoPair& ra, StereoPair& rb) noexcept
    {
        StereoPair a0 = makePair (0.0, 0.0), a1 = a0, a2 = a0, a3 = a0;
        StereoPair b0 = a0, b1 = a0, b2 = a0, b3 = a0;
        int k = 0;

#pragma GCC unroll 32
        for (; k + 4 <= n; k += 4)
        {
            a0 += a[k] * taps[k];
            b0 += b[k] * taps[k];
            a1 += a[k + 1] * taps[k + 1];
            b1 += b[k + 1] * taps[k + 1];
            a2 += a[k + 2] * taps[k + 2];
            b2 += b[k + 2] * taps[k + 2];
            a3 += a[k + 3] * taps[k + 3];
            b3 += b[k + 3] * taps[k + 3];
        }

        for (; k < n; ++k)
        {
            a0 += a[k] * taps[k];
            b0 += b[k] * taps[k];
        }

        ra = (a0 + a1) + (a2 + a3);
        rb = (b0 + b1) + (b2 + b3);
    }
};

#if defined(BRIMVAULT_WIDE_TARGET)
typedef double Quad __attribute__ ((vector_size (32)));

BRIMVAULT_ALWAYS_INLINE Quad loadQuad (const StereoPair* p) noexcept
{
    Quad v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

BRIMVAULT_ALWAYS_INLINE StereoPair lowHalf (Quad v) noexcept { return __builtin_shufflevector (v, v, 0, 1); }
BRIMVAULT_ALWAYS_INLINE StereoPair highHalf (Quad v) noexcept { return __builtin_shufflevector (v, v, 2, 3); }

// The same with two pairs per 256-bit register: entries k and k + 1 side by
// side, so one register holds partial sums 0 and 1 and another 2 and 3, each
// lane adding exactly the products the baseline adds, in the same order.
BRIMVAULT_ALWAYS_INLINE Quad joinPairs (StereoPair low, StereoPair high) noexcept { return __builtin_shufflevector (low, high, 0, 1, 2, 3); }

struct WideDot
{
    // run() with the newest entry w[0] taken from the register `newest`: a
    // 256-bit load over a pair that was stored a moment ago would wait for the
    // store to finish instead of taking its value from it.
    template <int n>
    static BRIMVAULT_ALWAYS_INLINE StereoPair runNewest (StereoPair newest, const StereoPair* w, const StereoPair* taps) noexcept
    {
        static_assert (n >= 4, "the first four taps go together");
        // (Each sum starts from +0 as in run(), so a sum of zeros keeps its sign.)
        const Quad zero = { 0.0, 0.0, 0.0, 0.0 };
        const Quad s01 = zero + joinPairs (newest, w[1]) * loadQuad (taps);
        const Quad s23 = zero + loadQuad (w + 2) * loadQuad (taps + 2);
        return finish<n> (w, taps, s01, s23, 4);
    }

    template <int n>
    static BRIMVAULT_ALWAYS_INLINE void run2Newest (StereoPair newestA, StereoPair newestB, const StereoPair* a, const StereoPair* b,
                                                    const StereoPair* taps, StereoPair& ra, StereoPair& rb) noexcept
    {
        ra = runNewest<n> (newestA, a, taps);
        rb = runNewest<n> (newestB, b, taps);
    }

    template <int n>
    static BRIMVAULT_ALWAYS_INLINE StereoPair finish (const StereoPair* w, const StereoPair* taps, Quad s01, Quad s23, int k) noexcept
    {
#pragma GCC unroll 32
        for (; k + 4 <= n; k += 4)
        {
            s01 += loadQuad (w + k) * loadQuad (taps + k);
            s23 += loadQuad (w + k + 2) * loadQuad (taps + k + 2);
        }

        StereoPair s0 = lowHalf (s01);
        for (; k < n; ++k)
            s0 += w[k] * taps[k];

        return (s0 + highHalf (s01)) + (lowHalf (s23) + highHalf (s23));
    }

    // foldedDotProduct() with entries k and k + 1 side by side, as in run():
    // the entries that meet the same taps from the far end come from one load
    // with its two pairs swapped. The first pair is `newest`, as in runNewest().
    template <int n>
    static BRIMVAULT_ALWAYS_INLINE StereoPair runFoldedNewest (StereoPair newest, const StereoPair* w, const StereoPair* taps) noexcept
    {
        constexpr int half = n / 2;
        static_assert (half >= 4, "the first four taps go together");
        const Quad zero = { 0.0, 0.0, 0.0, 0.0 };
        Quad s01 = zero + (joinPairs (newest, w[1]) + farPairs (w + n - 2)) * loadQuad (taps);
        Quad s23 = zero + (loadQuad (w + 2) + farPairs (w + n - 4)) * loadQuad (taps + 2);
        int k = 4;

#pragma GCC unroll 16
        for (; k + 4 <= half; k += 4)
        {
            s01 += (loadQuad (w + k) + farPairs (w + n - 2 - k)) * loadQuad (taps + k);
            s23 += (loadQuad (w + k + 2) + farPairs (w + n - 4 - k)) * loadQuad (taps + k + 2);
        }

        StereoPair s0 = lowHalf (s01);
        for (; k < half; ++k)
            s0 += (w[k] + w[n - 1 - k]) * taps[k];
        if constexpr (n % 2 != 0)
            s0 += w[half] * taps[half];

        return (s0 + highHalf (s01)) + (lowHalf (s23) + highHalf (s23));
    }

    template <int n>
    static BRIMVAULT_ALWAYS_INLINE void run2FoldedNewest (StereoPair newestA, StereoPair newestB, const StereoPair* a, const StereoPair* b,
                                                          const StereoPair* taps, StereoPair& ra, StereoPair& rb) noexcept
    {
        ra = runFoldedNewest<n> (newestA, a, taps);
        rb = runFoldedNewest<n> (newestB, b, taps);
    }

    // Entries p[1] and p[0], in that order.
    static BRIMVAULT_ALWAYS_INLINE Quad farPairs (const StereoPair* p) noexcept
    {
        const Quad v = loadQuad (p);
        return __builtin_shufflevector (v, v, 2, 3, 0, 1);
    }

    template <int n>
    static BRIMVAULT_ALWAYS_INLINE StereoPair run (const StereoPair* w, const StereoPair* taps) noexcept
    {
        Quad s01 = { 0.0, 0.0, 0.0, 0.0 }, s23 = s01;
        int k = 0;

#pragma GCC unroll 32
        for (; k + 4 <= n; k += 4)
        {
            s01 += loadQuad (w + k) * loadQuad (taps + k);
            s23 += loadQuad (w + k + 2) * loadQuad (taps + k + 2);
        }

        StereoPair s0 = lowHalf (s01);
        for (; k < n; ++k)
            s0 += w[k] * taps[k];

        return (s0 + highHalf (s01)) + (lowHalf (s23) + highHalf (s23));
    }

    template <int n>
    static BRIMVAULT_ALWAYS_INLINE void run2 (const StereoPair* a, const StereoPair* b, const StereoPair* taps, StereoPair& ra, StereoPair& rb) noexcept
    {
        Quad a01 = { 0.0, 0.0, 0.0, 0.0 }, a23 = a01, b01 = a01, b23 = a01;
        int k = 0;

#pragma GCC unroll 32
        for (; k + 4 <= n; k += 4)
        {
            const Quad t01 = loadQuad (taps + k);
            const Quad t23 = loadQuad (taps + k + 2);
            a01 += loadQuad (a + k) * t01;
            b01 += loadQuad (b + k) * t01;
            a23 += loadQuad (a + k + 2) * t23;
            b23 += loadQuad (b + k + 2) * t23;
        }

        StereoPair a0 = lowHalf (a01), b0 = lowHalf (b01);
        for (; k < n; ++k)
        {
            a0 += a[k] * taps[k];
            b0 += b[k] * taps[k];
        }

        ra = (a0 + highHalf (a01)) + (lowHalf (a23) + highHalf (a23));
        rb = (b0 + highHalf (b01)) + (lowHalf (b23) + highHalf (b23));
    }
};
#endif

// A history's convolution through `Dot`: exactly 0 while the history is silent.
template <typename Dot, int n>
BRIMVAULT_ALWAYS_INLINE StereoPair convolveWith (const StereoFirHistory& history, const StereoPair* taps) noexcept
{
    if (history.silent())
        return makePair (0.0, 0.0);

    return Dot::template run<n> (history.newest(), taps);
}

// The same right after pushing `newest` into the history.
template <typename Dot, int n>
BRIMVAULT_ALWAYS_INLINE StereoPair convolvePushed (const StereoFirHistory& history, StereoPair newest, const StereoPair* taps) noexcept
{
    if (history.silent())
        return makePair (0.0, 0.0);

    return Dot::template runNewest<n> (newest, history.newest(), taps);
}

// convolvePushed() for symmetric taps, folded (see foldedDotProduct()).
template <typename Dot, int n>
BRIMVAULT_ALWAYS_INLINE StereoPair convolvePushedFolded (const StereoFirHistory& history, StereoPair newest, const StereoPair* taps) noexcept
{
    if (history.silent())
        return makePair (0.0, 0.0);

    return Dot::template runFoldedNewest<n> (newest, history.newest(), taps);
}

} // namespace brimvault::engine::vectorpaths
