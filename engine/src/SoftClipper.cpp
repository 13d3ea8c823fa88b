#include <brimvault/engine/SoftClipper.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VectorPaths.h"

namespace brimvault::engine
{

namespace
{
    using vectorpaths::BaselineDot;
    using vectorpaths::convolveWith;
#if defined(BRIMVAULT_WIDE_TARGET)
    using vectorpaths::WideDot;
#endif

    // The histories of `count` clippers (one or two) convolved with the same taps.
    template <typename Dot, int n, int count>
    BRIMVAULT_ALWAYS_INLINE void convolveEach (const StereoFirHistory* const (&h)[count], const StereoPair* taps, StereoPair (&out)[count]) noexcept
    {
        if constexpr (count == 2)
        {
            if (! h[0]->silent() && ! h[1]->silent())
            {
                Dot::template run2<n> (h[0]->newest(), h[1]->newest(), taps, out[0], out[1]);
                return;
            }
        }

        for (int c = 0; c < count; ++c)
            out[c] = convolveWith<Dot, n> (*h[c], taps);
    }
}

static_assert (halfBand175OuterCount == 88 && halfBand35OuterCount == 18, "tap counts the latency depends on");
static_assert (softClipperLowPassTaps == 115, "tap count the latency depends on");

SoftClipper::SoftClipper (Instructions instructions)
{
    wide = instructions == Instructions::widest && vectorpaths::widestAvailable();

    spreadTaps (halfBand175Outer, outer1, 2.0, upTaps1);
    spreadTaps (halfBand35Outer, outer2, 2.0, upTaps2);
    spreadTaps (halfBand35Outer, outer2, 1.0, downTaps2);
    spreadTaps (halfBand175Outer, outer1, 1.0, downTaps1);
    spreadTaps (softClipperLowPass, softClipperLowPassTaps, 1.0, lowPassTaps);
    reset();
}

void SoftClipper::reset (double threshold) noexcept
{
    up1.reset();
    up2.reset();

    for (auto& st : state)
        st = ClipState { 0.0, 0.0, 0.0, threshold };

    down2Outer.reset();
    down2Centre.reset();
    down1Outer.reset();
    down1Centre.reset();
    for (auto& held : heldCorrection)
        held = makePair (0.0, 0.0);
    heldHalfRate = makePair (0.0, 0.0);
    lowPass.reset();
}

void SoftClipper::upsample (double left, double right, SubSamples& out) noexcept
{
    if (wide)
        upsampleWide (left, right, out);
    else
        upsampleWith<BaselineDot> (left, right, out);
}

template <typename Dot>
BRIMVAULT_ALWAYS_INLINE void SoftClipper::upsampleWith (double left, double right, SubSamples& out) noexcept
{
    // Twice the rate: the interpolated value, then the input 43 samples back.
    up1.push (makePair (left, right));
    const StereoPair half[2] = { convolveWith<Dot, outer1> (up1, upTaps1), up1.at (centre1) };

    // Four times: the same again on each of the two.
    for (int i = 0; i < 2; ++i)
    {
        up2.push (half[i]);
        const StereoPair interpolated = convolveWith<Dot, outer2> (up2, upTaps2);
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
    typedef long long PairMask __attribute__ ((vector_size (16)));

    inline StereoPair both (double v) noexcept { return makePair (v, v); }

    // a where the mask is set, else b, lane by lane.
    inline StereoPair choose (PairMask mask, StereoPair a, StereoPair b) noexcept
    {
        return (StereoPair) ((mask & (PairMask) a) | (~mask & (PairMask) b));
    }

    inline StereoPair magnitude (StereoPair v) noexcept
    {
        const PairMask noSign = { 0x7fffffffffffffffll, 0x7fffffffffffffffll };
        return (StereoPair) ((PairMask) v & noSign);
    }

    // The knee's constants for one half-width c, each computed as the scalar
    // routines compute it.
    struct Knee
    {
        StereoPair c, lower, upper, minusUpper, inverseTwelveC, inverseFourC, cc, twoThirdsCC;

        explicit Knee (double width) noexcept
            : c (both (width)),
              lower (both (1.0 - width)),
              upper (both (1.0 + width)),
              minusUpper (both (-(1.0 + width))),
              inverseTwelveC (both (1.0 / (12.0 * width))),
              inverseFourC (both (1.0 / (4.0 * width))),
              cc (both (width * width)),
              twoThirdsCC (both ((2.0 / 3.0) * width * width))
        {
        }
    };

    // kneeAntiderivative() on both lanes.
    inline StereoPair kneeAntiderivative2 (StereoPair z, const Knee& k) noexcept
    {
        const StereoPair a = magnitude (z);
        const StereoPair d1 = a - k.lower;
        const StereoPair inKnee = -(d1 * d1 * d1) * k.inverseTwelveC;
        const StereoPair d2 = a - 1.0;
        const StereoPair above = -(d2 * d2 - k.cc) * 0.5 - k.twoThirdsCC;
        return choose (a <= k.lower, both (0.0), choose (a < k.upper, inKnee, above));
    }

    inline bool anyOf (PairMask m) noexcept { return (m[0] | m[1]) != 0; }

    // meanCorrection() on both lanes, given K of both ends.
    inline StereoPair meanCorrection2 (StereoPair u0, StereoPair u1, StereoPair k0, StereoPair k1, const Knee& k) noexcept
    {
        const StereoPair mid = (u0 + u1) * 0.5;
        StereoPair r = (k1 - k0) / (u1 - u0);

        const PairMask coincide = magnitude (u1 - u0) < 1e-7;
        if (anyOf (coincide))
        {
            // The two points (nearly) coincide: the correction at their midpoint.
            const StereoPair sign = choose (mid < 0.0, both (-1.0), both (1.0));
            const StereoPair m = magnitude (mid);
            const StereoPair d = m - k.lower;
            const StereoPair nearKnee = -sign * d * d * k.inverseFourC;
            const StereoPair near = choose (m <= k.lower, both (0.0), choose (m >= k.upper, (1.0 - m) * sign, nearKnee));
            r = choose (coincide, near, r);
        }

        r = choose ((u0 <= k.minusUpper) & (u1 <= k.minusUpper), -1.0 - mid, r);
        r = choose ((u0 >= k.upper) & (u1 >= k.upper), 1.0 - mid, r);
        return choose ((magnitude (u0) <= k.lower) & (magnitude (u1) <= k.lower), both (0.0), r);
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
    first.clipSubSamples (in, t1, c, b, corrections[0]);
    second.clipSubSamples (in, t2, c, b, corrections[1]);

    SoftClipper* const clippers[2] = { &first, &second };
    StereoPair out[2];
    if (first.wide)
        downsampleBothWide (clippers, corrections, out);
    else
        downsampleWith<BaselineDot, 2> (clippers, corrections, out);

    out1[0] = leftOf (out[0]);
    out1[1] = rightOf (out[0]);
    out2[0] = leftOf (out[1]);
    out2[1] = rightOf (out[1]);
}

void SoftClipper::clipSubSamples (const SubSamples& in, double t, double c, double b, StereoPair (&corrections)[factor]) noexcept
{
    const Knee knee (c);
    const StereoPair invT = both (1.0 / t);
    const StereoPair tNow = both (t);
    const StereoPair linkAmount = both (b);

    StereoPair uPrev = makePair (state[0].uPrev, state[1].uPrev);
    StereoPair xPrev = makePair (state[0].xPrev, state[1].xPrev);
    StereoPair dPrev = makePair (state[0].dPrev, state[1].dPrev);
    StereoPair tPrev = makePair (state[0].tPrev, state[1].tPrev);
    StereoPair kPrev = kneeAntiderivative2 (uPrev, knee);

    for (int k = 0; k < factor; ++k)
    {
        const StereoPair x = makePair (in.s[0][k], in.s[1][k]);
        const StereoPair u = x * invT;
        StereoPair kNow = both (0.0);
        StereoPair d = both (0.0);

        // Both ends of both lanes below the knee: no correction (and K is 0).
        const PairMask quiet = (magnitude (uPrev) <= knee.lower) & (magnitude (u) <= knee.lower);
        if ((quiet[0] & quiet[1]) == 0)
        {
            kNow = kneeAntiderivative2 (u, knee);
            d = meanCorrection2 (uPrev, u, kPrev, kNow, knee);
        }

        // The correction of the previous sub-sample.
        StereoPair e = (d + dPrev) * 0.5 * tPrev;

        if (b > 0.0 && anyOf (e != 0.0))
        {
            // The share of the previous sub-sample each correction removes (0 =
            // none, -1 = all), then the link toward the larger share.
            const StereoPair ratio = e / xPrev;
            StereoPair q = choose (ratio < -1.0, both (-1.0), choose (0.0 < ratio, both (0.0), ratio));
            q = choose ((e != 0.0) & (magnitude (xPrev) > 1e-12), q, both (0.0));
            const double qL = leftOf (q), qR = rightOf (q);
            const StereoPair m = both (std::min (qL, qR));
            e = choose (q > m, e + (m - q) * linkAmount * xPrev, e);
        }

        uPrev = u;
        xPrev = x;
        dPrev = d;
        tPrev = tNow;
        kPrev = kNow;
        corrections[k] = e;
    }

    for (int j = 0; j < numChannels; ++j)
        state[j] = ClipState { uPrev[j], xPrev[j], dPrev[j], tPrev[j] };
}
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
            const ClipState& st = state[j];
            u[j] = in.s[j][k] * invT;
            d[j] = meanCorrection (st.uPrev, u[j], c);

            // The correction of the previous sub-sample, and the share of that
            // sub-sample it removes (0 = none, -1 = all).
            e[j] = (d[j] + st.dPrev) * 0.5 * st.tPrev;
            // (No correction removes no share: the division is skipped, and the
            // sign of a zero share never matters below.)
            q[j] = e[j] != 0.0 && std::fabs (st.xPrev) > 1e-12 ? std::clamp (e[j] / st.xPrev, -1.0, 0.0) : 0.0;
        }

        if (b > 0.0)
        {
            const double m = std::min (q[0], q[1]);
            for (int j = 0; j < numChannels; ++j)
                if (q[j] > m)
                    e[j] += (m - q[j]) * b * state[j].xPrev;
        }

        for (int j = 0; j < numChannels; ++j)
            state[j] = ClipState { u[j], in.s[j][k], d[j], t };

        corrections[k] = makePair (e[0], e[1]);
    }

