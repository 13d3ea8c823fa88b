#include <brimvault/engine/SoftClipper.h>

#include <algorithm>
#include <cmath>

namespace brimvault::engine
{

static_assert (halfBand175OuterCount == 88 && halfBand35OuterCount == 18, "tap counts the latency depends on");
static_assert (softClipperLowPassTaps == 115, "tap count the latency depends on");

SoftClipper::SoftClipper()
{
    for (int k = 0; k < outer1; ++k)
        upCoeff1[k] = 2.0 * halfBand175Outer[k];
    for (int k = 0; k < outer2; ++k)
        upCoeff2[k] = 2.0 * halfBand35Outer[k];
    reset();
}

void SoftClipper::reset (double threshold) noexcept
{
    for (auto& ch : channels)
    {
        ch.up1.reset();
        ch.up2.reset();
        ch.uPrev = ch.xPrev = ch.dPrev = 0.0;
        ch.tPrev = threshold;
        ch.down2Outer.reset();
        ch.down2Centre.fill (0.0);
        ch.down1Outer.reset();
        ch.down1Centre.fill (0.0);
        std::fill (std::begin (ch.heldCorrection), std::end (ch.heldCorrection), 0.0);
        ch.heldHalfRate = 0.0;
        ch.lowPass.reset();
    }
}

void SoftClipper::upsample (double left, double right, SubSamples& out) noexcept
{
    const double in[numChannels] = { left, right };

    for (int j = 0; j < numChannels; ++j)
    {
        Channel& ch = channels[j];

        // Twice the rate: the interpolated value, then the input 43 samples back.
        ch.up1.push (in[j]);
        const double half[2] = { ch.up1.convolve (upCoeff1), ch.up1.at (centre1) };

        // Four times: the same again on each of the two.
        for (int i = 0; i < 2; ++i)
        {
            ch.up2.push (half[i]);
            out.s[j][2 * i] = ch.up2.convolve (upCoeff2);
            out.s[j][2 * i + 1] = ch.up2.at (centre2);
        }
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
    double corrections[numChannels][factor];

    for (int k = 0; k < factor; ++k)
    {
        double e[numChannels];
        double q[numChannels];
        double d[numChannels];
        double u[numChannels];

        for (int j = 0; j < numChannels; ++j)
        {
            Channel& ch = channels[j];
            u[j] = in.s[j][k] * invT;
            d[j] = meanCorrection (ch.uPrev, u[j], c);

            // The correction of the previous sub-sample, and the share of that
            // sub-sample it removes (0 = none, -1 = all).
            e[j] = (d[j] + ch.dPrev) * 0.5 * ch.tPrev;
            q[j] = std::fabs (ch.xPrev) > 1e-12 ? std::clamp (e[j] / ch.xPrev, -1.0, 0.0) : 0.0;
        }

        if (b > 0.0)
        {
            const double m = std::min (q[0], q[1]);
            for (int j = 0; j < numChannels; ++j)
                if (q[j] > m)
                    e[j] += (m - q[j]) * b * channels[j].xPrev;
        }

        for (int j = 0; j < numChannels; ++j)
        {
            Channel& ch = channels[j];
            corrections[j][k] = e[j];
            ch.uPrev = u[j];
            ch.xPrev = in.s[j][k];
            ch.dPrev = d[j];
            ch.tPrev = t;
        }
    }

    correctionLeft = downsample (channels[0], corrections[0]);
    correctionRight = downsample (channels[1], corrections[1]);
}

double SoftClipper::downsample (Channel& ch, const double (&corrections)[factor]) noexcept
{
    // corrections[k] belongs to the sub-sample before k, so the four that make
    // up the previous input sample are the three held back plus the first new one.
    const double group[factor] = { ch.heldCorrection[0], ch.heldCorrection[1], ch.heldCorrection[2], corrections[0] };
    ch.heldCorrection[0] = corrections[1];
    ch.heldCorrection[1] = corrections[2];
    ch.heldCorrection[2] = corrections[3];

    // Four times to twice the rate: in each pair the first value is the outer
    // phase and the second the centre phase, which lands on the half-rate grid.
    double half[2];
    for (int i = 0; i < 2; ++i)
    {
        ch.down2Outer.push (group[2 * i]);
        const double centre = ch.down2Centre.push (group[2 * i + 1]);
        half[i] = 0.5 * centre + ch.down2Outer.convolve (halfBand35Outer);
    }

    // Twice the rate to the base rate: the second half-rate value of the
    // previous input sample is the outer phase, the first of this one the
    // centre phase.
    ch.down1Outer.push (ch.heldHalfRate);
    ch.heldHalfRate = half[1];
    const double centre = ch.down1Centre.push (half[0]);
    const double base = 0.5 * centre + ch.down1Outer.convolve (halfBand175Outer);

    ch.lowPass.push (base);
    return ch.lowPass.convolve (softClipperLowPass);
}

} // namespace brimvault::engine
