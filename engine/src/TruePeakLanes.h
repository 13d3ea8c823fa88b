#pragma once

// Private to the engine's true-peak detectors (TruePeakOversampler.cpp and
// StereoTruePeakOversampler.cpp): the four-lane vector type of each code path
// and the lane-wise operations both detectors are written in, and the
// eight-lane type of the AVX-512 block path (see OctetPaths.h).

#include "OctetPaths.h"
#include "VectorPaths.h"

#include <cmath>
#include <cstring>

namespace brimvault::engine
{

// The filters are written once on vectors of two and four doubles (see
// VectorPaths.h): on the x86-64 baseline a four-lane vector is two SSE2
// registers, with AVX2 one 256-bit register.

namespace
{
    template <typename V>
    BRIMVAULT_ALWAYS_INLINE V load (const double* p) noexcept
    {
        V v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    template <typename V>
    BRIMVAULT_ALWAYS_INLINE void store (double* p, V v) noexcept
    {
        std::memcpy (p, &v, sizeof v);
    }

#if BRIMVAULT_VECTOR_EXTENSIONS
    typedef double Pair __attribute__ ((vector_size (16)));
    typedef long long PairBits __attribute__ ((vector_size (16)));
    typedef double Quad __attribute__ ((vector_size (32)));
    typedef long long QuadBits __attribute__ ((vector_size (32)));

    template <int... i>
    BRIMVAULT_ALWAYS_INLINE Pair shuffle2 (Pair a, Pair b) noexcept { return __builtin_shufflevector (a, b, i...); }

    // Four lanes as one 256-bit vector: the AVX2 path.
    template <int... i>
    BRIMVAULT_ALWAYS_INLINE Quad shuffle4 (Quad a, Quad b) noexcept { return __builtin_shufflevector (a, b, i...); }

    template <typename Q>
    BRIMVAULT_ALWAYS_INLINE Q make4 (double a, double b, double c, double d) noexcept;

    template <>
    BRIMVAULT_ALWAYS_INLINE Quad make4<Quad> (double a, double b, double c, double d) noexcept { return Quad { a, b, c, d }; }

    BRIMVAULT_ALWAYS_INLINE double lane (Quad v, int i) noexcept { return v[i]; }

    BRIMVAULT_ALWAYS_INLINE Quad magnitude (Quad v) noexcept
    {
        const QuadBits noSign = { 0x7fffffffffffffffll, 0x7fffffffffffffffll, 0x7fffffffffffffffll, 0x7fffffffffffffffll };
        return (Quad) ((QuadBits) v & noSign);
    }

    // Lane-wise comparisons and choices, each the scalar operation in every lane.
    BRIMVAULT_ALWAYS_INLINE QuadBits less (Quad a, Quad b) noexcept { return a < b; }
    BRIMVAULT_ALWAYS_INLINE QuadBits lessEqual (Quad a, Quad b) noexcept { return a <= b; }
    BRIMVAULT_ALWAYS_INLINE QuadBits equal (Quad a, Quad b) noexcept { return a == b; }
    BRIMVAULT_ALWAYS_INLINE QuadBits both (QuadBits a, QuadBits b) noexcept { return a & b; }
    BRIMVAULT_ALWAYS_INLINE QuadBits either (QuadBits a, QuadBits b) noexcept { return a | b; }
    BRIMVAULT_ALWAYS_INLINE Quad choose (QuadBits m, Quad a, Quad b) noexcept { return m ? a : b; }

    // Four lanes as two 128-bit vectors: the baseline path. Spelled out, because
    // compilers lower a 256-bit vector type poorly where no 256-bit registers exist.
    struct QuadOfPairs
    {
        Pair lo, hi;
    };

    BRIMVAULT_ALWAYS_INLINE QuadOfPairs operator+ (QuadOfPairs a, QuadOfPairs b) noexcept { return { a.lo + b.lo, a.hi + b.hi }; }
    BRIMVAULT_ALWAYS_INLINE QuadOfPairs operator* (QuadOfPairs a, QuadOfPairs b) noexcept { return { a.lo * b.lo, a.hi * b.hi }; }
    BRIMVAULT_ALWAYS_INLINE QuadOfPairs& operator+= (QuadOfPairs& a, QuadOfPairs b) noexcept { return a = a + b; }

    BRIMVAULT_ALWAYS_INLINE QuadOfPairs operator- (QuadOfPairs a, QuadOfPairs b) noexcept { return { a.lo - b.lo, a.hi - b.hi }; }
    BRIMVAULT_ALWAYS_INLINE QuadOfPairs operator/ (QuadOfPairs a, QuadOfPairs b) noexcept { return { a.lo / b.lo, a.hi / b.hi }; }

    struct MaskOfPairs
    {
        PairBits lo, hi;
    };

    BRIMVAULT_ALWAYS_INLINE MaskOfPairs less (QuadOfPairs a, QuadOfPairs b) noexcept { return { a.lo < b.lo, a.hi < b.hi }; }
    BRIMVAULT_ALWAYS_INLINE MaskOfPairs lessEqual (QuadOfPairs a, QuadOfPairs b) noexcept { return { a.lo <= b.lo, a.hi <= b.hi }; }
    BRIMVAULT_ALWAYS_INLINE MaskOfPairs equal (QuadOfPairs a, QuadOfPairs b) noexcept { return { a.lo == b.lo, a.hi == b.hi }; }
    BRIMVAULT_ALWAYS_INLINE MaskOfPairs both (MaskOfPairs a, MaskOfPairs b) noexcept { return { a.lo & b.lo, a.hi & b.hi }; }
    BRIMVAULT_ALWAYS_INLINE MaskOfPairs either (MaskOfPairs a, MaskOfPairs b) noexcept { return { a.lo | b.lo, a.hi | b.hi }; }
    BRIMVAULT_ALWAYS_INLINE QuadOfPairs choose (MaskOfPairs m, QuadOfPairs a, QuadOfPairs b) noexcept
    {
        return { m.lo ? a.lo : b.lo, m.hi ? a.hi : b.hi };
    }

    template <>
    BRIMVAULT_ALWAYS_INLINE QuadOfPairs load<QuadOfPairs> (const double* p) noexcept { return { load<Pair> (p), load<Pair> (p + 2) }; }

    template <>
    BRIMVAULT_ALWAYS_INLINE void store<QuadOfPairs> (double* p, QuadOfPairs v) noexcept
    {
        store (p, v.lo);
        store (p + 2, v.hi);
    }

    template <>
    BRIMVAULT_ALWAYS_INLINE QuadOfPairs make4<QuadOfPairs> (double a, double b, double c, double d) noexcept
    {
        return { Pair { a, b }, Pair { c, d } };
    }

    BRIMVAULT_ALWAYS_INLINE double lane (QuadOfPairs v, int i) noexcept { return i < 2 ? v.lo[i] : v.hi[i - 2]; }

    // The half of (a, b) that holds element i of their eight.
    template <int i>
    BRIMVAULT_ALWAYS_INLINE Pair halfHolding (QuadOfPairs a, QuadOfPairs b) noexcept
    {
        if constexpr (i < 2)
            return a.lo;
        else if constexpr (i < 4)
            return a.hi;
        else if constexpr (i < 6)
            return b.lo;
        else
            return b.hi;
    }

    template <int i0, int i1, int i2, int i3>
    BRIMVAULT_ALWAYS_INLINE QuadOfPairs shuffle4 (QuadOfPairs a, QuadOfPairs b) noexcept
    {
        return { shuffle2<i0 % 2, 2 + i1 % 2> (halfHolding<i0> (a, b), halfHolding<i1> (a, b)),
                 shuffle2<i2 % 2, 2 + i3 % 2> (halfHolding<i2> (a, b), halfHolding<i3> (a, b)) };
    }

    BRIMVAULT_ALWAYS_INLINE QuadOfPairs magnitude (QuadOfPairs v) noexcept
    {
        const PairBits noSign = { 0x7fffffffffffffffll, 0x7fffffffffffffffll };
        return { (Pair) ((PairBits) v.lo & noSign), (Pair) ((PairBits) v.hi & noSign) };
    }

    using BaselineQuad = QuadOfPairs;
    using WideQuad = Quad;
#else
    // Plain stand-ins for compilers without vector extensions.
    template <int n>
    struct Vec
    {
        double v[n];
        double operator[] (int i) const noexcept { return v[i]; }
        friend Vec operator+ (Vec a, Vec b) noexcept { for (int i = 0; i < n; ++i) a.v[i] += b.v[i]; return a; }
        friend Vec operator* (Vec a, Vec b) noexcept { for (int i = 0; i < n; ++i) a.v[i] *= b.v[i]; return a; }
        Vec& operator+= (Vec b) noexcept { return *this = *this + b; }
        friend Vec operator- (Vec a, Vec b) noexcept { for (int i = 0; i < n; ++i) a.v[i] -= b.v[i]; return a; }
        friend Vec operator/ (Vec a, Vec b) noexcept { for (int i = 0; i < n; ++i) a.v[i] /= b.v[i]; return a; }

    };
    using Pair = Vec<2>;
    using Quad = Vec<4>;

    template <int... i, int n>
    Vec<n> shuffleAny (Vec<n> a, Vec<n> b) noexcept
    {
        double all[2 * n];
        for (int k = 0; k < n; ++k)
        {
            all[k] = a.v[k];
            all[n + k] = b.v[k];
        }
        return Vec<n> { { all[i]... } };
    }

    template <int... i> Pair shuffle2 (Pair a, Pair b) noexcept { return shuffleAny<i...> (a, b); }
    template <int... i> Quad shuffle4 (Quad a, Quad b) noexcept { return shuffleAny<i...> (a, b); }

    template <typename Q>
    Q make4 (double a, double b, double c, double d) noexcept { return Q { { a, b, c, d } }; }

    inline double lane (Quad v, int i) noexcept { return v[i]; }

    inline Quad magnitude (Quad v) noexcept
    {
        return Quad { { std::fabs (v.v[0]), std::fabs (v.v[1]), std::fabs (v.v[2]), std::fabs (v.v[3]) } };
    }

    struct Mask4
    {
        bool v[4];
    };

    template <typename Op>
    Mask4 compare (Quad a, Quad b, Op op) noexcept
    {
        return Mask4 { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
    }

    inline Mask4 less (Quad a, Quad b) noexcept { return compare (a, b, [] (double x, double y) { return x < y; }); }
    inline Mask4 lessEqual (Quad a, Quad b) noexcept { return compare (a, b, [] (double x, double y) { return x <= y; }); }
    inline Mask4 equal (Quad a, Quad b) noexcept { return compare (a, b, [] (double x, double y) { return x == y; }); }
    inline Mask4 both (Mask4 a, Mask4 b) noexcept
    {
        return Mask4 { { a.v[0] && b.v[0], a.v[1] && b.v[1], a.v[2] && b.v[2], a.v[3] && b.v[3] } };
    }
    inline Mask4 either (Mask4 a, Mask4 b) noexcept
    {
        return Mask4 { { a.v[0] || b.v[0], a.v[1] || b.v[1], a.v[2] || b.v[2], a.v[3] || b.v[3] } };
    }
    inline Quad choose (Mask4 m, Quad a, Quad b) noexcept
    {
        return Quad { { m.v[0] ? a.v[0] : b.v[0], m.v[1] ? a.v[1] : b.v[1], m.v[2] ? a.v[2] : b.v[2], m.v[3] ? a.v[3] : b.v[3] } };
    }

    using BaselineQuad = Quad;
    using WideQuad = Quad;
#endif

    BRIMVAULT_ALWAYS_INLINE double lane (Pair v, int i) noexcept { return v[i]; }

#if defined(BRIMVAULT_OCTET_TARGET)
    // Eight lanes as one 512-bit vector: the block path's eight consecutive
    // samples on AVX-512. Use only inside functions with the octet target.
    using Octet = vectorpaths::Octet;
    typedef long long OctetBits __attribute__ ((vector_size (64)));

    BRIMVAULT_ALWAYS_INLINE double lane (Octet v, int i) noexcept { return v[i]; }

    BRIMVAULT_ALWAYS_INLINE Octet magnitude (Octet v) noexcept
    {
        const long long m = 0x7fffffffffffffffll;
        const OctetBits noSign = { m, m, m, m, m, m, m, m };
        return (Octet) ((OctetBits) v & noSign);
    }

    BRIMVAULT_ALWAYS_INLINE OctetBits less (Octet a, Octet b) noexcept { return a < b; }
    BRIMVAULT_ALWAYS_INLINE OctetBits lessEqual (Octet a, Octet b) noexcept { return a <= b; }
    BRIMVAULT_ALWAYS_INLINE OctetBits equal (Octet a, Octet b) noexcept { return a == b; }
    BRIMVAULT_ALWAYS_INLINE OctetBits both (OctetBits a, OctetBits b) noexcept { return a & b; }
    BRIMVAULT_ALWAYS_INLINE OctetBits either (OctetBits a, OctetBits b) noexcept { return a | b; }
    BRIMVAULT_ALWAYS_INLINE Octet choose (OctetBits m, Octet a, Octet b) noexcept { return m ? a : b; }

    // v, opaque to the optimiser, so that a choice made on it stays a choice
    // of its own: GCC merges nested choices into one on the and of their
    // conditions, which it can only form lane by lane in scalar code.
    BRIMVAULT_ALWAYS_INLINE Octet keptApart (Octet v) noexcept
    {
  #if ! defined(__clang__)
        asm ("" : "+v" (v));
  #endif
        return v;
    }
#endif

    // Doubles per vector of the type: 4, or 8 for an Octet.
    template <typename Q>
    constexpr int lanesOf = static_cast<int> (sizeof (Q) / sizeof (double));

    // v in every lane.
    template <typename Q>
    BRIMVAULT_ALWAYS_INLINE Q splat (double v) noexcept
    {
        if constexpr (lanesOf<Q> == 8)
            return Q { v, v, v, v, v, v, v, v };
        else
            return make4<Q> (v, v, v, v);
    }

    // A coefficient kept four times side by side (at c), in every lane: one
    // load on four lanes, a broadcast of the first copy on eight.
    template <typename Q>
    BRIMVAULT_ALWAYS_INLINE Q coefficientLanes (const double* c) noexcept
    {
        if constexpr (lanesOf<Q> == 8)
            return splat<Q> (*c);
        else
            return load<Q> (c);
    }

    // std::max (a, b) in every lane: a < b ? b : a, ties and not-a-number alike.
    template <typename Q>
    BRIMVAULT_ALWAYS_INLINE Q maxOf (Q a, Q b) noexcept
    {
        return choose (less (a, b), b, a);
    }

    // Two values as a pair, without a round trip through memory.
#if BRIMVAULT_VECTOR_EXTENSIONS
    BRIMVAULT_ALWAYS_INLINE Pair pairOf (double a, double b) noexcept { return Pair { a, b }; }
#else
    inline Pair pairOf (double a, double b) noexcept { return Pair { { a, b } }; }
#endif

    // Pairs into and out of four lanes: (a, b) side by side, and each half.
    template <typename Q>
    BRIMVAULT_ALWAYS_INLINE Q joinPairs (Pair low, Pair high) noexcept
    {
        return make4<Q> (lane (low, 0), lane (low, 1), lane (high, 0), lane (high, 1));
    }

#if BRIMVAULT_VECTOR_EXTENSIONS
    template <>
    BRIMVAULT_ALWAYS_INLINE Quad joinPairs<Quad> (Pair low, Pair high) noexcept { return __builtin_shufflevector (low, high, 0, 1, 2, 3); }
    template <>
    BRIMVAULT_ALWAYS_INLINE QuadOfPairs joinPairs<QuadOfPairs> (Pair low, Pair high) noexcept { return { low, high }; }

    BRIMVAULT_ALWAYS_INLINE Pair lowPair (Quad v) noexcept { return __builtin_shufflevector (v, v, 0, 1); }
    BRIMVAULT_ALWAYS_INLINE Pair highPair (Quad v) noexcept { return __builtin_shufflevector (v, v, 2, 3); }
    BRIMVAULT_ALWAYS_INLINE Pair lowPair (QuadOfPairs v) noexcept { return v.lo; }
    BRIMVAULT_ALWAYS_INLINE Pair highPair (QuadOfPairs v) noexcept { return v.hi; }
#else
    inline Pair lowPair (Quad v) noexcept { return Pair { { v.v[0], v.v[1] } }; }
    inline Pair highPair (Quad v) noexcept { return Pair { { v.v[2], v.v[3] } }; }
#endif
}

} // namespace brimvault::engine
