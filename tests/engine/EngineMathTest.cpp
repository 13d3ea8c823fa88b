/*
 * Checks the engine's own exponential, logarithm and tangent, and the decibel, loudness and
 * smoothing conversions, in two ways. Special arguments and clamps must match a table of exact
 * values, while broad sweeps compare each routine with its C-library counterpart and hold the
 * largest error under a bound. Each sweep keeps a running worst case and asserts once at the end,
 * so a failure reports one figure and not thousands. The random sweeps use fixed seeds, and no
 * test depends on state left by another.
 */
#include <brimvault/engine/EngineMath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>

using namespace brimvault::engine;

namespace
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double notANumber = std::numeric_limits<double>::quiet_NaN();

    // Divides by the reference, so `want` must not be 0. The sweeps that use it stay where the
    // reference is nonzero, for example dbToGain down to -300 dB and the tangent from 1e-9 up.
    double relativeError (double got, double want)
    {
        return std::fabs (got - want) / std::fabs (want);
    }
}

// Values that callers rely on exactly: floors, clamps and the points where the
// series must give an exact result.
TEST (EngineMathTest, ExactValues)
{
    struct Case
    {
        const char* what;
        double got;
        double want;
    };

    // The exponential drops to 0 at -1022 and below, even though 2^-1022 is still a normal double,
    // so -1021 is the lowest whole exponent here with a nonzero result. Above 1000 it holds the
    // value for 1000. At -1021.5 the expected value is 2^0.5 scaled by 2^-1022, because -1021.5 =
    // -1022 + 0.5. For zero, negative or NaN input, gainToDb gives a finite floor, 2000 times the
    // 6.0206 dB of a doubling, whereas powerToLufs gives minus infinity.
    const Case cases[] = {
        { "exp2(-1022)", engineExp2 (-1022.0), 0.0 },
        { "exp2(-5000)", engineExp2 (-5000.0), 0.0 },
        { "exp2(-inf)", engineExp2 (-inf), 0.0 },
        { "exp2(NaN)", engineExp2 (notANumber), 0.0 },
        { "exp2(2000)", engineExp2 (2000.0), engineExp2 (1000.0) },
        { "exp2(+inf)", engineExp2 (inf), engineExp2 (1000.0) },
        { "exp2(1000)", engineExp2 (1000.0), std::ldexp (1.0, 1000) },
        { "exp2(0)", engineExp2 (0.0), 1.0 },
        { "exp2(-0)", engineExp2 (-0.0), 1.0 },
        { "exp2(1)", engineExp2 (1.0), 2.0 },
        { "exp2(-1)", engineExp2 (-1.0), 0.5 },
        { "exp2(-1021)", engineExp2 (-1021.0), std::ldexp (1.0, -1021) },
        { "exp2(-1021.5)", engineExp2 (-1021.5), std::ldexp (engineExp2 (0.5), -1022) },
        { "log2(1)", engineLog2 (1.0), 0.0 },
        { "log2(2)", engineLog2 (2.0), 1.0 },
        { "log2(0.5)", engineLog2 (0.5), -1.0 },
        { "log2(2^1023)", engineLog2 (std::ldexp (1.0, 1023)), 1023.0 },
        { "log2(2^-1022)", engineLog2 (std::ldexp (1.0, -1022)), -1022.0 },
        { "log2(smallest subnormal)", engineLog2 (std::ldexp (1.0, -1074)), -1074.0 },
        { "log2(2^-1050)", engineLog2 (std::ldexp (1.0, -1050)), -1050.0 },
        { "log2(0)", engineLog2 (0.0), -inf },
        { "log2(+inf)", engineLog2 (inf), inf },
        { "gainToDb(1)", gainToDb (1.0), 0.0 },
        { "gainToDb(0)", gainToDb (0.0), -12041.199826559248 },
        { "gainToDb(-0.5)", gainToDb (-0.5), -12041.199826559248 },
        { "gainToDb(NaN)", gainToDb (notANumber), -12041.199826559248 },
        { "gainToDb(2)", gainToDb (2.0), 6.020599913279624 },
        { "powerToLufs(1)", powerToLufs (1.0), -0.691 },
        { "powerToLufs(0)", powerToLufs (0.0), -inf },
        { "powerToLufs(-1)", powerToLufs (-1.0), -inf },
        { "powerToLufs(NaN)", powerToLufs (notANumber), -inf },
        { "dbToGain(0)", dbToGain (0.0), 1.0 },
        { "dbToGain(-1e9)", dbToGain (-1e9), 0.0 },
        { "dbToGain(NaN)", dbToGain (notANumber), 0.0 },
        { "onePoleCoefficient(0)", onePoleCoefficient (0.0), 1.0 },
        { "onePoleCoefficient(-3)", onePoleCoefficient (-3.0), 1.0 },
        { "onePoleCoefficient(+inf)", onePoleCoefficient (inf), 0.0 },
        { "tan(0)", engineTan (0.0), 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.got, c.want) << c.what;

    // NaN compares unequal even to itself, so these two results can't sit in the table above.
    EXPECT_TRUE (std::isnan (engineLog2 (-1.0)));
    EXPECT_TRUE (std::isnan (engineLog2 (notANumber)));
}

// engineExp2 against the C library over its whole useful range, including the
// region just above the floor where the result is near the smallest normal.
TEST (EngineMathTest, Exp2MatchesLibraryOverWideSweep)
{
    std::mt19937_64 rng (1);
    // Starts just above -1022, where the routine returns 0 and the relative error would be 1, and
    // stops at 1000, where it begins to clamp.
    std::uniform_real_distribution<double> wide (-1021.999, 1000.0);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);

    double worst = 0.0;
    double worstAt = 0.0;
    auto check = [&] (double x) {
        const double e = relativeError (engineExp2 (x), std::exp2 (x));
        if (e > worst)
        {
            worst = e;
            worstAt = x;
        }
    };

    for (int i = 0; i < 1000000; ++i)
        check (wide (rng));
    for (int i = 0; i < 1000000; ++i)
        check (unit (rng) * 40.0);  // the decibel range the engine lives in
    for (int i = 0; i <= 200000; ++i)
        check (-1.0 + i * 1e-5);    // fine steps across one octave and its edges

    // Printed before the assertion, so the measured error and its argument show up on passing runs
    // too.
    std::printf ("engineExp2: largest relative error %.3g (at x = %.17g)\n", worst, worstAt);
    RecordProperty ("exp2MaxRelativeError", std::to_string (worst));
    EXPECT_LT (worst, 4e-15);
}

