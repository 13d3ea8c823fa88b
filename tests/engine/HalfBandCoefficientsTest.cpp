#include <brimvault/engine/HalfBandCoefficients.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace brimvault::engine;

namespace
{
    struct Design
    {
        const char* name;
        const double* outer;
        int outerCount;
        int taps;
        double centreTap;
        int centreIndex;    // into the history of outer taps: (taps - 3) / 4
        double flatTo;      // fractions of the filter's own (doubled) rate
        double stopFrom;
    };

    // The whole impulse response: outer taps at the even positions, centre tap in
    // the middle, zeros between.
    std::vector<double> fullResponse (const Design& d)
    {
        std::vector<double> h (static_cast<size_t> (d.taps), 0.0);
        for (int k = 0; k < d.outerCount; ++k)
            h[static_cast<size_t> (2 * k)] = d.outer[k];
        h[static_cast<size_t> ((d.taps - 1) / 2)] = d.centreTap;
        return h;
    }

    // Zero-phase amplitude of a symmetric, odd-length FIR at f.
    double amplitude (const std::vector<double>& h, double f)
    {
        const size_t c = (h.size() - 1) / 2;
        long double sum = h[c];
        for (size_t n = 0; n < c; ++n)
            sum += 2.0L * h[n] * std::cos (2.0L * 3.14159265358979323846L * f * static_cast<long double> (c - n));
        return static_cast<double> (sum);
    }

    class HalfBandResponse : public ::testing::TestWithParam<Design> {};
}

TEST_P (HalfBandResponse, MeetsItsBounds)
{
    const Design& d = GetParam();
    ASSERT_EQ (d.outerCount, (d.taps + 1) / 2);
    EXPECT_EQ (d.centreTap, 0.5);
    EXPECT_EQ ((d.taps - 3) / 4, d.centreIndex);

    // Symmetric outer list: the filter has linear phase, and the interpolated
    // sample that the outer taps make sits half way between input samples.
    for (int k = 0; k < d.outerCount; ++k)
        EXPECT_EQ (d.outer[k], d.outer[d.outerCount - 1 - k]) << d.name << " tap " << k;

    // Doubled for interpolation, both phases pass DC unchanged: the outer phase
    // sums to 1 and the centre phase is the centre tap alone.
    double outerSum = 0.0;
    for (int k = 0; k < d.outerCount; ++k)
        outerSum += 2.0 * d.outer[k];
    EXPECT_NEAR (outerSum, 1.0, 1e-14) << d.name;
    EXPECT_EQ (2.0 * d.centreTap, 1.0);

    const auto h = fullResponse (d);
    const int points = 20000;
    double passError = 0.0, stop = 0.0;
    for (int i = 0; i <= points; ++i)
    {
        const double fp = d.flatTo * i / points;
        passError = std::max (passError, std::fabs (amplitude (h, fp) - 1.0));
        const double fs = d.stopFrom + (0.5 - d.stopFrom) * i / points;
        stop = std::max (stop, std::fabs (amplitude (h, fs)));
    }

    std::printf ("%s: flat within %.3g up to %.2f, %.1f dB down from %.2f\n", d.name, passError, d.flatTo,
                 -20.0 * std::log10 (stop), d.stopFrom);
    EXPECT_LE (passError, 1e-6) << d.name;
    EXPECT_LE (stop, 1e-6) << d.name;   // 120 dB
    EXPECT_NEAR (amplitude (h, 0.25), 0.5, 1e-12) << d.name;
    EXPECT_NEAR (amplitude (h, 0.0), 1.0, 1e-14) << d.name;
}

INSTANTIATE_TEST_SUITE_P (Filters, HalfBandResponse, ::testing::Values (
    Design { "halfBand175", halfBand175Outer, halfBand175OuterCount, halfBand175Taps, halfBand175CentreTap, 43, 0.22, 0.28 },
    Design { "halfBand35", halfBand35Outer, halfBand35OuterCount, halfBand35Taps, halfBand35CentreTap, 8, 0.10, 0.40 }),
    [] (const auto& info) { return std::string (info.param.name); });
