#pragma once

// The engine's own exponential, logarithm and tangent. Every stage of the engine
// and the loudness meter converts between decibels and gains through these, so
// their results agree bit for bit wherever the same value is computed twice.
// They are inline: the limiter calls them per sample and channel.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace brimvault::engine
{

namespace detail
{
    inline double bitsToDouble (std::uint64_t bits) noexcept
    {
        double d;
        std::memcpy (&d, &bits, sizeof d);
        return d;
    }

    inline std::uint64_t doubleToBits (double d) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &d, sizeof bits);
        return bits;
    }

    constexpr double ln2 = 0.6931471805599453;
}

// 2^x. 0 for x <= -1022 and for NaN; x is clamped at 1000.
inline double engineExp2 (double x) noexcept
{
    if (! (x > -1022.0))
        return 0.0;

    if (x > 1000.0)
        x = 1000.0;

    // floor(x): x lies in (-1022, 1000], well inside the range of the cast.
    double n = static_cast<double> (static_cast<std::int64_t> (x));
    if (n > x)
        n -= 1.0;

    const double f = (x - n) * detail::ln2;

    // e^f for f in [0, ln 2): Taylor series to the f^14 term, in Estrin's
    // form: pairs of terms, then pairs of pairs with f^2, f^4 and f^8, so the
    // chain of dependent steps is four deep instead of fourteen.
    const double f2 = f * f;
    const double f4 = f2 * f2;
    const double f8 = f4 * f4;
    const double q0 = 1.0 + 1.0 * f;                                       // 1/0!, 1/1!
    const double q1 = 0.5 + 0.16666666666666666 * f;                       // 1/2!, 1/3!
    const double q2 = 0.041666666666666664 + 0.008333333333333333 * f;     // 1/4!, 1/5!
    const double q3 = 0.001388888888888889 + 0.0001984126984126984 * f;    // 1/6!, 1/7!
    const double q4 = 2.48015873015873e-05 + 2.7557319223985893e-06 * f;   // 1/8!, 1/9!
    const double q5 = 2.755731922398589e-07 + 2.505210838544172e-08 * f;   // 1/10!, 1/11!
    const double q6 = 2.08767569878681e-09 + 1.6059043836821613e-10 * f;   // 1/12!, 1/13!
    const double q7 = 1.1470745597729725e-11;                              // 1/14!
    const double r0 = q0 + q1 * f2;
    const double r1 = q2 + q3 * f2;
    const double r2 = q4 + q5 * f2;
    const double r3 = q6 + q7 * f2;
    const double p = (r0 + r1 * f4) + (r2 + r3 * f4) * f8;

    // n lies in [-1022, 1000], so 2^n is a normal double built from its exponent
    // field, and p * 2^n is exact (the same as ldexp).
    const auto biased = static_cast<std::uint64_t> (static_cast<std::int64_t> (n) + 1023);
    return p * detail::bitsToDouble (biased << 52);
}

// log2(x) for x > 0 (subnormals included). Like the C library outside that range:
// -infinity at 0, NaN below 0 and for NaN, +infinity at +infinity.
inline double engineLog2 (double x) noexcept
{
    if (! (x > 0.0))
        return x == 0.0 ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::quiet_NaN();

    if (x == std::numeric_limits<double>::infinity())
        return x;

    // x = y * 2^(e - 1) with y in [1, 2); eMinusOne is that power.
    double y;
    double eMinusOne;
    const std::uint64_t bits = detail::doubleToBits (x);
    const auto exponentField = static_cast<int> ((bits >> 52) & 0x7ff);

    if (exponentField != 0)
    {
        y = detail::bitsToDouble ((bits & 0x000fffffffffffffull) | (std::uint64_t { 1023 } << 52));
        eMinusOne = static_cast<double> (exponentField - 1023);
    }
    else
    {
        int e = 0;
        const double m = std::frexp (x, &e);
        y = 2.0 * m;
        eMinusOne = static_cast<double> (e - 1);
    }

    // log2(y) = (2 / ln 2) * atanh(s), s = (y - 1) / (y + 1) in [0, 1/3).
    const double s = (y - 1.0) / (y + 1.0);
    const double z = s * s;

    // 1 + z/3 + z^2/5 + ... + z^11/23 in Estrin's form, as in engineExp2.
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double z8 = z4 * z4;
    const double p0 = 1.0 + 0.3333333333333333 * z;                     // 1, 1/3
    const double p1 = 0.2 + 0.14285714285714285 * z;                    // 1/5, 1/7
    const double p2 = 0.1111111111111111 + 0.09090909090909091 * z;     // 1/9, 1/11
    const double p3 = 0.07692307692307693 + 0.06666666666666667 * z;    // 1/13, 1/15
    const double p4 = 0.058823529411764705 + 0.05263157894736842 * z;   // 1/17, 1/19
    const double p5 = 0.047619047619047616 + 0.043478260869565216 * z;  // 1/21, 1/23
    const double q = ((p0 + p1 * z2) + (p2 + p3 * z2) * z4) + (p4 + p5 * z2) * z8;

    return eMinusOne + 2.8853900817779268 * s * q;
}

