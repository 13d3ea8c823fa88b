#include <brimvault/engine/StereoTruePeakOversampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "OctetPaths.h"
#include "TruePeakLanes.h"

#if defined(BRIMVAULT_OCTET_TARGET)
  #include <immintrin.h>
#endif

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

    if (instructions != Instructions::baseline && vectorpaths::widestAvailable())
        path = instructions == Instructions::widest && vectorpaths::octetsAvailable() ? Path::octet : Path::quad;

    reset();
}

void StereoTruePeakOversampler::reset() noexcept
{
    std::fill (std::begin (newest), std::end (newest), 0.0);
    std::fill (std::begin (ordered), std::end (ordered), 0.0);
    std::fill (std::begin (records), std::end (records), 0.0);
    std::fill (std::begin (stage3History), std::end (stage3History), 0.0);
    std::fill (std::begin (peakPairs), std::end (peakPairs), 0.0);
    step = 0;
    count = 0;
}

void StereoTruePeakOversampler::shiftHistories() noexcept
{
    std::memmove (newest + 2 * spare, newest, sizeof (double) * 2 * newestKept);
    std::memmove (ordered, ordered + 2 * spare, sizeof (double) * 2 * orderedKept);
    std::memmove (records, records + recordSize * spare, sizeof (double) * recordSize * recordsKept);
    std::memmove (stage3History, stage3History + 2 * 4 * spare, sizeof (double) * 2 * stage3Kept);
    step = 0;
}

namespace
{
    // Lane-wise operations on pairs, each the scalar operation in both lanes.
#if BRIMVAULT_VECTOR_EXTENSIONS
    using PairMask = PairBits;
    BRIMVAULT_ALWAYS_INLINE PairMask pairLess (Pair a, Pair b) noexcept { return a < b; }
    BRIMVAULT_ALWAYS_INLINE PairMask pairLessEqual (Pair a, Pair b) noexcept { return a <= b; }
    BRIMVAULT_ALWAYS_INLINE PairMask pairEqual (Pair a, Pair b) noexcept { return a == b; }
    BRIMVAULT_ALWAYS_INLINE PairMask pairBoth (PairMask a, PairMask b) noexcept { return a & b; }
    BRIMVAULT_ALWAYS_INLINE PairMask pairEither (PairMask a, PairMask b) noexcept { return a | b; }
    BRIMVAULT_ALWAYS_INLINE Pair pairChoose (PairMask m, Pair a, Pair b) noexcept { return m ? a : b; }
#else
    struct PairMask
    {
        bool v[2];
    };
    inline PairMask pairLess (Pair a, Pair b) noexcept { return { { a[0] < b[0], a[1] < b[1] } }; }
    inline PairMask pairLessEqual (Pair a, Pair b) noexcept { return { { a[0] <= b[0], a[1] <= b[1] } }; }
    inline PairMask pairEqual (Pair a, Pair b) noexcept { return { { a[0] == b[0], a[1] == b[1] } }; }
    inline PairMask pairBoth (PairMask a, PairMask b) noexcept { return { { a.v[0] && b.v[0], a.v[1] && b.v[1] } }; }
    inline PairMask pairEither (PairMask a, PairMask b) noexcept { return { { a.v[0] || b.v[0], a.v[1] || b.v[1] } }; }
    inline Pair pairChoose (PairMask m, Pair a, Pair b) noexcept { return pairOf (m.v[0] ? a[0] : b[0], m.v[1] ? a[1] : b[1]); }
#endif

    // std::max (a, b) in both lanes: a < b ? b : a, ties and not-a-number alike.
    BRIMVAULT_ALWAYS_INLINE Pair pairMax (Pair a, Pair b) noexcept { return pairChoose (pairLess (a, b), b, a); }
}

