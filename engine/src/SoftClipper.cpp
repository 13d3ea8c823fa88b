#include <brimvault/engine/SoftClipper.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "OctetPaths.h"
#include "VectorPaths.h"

namespace brimvault::engine
{

namespace
{
    using vectorpaths::BaselineDot;
    using vectorpaths::convolvePushedFolded;
#if defined(BRIMVAULT_WIDE_TARGET)
    using vectorpaths::WideDot;
#endif

    // The histories of `count` clippers (one or two) convolved with the same
    // symmetric taps, right after `newest` was pushed into each.
    template <typename Dot, int n, int count>
    BRIMVAULT_ALWAYS_INLINE void convolveEach (const StereoFirHistory* const (&h)[count], const StereoPair (&newest)[count], const StereoPair* taps,
                                               StereoPair (&out)[count]) noexcept
    {
        if constexpr (count == 2)
        {
            if (! h[0]->silent() && ! h[1]->silent())
            {
                Dot::template run2FoldedNewest<n> (newest[0], newest[1], h[0]->newest(), h[1]->newest(), taps, out[0], out[1]);
                return;
            }
        }

        for (int c = 0; c < count; ++c)
            out[c] = convolvePushedFolded<Dot, n> (*h[c], newest[c], taps);
    }
}

static_assert (halfBand175OuterCount == 88 && halfBand35OuterCount == 18, "tap counts the latency depends on");
static_assert (softClipperLowPassTaps == 115, "tap count the latency depends on");

SoftClipper::SoftClipper (Instructions instructions)
{
    if (instructions != Instructions::baseline && vectorpaths::widestAvailable())
        path = instructions == Instructions::widest && vectorpaths::octetsAvailable() ? Path::octet : Path::quad;

    spreadTaps (halfBand175Outer, outer1, 2.0, upTaps1);
    spreadTaps (halfBand35Outer, outer2, 2.0, upTaps2);
    spreadTaps (halfBand35Outer, outer2, 1.0, downTaps2);
    spreadTaps (halfBand175Outer, outer1, 1.0, downTaps1);
    spreadTaps (softClipperLowPass, softClipperLowPassTaps, 1.0, lowPassTaps);

    runOldestFirst1.resize (outer1 - 1 + maxRun);
    runNewestFirst1.resize (outer1 - 1 + maxRun);
    runOldestFirst2.resize (outer2 - 1 + 2 * maxRun);
    runNewestFirst2.resize (outer2 - 1 + 2 * maxRun);
    runInterpolated.resize (2 * maxRun);
    reset();
}

void SoftClipper::reset (double threshold) noexcept
{
    up1.reset();
    up2.reset();

    const StereoPair zero = makePair (0.0, 0.0);
    state = ClipState { zero, zero, zero, makePair (threshold, threshold) };

    down2Outer.reset();
    down2Centre.reset();
    down1Outer.reset();
    down1Centre.reset();
    for (auto& held : heldCorrection)
        held = makePair (0.0, 0.0);
    heldHalfRate = makePair (0.0, 0.0);
    lowPass.reset();
    quietCalls = quietSpan;
}

void SoftClipper::upsample (double left, double right, SubSamples& out) noexcept
{
    // (Eight-double vectors do not pay one sample at a time: the interpolators'
    // sums are chains as long as on four, and the filters are not what
    // limits the rate here.)
    if (path == Path::baseline)
        upsampleWith<BaselineDot> (left, right, out);
    else
        upsampleWide (left, right, out);
}

template <typename Dot>
BRIMVAULT_ALWAYS_INLINE void SoftClipper::upsampleWith (double left, double right, SubSamples& out) noexcept
{
    // Twice the rate: the interpolated value, then the input 43 samples back.
    const StereoPair input = makePair (left, right);
    up1.push (input);
    const StereoPair half[2] = { convolvePushedFolded<Dot, outer1> (up1, input, upTaps1), up1.at (centre1) };

    // Four times: the same again on each of the two.
    for (int i = 0; i < 2; ++i)
    {
        up2.push (half[i]);
        const StereoPair interpolated = convolvePushedFolded<Dot, outer2> (up2, half[i], upTaps2);
        const StereoPair centre = up2.at (centre2);
        out.s[0][2 * i] = leftOf (interpolated);
        out.s[1][2 * i] = rightOf (interpolated);
        out.s[0][2 * i + 1] = leftOf (centre);
        out.s[1][2 * i + 1] = rightOf (centre);
    }
}

double SoftClipper::kneeAntiderivative (double z, double c) noexcept
{
    const double a = std::fabs (z);
    const double lower = 1.0 - c;

    if (a <= lower)
        return 0.0;

    if (a < 1.0 + c)
    {
        const double d = a - lower;
        return -(d * d * d) * (1.0 / (12.0 * c));
    }

    const double d = a - 1.0;
    return -(d * d - c * c) * 0.5 - (2.0 / 3.0) * c * c;
}

double SoftClipper::meanCorrection (double u0, double u1, double c) noexcept
{
    const double lower = 1.0 - c;
    const double upper = 1.0 + c;

    if (std::fabs (u0) <= lower && std::fabs (u1) <= lower)
        return 0.0;

    if (u0 >= upper && u1 >= upper)
        return 1.0 - (u0 + u1) * 0.5;

    if (u0 <= -upper && u1 <= -upper)
        return -1.0 - (u0 + u1) * 0.5;

    if (std::fabs (u1 - u0) < 1e-7)
    {
        // The two points (nearly) coincide: the correction at their midpoint.
        double m = (u0 + u1) * 0.5;
        const double sign = m < 0.0 ? -1.0 : 1.0;
        m = std::fabs (m);

        if (m <= lower)
            return 0.0;
        if (m >= upper)
            return (1.0 - m) * sign;

        const double d = m - lower;
        return -sign * d * d * (1.0 / (4.0 * c));
    }

    return (kneeAntiderivative (u1, c) - kneeAntiderivative (u0, c)) / (u1 - u0);
}

#if defined(__GNUC__)
namespace
{
    // The clip arithmetic is written once over a vector of lanes V: a stereo
    // pair (one clipper's two channels) or, with AVX2, four lanes (two
    // clippers' two channels each). Every lane does what the scalar routines
    // do for its own channel; a case's arithmetic runs when any lane needs it,
    // and the lanes that do not need it discard it.
    template <typename V>
    using MaskOf = decltype (V {} < V {});