// engineLog2 against the C library. Near x = 1 the result itself goes to 0, so
// there (|log2 x| < 1) the bound is on the absolute error, elsewhere on the
// relative error.
TEST (EngineMathTest, Log2MatchesLibraryOverWideSweep)
{
    std::mt19937_64 rng (2);
    // Draws the exponent, not x, so every octave is equally likely; a uniform x would almost
    // always fall in the top few octaves. Exponents below -1022 give subnormal x.
    std::uniform_real_distribution<double> octave (-1074.0, 1024.0);
    std::uniform_real_distribution<double> nearOne (0.5, 2.0);

    double worstAbs = 0.0, worstAbsAt = 0.0;
    double worstRel = 0.0, worstRelAt = 0.0;
    auto check = [&] (double x) {
        const double want = std::log2 (x);
        const double got = engineLog2 (x);
        const double a = std::fabs (got - want);
        // The switch at 1 matters because a tiny reference inflates relative error: at x = 1 +
        // 1e-11 the logarithm is about 1.44e-11, so an absolute error of 1e-15 would already read
        // as 7e-5.
        if (std::fabs (want) < 1.0 && a > worstAbs)
        {
            worstAbs = a;
            worstAbsAt = x;
        }
        if (std::fabs (want) >= 1.0 && a / std::fabs (want) > worstRel)
        {
            worstRel = a / std::fabs (want);
            worstRelAt = x;
        }
    };

    for (int i = 0; i < 1000000; ++i)
        check (std::exp2 (octave (rng)));  // subnormals included
    for (int i = 0; i < 1000000; ++i)
        check (nearOne (rng));
    // Covers the last 1e-6 below 2 and the first 1e-6 above 1, in steps of 1e-11.
    for (int i = 1; i <= 100000; ++i)
    {
        check (std::nextafter (2.0, 0.0) - i * 1e-11); // the series converges slowest here
        check (1.0 + i * 1e-11);
    }

    std::printf ("engineLog2: largest absolute error where |log2 x| < 1: %.3g (at x = %.17g)\n", worstAbs, worstAbsAt);
    std::printf ("engineLog2: largest relative error where |log2 x| >= 1: %.3g (at x = %.17g)\n", worstRel, worstRelAt);
    RecordProperty ("log2MaxAbsoluteError", std::to_string (worstAbs));
    RecordProperty ("log2MaxRelativeError", std::to_string (worstRel));
    EXPECT_LT (worstAbs, 2e-13);
    EXPECT_LT (worstRel, 2e-13);
}

