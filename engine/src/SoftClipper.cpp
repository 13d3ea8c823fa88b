#include <brimvault/engine/SoftClipper.h>

#include <algorithm>
#include <cmath>

namespace brimvault::engine
{

static_assert (halfBand175OuterCount == 88 && halfBand35OuterCount == 18, "tap counts the latency depends on");
static_assert (softClipperLowPassTaps == 115, "tap count the latency depends on");

SoftClipper::SoftClipper()
{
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
    // Twice the rate: the interpolated value, then the input 43 samples back.
    up1.push (makePair (left, right));
    const StereoPair half[2] = { up1.convolve (upTaps1), up1.at (centre1) };

    // Four times: the same again on each of the two.
    for (int i = 0; i < 2; ++i)
    {
        up2.push (half[i]);
        const StereoPair interpolated = up2.convolve (upTaps2);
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
        return -(d * d * d) / (12.0 * c);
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
        return -sign * d * d / (4.0 * c);
    }

    return (kneeAntiderivative (u1, c) - kneeAntiderivative (u0, c)) / (u1 - u0);
}

void SoftClipper::clip (const SubSamples& in, double t, double c, double b, double& correctionLeft, double& correctionRight) noexcept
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
    // corrections[k] belongs to the sub-sample before k, so the four that make
    // up the previous input sample are the three held back plus the first new one.
    const StereoPair group[factor] = { heldCorrection[0], heldCorrection[1], heldCorrection[2], corrections[0] };
    heldCorrection[0] = corrections[1];
    heldCorrection[1] = corrections[2];
    heldCorrection[2] = corrections[3];

    // Four times to twice the rate: in each pair the first value is the outer
    // phase and the second the centre phase, which lands on the half-rate grid.
    StereoPair half[2];
    for (int i = 0; i < 2; ++i)
    {
        down2Outer.push (group[2 * i]);
        down2Centre.push (group[2 * i + 1]);
        half[i] = down2Centre.at (centre2 + 1) * 0.5 + down2Outer.convolve (downTaps2);
    }

    // Twice the rate to the base rate: the second half-rate value of the
    // previous input sample is the outer phase, the first of this one the
    // centre phase.
    down1Outer.push (heldHalfRate);
    heldHalfRate = half[1];
    down1Centre.push (half[0]);
    const StereoPair base = down1Centre.at (centre1 + 1) * 0.5 + down1Outer.convolve (downTaps1);

    lowPass.push (base);
    return lowPass.convolve (lowPassTaps);
}

} // namespace brimvault::engine
