#include <brimvault/engine/TruePeakOversampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "TruePeakLanes.h"

namespace brimvault::engine
{

static_assert (halfBand175OuterCount == 88 && halfBand35OuterCount == 18, "tap counts the latency depends on");

namespace
{
    // p, with its relation to the loop counter hidden from the optimiser. The
    // windows of neighbouring passes overlap, and the optimiser would carry the
    // overlapping loads from pass to pass in registers: far more than there
    // are, so they go through the stack, which costs more than loading again.
    template <typename T>
    BRIMVAULT_ALWAYS_INLINE T* unrelated (T* p) noexcept
    {
  #if defined(__GNUC__)
        asm ("" : "+r" (p));
  #endif
        return p;
    }

    // Stage 1 for four (or eight) consecutive samples, one per lane, summed
    // as run() sums one: its partial sum j adds, in its lane l, the folded
    // pairs k = 4 j + l + 16 r for r = 0, 1, 2 in turn; the partials combine
    // as (0 + 2) + (1 + 3), then run()'s four lanes the same way. x points at
    // the first sample in an oldest-first buffer with the 87 older inputs
    // before it; c holds each of the 44 coefficients four times.
    template <typename Q>
    struct Stage1Lanes
    {
        const double* x;
        const double* c;

        BRIMVAULT_ALWAYS_INLINE Q pair (int at, int k) const noexcept
        {
            return coefficientLanes<Q> (c + 4 * k) * (load<Q> (x + at - k) + load<Q> (x + at - 87 + k));
        }

        BRIMVAULT_ALWAYS_INLINE Q partial (int at, int j, int l) const noexcept
        {
            const int k = 4 * j + l;
            Q s = pair (at, k);
            s += pair (at, k + 16);
            if (k + 32 < 44)
                s += pair (at, k + 32);
            return s;
        }

        BRIMVAULT_ALWAYS_INLINE Q lane (int at, int l) const noexcept
        {
            return (partial (at, 0, l) + partial (at, 2, l)) + (partial (at, 1, l) + partial (at, 3, l));
        }

        // The samples from x[at] on, one per lane.
        BRIMVAULT_ALWAYS_INLINE Q operator() (int at) const noexcept
        {
            return (lane (at, 0) + lane (at, 2)) + (lane (at, 1) + lane (at, 3));
        }
    };

    // One output of a 35-tap half-band per lane, in the order the one-sample
    // path sums them: the sum of c[k] (value k back + value 17 - k back) over
    // the nine folded pairs, even k and odd k apart. at (d) gives, in each
    // lane, the value d steps from that lane's output; c holds each
    // coefficient four times.
    template <typename Q, typename At>
    BRIMVAULT_ALWAYS_INLINE Q halfBand35 (const At& at, const double* c) noexcept
    {
        Q even = coefficientLanes<Q> (c) * (at (0) + at (-17));
        Q odd = coefficientLanes<Q> (c + 4) * (at (-1) + at (-16));
        even += coefficientLanes<Q> (c + 8) * (at (-2) + at (-15));
        odd += coefficientLanes<Q> (c + 12) * (at (-3) + at (-14));
        even += coefficientLanes<Q> (c + 16) * (at (-4) + at (-13));
        odd += coefficientLanes<Q> (c + 20) * (at (-5) + at (-12));
        even += coefficientLanes<Q> (c + 24) * (at (-6) + at (-11));
        odd += coefficientLanes<Q> (c + 28) * (at (-7) + at (-10));
        even += coefficientLanes<Q> (c + 32) * (at (-8) + at (-9));
        return even + odd;
    }

    // The two-times stream y of consecutive samples s (one per lane) at
    // y[2 s + e + d]: y[2 s] is stage 1's interpolated value y0[s], y[2 s + 1]
    // the input 43 samples back.
    template <typename Q, int e>
    struct TwoTimes
    {
        const double* y0;
        const double* x;

