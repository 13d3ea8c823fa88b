// Response bounds of the engine's committed low-pass tables: the soft clipper's
// base-rate filter and the two band-limit filters. The tables are design data
// written by scripts/coefficients/lowpass.py; this checks what the engine relies
// on (length, symmetry, unity at 0 Hz, pass band, transition, stop band), not
// their digits.

#include <brimvault/engine/BandLimitCoefficients.h>
#include <brimvault/engine/SoftClipperCoefficients.h>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using namespace brimvault::engine;

namespace
{
    enum class Kind { flat, stop, value, halfAmplitude };

    struct Bound
    {
        Kind kind;
        double f0;      // Hz (flat: upper edge; stop: lower edge; value: frequency; half: lowest)
        double f1;      // half: highest frequency of the crossing; unused otherwise
        double limit;   // flat: |H - 1|; stop: dB down; value: target
        double tol;     // value: allowed distance from the target
    };

    struct FilterCase
    {
        std::string name;
        const double* taps;
        int length;
        double rate;    // Hz the bounds are stated at (1 for a rate-relative filter)
        std::vector<Bound> bounds;
    };

    // Zero-phase amplitude of a symmetric odd-length FIR at frequency f (Hz).
    long double amplitude (const FilterCase& c, double f)
    {
        const int half = (c.length - 1) / 2;
        const long double w = 2.0L * 3.14159265358979323846264338327950288L * f / c.rate;
        long double sum = c.taps[half];
        for (int k = 1; k <= half; ++k)
            sum += 2.0L * c.taps[half + k] * std::cos (w * k);
        return sum;
    }

    std::vector<double> gridOf (double lo, double hi, int points)
    {
        std::vector<double> f;
        for (int j = 0; j <= points; ++j)
            f.push_back (lo + (hi - lo) * j / points);
        return f;
    }

    void PrintTo (const FilterCase& c, std::ostream* os) { *os << c.name; }

    class LowPassResponse : public ::testing::TestWithParam<FilterCase> {};
}

TEST_P (LowPassResponse, IsSymmetricWithUnityAtZeroHz)
{
    const auto& c = GetParam();
    ASSERT_EQ (c.length % 2, 1);

    long double sum = 0.0L;
    for (int i = 0; i < c.length; ++i)
    {
        EXPECT_EQ (c.taps[i], c.taps[c.length - 1 - i]) << "tap " << i;
        sum += c.taps[i];
    }

    // The taps sum to 1 to the last bit a double can give: a DC offset passes
    // through the stage unchanged.
    EXPECT_NEAR (static_cast<double> (sum), 1.0, 2.3e-16);

    // The centre tap is the largest: the delay is (length - 1) / 2 samples.
    const int centre = (c.length - 1) / 2;
    for (int i = 0; i < c.length; ++i)
    {
        if (i == centre)
            continue;
        EXPECT_LT (std::abs (c.taps[i]), c.taps[centre]) << "tap " << i;
    }
}

TEST_P (LowPassResponse, MeetsEveryResponseBound)
{
    const auto& c = GetParam();
    const double nyquist = c.rate / 2;

    for (const auto& b : c.bounds)
    {
        switch (b.kind)
        {
            case Kind::flat:
            {
                long double worst = 0.0L;
                double at = 0.0;
                for (double f : gridOf (0.0, b.f0, 20000))
                {
                    const long double d = std::abs (amplitude (c, f) - 1.0L);
                    if (d > worst) { worst = d; at = f; }
                }
                EXPECT_LE (static_cast<double> (worst), b.limit) << c.name << ": pass band to " << b.f0 << ", worst at " << at;
                break;
            }
            case Kind::stop:
            {
                long double worst = 0.0L;
                double at = 0.0;
                for (double f : gridOf (b.f0, nyquist, 4000))
                {
                    const long double a = std::abs (amplitude (c, f));
                    if (a > worst) { worst = a; at = f; }
                }
                EXPECT_LE (static_cast<double> (worst), std::pow (10.0, -b.limit / 20.0))
                    << c.name << ": stop band from " << b.f0 << ", worst at " << at;
                break;
            }
            case Kind::value:
                EXPECT_NEAR (static_cast<double> (amplitude (c, b.f0)), b.limit, b.tol) << c.name << " at " << b.f0;
                break;
            case Kind::halfAmplitude:
            {
                // The amplitude falls through one half exactly once, inside [f0, f1].
                double crossing = -1.0;
                int crossings = 0;
                long double previous = amplitude (c, 0.0);
                for (double f : gridOf (0.0, nyquist, 50000))
                {
                    const long double a = amplitude (c, f);
                    if ((previous - 0.5L) * (a - 0.5L) < 0.0L || (a == 0.5L && previous != 0.5L))
                    {
                        ++crossings;
                        crossing = f;
                    }
                    previous = a;
                }
                EXPECT_EQ (crossings, 1) << c.name;
                EXPECT_GE (crossing, b.f0) << c.name;
                EXPECT_LE (crossing, b.f1) << c.name;
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    EngineTables, LowPassResponse,
    ::testing::Values (
        // Rate-relative: frequencies as fractions of the rate.
        FilterCase { "softClipper", softClipperLowPass, softClipperLowPassTaps, 1.0,
                     { { Kind::flat, 0.40, 0, 2e-5, 0 },
                       { Kind::halfAmplitude, 0.42, 0.43, 0, 0 },
                       { Kind::stop, 0.45, 0, 60.0, 0 } } },
        FilterCase { "bandLimit44100", bandLimitLowPass44100, bandLimitLowPass44100Taps, 44100.0,
                     { { Kind::flat, 20000, 0, 3e-5, 0 },
                       { Kind::value, 21000, 0, 0.53, 0.005 },
                       { Kind::value, 21500, 0, 0.073, 0.0005 },
                       { Kind::stop, 22000, 0, 77.0, 0 } } },
        FilterCase { "bandLimit48000", bandLimitLowPass48000, bandLimitLowPass48000Taps, 48000.0,
                     { { Kind::flat, 20000, 0, 3e-5, 0 },
                       { Kind::value, 21000, 0, 0.947, 0.0005 },
                       { Kind::value, 22000, 0, 0.5, 0.0005 },
                       { Kind::halfAmplitude, 21950, 22050, 0, 0 },
                       { Kind::value, 23000, 0, 0.053, 0.0005 },
                       { Kind::stop, 24000, 0, 90.0, 0 } } }),
    [] (const auto& info) { return info.param.name; });

TEST (LowPassResponse, TableLengthsGiveTheStageDelays)
{
    struct Case { int taps; int delay; };
    const Case cases[] = { { softClipperLowPassTaps, 57 }, { bandLimitLowPass44100Taps, 65 }, { bandLimitLowPass48000Taps, 37 } };
    for (const auto& c : cases)
        EXPECT_EQ ((c.taps - 1) / 2, c.delay);
}
