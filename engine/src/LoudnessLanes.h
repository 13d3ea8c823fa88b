#pragma once

// Private to LoudnessCore.cpp: the K-weighting of two channels in the two
// lanes of one SSE2 register. Every lane performs the plain path's
// operations (LoudnessCore::kWeight) in its order, so both give the same
// bits. The samples are read into a short run of lane pairs first, off the
// filters' recursion.

#include <brimvault/engine/LoudnessCore.h>

#include "VectorPaths.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
  #define BRIMVAULT_LOUDNESS_LANES 1
  #if defined(__SSE2__)
    #include <emmintrin.h>
  #endif
#else
  #define BRIMVAULT_LOUDNESS_LANES 0
#endif

namespace brimvault::engine::loudnesslanes
{

// Filter states this small are flushed, so that silence after a signal
// never decays into denormals.
constexpr double stateFloor = 1e-30;

// A sample as the meter reads it: null channels, zeros, denormals,
// infinities and not-a-number are 0, the last two counted.
inline double sampleValue (const float* channel, int i, std::int64_t& nonFinite) noexcept
{
    if (channel == nullptr)
        return 0.0;

    std::uint32_t bits;
    std::memcpy (&bits, channel + i, sizeof bits);
    const auto exponent = (bits >> 23) & 0xffu;

    if (exponent == 0xffu)   // infinite or not a number
    {
        ++nonFinite;
        return 0.0;
    }

    return exponent == 0 ? 0.0 : (double) channel[i];   // zero or denormal reads as 0
}

#if BRIMVAULT_LOUDNESS_LANES
typedef double Lanes __attribute__ ((vector_size (16)));
typedef long long LaneBits __attribute__ ((vector_size (16)));

inline Lanes both (double v) noexcept { return Lanes { v, v }; }

typedef float Floats4 __attribute__ ((vector_size (16)));
typedef std::uint32_t Bits4 __attribute__ ((vector_size (16)));

// sampleValue() for four samples of one channel: zero, denormal, infinite
// and not-a-number samples become +0, the last two counted in the lanes
// of nonFinite.
inline void fourSampleValues (const float* x, Lanes& first, Lanes& second, Bits4& nonFinite) noexcept
{
    Bits4 bits;
    std::memcpy (&bits, x, sizeof bits);
    const Bits4 exponent = (bits >> 23) & 0xffu;
    const Bits4 bad = (Bits4) (exponent == 0xffu);
    const Bits4 zeroed = (Bits4) (exponent == 0u) | bad;
    const auto f = (Floats4) (bits & ~zeroed);
    nonFinite += bad & 1u;
    first = __builtin_convertvector (__builtin_shufflevector (f, f, 0, 1), Lanes);
    second = __builtin_convertvector (__builtin_shufflevector (f, f, 2, 3), Lanes);
}

inline Lanes magnitude (Lanes v) noexcept
{
    const LaneBits noSign = { 0x7fffffffffffffffll, 0x7fffffffffffffffll };
    return (Lanes) ((LaneBits) v & noSign);
}

// flush() in each lane, of the shelf's states (a, b) and of the high-pass's
// (c, d): a pair is cleared when both its magnitudes are below the floor,
// that is when the larger is (the states are finite). Flushing is rare, so it
// is one branch the core predicts, not a select that would lengthen every
// sample's recursion.
BRIMVAULT_ALWAYS_INLINE void flushLanes (Lanes& a, Lanes& b, Lanes& c, Lanes& d) noexcept
{
  #if defined(__SSE2__)
    // Spelled in SSE2 intrinsics: GCC turns the generic form's mask into a
    // dozen scalar instructions.
    const __m128d noSign = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffll));
    const __m128d floor = _mm_set1_pd (stateFloor);
    const __m128d shelfSmall = _mm_cmplt_pd (_mm_max_pd (_mm_and_pd ((__m128d) a, noSign), _mm_and_pd ((__m128d) b, noSign)), floor);
    const __m128d highPassSmall = _mm_cmplt_pd (_mm_max_pd (_mm_and_pd ((__m128d) c, noSign), _mm_and_pd ((__m128d) d, noSign)), floor);

    if (_mm_movemask_pd (_mm_or_pd (shelfSmall, highPassSmall)) != 0)
    {
        a = (Lanes) _mm_andnot_pd (shelfSmall, (__m128d) a);
        b = (Lanes) _mm_andnot_pd (shelfSmall, (__m128d) b);
        c = (Lanes) _mm_andnot_pd (highPassSmall, (__m128d) c);
        d = (Lanes) _mm_andnot_pd (highPassSmall, (__m128d) d);
    }
  #else
    const Lanes floor = both (stateFloor);
    const auto shelfSmall = (magnitude (a) < floor) & (magnitude (b) < floor);
    const auto highPassSmall = (magnitude (c) < floor) & (magnitude (d) < floor);
    const Lanes zero = both (0.0);

    if (shelfSmall[0] != 0 || shelfSmall[1] != 0)
    {
        a = shelfSmall ? zero : a;
        b = shelfSmall ? zero : b;
    }

    if (highPassSmall[0] != 0 || highPassSmall[1] != 0)
    {
        c = highPassSmall ? zero : c;
        d = highPassSmall ? zero : d;
    }
  #endif
}