// The peaks of the sample latency() calls back from the last call's eight
// magnitudes and this call's (two positions in each of mags[0 .. 3], in time
// order), which are kept for the next call. The search runs on pairs, one
// position of both channels each: this call's positions come straight from
// the halves of mags, with no shuffle between them and the result that the
// next sample waits for.
template <typename Q>
BRIMVAULT_ALWAYS_INLINE void StereoTruePeakOversampler::findPeaks (const Q (&mags)[4], Result& left, Result& right) noexcept
{
    // The window P - 5 .. P + 5, with P the last call's last position.
    const Pair w_1 = load<Pair> (peakPairs + 4);
    const Pair w0 = load<Pair> (peakPairs + 6);
    const Pair w1 = load<Pair> (peakPairs + 8);
    const Pair w2 = load<Pair> (peakPairs + 10);
    const Pair w3 = load<Pair> (peakPairs + 12);
    const Pair w4 = load<Pair> (peakPairs + 14);
    const Pair w5 = lowPair (mags[0]);
    const Pair w6 = highPair (mags[0]);
    const Pair w7 = lowPair (mags[1]);
    const Pair w8 = highPair (mags[1]);
    const Pair w9 = lowPair (mags[2]);
    for (int i = 0; i < 4; ++i)
        store (peakPairs + 4 * i, mags[i]);

    ++count;
    if (count - 1 < latency())
    {
        left = right = { false, 0.0 };
        return;
    }

    // As run(): the largest of the nine, its first occurrence's neighbours
    // and the parabola's vertex where it lies above.
    const Pair j = pairMax (pairMax (pairMax (pairMax (w0, w1), pairMax (w2, w3)), pairMax (pairMax (w4, w5), pairMax (w6, w7))), w8);
    // The first of equal maxima, found as a tree: "the left one where it
    // matches, else the right one" picks the first match in any grouping, so
    // the result is run()'s, in three steps rather than eight in a chain.
    struct Match
    {
        PairMask found;
        Pair below, above;
    };
    auto at = [&j] (Pair wk, Pair below, Pair above) { return Match { pairEqual (wk, j), below, above }; };
    auto first = [] (const Match& a, const Match& b)
    {
        return Match { pairEither (a.found, b.found), pairChoose (a.found, a.below, b.below), pairChoose (a.found, a.above, b.above) };
    };
    const Match m01 = first (at (w0, w_1, w1), at (w1, w0, w2));
    const Match m23 = first (at (w2, w1, w3), at (w3, w2, w4));
    const Match m45 = first (at (w4, w3, w5), at (w5, w4, w6));
    const Match m67 = first (at (w6, w5, w7), at (w7, w6, w8));
    const Match m0_7 = first (first (m01, m23), first (m45, m67));
    // None of w0 .. w7 matches: the maximum is w8.
    const Pair l = pairChoose (m0_7.found, m0_7.below, w7);
    const Pair m = pairChoose (m0_7.found, m0_7.above, w9);

    const Pair zero = pairOf (0.0, 0.0);
    const Pair nn = l - pairOf (2.0, 2.0) * j + m;
    const Pair d = l - m;
    const Pair o = j - d * d / (pairOf (8.0, 8.0) * nn);   // used only where nn < 0
    const PairMask useVertex = pairBoth (pairBoth (pairLess (nn, zero), pairLessEqual (l, j)), pairBoth (pairLessEqual (m, j), pairLess (j, o)));
    const Pair peak = pairChoose (useVertex, o, j);
    left = { true, lane (peak, 0) };
    right = { true, lane (peak, 1) };
}

// TruePeakOversampler::run() for both channels: in every vector, lanes 0 and
// 1 hold the left and right values of one position, lanes 2 and 3 those of
// the next, and each lane adds exactly what run() adds for its channel.

