#include <brimvault/engine/StereoTruePeakOversampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "TruePeakLanes.h"

namespace brimvault::engine
{

static_assert (halfBand175OuterCount == 88 && halfBand35OuterCount == 18, "the tap counts the sums below are written for");

StereoTruePeakOversampler::StereoTruePeakOversampler (Instructions instructions) noexcept
{
    for (int k = 0; k < 44; ++k)
        coeff1[2 * k] = coeff1[2 * k + 1] = 2.0 * halfBand175Outer[k];
    for (int k = 0; k < 9; ++k)
        for (int j = 0; j < 4; ++j)
            coeff23[4 * k + j] = 2.0 * halfBand35Outer[k];

    wide = instructions != Instructions::baseline && vectorpaths::widestAvailable();

    reset();
}

void StereoTruePeakOversampler::reset() noexcept
{
    std::fill (std::begin (newest), std::end (newest), 0.0);
    std::fill (std::begin (ordered), std::end (ordered), 0.0);
    std::fill (std::begin (stage2), std::end (stage2), 0.0);
    std::fill (std::begin (stage3), std::end (stage3), 0.0);
    std::fill (std::begin (lastPeaks), std::end (lastPeaks), 0.0);
    newestAt = newestSize - newestKept;
    orderedEnd = orderedKept;
    stage2End = stage3End = stageKept;
    count = 0;
}

// TruePeakOversampler::run() for both channels: in every vector, lanes 0 and
// 1 hold the left and right values of one position, lanes 2 and 3 those of
// the next, and each lane adds exactly what run() adds for its channel.
template <typename Q>
BRIMVAULT_ALWAYS_INLINE void StereoTruePeakOversampler::run (double x0, double x1, Result& left, Result& right) noexcept
{
    const double largest = std::numeric_limits<double>::max();
    const Pair x = pairOf (std::fabs (x0) <= largest ? x0 : 0.0, std::fabs (x1) <= largest ? x1 : 0.0);

    // Stage 1, 175 taps. w[2 k] holds input k back, v[2 k] input 87 - k back.
    if (newestAt == 0)
    {
        std::memmove (newest + 2 * (newestSize - newestKept), newest, sizeof (double) * 2 * newestKept);
        newestAt = newestSize - newestKept;
    }
    --newestAt;
    double* const w = newest + 2 * newestAt;
    store (w, x);

    if (orderedEnd == orderedSize)
    {
        std::memmove (ordered, ordered + 2 * (orderedSize - orderedKept), sizeof (double) * 2 * orderedKept);
        orderedEnd = orderedKept;
    }
    store (ordered + 2 * orderedEnd, x);
    ++orderedEnd;
    const double* const v = ordered + 2 * (orderedEnd - 88);

    // Folded pairs k and k + 1 of both channels. run()'s partial sum j holds
    // pairs 4 j + l + 16 r in its lane l; here lanes 0 and 1 of it are in
    // a01[j], lanes 2 and 3 in a23[j]. The newest input comes from the
    // register: its store may not have retired yet.
    auto term = [w, v, this] (int k) { return load<Q> (coeff1 + 2 * k) * (load<Q> (w + 2 * k) + load<Q> (v + 2 * k)); };
    Q a01[4], a23[4];
    a01[0] = load<Q> (coeff1) * (joinPairs<Q> (x, load<Pair> (w + 2)) + load<Q> (v));
    a23[0] = term (2);
    for (int j = 1; j < 4; ++j)
    {
        a01[j] = term (4 * j);
        a23[j] = term (4 * j + 2);
    }
    for (int r = 1; r < 3; ++r)
        for (int j = 0; j < 4 && 4 * j + 16 * r < 44; ++j)
        {
            a01[j] += term (4 * j + 16 * r);
            a23[j] += term (4 * j + 16 * r + 2);
        }
    const Q s01 = (a01[0] + a01[2]) + (a01[1] + a01[3]);
    const Q s23 = (a23[0] + a23[2]) + (a23[1] + a23[3]);
    const Pair y = (lowPair (s01) + lowPair (s23)) + (highPair (s01) + highPair (s23));

    // Stage 2, 35 taps, on the new pair (interpolated, and the input 43 back).
    // Position r relative to the first new one is at h2[2 r].
    if (stage2End + 2 > stage2Size)
    {
        std::memmove (stage2, stage2 + 2 * (stage2End - stageKept), sizeof (double) * 2 * stageKept);
        stage2End = stageKept;
    }
    double* const h2 = stage2 + 2 * stage2End;
    const Q f2 = joinPairs<Q> (y, load<Pair> (w + 2 * 43));
    store (h2, f2);
    stage2End += 2;

    // Outputs at 0 and 1: c[k] (value at t - k + value at t - 17 + k).
    auto fold2 = [h2, this] (Q newer, int k) { return load<Q> (coeff23 + 4 * k) * (newer + load<Q> (h2 + 2 * (k - 17))); };
    const Q p2 = load<Q> (h2 - 4);
    const Q q2 = load<Q> (h2 - 8);
    Q even2 = fold2 (f2, 0);
    Q odd2 = fold2 (shuffle4<2, 3, 4, 5> (p2, f2), 1);
    even2 += fold2 (p2, 2);
    odd2 += fold2 (shuffle4<2, 3, 4, 5> (q2, p2), 3);
    even2 += fold2 (q2, 4);
    odd2 += fold2 (load<Q> (h2 - 10), 5);
    even2 += fold2 (load<Q> (h2 - 12), 6);
    odd2 += fold2 (load<Q> (h2 - 14), 7);
    even2 += fold2 (load<Q> (h2 - 16), 8);
    const Q out2 = even2 + odd2;
    const Q passed2 = load<Q> (h2 - 16);   // 8 back: the centre taps

    // Stage 3, 35 taps, on four new values in time order: interpolated,
    // passed, interpolated, passed. Outputs at 0 and 1 (a), 2 and 3 (b).
    if (stage3End + 4 > stage3Size)
    {
        std::memmove (stage3, stage3 + 2 * (stage3End - stageKept), sizeof (double) * 2 * stageKept);
        stage3End = stageKept;
    }
    double* const h3 = stage3 + 2 * stage3End;
    const Q f3a = shuffle4<0, 1, 4, 5> (out2, passed2);
    const Q f3b = shuffle4<2, 3, 6, 7> (out2, passed2);
    store (h3, f3a);
    store (h3 + 4, f3b);
    stage3End += 4;

    auto fold3 = [h3, this] (Q newer, int older, int k) { return load<Q> (coeff23 + 4 * k) * (newer + load<Q> (h3 + 2 * older)); };
    const Q p3 = load<Q> (h3 - 4);                          // -2, -1
    const Q m1 = shuffle4<2, 3, 4, 5> (p3, f3a);            // -1, 0
    const Q m3 = load<Q> (h3 - 6);                          // -3, -2
    const Q m4 = load<Q> (h3 - 8);
    const Q m5 = load<Q> (h3 - 10);
    const Q m6 = load<Q> (h3 - 12);

    Q evenA = fold3 (f3a, -17, 0);
    Q oddA = fold3 (m1, -16, 1);
    evenA += fold3 (p3, -15, 2);
    oddA += fold3 (m3, -14, 3);
    evenA += fold3 (m4, -13, 4);
    oddA += fold3 (m5, -12, 5);
    evenA += fold3 (m6, -11, 6);
    oddA += fold3 (load<Q> (h3 - 14), -10, 7);
    evenA += fold3 (load<Q> (h3 - 16), -9, 8);

    Q evenB = fold3 (f3b, -15, 0);
    Q oddB = fold3 (shuffle4<2, 3, 4, 5> (f3a, f3b), -14, 1);
    evenB += fold3 (f3a, -13, 2);
    oddB += fold3 (m1, -12, 3);
    evenB += fold3 (p3, -11, 4);
    oddB += fold3 (m3, -10, 5);
    evenB += fold3 (m4, -9, 6);
    oddB += fold3 (m5, -8, 7);
    evenB += fold3 (m6, -7, 8);

    const Q outA = magnitude (evenA + oddA);
    const Q outB = magnitude (evenB + oddB);
    const Q passedA = magnitude (load<Q> (h3 - 16));   // 8 back: the centre taps
    const Q passedB = magnitude (m6);

    // This call's eight magnitudes in time order, two positions per vector.
    const Q r0 = shuffle4<0, 1, 4, 5> (outA, passedA);
    const Q r1 = shuffle4<2, 3, 6, 7> (outA, passedA);
    const Q r2 = shuffle4<0, 1, 4, 5> (outB, passedB);
    const Q r3 = shuffle4<2, 3, 6, 7> (outB, passedB);

    // The window of the sample latency() calls back, P - 5 .. P + 5 with P
    // the last call's last position: its values in lanes 0 and 1 (lanes 2
    // and 3 hold the next position's, searched alike and not used).
    const Q w_1 = load<Q> (lastPeaks + 4);
    const Q w0 = load<Q> (lastPeaks + 6);
    const Q w1 = load<Q> (lastPeaks + 8);
    const Q w2 = load<Q> (lastPeaks + 10);
    const Q w3 = load<Q> (lastPeaks + 12);
    const Q w4 = shuffle4<2, 3, 4, 5> (w3, r0);
    const Q w5 = r0;
    const Q w6 = shuffle4<2, 3, 4, 5> (r0, r1);
    const Q w7 = r1;
    const Q w8 = shuffle4<2, 3, 4, 5> (r1, r2);
    const Q w9 = r2;
    store (lastPeaks, r0);
    store (lastPeaks + 4, r1);
    store (lastPeaks + 8, r2);
    store (lastPeaks + 12, r3);

    ++count;
    if (count - 1 < latency())
    {
        left = right = { false, 0.0 };
        return;
    }

    // As run(): the largest of the nine, its first occurrence's neighbours
    // and the parabola's vertex where it lies above.
    const Q j = maxOf (maxOf (maxOf (maxOf (w0, w1), maxOf (w2, w3)), maxOf (maxOf (w4, w5), maxOf (w6, w7))), w8);
    // The first of equal maxima, found as a tree: "the left one where it
    // matches, else the right one" picks the first match in any grouping, so
    // the result is run()'s, in three steps rather than eight in a chain.
    struct Match
    {
        decltype (equal (j, j)) found;
        Q below, above;
    };
    auto at = [&j] (Q wk, Q below, Q above) { return Match { equal (wk, j), below, above }; };
    auto first = [] (const Match& a, const Match& b)
    {
        return Match { either (a.found, b.found), choose (a.found, a.below, b.below), choose (a.found, a.above, b.above) };
    };
    const Match m01 = first (at (w0, w_1, w1), at (w1, w0, w2));
    const Match m23 = first (at (w2, w1, w3), at (w3, w2, w4));
    const Match m45 = first (at (w4, w3, w5), at (w5, w4, w6));
    const Match m67 = first (at (w6, w5, w7), at (w7, w6, w8));
    const Match m0_7 = first (first (m01, m23), first (m45, m67));
    // None of w0 .. w7 matches: the maximum is w8.
    const Q l = choose (m0_7.found, m0_7.below, w7);
    const Q m = choose (m0_7.found, m0_7.above, w9);

    const Q zero = make4<Q> (0.0, 0.0, 0.0, 0.0);
    const Q nn = l - make4<Q> (2.0, 2.0, 2.0, 2.0) * j + m;
    const Q d = l - m;
    const Q o = j - d * d / (make4<Q> (8.0, 8.0, 8.0, 8.0) * nn);   // used only where nn < 0
    const auto useVertex = both (both (less (nn, zero), lessEqual (l, j)), both (lessEqual (m, j), less (j, o)));
    const Q peak = choose (useVertex, o, j);
    left = { true, lane (peak, 0) };
    right = { true, lane (peak, 1) };
}

void StereoTruePeakOversampler::processBaseline (double x0, double x1, Result& left, Result& right) noexcept
{
    run<BaselineQuad> (x0, x1, left, right);
}

#if defined(BRIMVAULT_WIDE_TARGET)
BRIMVAULT_WIDE_TARGET void StereoTruePeakOversampler::processWide (double x0, double x1, Result& left, Result& right) noexcept
{
    run<WideQuad> (x0, x1, left, right);
}
#else
void StereoTruePeakOversampler::processWide (double x0, double x1, Result& left, Result& right) noexcept
{
    run<BaselineQuad> (x0, x1, left, right);
}
#endif

} // namespace brimvault::engine
