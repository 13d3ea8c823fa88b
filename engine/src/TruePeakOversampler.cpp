#include <brimvault/engine/TruePeakOversampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace brimvault::engine
{

static_assert (halfBand175OuterCount == 88 && halfBand35OuterCount == 18, "tap counts the latency depends on");

namespace
{
    // Two doubles side by side. With GCC and Clang a vector type the compiler
    // maps onto one SSE2 register (x86-64's baseline); elsewhere a plain pair.
#if defined(__GNUC__)
    typedef double Pair __attribute__ ((vector_size (16), aligned (8)));

    inline Pair load (const double* p) noexcept
    {
        Pair v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    inline Pair splat (double x) noexcept { return Pair { x, x }; }
    inline double lane (Pair v, int i) noexcept { return v[i]; }
#else
    struct Pair
    {
        double v[2];
        friend Pair operator+ (Pair a, Pair b) noexcept { return { { a.v[0] + b.v[0], a.v[1] + b.v[1] } }; }
        friend Pair operator* (Pair a, Pair b) noexcept { return { { a.v[0] * b.v[0], a.v[1] * b.v[1] } }; }
        Pair& operator+= (Pair b) noexcept { return *this = *this + b; }
    };

    inline Pair load (const double* p) noexcept { return { { p[0], p[1] } }; }
    inline Pair splat (double x) noexcept { return { { x, x } }; }
    inline double lane (Pair v, int i) noexcept { return v.v[i]; }
#endif

    // The values at h[first + rel] and h[first + rel + 1], where the values from
    // h[first] on were only just written: those come from `fresh` (registers)
    // instead of memory, because a wide load over narrow stores that have not
    // retired yet stalls the pipeline.
    template <int rel>
    inline Pair window (const double* h, int first, const double* fresh) noexcept
    {
        if constexpr (rel >= 0)
            return Pair { fresh[rel], fresh[rel + 1] };
        else if constexpr (rel == -1)
            return Pair { h[first - 1], fresh[0] };
        else
            return load (h + first + rel);
    }

    // Two consecutive outputs of an 18-tap symmetric branch over an oldest-first
    // history, for the inputs at h[first + offset] and h[first + offset + 1]:
    // out[j] = sum over k of c[k] * h[first + offset + j - k], each tap pair
    // folded (c[k] = c[17 - k]). The two outputs share the vector; even and odd
    // pairs keep separate sums so the chain of additions stays short.
    template <int offset, int... k>
    inline Pair branchPair (const double* c, const double* h, int first, const double* fresh,
                            std::integer_sequence<int, k...>) noexcept
    {
        Pair sums[2] = { splat (0.0), splat (0.0) };
        ((sums[k & 1] += splat (c[k]) * (window<offset - k> (h, first, fresh) + window<offset - 17 + k> (h, first, fresh))), ...);
        return sums[0] + sums[1];
    }

    template <int offset>
    inline Pair branchPair (const double* c, const double* h, int first, const double* fresh) noexcept
    {
        return branchPair<offset> (c, h, first, fresh, std::make_integer_sequence<int, 9> {});
    }
}

TruePeakOversampler::TruePeakOversampler() noexcept
{
    for (int k = 0; k < outer1; ++k)
        coeff1[k] = 2.0 * halfBand175Outer[k];
    for (int k = 0; k < outer2; ++k)
        coeff2[k] = 2.0 * halfBand35Outer[k];
    reset();
}

void TruePeakOversampler::reset() noexcept
{
    std::fill (std::begin (history1), std::end (history1), 0.0);
    std::fill (std::begin (history1Reversed), std::end (history1Reversed), 0.0);
    std::fill (std::begin (history2), std::end (history2), 0.0);
    std::fill (std::begin (history3), std::end (history3), 0.0);
    std::fill (std::begin (peaks), std::end (peaks), 0.0);
    pos1 = pos1Reversed = pos2 = pos3 = 0;
    writeIndex = 0;
    count = 0;
}

TruePeakOversampler::Result TruePeakOversampler::process (double x) noexcept
{
    if (! (std::fabs (x) <= std::numeric_limits<double>::max()))
        x = 0.0;

    // Stage 1. The newest-first window w holds x[n - k] at k, the oldest-first
    // window v holds x[n - 87 + k] at k: tap k and tap 87 - k are equal, so the
    // sum runs over the 44 pairs, in four partial sums.
    pos1 = (pos1 == 0 ? ring1 : pos1) - 1;
    history1[pos1] = x;
    history1[pos1 + ring1] = x;
    history1Reversed[pos1Reversed] = x;
    history1Reversed[pos1Reversed + ring1] = x;
    pos1Reversed = pos1Reversed + 1 == ring1 ? 0 : pos1Reversed + 1;

    const double* w = history1 + pos1;
    const double* v = history1Reversed + pos1Reversed;
    static_assert (outer1 / 2 == 44, "five steps of eight and one of four");
    Pair acc0 = splat (0.0), acc1 = splat (0.0), acc2 = splat (0.0), acc3 = splat (0.0);
    // The first pair holds x itself: take it from the register.
    acc0 += load (coeff1) * (Pair { x, w[1] } + load (v));
    acc1 += load (coeff1 + 2) * (load (w + 2) + load (v + 2));
    acc2 += load (coeff1 + 4) * (load (w + 4) + load (v + 4));
    acc3 += load (coeff1 + 6) * (load (w + 6) + load (v + 6));
    for (int i = 8; i < 40; i += 8)
    {
        acc0 += load (coeff1 + i) * (load (w + i) + load (v + i));
        acc1 += load (coeff1 + i + 2) * (load (w + i + 2) + load (v + i + 2));
        acc2 += load (coeff1 + i + 4) * (load (w + i + 4) + load (v + i + 4));
        acc3 += load (coeff1 + i + 6) * (load (w + i + 6) + load (v + i + 6));
    }
    acc0 += load (coeff1 + 40) * (load (w + 40) + load (v + 40));
    acc1 += load (coeff1 + 42) * (load (w + 42) + load (v + 42));
    const Pair total = (acc0 + acc2) + (acc1 + acc3);

    double s1[2];
    s1[0] = lane (total, 0) + lane (total, 1);
    s1[1] = w[centre1];

    // Stages 2 and 3: oldest-first rings. The new values are written first; base
    // is where the first of them sits in a window that also holds the 17 values
    // before it contiguously (the mirror makes any 32 values contiguous).
    const int base2 = ((pos2 - (outer2 - 1)) & (ring23 - 1)) + (outer2 - 1);
    for (int j = 0; j < 2; ++j)
    {
        history2[pos2] = s1[j];
        history2[pos2 + ring23] = s1[j];
        pos2 = (pos2 + 1) & (ring23 - 1);
    }
    const Pair b2 = branchPair<0> (coeff2, history2, base2, s1);
    const double s2[4] = { lane (b2, 0), history2[base2 - centre2], lane (b2, 1), history2[base2 + 1 - centre2] };

    const int base3 = ((pos3 - (outer2 - 1)) & (ring23 - 1)) + (outer2 - 1);
    for (int j = 0; j < 4; ++j)
    {
        history3[pos3] = s2[j];
        history3[pos3 + ring23] = s2[j];
        pos3 = (pos3 + 1) & (ring23 - 1);
    }
    const Pair b3a = branchPair<0> (coeff2, history3, base3, s2);
    const Pair b3b = branchPair<2> (coeff2, history3, base3, s2);
    const double b3[4] = { lane (b3a, 0), lane (b3a, 1), lane (b3b, 0), lane (b3b, 1) };

    double* ring = peaks + writeIndex;
    for (int j = 0; j < 4; ++j)
    {
        ring[2 * j] = std::fabs (b3[j]);
        ring[2 * j + 1] = std::fabs (history3[base3 + j - centre2]);
    }
    writeIndex = (writeIndex + 8) & 31;

    ++count;
    if (count - 1 < latency())
        return { false, 0.0 };

    // Nine values centred on the sample latency() calls back; the first of equal
    // maxima wins.
    const std::int64_t p = (count - 1 - latency()) * 8 + centre();
    int k = static_cast<int> ((p - 4) & 31);
    double j = peaks[k];
    for (std::int64_t i = p - 3; i <= p + 4; ++i)
    {
        const int idx = static_cast<int> (i & 31);
        if (peaks[idx] > j)
        {
            j = peaks[idx];
            k = idx;
        }
    }

    const double l = peaks[(k - 1) & 31];
    const double m = peaks[(k + 1) & 31];
    const double n = l - 2.0 * j + m;

    if (n < 0.0 && j >= l && j >= m)
    {
        const double d = l - m;
        const double o = j - d * d / (8.0 * n);
        if (o > j)
            return { true, o };
    }

    return { true, j };
}

} // namespace brimvault::engine