        BRIMVAULT_ALWAYS_INLINE Q operator() (int d) const noexcept
        {
            const int t = e + d;
            return (t & 1) == 0 ? load<Q> (y0 + (t >> 1)) : load<Q> (x + (t >> 1) - 43);
        }
    };

    // The four-times stream z at z[4 s + q + d]: z[4 s] and z[4 s + 2] are
    // stage 2's interpolated values z0[s] and z2[s], z[4 s + 1] and
    // z[4 s + 3] its passed ones, y[2 s - 8] and y[2 s - 7].
    template <typename Q, int q>
    struct FourTimes
    {
        const double* z0;
        const double* z2;
        const double* y0;
        const double* x;

        BRIMVAULT_ALWAYS_INLINE Q operator() (int d) const noexcept
        {
            const int t = q + d;
            const int at = t >> 2;
            switch (t & 3)
            {
                case 0: return load<Q> (z0 + at);
                case 1: return load<Q> (y0 + at - 4);
                case 2: return load<Q> (z2 + at);
                default: return load<Q> (x + at - 47);
            }
        }
    };

    // The peak window's first maximum so far, scanning down from the last:
    // where wk equals the maximum j, its neighbours become l and m.
    template <typename Q>
    BRIMVAULT_ALWAYS_INLINE void firstMaximumAt (Q wk, Q below, Q above, Q j, Q& l, Q& m) noexcept
    {
        const auto first = equal (wk, j);
        l = choose (first, below, l);
        m = choose (first, above, m);
    }
}

TruePeakOversampler::TruePeakOversampler (Instructions instructions) noexcept
{
    for (int k = 0; k < outer1 / 2; ++k)
    {
        coeff1[k] = 2.0 * halfBand175Outer[k];
        for (int j = 0; j < 4; ++j)
            coeff1Lanes[4 * k + j] = coeff1[k];
    }
    for (int k = 0; k < outer2 / 2; ++k)
    {
        const double c = 2.0 * halfBand35Outer[k];
        for (int j = 0; j < 2; ++j)
            coeff2[2 * k + j] = c;
        for (int j = 0; j < 4; ++j)
            coeff3[4 * k + j] = c;
    }

    wide = instructions != Instructions::baseline && vectorpaths::widestAvailable();
    octets = wide && instructions == Instructions::widest && vectorpaths::octetsAvailable();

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

// Q is the four-lane vector type of the path.
template <typename Q>
BRIMVAULT_ALWAYS_INLINE TruePeakOversampler::Result TruePeakOversampler::run (double x) noexcept
{
    if (! (std::fabs (x) <= std::numeric_limits<double>::max()))
        x = 0.0;

    // Stage 1, 175 taps: out1a = sum of the 88 outer taps over the newest 88
    // inputs, out1b = the input 43 calls back. The newest-first window w holds
    // x[n - k] at k, the oldest-first window v holds x[n - 87 + k] at k; tap k
    // equals tap 87 - k, so the sum runs over 44 folded pairs in four partial
    // sums. The newest values come from the register and scalar loads: their
    // stores may not have retired yet.
    pos1 = (pos1 == 0 ? ring1 : pos1) - 1;
    history1[pos1] = x;
    history1[pos1 + ring1] = x;
    history1Reversed[pos1Reversed] = x;
    history1Reversed[pos1Reversed + ring1] = x;
    pos1Reversed = pos1Reversed + 1 == ring1 ? 0 : pos1Reversed + 1;

    const double* w = history1 + pos1;
    const double* v = history1Reversed + pos1Reversed;
    static_assert (outer1 / 2 == 44, "eleven vectors of four");

    auto term1 = [&] (int i) { return load<Q> (coeff1 + i) * (load<Q> (w + i) + load<Q> (v + i)); };
    Q acc0 = load<Q> (coeff1) * (make4<Q> (x, w[1], w[2], w[3]) + load<Q> (v));
    Q acc1 = term1 (4);
    Q acc2 = term1 (8);
    Q acc3 = term1 (12);
    acc0 += term1 (16);
    acc1 += term1 (20);
    acc2 += term1 (24);
    acc3 += term1 (28);
    acc0 += term1 (32);
    acc1 += term1 (36);
    acc2 += term1 (40);
    const Q sum1 = (acc0 + acc2) + (acc1 + acc3);

    const Pair f2 = { (lane (sum1, 0) + lane (sum1, 2)) + (lane (sum1, 1) + lane (sum1, 3)), w[centre1] };

    // Stage 2, 35 taps, on the two new values f2: in the contiguous frame of the
    // mirrored ring the new pair sits at h2[b2], the last call's pair at
    // h2[b2 - 2] and the one before at h2[b2 - 4], each written by one store.
    const int b2 = ((pos2 - (outer2 - 1)) & (ring23 - 1)) + (outer2 - 1);
    store (history2 + pos2, f2);
    store (history2 + pos2 + ring23, f2);
    pos2 = (pos2 + 2) & (ring23 - 1);

    const double* h2 = history2 + b2;
    const Pair p2 = load<Pair> (h2 - 2);
    const Pair q2 = load<Pair> (h2 - 4);
    // Folded pair k: (value k back + value 17 - k back) for both new outputs.
    auto fold2 = [&] (Pair newer, int k) { return load<Pair> (coeff2 + 2 * k) * (newer + load<Pair> (h2 - 17 + k)); };
    Pair even2 = fold2 (f2, 0);
    Pair odd2 = fold2 (shuffle2<1, 2> (p2, f2), 1);
    even2 += fold2 (p2, 2);
    odd2 += fold2 (shuffle2<1, 2> (q2, p2), 3);
    even2 += fold2 (q2, 4);
    odd2 += fold2 (load<Pair> (h2 - 5), 5);
    even2 += fold2 (load<Pair> (h2 - 6), 6);
    odd2 += fold2 (load<Pair> (h2 - 7), 7);
    even2 += fold2 (load<Pair> (h2 - 8), 8);
    const Pair out2 = even2 + odd2;

    // Four values in time order: interpolated, passed, interpolated, passed.
    // The passed ones are 8 values back in stage 2's frame.
    const Pair centre2Pair = load<Pair> (h2 - centre2);
    const Q f3 = make4<Q> (lane (out2, 0), lane (centre2Pair, 0), lane (out2, 1), lane (centre2Pair, 1));

    // Stage 3, 35 taps, on four new values, in the same way with vectors of four.
    const int b3 = ((pos3 - (outer2 - 1)) & (ring23 - 1)) + (outer2 - 1);
    store (history3 + pos3, f3);
    store (history3 + pos3 + ring23, f3);
    pos3 = (pos3 + 4) & (ring23 - 1);

    const double* h3 = history3 + b3;
    const Q p3 = load<Q> (h3 - 4);
    const Q q3 = load<Q> (h3 - 8);
    auto fold3 = [&] (Q newer, int k) { return load<Q> (coeff3 + 4 * k) * (newer + load<Q> (h3 - 17 + k)); };
    Q even3 = fold3 (f3, 0);
    Q odd3 = fold3 (shuffle4<3, 4, 5, 6> (p3, f3), 1);
    even3 += fold3 (shuffle4<2, 3, 4, 5> (p3, f3), 2);
    odd3 += fold3 (shuffle4<1, 2, 3, 4> (p3, f3), 3);
    even3 += fold3 (p3, 4);
    odd3 += fold3 (shuffle4<3, 4, 5, 6> (q3, p3), 5);
    even3 += fold3 (shuffle4<2, 3, 4, 5> (q3, p3), 6);
    odd3 += fold3 (shuffle4<1, 2, 3, 4> (q3, p3), 7);
    even3 += fold3 (q3, 8);
    const Q out3 = magnitude (even3 + odd3);
    const Q passed3 = magnitude (q3);   // 8 values back: the centre taps

    // Eight magnitudes in time order into the peak ring.
    const Q first4 = shuffle4<0, 4, 1, 5> (out3, passed3);
    const Q last4 = shuffle4<2, 6, 3, 7> (out3, passed3);
    store (peaks + writeIndex, first4);
    store (peaks + writeIndex + 4, last4);
    store (peaks + writeIndex + 32, first4);
    store (peaks + writeIndex + 36, last4);
    writeIndex = (writeIndex + 8) & 31;

    ++count;
    if (count - 1 < latency())
        return { false, 0.0 };

    // Nine values centred on the sample latency() calls back, P - 4 .. P + 4,
    // with their outer neighbours: contiguous in the mirrored ring.
    const std::int64_t p = (count - 1 - latency()) * 8 + centre();
    const double* nine = peaks + ((p - 4) & 31);

    const double j = std::max (std::max (std::max (std::max (nine[0], nine[1]), std::max (nine[2], nine[3])),
                                         std::max (std::max (nine[4], nine[5]), std::max (nine[6], nine[7]))),
                               nine[8]);

    // The first of equal maxima: independent compares, then a short select chain.
    int k = nine[7] == j ? 7 : 8;
    k = nine[6] == j ? 6 : k;
    k = nine[5] == j ? 5 : k;
    k = nine[4] == j ? 4 : k;
    k = nine[3] == j ? 3 : k;
    k = nine[2] == j ? 2 : k;
    k = nine[1] == j ? 1 : k;
    k = nine[0] == j ? 0 : k;

    const double l = nine[k - 1];
    const double m = nine[k + 1];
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

TruePeakOversampler::Result TruePeakOversampler::processBaseline (double x) noexcept
{
    return run<BaselineQuad> (x);
}

#if defined(BRIMVAULT_WIDE_TARGET)
BRIMVAULT_WIDE_TARGET TruePeakOversampler::Result TruePeakOversampler::processWide (double x) noexcept
{
    return run<WideQuad> (x);
}
#else
TruePeakOversampler::Result TruePeakOversampler::processWide (double x) noexcept
{
    return run<BaselineQuad> (x);
}
#endif

// The same arithmetic as run(), operation for operation, over a block: each
// stage runs over the whole block before the next, on linear buffers that
// start with the newest values of the rings. Every stage puts consecutive
// samples in the lanes of one vector (four, or eight on the octet path), each
// lane doing what run() does for its own output, so the lane count changes
// how many samples a pass covers and nothing else.
template <typename Q>
BRIMVAULT_ALWAYS_INLINE void TruePeakOversampler::runBlock (const double* input, Result* output, int total) noexcept
{
    constexpr int b = blockLength;
    constexpr int L = lanesOf<Q>;
    static_assert (b % 8 == 0 && ring23 == 32 && (L == 4 || L == 8), "whole vectors of samples");

    // Oldest first: xf[ring1 - 1] is the newest input before the block, y and
    // z hold the last ring23 values of stages 2 and 3 before their new ones.
    // The magnitudes go by phase: u[p][rows + i] is the one at eight-times
    // position 8 s + p of block sample i (sample s), after the last `rows`
    // samples before it.
    constexpr int rows = ring23 / 8;
    alignas (64) double xf[ring1 + b];
    alignas (64) double y0[history2Samples + b];
    alignas (64) double z0[history3Samples + b];
    alignas (64) double z2[history3Samples + b];
    alignas (64) double u[8][rows + b];
    alignas (64) double found[b];

    std::memcpy (xf, history1Reversed + pos1Reversed, sizeof (double) * ring1);
    for (int q = 0; q < history2Samples; ++q)
        y0[history2Samples - 1 - q] = history2[(pos2 - 2 - 2 * q) & (ring23 - 1)];
    for (int q = 0; q < history3Samples; ++q)
    {
        z0[history3Samples - 1 - q] = history3[(pos3 - 4 - 4 * q) & (ring23 - 1)];
        z2[history3Samples - 1 - q] = history3[(pos3 - 2 - 4 * q) & (ring23 - 1)];
    }
    for (int r = 0; r < rows; ++r)
        for (int p = 0; p < 8; ++p)
            u[p][r] = peaks[(writeIndex - 8 * (rows - r) + p) & (ring23 - 1)];

    const Q zero = splat<Q> (0.0);
    const Q two = splat<Q> (2.0);
    const Q eight = splat<Q> (8.0);

    for (int done = 0; done < total;)
    {
        // A block that is not a whole number of vectors runs on zeros to the
        // next whole one; those outputs are computed and never used.
        const int n = std::min (b, total - done);
        const int nWhole = (n + L - 1) & ~(L - 1);

        const Q largest = splat<Q> (std::numeric_limits<double>::max());
        int i0 = 0;
        for (; i0 + L <= n; i0 += L)
        {
            const Q x = load<Q> (input + done + i0);
            store (xf + ring1 + i0, choose (lessEqual (magnitude (x), largest), x, zero));
        }
        for (; i0 < n; ++i0)
        {
            const double x = input[done + i0];
            xf[ring1 + i0] = std::fabs (x) <= std::numeric_limits<double>::max() ? x : 0.0;
        }
        for (int i = n; i < nWhole; ++i)
            xf[ring1 + i] = 0.0;

        // Stage 1, two vectors of samples at a time: the second vector's pair
        // k + L takes the first one's newer value of pair k, so the two share
        // most of their loads.
        int i1 = 0;
        for (; i1 + 2 * L <= nWhole; i1 += 2 * L)
        {
            const Stage1Lanes<Q> stage1 { unrelated (xf + ring1 + i1), coeff1Lanes };
            store (y0 + history2Samples + i1, stage1 (0));
            store (y0 + history2Samples + i1 + L, stage1 (L));
        }
        for (; i1 < nWhole; i1 += L)
            store (y0 + history2Samples + i1, Stage1Lanes<Q> { unrelated (xf + ring1 + i1), coeff1Lanes }(0));

        // Stages 2 and 3, consecutive samples in the lanes, one output phase
        // at a time: every value a lane needs sits in a linear buffer of its own
        // phase, so each is one load. Stage 3's phase q gives the magnitudes
        // at eight-times phases 2 q (interpolated) and 2 q + 1 (passed).
        static_assert (centre1 == 43 && centre2 == 8, "the delays the phase buffers use");
        for (int i = 0; i < nWhole; i += L)
        {
            const double* y0i = y0 + history2Samples + i;
            const double* xi = xf + ring1 + i;
            store (z0 + history3Samples + i, halfBand35<Q> (TwoTimes<Q, 0> { y0i, xi }, coeff3));
            store (z2 + history3Samples + i, halfBand35<Q> (TwoTimes<Q, 1> { y0i, xi }, coeff3));
        }

        for (int i = 0; i < nWhole; i += L)
        {
            const double* z0i = z0 + history3Samples + i;
            const double* z2i = z2 + history3Samples + i;
            const double* y0i = y0 + history2Samples + i;
            const double* xi = xf + ring1 + i;
            const FourTimes<Q, 0> at0 { z0i, z2i, y0i, xi };
            const FourTimes<Q, 1> at1 { z0i, z2i, y0i, xi };
            const FourTimes<Q, 2> at2 { z0i, z2i, y0i, xi };
            const FourTimes<Q, 3> at3 { z0i, z2i, y0i, xi };
            store (u[0] + rows + i, magnitude (halfBand35<Q> (at0, coeff3)));
            store (u[1] + rows + i, magnitude (at0 (-centre2)));
            store (u[2] + rows + i, magnitude (halfBand35<Q> (at1, coeff3)));
            store (u[3] + rows + i, magnitude (at1 (-centre2)));
            store (u[4] + rows + i, magnitude (halfBand35<Q> (at2, coeff3)));
            store (u[5] + rows + i, magnitude (at2 (-centre2)));
            store (u[6] + rows + i, magnitude (halfBand35<Q> (at3, coeff3)));
            store (u[7] + rows + i, magnitude (at3 (-centre2)));
        }

        // Sample s sits at eight-times position P = 8 s - 1 once latency() is
        // subtracted and centre() added: its window P - 5 .. P + 5 is phases
        // 2 .. 7 of the sample before and 0 .. 4 of its own. Consecutive
        // samples in the lanes, the first of equal maxima and the parabola as
        // in run().
        static_assert (centre() - 8 * latency() == -1, "peak position of a sample");
        for (int i = 0; i < nWhole; i += L)
        {
            // Window value r is at[r], r = -1 .. 9, written out so that all
            // eleven stay in registers.
            const double* prev = u[0] + rows + i - 1;   // phase p of the sample before: prev + p * (rows + b)
            const double* own = u[0] + rows + i;
            constexpr int stride = rows + b;
            const Q w_1 = load<Q> (prev + 2 * stride);
            const Q w0 = load<Q> (prev + 3 * stride);
            const Q w1 = load<Q> (prev + 4 * stride);
            const Q w2 = load<Q> (prev + 5 * stride);
            const Q w3 = load<Q> (prev + 6 * stride);
            const Q w4 = load<Q> (prev + 7 * stride);
            const Q w5 = load<Q> (own);
            const Q w6 = load<Q> (own + stride);
            const Q w7 = load<Q> (own + 2 * stride);
            const Q w8 = load<Q> (own + 3 * stride);
            const Q w9 = load<Q> (own + 4 * stride);

            const Q j = maxOf (maxOf (maxOf (maxOf (w0, w1), maxOf (w2, w3)), maxOf (maxOf (w4, w5), maxOf (w6, w7))), w8);

            // Neighbours of the first maximum: those of w8 unless an earlier
            // value equals j.
            Q l = w7, m = w9;
            firstMaximumAt (w7, w6, w8, j, l, m);
            firstMaximumAt (w6, w5, w7, j, l, m);
            firstMaximumAt (w5, w4, w6, j, l, m);
            firstMaximumAt (w4, w3, w5, j, l, m);
            firstMaximumAt (w3, w2, w4, j, l, m);
            firstMaximumAt (w2, w1, w3, j, l, m);
            firstMaximumAt (w1, w0, w2, j, l, m);
            firstMaximumAt (w0, w_1, w1, j, l, m);

            const Q nn = l - two * j + m;
            const Q d = l - m;
            const Q o = j - d * d / (eight * nn);   // used only where nn < 0
            Q peak;
            if constexpr (L == 8)
            {
                // The same choice one condition at a time: AVX-512 keeps each
                // comparison in a mask register, where the optimiser's and of
                // the conditions as vectors would go through scalar code.
                Q v = choose (less (nn, zero), o, j);
                v = choose (lessEqual (l, j), keptApart (v), j);
                v = choose (lessEqual (m, j), keptApart (v), j);
                peak = choose (less (j, v), keptApart (v), j);
            }
            else
            {
                const auto useVertex = both (both (less (nn, zero), lessEqual (l, j)), both (lessEqual (m, j), less (j, o)));
                peak = choose (useVertex, o, j);
            }
            store (found + i, peak);
        }

        // Not ready for the first latency() samples after a reset.
        for (int i = 0; i < n; ++i)
        {
            const bool ready = count + i >= latency();
            output[done + i] = { ready, ready ? found[i] : 0.0 };
        }

        // The newest values become the next block's history.
        std::memmove (xf, xf + n, sizeof (double) * ring1);
        std::memmove (y0, y0 + n, sizeof (double) * history2Samples);
        std::memmove (z0, z0 + n, sizeof (double) * history3Samples);
        std::memmove (z2, z2 + n, sizeof (double) * history3Samples);
        for (int p = 0; p < 8; ++p)
            std::memmove (u[p], u[p] + n, sizeof (double) * rows);
        count += n;
        done += n;
    }

    // Back into the rings, where run() would have left each value.
    if (total > 0)
    {
        pos1 = (pos1 + ring1 - total % ring1) % ring1;
        pos1Reversed = (pos1Reversed + total) % ring1;
        pos2 = (pos2 + 2 * total) & (ring23 - 1);
        pos3 = (pos3 + 4 * total) & (ring23 - 1);
        writeIndex = (writeIndex + 8 * total) & (ring23 - 1);
    }

    // Stage 1's rings: each window in one piece, then the rest of the mirror
    // (ring[i] == ring[i + ring1]) from it.
    for (int k = 0; k < ring1; ++k)
        history1[pos1 + k] = xf[ring1 - 1 - k];
    std::memcpy (history1Reversed + pos1Reversed, xf, sizeof (double) * ring1);
    for (double* ring : { history1, history1Reversed })
    {
        const int at = ring == history1 ? pos1 : pos1Reversed;
        std::memcpy (ring, ring + ring1, sizeof (double) * static_cast<size_t> (at));
        std::memcpy (ring + at + ring1, ring + at, sizeof (double) * static_cast<size_t> (ring1 - at));
    }
    // Sample count - 1 - q: y[2 s] is y0, y[2 s + 1] the input 43 back;
    // z[4 s + 1] and z[4 s + 3] are y[2 s - 8] and y[2 s - 7].
    auto put = [] (double* ring, int at, double v)
    {
        at &= ring23 - 1;
        ring[at] = ring[at + ring23] = v;
    };
    for (int q = 0; q < history2Samples; ++q)
    {
        put (history2, pos2 - 2 - 2 * q, y0[history2Samples - 1 - q]);
        put (history2, pos2 - 1 - 2 * q, xf[ring1 - 1 - q - centre1]);
    }
    for (int q = 0; q < history3Samples; ++q)
    {
        put (history3, pos3 - 4 - 4 * q, z0[history3Samples - 1 - q]);
        put (history3, pos3 - 3 - 4 * q, y0[history2Samples - 1 - q - 4]);
        put (history3, pos3 - 2 - 4 * q, z2[history3Samples - 1 - q]);
        put (history3, pos3 - 1 - 4 * q, xf[ring1 - 1 - q - 4 - centre1]);
    }
    for (int r = 0; r < rows; ++r)
        for (int p = 0; p < 8; ++p)
        {
            const int at = (writeIndex - 8 * (rows - r) + p) & (ring23 - 1);
            peaks[at] = peaks[at + ring23] = u[p][r];
        }
}

void TruePeakOversampler::processBlockBaseline (const double* input, Result* output, int n) noexcept
{
    runBlock<BaselineQuad> (input, output, n);
}

#if defined(BRIMVAULT_WIDE_TARGET)
BRIMVAULT_WIDE_TARGET void TruePeakOversampler::processBlockWide (const double* input, Result* output, int n) noexcept
{
    runBlock<WideQuad> (input, output, n);
}
#else
void TruePeakOversampler::processBlockWide (const double* input, Result* output, int n) noexcept
{
    runBlock<BaselineQuad> (input, output, n);
}
#endif

#if defined(BRIMVAULT_OCTET_TARGET)
BRIMVAULT_OCTET_TARGET void TruePeakOversampler::processBlockOctets (const double* input, Result* output, int n) noexcept
{
    runBlock<Octet> (input, output, n);
}
#else
void TruePeakOversampler::processBlockOctets (const double* input, Result* output, int n) noexcept
{
    processBlockWide (input, output, n);
}
#endif

} // namespace brimvault::engine