// Stage 1, 175 taps: the interpolated value of both channels. w[2 k] holds
// input k back, v[2 k] input 87 - k back; the newest input x comes from the
// register, as its store may not have retired yet.
namespace
{
template <typename Q>
BRIMVAULT_ALWAYS_INLINE Pair stage1 (Pair x, const double* w, const double* v, const double* coeff1) noexcept
{
    // Folded pairs k and k + 1 of both channels. run()'s partial sum j holds
    // pairs 4 j + l + 16 r in its lane l; here lanes 0 and 1 of it are in
    // a01[j], lanes 2 and 3 in a23[j].
    auto term = [w, v, coeff1] (int k) { return load<Q> (coeff1 + 2 * k) * (load<Q> (w + 2 * k) + load<Q> (v + 2 * k)); };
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
    return (lowPair (s01) + lowPair (s23)) + (highPair (s01) + highPair (s23));
}

// Stage 2, 35 taps, on the new pair at positions 0 and 1: stage 1's value y
// and the input 43 back. Gives the outputs at 0 and 1, and the values passed
// through at -8 and -7 (the centre taps). r is this call's record; the
// record of the call m back holds positions (-2 m - 1, -2 m) at r[-8 m],
// (-2 m, -2 m + 1) at r[-8 m + 4]. c holds each coefficient four times.
template <typename Q>
BRIMVAULT_ALWAYS_INLINE void stage2 (Pair y, const double* w, double* r, const double* c, Q& out, Q& passed) noexcept
{
    constexpr int recordSize = 8;
    const Q now = joinPairs<Q> (y, load<Pair> (w + 2 * 43));
    const Q before = joinPairs<Q> (load<Pair> (r - recordSize + 6), y);
    store (r, before);
    store (r + 4, now);

    // c[k] (value at t - k + value at t - 17 + k), even and odd k apart.
    auto fold = [c] (Q newer, const double* older, int k) { return load<Q> (c + 4 * k) * (newer + load<Q> (older)); };
    Q even = fold (now, r - 8 * recordSize, 0);
    Q odd = fold (before, r - 8 * recordSize + 4, 1);
    for (int m = 1; m < 4; ++m)
    {
        even += fold (load<Q> (r - m * recordSize + 4), r - (8 - m) * recordSize, 2 * m);
        odd += fold (load<Q> (r - m * recordSize), r - (8 - m) * recordSize + 4, 2 * m + 1);
    }
    even += fold (load<Q> (r - 4 * recordSize + 4), r - 4 * recordSize, 8);
    out = even + odd;
    passed = load<Q> (r - 4 * recordSize + 4);
}

// Stage 3, 35 taps, on four new values in time order: interpolated, passed,
// interpolated, passed, at h3[0 .. 7] after the 17 before them. Gives this
// call's eight magnitudes at eight times the rate in time order, two
// positions in each of mags[0 .. 3].
template <typename Q>
BRIMVAULT_ALWAYS_INLINE void stage3 (const Q& out2, const Q& passed2, double* h3, const double* c, Q (&mags)[4]) noexcept
{
    // Outputs at 0 and 1 (a), 2 and 3 (b).
    const Q f3a = shuffle4<0, 1, 4, 5> (out2, passed2);
    const Q f3b = shuffle4<2, 3, 6, 7> (out2, passed2);
    store (h3, f3a);
    store (h3 + 4, f3b);

    auto fold3 = [h3, c] (Q newer, int older, int k) { return load<Q> (c + 4 * k) * (newer + load<Q> (h3 + 2 * older)); };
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

    mags[0] = shuffle4<0, 1, 4, 5> (outA, passedA);
    mags[1] = shuffle4<2, 3, 6, 7> (outA, passedA);
    mags[2] = shuffle4<0, 1, 4, 5> (outB, passedB);
    mags[3] = shuffle4<2, 3, 6, 7> (outB, passedB);
}
}

