#pragma once

// Private to OutputQuantiser.cpp: two channels of the quantiser in the two
// lanes of one SSE2 register, and their dither noise drawn four (AVX2) or
// eight (AVX-512) samples at a time. Every lane performs the plain path's
// operations in its order, so the codes, stats and histories are those of
// OutputQuantiser::quantiseChannel to the bit:
// - the noise is integer arithmetic, and its conversion to double exact;
// - rounding half up, min and max give exact results however they are formed
//   (with floor and ceiling instructions on AVX2, a sum with 1.5 x 2^52 without);
// - the shaping sum keeps its order, newest error first.
// The error-feedback chain of one sample waits for the previous sample's
// error, some forty cycles: whatever is not on it (reading the input, the
// noise, writing the codes) runs in separate passes over short runs.

#include "VectorPaths.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
  #include <emmintrin.h>
  #define BRIMVAULT_QUANTISER_LANES 1
  #if defined(BRIMVAULT_WIDE_TARGET)
    #include <immintrin.h>
    // AVX-512 with its 64-bit multiply (the noise's SplitMix64 steps are two)
    // and 32 registers for 128-bit vectors too.
    #define BRIMVAULT_QUANTISER_OCTET_TARGET __attribute__ ((target ("avx512f,avx512dq,avx512vl")))
  #endif
#else
  #define BRIMVAULT_QUANTISER_LANES 0
#endif