    const StereoPair out = downsample (corrections);
    correctionLeft = leftOf (out);
    correctionRight = rightOf (out);
}

StereoPair SoftClipper::downsample (const StereoPair (&corrections)[factor]) noexcept
{
    SoftClipper* const clippers[1] = { this };
    const StereoPair (*groups)[factor] = &corrections;
    StereoPair out[1];
    if (wide)
        downsampleWide (clippers, groups, out);
    else
        downsampleWith<BaselineDot, 1> (clippers, groups, out);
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
        for (int c = 0; c < count; ++c)
        {
            clippers[c]->down2Outer.push (group[c][2 * i]);
            clippers[c]->down2Centre.push (group[c][2 * i + 1]);
            outer[c] = &clippers[c]->down2Outer;
        }

        StereoPair sum[count];
        convolveEach<Dot, outer2, count> (outer, clippers[0]->downTaps2, sum);
        for (int c = 0; c < count; ++c)
            half[i][c] = clippers[c]->down2Centre.at (centre2 + 1) * 0.5 + sum[c];
    }

    // Twice the rate to the base rate: the second half-rate value of the
    // previous input sample is the outer phase, the first of this one the
    // centre phase.
    const StereoFirHistory* outer[count];
    const StereoFirHistory* low[count];
    for (int c = 0; c < count; ++c)
    {
        SoftClipper& sc = *clippers[c];
        sc.down1Outer.push (sc.heldHalfRate);
        sc.heldHalfRate = half[1][c];
        sc.down1Centre.push (half[0][c]);
        outer[c] = &sc.down1Outer;
        low[c] = &sc.lowPass;
    }

    StereoPair sum[count];
    convolveEach<Dot, outer1, count> (outer, clippers[0]->downTaps1, sum);
    for (int c = 0; c < count; ++c)
        clippers[c]->lowPass.push (clippers[c]->down1Centre.at (centre1 + 1) * 0.5 + sum[c]);

    convolveEach<Dot, softClipperLowPassTaps, count> (low, clippers[0]->lowPassTaps, out);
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