// Samples offset .. offset + m - 1 of two channels (null: silence) as lane
// pairs, read as sampleValue() reads them.
inline void readLanes (const float* x0, const float* x1, int offset, int m, Lanes* out, std::int64_t& nonFinite) noexcept
{
    int i = 0;

    if (x0 != nullptr && x1 != nullptr)
    {
        Bits4 bad = { 0, 0, 0, 0 };   // a run is at most 64 samples: no lane overflows

        for (; i + 4 <= m; i += 4)
        {
            Lanes a01, a23, b01, b23;
            fourSampleValues (x0 + offset + i, a01, a23, bad);
            fourSampleValues (x1 + offset + i, b01, b23, bad);
            out[i] = __builtin_shufflevector (a01, b01, 0, 2);
            out[i + 1] = __builtin_shufflevector (a01, b01, 1, 3);
            out[i + 2] = __builtin_shufflevector (a23, b23, 0, 2);
            out[i + 3] = __builtin_shufflevector (a23, b23, 1, 3);
        }

        nonFinite += (std::int64_t) (bad[0] + bad[1] + bad[2] + bad[3]);
    }

    for (; i < m; ++i)
        out[i] = Lanes { sampleValue (x0, offset + i, nonFinite), sampleValue (x1, offset + i, nonFinite) };
}

// Both biquads' states of a channel pair, lane 0 the first channel.
struct LanePair
{
    Lanes s1, s2, h1, h2;
};

// The shelf, then the high-pass, over n samples of two channels (null:
// silence); returns the two sums of squared outputs. Both biquads are
// flushed after the sample, the shelf's too: the high-pass never reads the
// shelf's states, only its output.
BRIMVAULT_ALWAYS_INLINE Lanes kWeightRun (const KWeighting& k, LanePair& f, const float* x0, const float* x1, int n,
                                          std::int64_t& nonFinite) noexcept
{
    const Lanes b0 = both (k.shelf[0]), b1 = both (k.shelf[1]), b2 = both (k.shelf[2]);
    const Lanes a1 = both (k.shelf[3]), a2 = both (k.shelf[4]);
    const Lanes p1 = both (k.highPass[0]), p2 = both (k.highPass[1]);
    const Lanes minusTwo = both (-2.0);

    Lanes s1 = f.s1, s2 = f.s2, h1 = f.h1, h2 = f.h2;
    Lanes e = both (0.0);

    constexpr int run = 64;
    Lanes x[run];

    for (int done = 0; done < n; done += run)
    {
        const int m = std::min (run, n - done);

        readLanes (x0, x1, done, m, x, nonFinite);

        for (int i = 0; i < m; ++i)
        {
            const Lanes u = b0 * x[i] + s1;
            s1 = b1 * x[i] - a1 * u + s2;
            s2 = b2 * x[i] - a2 * u;

            const Lanes y = u + h1;
            h1 = minusTwo * u - p1 * y + h2;
            h2 = u - p2 * y;
            flushLanes (s1, s2, h1, h2);
            e += y * y;
        }
    }

    f = LanePair { s1, s2, h1, h2 };
    return e;
}
#endif

} // namespace brimvault::engine::loudnesslanes