namespace brimvault::engine::quantiserlanes
{

constexpr std::uint64_t splitMixIncrement = 0x9e3779b97f4a7c15ull;
constexpr int shapingOrder = 9;
constexpr int run = 64;   // samples per pass; a multiple of every lane count

constexpr std::uint64_t splitMix (std::uint64_t z) noexcept
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Outputs 2p + 1 and 2p + 2 of a SplitMix64 stream that starts at `state`,
// as a TPDF value in (-1, 1): any sample's noise without stepping through the
// others.
BRIMVAULT_ALWAYS_INLINE double noiseAt (std::uint64_t state, std::int64_t position) noexcept
{
    const auto p = (std::uint64_t) position;
    const auto u1 = splitMix (state + (2 * p + 1) * splitMixIncrement) >> 32;
    const auto u2 = splitMix (state + (2 * p + 2) * splitMixIncrement) >> 32;
    return ((double) u1 + (double) u2 - 4294967295.0) * 0x1p-32;
}

inline bool octetsAvailable() noexcept
{
#if defined(BRIMVAULT_QUANTISER_OCTET_TARGET)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512vl");
#else
    return false;
#endif
}

#if BRIMVAULT_QUANTISER_LANES
typedef long long PairBits __attribute__ ((vector_size (16)));

// What the chain carries from run to run, both channels side by side.
struct PairState
{
    StereoPair e[shapingOrder];      // error history, newest first
    StereoPair c[shapingOrder];      // shaping coefficients in both lanes
    StereoPair bottom, top;          // the clamp of the noisy value: lo - 1, hi + 1
    StereoPair lo, hi;               // the code range
    StereoPair bound, negativeBound; // the clamp of the error
    StereoPair maxFeedback, largest; // |feedback| and |code| maxima
    PairBits clipped;                // minus the count of clipped codes
};

inline StereoPair both (double v) noexcept { return makePair (v, v); }

BRIMVAULT_ALWAYS_INLINE StereoPair magnitude (StereoPair v) noexcept
{
    return (StereoPair) _mm_andnot_pd (_mm_set1_pd (-0.0), (__m128d) v);
}

BRIMVAULT_ALWAYS_INLINE StereoPair maxOf (StereoPair a, StereoPair b) noexcept { return (StereoPair) _mm_max_pd ((__m128d) a, (__m128d) b); }
BRIMVAULT_ALWAYS_INLINE StereoPair minOf (StereoPair a, StereoPair b) noexcept { return (StereoPair) _mm_min_pd ((__m128d) a, (__m128d) b); }

// What follows the shaping sum, for the x86-64 baseline: the noisy value
// x = r + noise clamped to [lo - 1, hi + 1], rounded half up (floor (t) +
// (t - floor (t) >= 0.5 ? 1 : 0)), counted if outside [lo, hi] and limited to
// it; the code and the error it leaves, clamped. Adding and taking away
// 1.5 x 2^52 rounds t to the nearest integer n (ties to even), and only a tie
// that went down (t - n = 0.5, exact) needs the one more.
struct BaselineRounding
{
    static BRIMVAULT_ALWAYS_INLINE void quantise (StereoPair x, StereoPair r, const PairState& k, StereoPair& code,
                                                  StereoPair& err, PairBits& clipped) noexcept
    {
        const StereoPair t = minOf (maxOf (x, k.bottom), k.top);
        const StereoPair magic = both (0x1.8p52);
        const StereoPair n = (t + magic) - magic;
        const __m128d tie = _mm_cmpeq_pd ((__m128d) (t - n), _mm_set1_pd (0.5));
        const StereoPair m = n + (StereoPair) _mm_and_pd (tie, _mm_set1_pd (1.0));
        clipped += (PairBits) _mm_or_pd (_mm_cmpgt_pd ((__m128d) m, (__m128d) k.hi), _mm_cmplt_pd ((__m128d) m, (__m128d) k.lo));
        code = minOf (maxOf (m, k.lo), k.hi);
        err = minOf (maxOf (code - r, k.negativeBound), k.bound);
    }
};

#if defined(BRIMVAULT_WIDE_TARGET)
// The same with SSE4.1's floor and ceiling, shorter on the chain: both
// candidates are limited to [lo, hi], and their errors formed, while the
// comparison that picks one runs beside them. Limiting floor (x) or ceil (x)
// gives what limiting the rounded clamp of x gives, infinities included.
struct WideRounding
{
    BRIMVAULT_WIDE_TARGET static inline void quantise (StereoPair x, StereoPair r, const PairState& k, StereoPair& code,
                                                       StereoPair& err, PairBits& clipped) noexcept
    {
        const __m128d down = _mm_floor_pd ((__m128d) x);
        const __m128d up = _mm_ceil_pd ((__m128d) x);
        const __m128d takeUp = _mm_cmpge_pd (_mm_sub_pd ((__m128d) x, down), _mm_set1_pd (0.5));   // false for infinities
        const __m128d m = _mm_blendv_pd (down, up, takeUp);
        clipped += (PairBits) _mm_or_pd (_mm_cmpgt_pd (m, (__m128d) k.hi), _mm_cmplt_pd (m, (__m128d) k.lo));

        const StereoPair codeDown = minOf (maxOf ((StereoPair) down, k.lo), k.hi);
        const StereoPair codeUp = minOf (maxOf ((StereoPair) up, k.lo), k.hi);
        const StereoPair errDown = minOf (maxOf (codeDown - r, k.negativeBound), k.bound);
        const StereoPair errUp = minOf (maxOf (codeUp - r, k.negativeBound), k.bound);
        code = (StereoPair) _mm_blendv_pd ((__m128d) codeDown, (__m128d) codeUp, takeUp);
        err = (StereoPair) _mm_blendv_pd ((__m128d) errDown, (__m128d) errUp, takeUp);
    }
};
#endif

// One sample of both channels: quantiseChannel()'s operations lane by lane. `v`
// is the scaled input (0 for not-a-number), `noise` the dither (or 0). The
// shaping sum starts from its first product rather than from 0 + it: the two
// differ only in the sign of a zero sum, which no code, error or stat shows
// (r + noise is the same, and so is code - r).
template <bool shaped, typename Rounding>
BRIMVAULT_ALWAYS_INLINE StereoPair chainStep (StereoPair v, StereoPair noise, StereoPair (&e)[shapingOrder],
                                              const PairState& k, StereoPair& maxFeedback, StereoPair& largest,
                                              PairBits& clipped) noexcept
{
    StereoPair fb = both (0.0);

    if constexpr (shaped)
    {
        fb = k.c[0] * e[0];
        for (int j = 1; j < shapingOrder; ++j)
            fb += k.c[j] * e[j];
    }

    const StereoPair r = v + fb;
    StereoPair code, err;
    Rounding::quantise (r + noise, r, k, code, err, clipped);

    if constexpr (shaped)
    {
        for (int j = shapingOrder - 1; j > 0; --j)
            e[j] = e[j - 1];

        e[0] = err;
        maxFeedback = maxOf (magnitude (fb), maxFeedback);
    }

    largest = maxOf (magnitude (code), largest);
    return code;
}

// The chain over m samples of scaled input and noise, the codes (whole
// numbers in doubles) into `codes`.
template <bool shaped, typename Rounding>
BRIMVAULT_ALWAYS_INLINE void chainRun (PairState& s, const StereoPair* v, const StereoPair* noise, StereoPair* codes, int m) noexcept
{
    StereoPair e[shapingOrder];
    for (int j = 0; j < shapingOrder; ++j)
        e[j] = s.e[j];

    StereoPair maxFeedback = s.maxFeedback, largest = s.largest;
    PairBits clipped = s.clipped;

    for (int i = 0; i < m; ++i)
        codes[i] = chainStep<shaped, Rounding> (v[i], noise[i], e, s, maxFeedback, largest, clipped);

    for (int j = 0; j < shapingOrder; ++j)
        s.e[j] = e[j];

    s.maxFeedback = maxFeedback;
    s.largest = largest;
    s.clipped = clipped;
}

inline void storeCode (float* slot, std::int32_t code) noexcept
{
    std::memcpy (slot, &code, sizeof code);
}

// The baseline's passes: one sample at a time.
struct BaselinePasses
{
    static void input (const float* x0, const float* x1, double scale, StereoPair* v, int m) noexcept
    {
        for (int i = 0; i < m; ++i)
        {
            const StereoPair p = makePair ((double) x0[i], (double) x1[i]) * both (scale);
            v[i] = (StereoPair) _mm_and_pd (_mm_cmpord_pd ((__m128d) p, (__m128d) p), (__m128d) p);   // not a number: 0
        }
    }