    template <typename V>
    BRIMVAULT_ALWAYS_INLINE V all (double v) noexcept { return V {} + v; }

    // a where the mask is set, else b, lane by lane.
    template <typename V>
    BRIMVAULT_ALWAYS_INLINE V choose (MaskOf<V> mask, V a, V b) noexcept
    {
        return (V) ((mask & (MaskOf<V>) a) | (~mask & (MaskOf<V>) b));
    }

    template <typename V>
    BRIMVAULT_ALWAYS_INLINE V magnitude (V v) noexcept
    {
        return (V) ((MaskOf<V>) v & (MaskOf<V> {} + 0x7fffffffffffffffll));
    }

#if defined(__x86_64__) || defined(__i386__)
    // Whether any (all) lanes of a mask are set, from the lanes' sign bits in
    // one instruction (SSE2, so on every path); four lanes fold into two first.
    using PairMask = MaskOf<StereoPair>;

    template <typename M>
    BRIMVAULT_ALWAYS_INLINE PairMask foldedMask (const M& m, bool every) noexcept
    {
        if constexpr (sizeof m == sizeof (PairMask))
            return m;
        else
        {
            const PairMask low = __builtin_shufflevector (m, m, 0, 1);
            const PairMask high = __builtin_shufflevector (m, m, 2, 3);
            return every ? low & high : low | high;
        }
    }

    template <typename M>
    BRIMVAULT_ALWAYS_INLINE bool anyOf (const M& m) noexcept
    {
        return __builtin_ia32_movmskpd ((StereoPair) foldedMask (m, false)) != 0;
    }

    template <typename M>
    BRIMVAULT_ALWAYS_INLINE bool allOf (const M& m) noexcept
    {
        return __builtin_ia32_movmskpd ((StereoPair) foldedMask (m, true)) == 3;
    }
#else
    template <typename M>
    BRIMVAULT_ALWAYS_INLINE bool anyOf (const M& m) noexcept
    {
        long long any = 0;
        for (unsigned i = 0; i < sizeof m / sizeof m[0]; ++i)
            any |= m[i];
        return any != 0;
    }