// Decibels of a linear gain: 20 log10(g). Gains at or below 0 (and NaN) give the
// floor of -2000 octaves, -12041.199826559248 dB.
inline double gainToDb (double g) noexcept
{
    if (! (g > 0.0))
        return -12041.199826559248;

    return engineLog2 (g) * 6.020599913279624;
}

// BS.1770 loudness of a mean square: 10 log10(p) - 0.691. Minus infinity for
// p at or below 0 (and NaN).
inline double powerToLufs (double p) noexcept
{
    if (! (p > 0.0))
        return -std::numeric_limits<double>::infinity();

    return engineLog2 (p) * 3.010299956639812 - 0.691;
}

// Linear gain of a level in decibels: 10^(d / 20).
inline double dbToGain (double d) noexcept
{
    return engineExp2 (d * 0.1660964047443681);
}

namespace detail
{
    // sin(y), Taylor series to the y^21 term.
    inline double tanSine (double y) noexcept
    {
        const double z = y * y;
        double p = 1.9572941063391263e-20;     //  1/21!
        p = p * z - 8.22063524662433e-18;      // -1/19!
        p = p * z + 2.8114572543455206e-15;    //  1/17!
        p = p * z - 7.647163731819816e-13;     // -1/15!
        p = p * z + 1.6059043836821613e-10;    //  1/13!
        p = p * z - 2.505210838544172e-08;     // -1/11!
        p = p * z + 2.7557319223985893e-06;    //  1/9!
        p = p * z - 0.0001984126984126984;     // -1/7!
        p = p * z + 0.008333333333333333;      //  1/5!
        p = p * z - 0.16666666666666666;       // -1/3!
        p = p * z + 1.0;
        return p * y;
    }

    // cos(y), Taylor series to the y^20 term.
    inline double tanCosine (double y) noexcept
    {
        const double z = y * y;
        double p = 4.110317623312165e-19;      //  1/20!
        p = p * z - 1.5619206968586225e-16;    // -1/18!
        p = p * z + 4.779477332387385e-14;     //  1/16!
        p = p * z - 1.1470745597729725e-11;    // -1/14!
        p = p * z + 2.08767569878681e-09;      //  1/12!
        p = p * z - 2.755731922398589e-07;     // -1/10!
        p = p * z + 2.48015873015873e-05;      //  1/8!
        p = p * z - 0.001388888888888889;      // -1/6!
        p = p * z + 0.041666666666666664;      //  1/4!
        p = p * z - 0.5;                       // -1/2!
        p = p * z + 1.0;
        return p;
    }
}

// tan(x) for 0 <= x < pi/2. Above pi/4 it works on the complement, where the
// series converge best: tan(x) = cot(pi/2 - x), with pi/2 taken to twice double
// precision.
inline double engineTan (double x) noexcept
{
    if (x <= 0.7853981633974483)
        return detail::tanSine (x) / detail::tanCosine (x);

    const double y = (1.5707963267948966 - x) + 6.123233995736766e-17;
    return detail::tanCosine (y) / detail::tanSine (y);
}

// One-pole smoothing coefficient 1 - e^(-1/t) for a time constant of t samples;
// 1 (no smoothing) when t <= 0.
inline double onePoleCoefficient (double t) noexcept
{
    if (t <= 0.0)
        return 1.0;

    return 1.0 - engineExp2 (-1.0 / t / detail::ln2);
}

// An engine time in milliseconds as whole samples: floor(ms x rate / 1000 + 0.5).
// NaN reads as 0, and the result is held to +-1e9 so the cast stays defined
// (far beyond any buffer the engine sizes; callers clamp further).
inline int msToSamples (double ms, double rate) noexcept
{
    const double n = std::floor (ms * rate / 1000.0 + 0.5);
    if (! (n == n))
        return 0;
    return n > 1.0e9 ? 1000000000 : (n < -1.0e9 ? -1000000000 : static_cast<int> (n));
}

} // namespace brimvault::engine