// The conversions built on the two routines, against their C-library forms.
TEST (EngineMathTest, DerivedConversionsMatchLibraryForms)
{
    struct Case
    {
        const char* what;
        std::function<double (double)> ours;
        std::function<double (double)> reference;
        double from, to;
        bool absolute;   // compare absolute error (the result crosses 0)
        double bound;
    };

    // The tangent's range ends about 1e-13 short of pi/2, where the result is near 1e13 but still
    // finite. The one-pole reference uses expm1 because subtracting from 1 directly would lose
    // most digits at a time constant of 1e7, where the coefficient is about 1e-7.
    const Case cases[] = {
        { "gainToDb", gainToDb, [] (double g) { return 20.0 * std::log10 (g); }, 1e-12, 1e6, true, 2e-12 },
        { "powerToLufs", powerToLufs, [] (double p) { return 10.0 * std::log10 (p) - 0.691; }, 1e-15, 1e3, true, 1e-12 },
        { "dbToGain", dbToGain, [] (double d) { return std::pow (10.0, d / 20.0); }, -300.0, 300.0, false, 1e-13 },
        // 1 - e^(-1/t) cancels for long time constants: absolute error
        { "onePoleCoefficient", onePoleCoefficient, [] (double t) { return -std::expm1 (-1.0 / t); }, 0.01, 1e7, true, 4e-15 },
        { "engineTan", engineTan, [] (double x) { return std::tan (x); }, 1e-9, 1.5707963267948, false, 2e-14 },
    };

    for (const auto& c : cases)
    {
        double worst = 0.0;
        const int steps = 200000;
        for (int i = 0; i <= steps; ++i)
        {
            // log-spaced for the positive-only arguments, linear otherwise
            const double t = static_cast<double> (i) / steps;
            // gainToDb spans 1e-12 to 1e6, so halfway (t = 0.5) gives 1e-3; linear steps would
            // give 5e5 there and barely touch small gains. dbToGain starts below 0 and therefore
            // steps linearly, 0.003 dB at a time.
            const double x = (c.from > 0.0 && c.to / c.from > 100.0)
                                 ? c.from * std::pow (c.to / c.from, t)
                                 : c.from + (c.to - c.from) * t;
            const double want = c.reference (x);
            const double err = c.absolute ? std::fabs (c.ours (x) - want) : relativeError (c.ours (x), want);
            worst = std::max (worst, err);
        }
        std::printf ("%s: largest %s error %.3g\n", c.what, c.absolute ? "absolute" : "relative", worst);
        EXPECT_LT (worst, c.bound) << c.what;
    }
}

// tan(pi/2 - tiny) must come from the complement branch, not blow up.
TEST (EngineMathTest, TanNearQuarterAndHalfPi)
{
    const double quarter = 0.7853981633974483;
    // Tests the ratio because the tangent runs from about 1 to about 1.6e16, too wide for one
    // absolute tolerance. The last argument is the double nearest pi/2, which lies slightly below
    // it, so the library result is finite and positive. The neighbours of pi/4 catch a jump
    // between adjacent doubles.
    for (double x : { quarter, std::nextafter (quarter, 0.0), std::nextafter (quarter, 2.0), 1.5707963267948966 - 1e-9, 1.5707963267948966 })
        EXPECT_NEAR (engineTan (x) / std::tan (x), 1.0, 1e-9) << x;
}