    template <typename M>
    BRIMVAULT_ALWAYS_INLINE bool allOf (const M& m) noexcept
    {
        long long every = -1;
        for (unsigned i = 0; i < sizeof m / sizeof m[0]; ++i)
            every &= m[i];
        return every != 0;
    }
#endif

    // The knee's constants for one half-width c, each computed as the scalar
    // routines compute it.
    template <typename V>
    struct Knee
    {
        V c, lower, upper, minusUpper, inverseTwelveC, inverseFourC, cc, twoThirdsCC;

        explicit Knee (double width) noexcept
            : c (all<V> (width)),
              lower (all<V> (1.0 - width)),
              upper (all<V> (1.0 + width)),
              minusUpper (all<V> (-(1.0 + width))),
              inverseTwelveC (all<V> (1.0 / (12.0 * width))),
              inverseFourC (all<V> (1.0 / (4.0 * width))),
              cc (all<V> (width * width)),
              twoThirdsCC (all<V> ((2.0 / 3.0) * width * width))
        {
        }
    };

    // kneeAntiderivative() on every lane.
    template <typename V>
    BRIMVAULT_ALWAYS_INLINE V kneeAntiderivativeLanes (V z, const Knee<V>& k) noexcept
    {
        const V a = magnitude (z);
        const V d1 = a - k.lower;
        const V inKnee = -(d1 * d1 * d1) * k.inverseTwelveC;
        const V d2 = a - 1.0;
        const V above = -(d2 * d2 - k.cc) * 0.5 - k.twoThirdsCC;
        return choose<V> (a <= k.lower, all<V> (0.0), choose<V> (a < k.upper, inKnee, above));
    }

    // meanCorrection() on every lane, given K of both ends.
    template <typename V>
    BRIMVAULT_ALWAYS_INLINE V meanCorrectionLanes (V u0, V u1, V k0, V k1, const Knee<V>& k) noexcept
    {
        const V mid = (u0 + u1) * 0.5;
        V r = (k1 - k0) / (u1 - u0);

        const MaskOf<V> coincide = magnitude (u1 - u0) < 1e-7;
        if (anyOf (coincide))
        {
            // The two points (nearly) coincide: the correction at their midpoint.
            const V sign = choose<V> (mid < 0.0, all<V> (-1.0), all<V> (1.0));
            const V m = magnitude (mid);
            const V d = m - k.lower;
            const V nearKnee = -sign * d * d * k.inverseFourC;
            const V near = choose<V> (m <= k.lower, all<V> (0.0), choose<V> (m >= k.upper, (1.0 - m) * sign, nearKnee));
            r = choose<V> (coincide, near, r);
        }

        r = choose<V> ((u0 <= k.minusUpper) & (u1 <= k.minusUpper), -1.0 - mid, r);
        r = choose<V> ((u0 >= k.upper) & (u1 >= k.upper), 1.0 - mid, r);
        return choose<V> ((magnitude (u0) <= k.lower) & (magnitude (u1) <= k.lower), all<V> (0.0), r);
    }

    // std::min of each clipper's two channel lanes, in both of them.
    BRIMVAULT_ALWAYS_INLINE StereoPair channelMinimum (StereoPair q) noexcept
    {
        return makePair (std::min (q[0], q[1]), std::min (q[0], q[1]));
    }

#if defined(BRIMVAULT_WIDE_TARGET)
    using vectorpaths::Quad;

    BRIMVAULT_ALWAYS_INLINE Quad channelMinimum (Quad q) noexcept
    {
        // Lanes 0 and 1 are the first clipper's channels, 2 and 3 the second's.
        const Quad first = __builtin_shufflevector (q, q, 0, 0, 2, 2);
        const Quad second = __builtin_shufflevector (q, q, 1, 1, 3, 3);
        return choose<Quad> (second < first, second, first);   // std::min (first, second)
    }
#endif

    // The clip state of the lanes, in and out: previous normalised and raw
    // sub-sample, previous mean correction, previous threshold.
    template <typename V>
    struct LaneState
    {
        V uPrev, xPrev, dPrev, tPrev;
    };