template <typename Q>
BRIMVAULT_ALWAYS_INLINE void StereoTruePeakOversampler::run (double x0, double x1, Result& left, Result& right) noexcept
{
    const double largest = std::numeric_limits<double>::max();
    const Pair x = pairOf (std::fabs (x0) <= largest ? x0 : 0.0, std::fabs (x1) <= largest ? x1 : 0.0);

    if (step == spare)
        shiftHistories();

    double* const w = newest + 2 * (spare - 1 - step);
    store (w, x);
    double* const v = ordered + 2 * step;
    store (v + 2 * orderedKept, x);
    const Pair y = stage1<Q> (x, w, v, coeff1);

    Q out2, passed2;
    stage2 (y, w, records + recordSize * (recordsKept + step), coeff23, out2, passed2);
    Q mags[4];
    stage3 (out2, passed2, stage3History + 2 * (stage3Kept + 4 * step), coeff23, mags);
    ++step;
    findPeaks (mags, left, right);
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

#if defined(BRIMVAULT_OCTET_TARGET)
namespace
{
    using vectorpaths::Octet;

    BRIMVAULT_OCTET_TARGET BRIMVAULT_ALWAYS_INLINE Octet octetAt (const double* p) noexcept
    {
        Octet v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    BRIMVAULT_OCTET_TARGET BRIMVAULT_ALWAYS_INLINE void storeOctet (double* p, const Octet& v) noexcept
    {
        std::memcpy (p, &v, sizeof v);
    }

    // c (a + b), three octets read from memory.
    BRIMVAULT_OCTET_TARGET BRIMVAULT_ALWAYS_INLINE Octet folded (const double* c, const double* a, const double* b) noexcept
    {
        return octetAt (c) * (octetAt (a) + octetAt (b));
    }

    // Pair i (lanes 2 i and 2 i + 1) of an octet.
    template <int i>
    BRIMVAULT_OCTET_TARGET BRIMVAULT_ALWAYS_INLINE Pair pairIn (const Octet& v) noexcept
    {
        return __builtin_shufflevector (v, v, 2 * i, 2 * i + 1);
    }
}

// Stage 1 on eight lanes: an octet holds four folded pairs of both channels,
// so it carries all four of run()'s partial sums at once, each lane adding
// what run() adds for its channel in the same order. Only the first pair of
// the first sum holds the newest input; it is finished on its own, so that
// the rest need not wait for the input (the next sample waits for this one's
// peak, so the chain from input to peak is what counts).
// older holds the inputs 1 to 4 back.
BRIMVAULT_OCTET_TARGET BRIMVAULT_ALWAYS_INLINE Pair stage1Octets (Pair x, const Octet& older, const double* w, const double* v, const double* coeff1) noexcept
{
    // The sums as if the newest input were the one before it (lanes 0 and 1
    // of the first term wrong, all other lanes right).
    const Octet first = octetAt (coeff1) * (__builtin_shufflevector (older, older, 0, 1, 0, 1, 2, 3, 4, 5) + octetAt (v));
    const Octet second = folded (coeff1 + 32, w + 32, v + 32);
    const Octet third = folded (coeff1 + 64, w + 64, v + 64);
    const Octet acc0 = (first + second) + third;
    Octet acc1 = folded (coeff1 + 8, w + 8, v + 8);
    Octet acc2 = folded (coeff1 + 16, w + 16, v + 16);
    Octet acc3 = folded (coeff1 + 24, w + 24, v + 24);
    acc1 += folded (coeff1 + 40, w + 40, v + 40);
    acc2 += folded (coeff1 + 48, w + 48, v + 48);
    acc3 += folded (coeff1 + 56, w + 56, v + 56);
    acc1 += folded (coeff1 + 72, w + 72, v + 72);
    acc2 += folded (coeff1 + 80, w + 80, v + 80);
    const Octet acc13 = acc1 + acc3;
    const Octet sum = (acc0 + acc2) + acc13;   // pairs 1 to 3 of run()'s lanes

    // Pair 0 with the newest input, in the same order.
    const Pair p0 = (((load<Pair> (coeff1) * (x + load<Pair> (v)) + pairIn<0> (second)) + pairIn<0> (third)) + pairIn<0> (acc2)) + pairIn<0> (acc13);
    return (p0 + pairIn<2> (sum)) + (pairIn<1> (sum) + pairIn<3> (sum));
}

// Stages 2 and 3 and the peak search on quads, as run(): on octets their
// sums are shorter, but each needs more shuffles between input and peak.
BRIMVAULT_OCTET_TARGET void StereoTruePeakOversampler::processOctets (double x0, double x1, Result& left, Result& right) noexcept
{
    const double largest = std::numeric_limits<double>::max();
    const Pair x = pairOf (std::fabs (x0) <= largest ? x0 : 0.0, std::fabs (x1) <= largest ? x1 : 0.0);

    if (step == spare)
        shiftHistories();

    // Each call stores its four newest inputs whole, so that every octet read
    // back is one earlier store, not pieces of several (which the processor
    // cannot forward before they retire).
    double* const w = newest + 2 * (spare - 1 - step);
    double* const v = ordered + 2 * step;
    store (v + 2 * orderedKept, x);
    const Octet older = octetAt (w + 2);
    storeOctet (w, __builtin_shufflevector ((Octet) _mm512_castpd128_pd512 ((__m128d) x), older, 0, 1, 8, 9, 10, 11, 12, 13));
    const Pair y = stage1Octets (x, older, w, v, coeff1);

    Quad out2, passed2;
    stage2 (y, w, records + recordSize * (recordsKept + step), coeff23, out2, passed2);
    Quad mags[4];
    stage3 (out2, passed2, stage3History + 2 * (stage3Kept + 4 * step), coeff23, mags);
    ++step;
    findPeaks (mags, left, right);
}
#else
void StereoTruePeakOversampler::processOctets (double x0, double x1, Result& left, Result& right) noexcept
{
    processWide (x0, x1, left, right);
}
#endif

} // namespace brimvault::engine