    static void noise (std::uint64_t state0, std::uint64_t state1, std::int64_t position, StereoPair* out, int m) noexcept
    {
        for (int i = 0; i < m; ++i)
            out[i] = makePair (noiseAt (state0, position + i), noiseAt (state1, position + i));
    }

    static void codes (const StereoPair* codes, float* y0, float* y1, int m) noexcept
    {
        for (int i = 0; i < m; ++i)
        {
            storeCode (y0 + i, (std::int32_t) codes[i][0]);
            storeCode (y1 + i, (std::int32_t) codes[i][1]);
        }
    }
};

// Unsigned integers below 2^52 as doubles, exactly: 2^52 + u, less 2^52.
// (Wide vectors pass by reference here: these helpers have no target.)
template <typename Words, typename Doubles>
BRIMVAULT_ALWAYS_INLINE void exactDoubles (const Words& u, Doubles& out) noexcept
{
    const Words biased = u | 0x4330000000000000ull;
    std::memcpy (&out, &biased, sizeof out);
    out -= 0x1p52;
}

// noiseAt() for `lanes` consecutive positions of one stream: `first` holds the
// stream inputs of their first draws; the second draws are one increment on.
template <typename Words, typename Doubles>
BRIMVAULT_ALWAYS_INLINE void noiseLanes (const Words& first, Doubles& out) noexcept
{
    Words a = first, b = first + splitMixIncrement;
    a = (a ^ (a >> 30)) * 0xbf58476d1ce4e5b9ull;
    b = (b ^ (b >> 30)) * 0xbf58476d1ce4e5b9ull;
    a = (a ^ (a >> 27)) * 0x94d049bb133111ebull;
    b = (b ^ (b >> 27)) * 0x94d049bb133111ebull;
    a = (a ^ (a >> 31)) >> 32;
    b = (b ^ (b >> 31)) >> 32;
    Doubles da, db;
    exactDoubles (a, da);
    exactDoubles (b, db);
    out = ((da + db) - 4294967295.0) * 0x1p-32;
}

#if defined(BRIMVAULT_WIDE_TARGET)
typedef float Floats4 __attribute__ ((vector_size (16)));
typedef std::uint64_t Words4 __attribute__ ((vector_size (32)));
typedef std::int32_t Codes4 __attribute__ ((vector_size (16)));

// The passes four samples at a time. The noise is drawn for m rounded up to
// a multiple of four (the buffers hold a whole run).
struct WidePasses
{
    BRIMVAULT_WIDE_TARGET static inline void input (const float* x0, const float* x1, double scale, StereoPair* v, int m) noexcept
    {
        int i = 0;

        for (; i + 4 <= m; i += 4)
        {
            Floats4 f0, f1;
            std::memcpy (&f0, x0 + i, sizeof f0);
            std::memcpy (&f1, x1 + i, sizeof f1);
            vectorpaths::Quad a = __builtin_convertvector (f0, vectorpaths::Quad) * scale;
            vectorpaths::Quad b = __builtin_convertvector (f1, vectorpaths::Quad) * scale;
            notANumberToZero (a);
            notANumberToZero (b);
            storeInterleaved (a, b, v + i);
        }

        BaselinePasses::input (x0 + i, x1 + i, scale, v + i, m - i);
    }