    // clipLanes() where every sub-sample of every lane, and the one before
    // them, lie below the knee and the previous mean correction is 0: every d
    // is then 0, so is every correction, and no link applies. Returns false,
    // touching nothing, where that does not hold. The same operations on the
    // same values as the full loop, so the same bits; most input samples take
    // this way, and it skips the knee's constants and the per-sub-sample tests.
    template <typename V>
    BRIMVAULT_ALWAYS_INLINE bool allQuiet (const V (&x)[SoftClipper::factor], const V& invT, const V& tNow, double c, LaneState<V>& st,
                                           V (&corrections)[SoftClipper::factor]) noexcept
    {
        const V lower = all<V> (1.0 - c);
        V u[SoftClipper::factor];
        MaskOf<V> quiet = (magnitude (st.uPrev) <= lower) & (st.dPrev == 0.0);
        for (int k = 0; k < SoftClipper::factor; ++k)
        {
            u[k] = x[k] * invT;
            quiet &= magnitude (u[k]) <= lower;
        }
        if (! allOf (quiet))
            return false;

        const V zero = all<V> (0.0);
        corrections[0] = (zero + st.dPrev) * 0.5 * st.tPrev;
        for (int k = 1; k < SoftClipper::factor; ++k)
            corrections[k] = (zero + zero) * 0.5 * tNow;
        st.uPrev = u[SoftClipper::factor - 1];
        st.xPrev = x[SoftClipper::factor - 1];
        st.dPrev = zero;
        st.tPrev = tNow;
        return true;
    }