    BRIMVAULT_WIDE_TARGET static inline void noise (std::uint64_t state0, std::uint64_t state1, std::int64_t position, StereoPair* out, int m) noexcept
    {
        Words4 first0, first1;
        startLanes (state0, position, first0);
        startLanes (state1, position, first1);
        const std::uint64_t step = 8 * splitMixIncrement;

        for (int i = 0; i < m; i += 4)
        {
            vectorpaths::Quad a, b;
            noiseLanes (first0, a);
            noiseLanes (first1, b);
            storeInterleaved (a, b, out + i);
            first0 += step;
            first1 += step;
        }
    }

    BRIMVAULT_WIDE_TARGET static inline void codes (const StereoPair* codes, float* y0, float* y1, int m) noexcept
    {
        int i = 0;

        for (; i + 4 <= m; i += 4)
        {
            vectorpaths::Quad p01, p23;
            std::memcpy (&p01, codes + i, sizeof p01);
            std::memcpy (&p23, codes + i + 2, sizeof p23);
            const Codes4 c0 = __builtin_convertvector (__builtin_shufflevector (p01, p23, 0, 2, 4, 6), Codes4);
            const Codes4 c1 = __builtin_convertvector (__builtin_shufflevector (p01, p23, 1, 3, 5, 7), Codes4);
            std::memcpy (y0 + i, &c0, sizeof c0);
            std::memcpy (y1 + i, &c1, sizeof c1);
        }

        BaselinePasses::codes (codes + i, y0 + i, y1 + i, m - i);
    }

    static BRIMVAULT_ALWAYS_INLINE void startLanes (std::uint64_t state, std::int64_t position, Words4& first) noexcept
    {
        const auto p = (std::uint64_t) position;
        for (int l = 0; l < 4; ++l)
            first[l] = state + (2 * (p + (std::uint64_t) l) + 1) * splitMixIncrement;
    }

    static BRIMVAULT_ALWAYS_INLINE void notANumberToZero (vectorpaths::Quad& v) noexcept
    {
        typedef long long Bits4 __attribute__ ((vector_size (32)));
        v = (vectorpaths::Quad) ((Bits4) v & (Bits4) (v == v));
    }

    // Left and right lanes of four samples as four pairs.
    static BRIMVAULT_ALWAYS_INLINE void storeInterleaved (const vectorpaths::Quad& left, const vectorpaths::Quad& right, StereoPair* out) noexcept
    {
        const vectorpaths::Quad p01 = __builtin_shufflevector (left, right, 0, 4, 1, 5);
        const vectorpaths::Quad p23 = __builtin_shufflevector (left, right, 2, 6, 3, 7);
        std::memcpy (out, &p01, sizeof p01);
        std::memcpy (out + 2, &p23, sizeof p23);
    }
};
#endif

#if defined(BRIMVAULT_QUANTISER_OCTET_TARGET)
typedef double Doubles8 __attribute__ ((vector_size (64)));
typedef std::uint64_t Words8 __attribute__ ((vector_size (64)));

// The noise eight samples at a time (m rounded up), with AVX-512's 64-bit
// multiply; the other passes as for AVX2.
struct OctetPasses : WidePasses
{
    BRIMVAULT_QUANTISER_OCTET_TARGET static inline void noise (std::uint64_t state0, std::uint64_t state1, std::int64_t position, StereoPair* out, int m) noexcept
    {
        Words8 first0, first1;
        startLanes (state0, position, first0);
        startLanes (state1, position, first1);
        const std::uint64_t step = 16 * splitMixIncrement;

        for (int i = 0; i < m; i += 8)
        {
            Doubles8 a, b;
            noiseLanes (first0, a);
            noiseLanes (first1, b);
            const Doubles8 low = __builtin_shufflevector (a, b, 0, 8, 1, 9, 2, 10, 3, 11);
            const Doubles8 high = __builtin_shufflevector (a, b, 4, 12, 5, 13, 6, 14, 7, 15);
            std::memcpy (out + i, &low, sizeof low);
            std::memcpy (out + i + 4, &high, sizeof high);
            first0 += step;
            first1 += step;
        }
    }

    static BRIMVAULT_ALWAYS_INLINE void startLanes (std::uint64_t state, std::int64_t position, Words8& first) noexcept
    {
        const auto p = (std::uint64_t) position;
        for (int l = 0; l < 8; ++l)
            first[l] = state + (2 * (p + (std::uint64_t) l) + 1) * splitMixIncrement;
    }
};
#endif
#endif

} // namespace brimvault::engine::quantiserlanes