    // The four corrections of the sub-samples before these, for every lane:
    // x[k] the lanes' sub-samples, invT and tNow the lanes' thresholds.
    template <typename V>
    // The thresholds come by reference: clang refuses a 256-bit vector passed
    // by value into a function not compiled for the wide target.
    BRIMVAULT_ALWAYS_INLINE void clipLanes (const V (&x)[SoftClipper::factor], const V& invT, const V& tNow, double c, double b, LaneState<V>& st,
                                            V (&corrections)[SoftClipper::factor]) noexcept
    {
        if (allQuiet (x, invT, tNow, c, st, corrections))
            return;

        const Knee<V> knee (c);
        const V linkAmount = all<V> (b);
        V kPrev = kneeAntiderivativeLanes (st.uPrev, knee);

#pragma GCC unroll 4
        for (int k = 0; k < SoftClipper::factor; ++k)
        {
            const V u = x[k] * invT;
            V kNow = all<V> (0.0);
            V d = all<V> (0.0);

            // Both ends of every lane below the knee: no correction (and K is 0).
            const MaskOf<V> quiet = (magnitude (st.uPrev) <= knee.lower) & (magnitude (u) <= knee.lower);
            if (! allOf (quiet))
            {
                kNow = kneeAntiderivativeLanes (u, knee);
                d = meanCorrectionLanes (st.uPrev, u, kPrev, kNow, knee);
            }

            // The correction of the previous sub-sample.
            V e = (d + st.dPrev) * 0.5 * st.tPrev;

            if (b > 0.0 && anyOf (e != 0.0))
            {
                // The share of the previous sub-sample each correction removes (0 =
                // none, -1 = all), then the link toward the larger share.
                const V ratio = e / st.xPrev;
                V q = choose<V> (ratio < -1.0, all<V> (-1.0), choose<V> (0.0 < ratio, all<V> (0.0), ratio));
                q = choose<V> ((e != 0.0) & (magnitude (st.xPrev) > 1e-12), q, all<V> (0.0));
                const V m = channelMinimum (q);
                e = choose<V> (q > m, e + (m - q) * linkAmount * st.xPrev, e);
            }

            st.uPrev = u;
            st.xPrev = x[k];
            st.dPrev = d;
            st.tPrev = tNow;
            kPrev = kNow;
            corrections[k] = e;
        }
    }

}

void SoftClipper::clip (const SubSamples& in, double t, double c, double b, double& correctionLeft, double& correctionRight) noexcept
{
    StereoPair corrections[factor];
    clipSubSamples (in, t, c, b, corrections);
    const StereoPair out = downsample (corrections);
    correctionLeft = leftOf (out);
    correctionRight = rightOf (out);
}

void SoftClipper::clipBoth (SoftClipper& first, SoftClipper& second, const SubSamples& in, double t1, double t2, double c, double b,
                            double (&out1)[numChannels], double (&out2)[numChannels]) noexcept
{
    StereoPair corrections[2][factor];
    SoftClipper* const clippers[2] = { &first, &second };
    StereoPair out[2];
    const bool wide = first.path != Path::baseline;
    if (wide)
    {
        clipSubSamplesBothWide (clippers, in, t1, t2, c, b, corrections);
    }
    else
    {
        first.clipSubSamples (in, t1, c, b, corrections[0]);
        second.clipSubSamples (in, t2, c, b, corrections[1]);
    }

    const bool idle[2] = { first.idleAfter (corrections[0]), second.idleAfter (corrections[1]) };
    if (! idle[0] && ! idle[1])
    {
        if (wide)
            downsampleBothWide (clippers, corrections, out);
        else
            downsampleWith<BaselineDot, 2> (clippers, corrections, out);
    }
    else
    {
        for (int k = 0; k < 2; ++k)
            out[k] = idle[k] ? makePair (0.0, 0.0) : clippers[k]->downsampleFully (corrections[k]);
    }

    out1[0] = leftOf (out[0]);
    out1[1] = rightOf (out[0]);
    out2[0] = leftOf (out[1]);
    out2[1] = rightOf (out[1]);
}

void SoftClipper::clipSubSamples (const SubSamples& in, double t, double c, double b, StereoPair (&corrections)[factor]) noexcept
{
    StereoPair x[factor];
    for (int k = 0; k < factor; ++k)
        x[k] = makePair (in.s[0][k], in.s[1][k]);

    LaneState<StereoPair> st { state.uPrev, state.xPrev, state.dPrev, state.tPrev };
    clipLanes (x, all<StereoPair> (1.0 / t), all<StereoPair> (t), c, b, st, corrections);

    state = ClipState { st.uPrev, st.xPrev, st.dPrev, st.tPrev };
}

#if defined(BRIMVAULT_WIDE_TARGET)
// Both clippers' clip arithmetic in the four lanes of one 256-bit vector.
BRIMVAULT_WIDE_TARGET void SoftClipper::clipSubSamplesBothWide (SoftClipper* const (&clippers)[2], const SubSamples& in, double t1, double t2,
                                                                double c, double b, StereoPair (&corrections)[2][factor]) noexcept
{
    Quad x[factor];
    for (int k = 0; k < factor; ++k)
        x[k] = Quad { in.s[0][k], in.s[1][k], in.s[0][k], in.s[1][k] };

    const ClipState& f = clippers[0]->state;
    const ClipState& g = clippers[1]->state;
    // (Joined in place: clang refuses joinPairs() here, a call that returns a
    // 256-bit vector into this wide function.)
    LaneState<Quad> st { __builtin_shufflevector (f.uPrev, g.uPrev, 0, 1, 2, 3), __builtin_shufflevector (f.xPrev, g.xPrev, 0, 1, 2, 3),
                         __builtin_shufflevector (f.dPrev, g.dPrev, 0, 1, 2, 3), __builtin_shufflevector (f.tPrev, g.tPrev, 0, 1, 2, 3) };
    const double i1 = 1.0 / t1, i2 = 1.0 / t2;
    Quad out[factor];
    clipLanes (x, Quad { i1, i1, i2, i2 }, Quad { t1, t1, t2, t2 }, c, b, st, out);

    for (int k = 0; k < factor; ++k)
    {
        // The halves in place: clang refuses lowHalf() here, a call that
        // passes a 256-bit vector out of this wide function.
        corrections[0][k] = __builtin_shufflevector (out[k], out[k], 0, 1);
        corrections[1][k] = __builtin_shufflevector (out[k], out[k], 2, 3);
    }
    clippers[0]->state = ClipState { __builtin_shufflevector (st.uPrev, st.uPrev, 0, 1), __builtin_shufflevector (st.xPrev, st.xPrev, 0, 1),
                                     __builtin_shufflevector (st.dPrev, st.dPrev, 0, 1), __builtin_shufflevector (st.tPrev, st.tPrev, 0, 1) };
    clippers[1]->state = ClipState { __builtin_shufflevector (st.uPrev, st.uPrev, 2, 3), __builtin_shufflevector (st.xPrev, st.xPrev, 2, 3),
                                     __builtin_shufflevector (st.dPrev, st.dPrev, 2, 3), __builtin_shufflevector (st.tPrev, st.tPrev, 2, 3) };
}
#else
void SoftClipper::clipSubSamplesBothWide (SoftClipper* const (&clippers)[2], const SubSamples& in, double t1, double t2, double c, double b,
                                          StereoPair (&corrections)[2][factor]) noexcept
{
    clippers[0]->clipSubSamples (in, t1, c, b, corrections[0]);
    clippers[1]->clipSubSamples (in, t2, c, b, corrections[1]);
}
#endif
#else
void SoftClipper::clip (const SubSamples& in, double t, double c, double b, double& correctionLeft, double& correctionRight) noexcept
{
    clipPlain (in, t, c, b, correctionLeft, correctionRight);
}

void SoftClipper::clipBoth (SoftClipper& first, SoftClipper& second, const SubSamples& in, double t1, double t2, double c, double b,
                            double (&out1)[numChannels], double (&out2)[numChannels]) noexcept
{
    first.clipPlain (in, t1, c, b, out1[0], out1[1]);
    second.clipPlain (in, t2, c, b, out2[0], out2[1]);
}
#endif

namespace
{
    double channelOf (StereoPair p, int j) noexcept { return j == 0 ? leftOf (p) : rightOf (p); }
}

void SoftClipper::clipPlain (const SubSamples& in, double t, double c, double b, double& correctionLeft, double& correctionRight) noexcept
{
    const double invT = 1.0 / t;
    StereoPair corrections[factor];

    for (int k = 0; k < factor; ++k)
    {
        double e[numChannels];
        double q[numChannels];
        double d[numChannels];
        double u[numChannels];

        for (int j = 0; j < numChannels; ++j)
        {
            const double uPrev = channelOf (state.uPrev, j), xPrev = channelOf (state.xPrev, j);
            u[j] = in.s[j][k] * invT;
            d[j] = meanCorrection (uPrev, u[j], c);

            // The correction of the previous sub-sample, and the share of that
            // sub-sample it removes (0 = none, -1 = all).
            e[j] = (d[j] + channelOf (state.dPrev, j)) * 0.5 * channelOf (state.tPrev, j);
            // (No correction removes no share: the division is skipped, and the
            // sign of a zero share never matters below.)
            q[j] = e[j] != 0.0 && std::fabs (xPrev) > 1e-12 ? std::clamp (e[j] / xPrev, -1.0, 0.0) : 0.0;
        }

        if (b > 0.0)
        {
            const double m = std::min (q[0], q[1]);
            for (int j = 0; j < numChannels; ++j)
                if (q[j] > m)
                    e[j] += (m - q[j]) * b * channelOf (state.xPrev, j);
        }

        state = ClipState { makePair (u[0], u[1]), makePair (in.s[0][k], in.s[1][k]), makePair (d[0], d[1]), makePair (t, t) };

        corrections[k] = makePair (e[0], e[1]);
    }

    // (Every step of the down-sampling, even where it could be skipped.)
    idleAfter (corrections);
    const StereoPair out = downsampleFully (corrections);
    correctionLeft = leftOf (out);
    correctionRight = rightOf (out);
}

bool SoftClipper::idleAfter (const StereoPair (&corrections)[factor]) noexcept
{
    // (Tested without branches: the four tests are cheap, the branches not.)
    const bool zero = (int (isZero (corrections[0])) & int (isZero (corrections[1])) & int (isZero (corrections[2])) & int (isZero (corrections[3]))) != 0;
    const bool idle = zero && quietCalls >= quietSpan;
    quietCalls = zero ? quietCalls + (quietCalls < quietSpan) : 0;
    return idle;
}

StereoPair SoftClipper::downsample (const StereoPair (&corrections)[factor]) noexcept
{
    if (idleAfter (corrections))
        return makePair (0.0, 0.0);

    return downsampleFully (corrections);
}

StereoPair SoftClipper::downsampleFully (const StereoPair (&corrections)[factor]) noexcept
{
    SoftClipper* const clippers[1] = { this };
    const StereoPair (*groups)[factor] = &corrections;
    StereoPair out[1];
    if (path == Path::baseline)
        downsampleWith<BaselineDot, 1> (clippers, groups, out);
    else
        downsampleWide (clippers, groups, out);
    return out[0];
}

template <typename Dot, int count>
BRIMVAULT_ALWAYS_INLINE void SoftClipper::downsampleWith (SoftClipper* const (&clippers)[count], const StereoPair (*corrections)[factor],
                                                          StereoPair (&out)[count]) noexcept
{
    // Each step runs for every clipper before the next; the clippers share the
    // taps, so their convolutions go together.
    StereoPair group[count][factor];
    for (int c = 0; c < count; ++c)
    {
        // corrections[k] belongs to the sub-sample before k, so the four that
        // make up the previous input sample are the three held back plus the
        // first new one.
        SoftClipper& sc = *clippers[c];
        group[c][0] = sc.heldCorrection[0];
        group[c][1] = sc.heldCorrection[1];
        group[c][2] = sc.heldCorrection[2];
        group[c][3] = corrections[c][0];
        sc.heldCorrection[0] = corrections[c][1];
        sc.heldCorrection[1] = corrections[c][2];
        sc.heldCorrection[2] = corrections[c][3];
    }

    // Four times to twice the rate: in each pair the first value is the outer
    // phase and the second the centre phase, which lands on the half-rate grid.
    StereoPair half[2][count];
    for (int i = 0; i < 2; ++i)
    {
        const StereoFirHistory* outer[count];
        StereoPair pushed[count];
        StereoPair centre[count];
        for (int c = 0; c < count; ++c)
        {
            pushed[c] = group[c][2 * i];
            clippers[c]->down2Outer.push (pushed[c]);
            centre[c] = clippers[c]->down2Centre.push (group[c][2 * i + 1]);
            outer[c] = &clippers[c]->down2Outer;
        }

        StereoPair sum[count];
        convolveEach<Dot, outer2, count> (outer, pushed, clippers[0]->downTaps2, sum);
        for (int c = 0; c < count; ++c)
            half[i][c] = centre[c] * 0.5 + sum[c];
    }

    // Twice the rate to the base rate: the second half-rate value of the
    // previous input sample is the outer phase, the first of this one the
    // centre phase.
    const StereoFirHistory* outer[count];
    const StereoFirHistory* low[count];
    StereoPair pushed[count];
    StereoPair centre[count];
    for (int c = 0; c < count; ++c)
    {
        SoftClipper& sc = *clippers[c];
        pushed[c] = sc.heldHalfRate;
        sc.down1Outer.push (pushed[c]);
        sc.heldHalfRate = half[1][c];
        centre[c] = sc.down1Centre.push (half[0][c]);
        outer[c] = &sc.down1Outer;
        low[c] = &sc.lowPass;
    }

    StereoPair sum[count];
    convolveEach<Dot, outer1, count> (outer, pushed, clippers[0]->downTaps1, sum);
    StereoPair lowIn[count];
    for (int c = 0; c < count; ++c)
    {
        lowIn[c] = centre[c] * 0.5 + sum[c];
        clippers[c]->lowPass.push (lowIn[c]);
    }

    convolveEach<Dot, softClipperLowPassTaps, count> (low, lowIn, clippers[0]->lowPassTaps, out);
}

#if defined(BRIMVAULT_WIDE_TARGET)
BRIMVAULT_WIDE_TARGET void SoftClipper::upsampleWide (double left, double right, SubSamples& out) noexcept
{
    upsampleWith<WideDot> (left, right, out);
}

BRIMVAULT_WIDE_TARGET void SoftClipper::downsampleWide (SoftClipper* const (&clippers)[1], const StereoPair (*corrections)[factor], StereoPair (&out)[1]) noexcept
{
    downsampleWith<WideDot, 1> (clippers, corrections, out);
}

BRIMVAULT_WIDE_TARGET void SoftClipper::downsampleBothWide (SoftClipper* const (&clippers)[2], const StereoPair (*corrections)[factor], StereoPair (&out)[2]) noexcept
{
    downsampleWith<WideDot, 2> (clippers, corrections, out);
}
#else
void SoftClipper::upsampleWide (double left, double right, SubSamples& out) noexcept
{
    upsampleWith<BaselineDot> (left, right, out);
}

void SoftClipper::downsampleWide (SoftClipper* const (&clippers)[1], const StereoPair (*corrections)[factor], StereoPair (&out)[1]) noexcept
{
    downsampleWith<BaselineDot, 1> (clippers, corrections, out);
}

void SoftClipper::downsampleBothWide (SoftClipper* const (&clippers)[2], const StereoPair (*corrections)[factor], StereoPair (&out)[2]) noexcept
{
    downsampleWith<BaselineDot, 2> (clippers, corrections, out);
}
#endif

} // namespace brimvault::engine
