#include <brimvault/engine/StereoTruePeakOversampler.h>
#include <brimvault/engine/TruePeakOversampler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace brimvault::engine;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Up-sampling by two the textbook way: zero-stuff, then convolve with the
    // whole half-band filter at twice the gain.
    std::vector<double> upsample (const std::vector<double>& x, const double* outer, int outerCount)
    {
        const int taps = 2 * outerCount - 1;
        std::vector<double> g (static_cast<size_t> (taps), 0.0);
        for (int k = 0; k < outerCount; ++k)
            g[static_cast<size_t> (2 * k)] = 2.0 * outer[k];
        g[static_cast<size_t> (outerCount - 1)] = 1.0;

        std::vector<double> y (2 * x.size(), 0.0);
        for (size_t m = 0; m < y.size(); ++m)
        {
            double sum = 0.0;
            for (int i = 0; i < taps; ++i)
                if (m >= static_cast<size_t> (i) && (m - static_cast<size_t> (i)) % 2 == 0)
                    sum += g[static_cast<size_t> (i)] * x[(m - static_cast<size_t> (i)) / 2];
            y[m] = sum;
        }
        return y;
    }

    // The detector's answer for every input sample, computed from the whole
    // eight-times signal at once.
    std::vector<double> referencePeaks (const std::vector<double>& x)
    {
        auto y = upsample (x, halfBand175Outer, halfBand175OuterCount);
        y = upsample (y, halfBand35Outer, halfBand35OuterCount);
        y = upsample (y, halfBand35Outer, halfBand35OuterCount);

        std::vector<double> out;
        for (size_t k = 0; 8 * k + 405 < y.size(); ++k)
        {
            const size_t p = 8 * k + 399;
            size_t at = p - 4;
            for (size_t i = p - 3; i <= p + 4; ++i)
                if (std::fabs (y[i]) > std::fabs (y[at]))
                    at = i;
            const double j = std::fabs (y[at]), l = std::fabs (y[at - 1]), m = std::fabs (y[at + 1]);
            const double n = l - 2.0 * j + m;
            double peak = j;
            if (n < 0.0 && j >= l && j >= m)
            {
                const double o = j - (l - m) * (l - m) / (8.0 * n);
                if (o > j)
                    peak = o;
            }
            out.push_back (peak);
        }
        return out;
    }

    std::vector<double> run (TruePeakOversampler& tp, const std::vector<double>& x, int* readyFrom = nullptr)
    {
        std::vector<double> out;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto r = tp.process (x[i]);
            if (r.ready)
            {
                if (out.empty() && readyFrom != nullptr)
                    *readyFrom = static_cast<int> (i);
                out.push_back (r.peak);
            }
        }
        return out;
    }
}

TEST (TruePeakOversamplerTest, ReportsEachSampleFiftyCallsLater)
{
    EXPECT_EQ (TruePeakOversampler::latency(), 50);
    EXPECT_EQ (TruePeakOversampler::centre(), 399);

    struct Case { int at; double amplitude; };
    const Case cases[] = { { 0, 0.8 }, { 1, -0.3 }, { 37, 1.0 }, { 200, -2.5 } };

    TruePeakOversampler tp;
    for (const auto& c : cases)
    {
        tp.reset();
        int readyFrom = -1;
        std::vector<double> x (static_cast<size_t> (c.at + 120), 0.0);
        x[static_cast<size_t> (c.at)] = c.amplitude;
        const auto peaks = run (tp, x, &readyFrom);

        // Not ready for the first 50 calls after reset; then call 50 + i answers
        // for sample i, and an impulse is its own peak (the centre phase passes
        // it unchanged, the neighbours are symmetric).
        EXPECT_EQ (readyFrom, 50);
        ASSERT_EQ (peaks.size(), x.size() - 50);
        EXPECT_NEAR (peaks[static_cast<size_t> (c.at)], std::fabs (c.amplitude), 1e-12) << c.at;
        for (size_t i = 0; i < peaks.size(); ++i)
        {
            if (i != static_cast<size_t> (c.at))
            {
                EXPECT_LT (peaks[i], 0.7 * std::fabs (c.amplitude)) << c.at << " at " << i;
            }
        }
    }
}

// Sines whose samples miss their crests: the detector finds the crest between
// them. fs/4 at 45 degrees has samples of +-0.7071 and a true peak of 1.
TEST (TruePeakOversamplerTest, FindsInterSamplePeaksOfSines)
{
    struct Case { double cyclesPerSample; double phaseDegrees; double amplitude; };
    const Case cases[] = {
        { 0.25, 45.0, 1.0 }, { 0.25, 0.0, 0.5 }, { 0.25, 45.0, 0.5 }, { 1.0 / 6.0, 60.0, 0.5 },
        { 0.125, 67.5, 0.5 }, { 0.25, 45.0, 1.41 }, { 0.3721, 11.0, 0.9 }, { 0.4, 90.0, 0.7 }, { 0.013, 33.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        std::vector<double> x (4000);
        double samplePeak = 0.0;
        for (size_t n = 0; n < x.size(); ++n)
        {
            x[n] = c.amplitude * std::sin (2.0 * pi * c.cyclesPerSample * static_cast<double> (n) + c.phaseDegrees * pi / 180.0);
            samplePeak = std::max (samplePeak, std::fabs (x[n]));
        }

        TruePeakOversampler tp;
        const auto peaks = run (tp, x);
        double highest = 0.0;
        for (size_t i = 300; i < peaks.size(); ++i)   // past the start-up ringing
            highest = std::max (highest, peaks[i]);

        EXPECT_NEAR (highest / c.amplitude, 1.0, 2e-4)
            << c.cyclesPerSample << " cycles per sample, " << c.phaseDegrees << " degrees (sample peak " << samplePeak << ")";
    }
}

TEST (TruePeakOversamplerTest, ConstantInputReadsItself)
{
    for (double level : { 0.5, -0.25, 1.0 })
    {
        TruePeakOversampler tp;
        const auto peaks = run (tp, std::vector<double> (400, level));
        // The start is a step, which rings; from then on every filter passes DC
        // with unity gain.
        for (size_t i = 150; i < peaks.size(); ++i)
            ASSERT_NEAR (peaks[i], std::fabs (level), 1e-14) << level << " at " << i;
    }
}

// Against the textbook form (zero-stuffing and full convolutions over the whole
// signal), on noise and on a loud square wave: the mirrored rings, the shared
// histories, the summation order and the peak ring must not change the answer.
TEST (TruePeakOversamplerTest, MatchesDirectConvolution)
{
    std::mt19937 rng (11);
    std::normal_distribution<double> noise (0.0, 0.3);

    std::vector<std::vector<double>> signals (2);
    for (int i = 0; i < 3000; ++i)
    {
        signals[0].push_back (noise (rng));
        signals[1].push_back ((i / 7) % 2 == 0 ? 0.99 : -0.99);
    }

    for (const auto& x : signals)
    {
        const auto want = referencePeaks (x);
        TruePeakOversampler tp;
        const auto got = run (tp, x);
        ASSERT_GE (got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR (got[i], want[i], 1e-13) << "sample " << i;
    }
}

TEST (TruePeakOversamplerTest, ResetStartsAfresh)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    std::vector<double> x (500);
    for (auto& v : x)
        v = u (rng);

    TruePeakOversampler fresh, used;
    run (used, std::vector<double> (777, 0.9));
    used.reset();
    EXPECT_EQ (run (used, x), run (fresh, x));
}

// A non-finite sample is read as 0: it neither poisons the histories nor shows
// up as a peak.
TEST (TruePeakOversamplerTest, NonFiniteSamplesReadAsZero)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };

    std::vector<double> clean (300);
    for (size_t n = 0; n < clean.size(); ++n)
        clean[n] = 0.5 * std::sin (0.1 * static_cast<double> (n));

    TruePeakOversampler reference;
    const auto want = run (reference, [&] { auto c = clean; c[100] = 0.0; return c; }());

    for (double b : bad)
    {
        auto x = clean;
        x[100] = b;
        TruePeakOversampler tp;
        EXPECT_EQ (run (tp, x), want) << b;
    }
}

// The 256-bit path and the baseline path do the same arithmetic in the same
// order: their answers must be identical, bit for bit, on any signal.
TEST (TruePeakOversamplerTest, WideAndBaselinePathsAgreeExactly)
{
    TruePeakOversampler wide (TruePeakOversampler::Instructions::widest);
    TruePeakOversampler baseline (TruePeakOversampler::Instructions::baseline);
    ASSERT_FALSE (baseline.usesWideVectors());
    if (! wide.usesWideVectors())
        GTEST_SKIP() << "this processor has no 256-bit path";

    std::mt19937 rng (17);
    std::normal_distribution<double> noise (0.0, 0.4);
    std::vector<double> x;
    for (int i = 0; i < 20000; ++i)
        x.push_back (noise (rng));
    for (int i = 0; i < 2000; ++i)
        x.push_back ((i / 3) % 2 == 0 ? 1.0 : -1.0);                  // loud square: many equal maxima
    for (int i = 0; i < 2000; ++i)
        x.push_back (1e-300 * std::sin (0.3 * i));                      // far below any audio level
    for (int i = 0; i < 2000; ++i)
        x.push_back ((i % 5 - 2) * std::numeric_limits<double>::denorm_min() * 1000.0);   // subnormal
    for (int i = 0; i < 2000; ++i)
        x.push_back (i % 97 == 0 ? std::numeric_limits<double>::quiet_NaN() : 0.0);

    for (double v : x)
    {
        const auto a = wide.process (v);
        const auto b = baseline.process (v);
        ASSERT_EQ (a.ready, b.ready);
        ASSERT_EQ (std::memcmp (&a.peak, &b.peak, sizeof a.peak), 0) << a.peak << " vs " << b.peak;
    }
}

// Whole blocks at once must give what sample-by-sample calls give, bit for
// bit, on every code path (baseline, AVX2, and the widest: eight samples per
// vector where the processor has AVX-512), for any split of the signal into
// blocks (every size up to two vectors of eight and then some, odd, longer
// than the internal pass) and mixed with single calls: the state each leaves
// behind is the state the other continues from. With the test above, every
// path's blocks give the baseline's bits.
TEST (TruePeakOversamplerTest, BlocksAgreeExactlyWithSingleSamples)
{
    std::mt19937 rng (29);
    std::normal_distribution<double> noise (0.0, 0.4);
    std::vector<double> x;
    for (int i = 0; i < 6000; ++i)
        x.push_back (noise (rng));
    for (int i = 0; i < 600; ++i)
        x.push_back ((i / 3) % 2 == 0 ? 1.0 : -1.0);                                       // equal maxima
    for (int i = 0; i < 600; ++i)
        x.push_back ((i % 5 - 2) * std::numeric_limits<double>::denorm_min() * 1000.0);   // subnormal
    for (int i = 0; i < 600; ++i)
        x.push_back (i % 97 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                 : (i % 89 == 0 ? -std::numeric_limits<double>::infinity() : 0.0));
    for (int i = 0; i < 300; ++i)
        x.push_back ((i % 2 == 0 ? 1.0 : -1.0) * std::numeric_limits<double>::max());     // overflows the filters
    for (int i = 0; i < 600; ++i)
        x.push_back (noise (rng));

    struct Split { const char* name; std::vector<int> sizes; };   // sizes repeat; 0 is one process (double) call
    const Split splits[] = {
        { "one at a time", { 1 } },
        { "every size to 17", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17 } },
        { "odd", { 3, 7, 1, 63, 65 } },
        { "internal pass", { 64 } },
        { "long", { 1000, 129, 2 } },
        { "mixed with single calls", { 0, 5, 0, 0, 130, 0, 49, 50, 51 } },
    };

    for (const auto instructions : { TruePeakOversampler::Instructions::baseline, TruePeakOversampler::Instructions::avx2,
                                     TruePeakOversampler::Instructions::widest })
    {
        TruePeakOversampler single (instructions);
        if (instructions == TruePeakOversampler::Instructions::avx2)
        {
            ASSERT_FALSE (single.usesOctets());
        }
        std::vector<TruePeakOversampler::Result> want;
        for (double v : x)
            want.push_back (single.process (v));

        for (const auto& split : splits)
        {
            TruePeakOversampler blocks (instructions);
            std::vector<TruePeakOversampler::Result> got (x.size());
            size_t at = 0;
            for (size_t s = 0; at < x.size(); ++s)
            {
                const int size = split.sizes[s % split.sizes.size()];
                if (size == 0)
                {
                    got[at] = blocks.process (x[at]);
                    ++at;
                    continue;
                }
                const int n = static_cast<int> (std::min (x.size() - at, static_cast<size_t> (size)));
                blocks.process (x.data() + at, got.data() + at, n);
                at += static_cast<size_t> (n);
            }

            for (size_t i = 0; i < x.size(); ++i)
            {
                ASSERT_EQ (got[i].ready, want[i].ready) << split.name << " at " << i;
                ASSERT_EQ (std::memcmp (&got[i].peak, &want[i].peak, sizeof (double)), 0)
                    << split.name << " at " << i << ": " << got[i].peak << " vs " << want[i].peak << " (wide "
                    << blocks.usesWideVectors() << ", octets " << blocks.usesOctets() << ")";
            }

            // A reset after blocks starts afresh like a reset after single calls.
            blocks.reset();
            TruePeakOversampler::Result again[80];
            blocks.process (x.data(), again, 80);
            for (int i = 0; i < 80; ++i)
                ASSERT_EQ (std::memcmp (&again[i].peak, &want[static_cast<size_t> (i)].peak, sizeof (double)), 0) << split.name;
        }
    }
}

// Both channels side by side must give each channel's own detector's bits,
// on either code path, for channels that differ (one loud while the other is
// silent, subnormal, non-finite or overflowing the filters), over far more
// samples than the histories hold, and again after a reset.
TEST (TruePeakOversamplerTest, StereoDetectorGivesEachChannelsBits)
{
    std::mt19937 rng (31);
    std::normal_distribution<double> noise (0.0, 0.4);
    std::vector<double> left, right;
    auto add = [&] (int n, auto l, auto r)
    {
        for (int i = 0; i < n; ++i)
        {
            left.push_back (l (i));
            right.push_back (r (i));
        }
    };
    const double tiny = std::numeric_limits<double>::denorm_min() * 1000.0;
    const double huge = std::numeric_limits<double>::max();
    add (5000, [&] (int) { return noise (rng); }, [&] (int) { return noise (rng); });
    add (700, [] (int i) { return (i / 3) % 2 == 0 ? 1.0 : -1.0; }, [] (int) { return 0.0; });            // equal maxima beside silence
    add (700, [] (int) { return 0.0; }, [&] (int i) { return (i % 5 - 2) * tiny; });                     // subnormal
    add (700, [&] (int) { return noise (rng); },
         [] (int i) { return i % 97 == 0 ? std::numeric_limits<double>::quiet_NaN() : (i % 89 == 0 ? -std::numeric_limits<double>::infinity() : 0.5); });
    add (300, [huge] (int i) { return (i % 2 == 0 ? 1.0 : -1.0) * huge; }, [&] (int) { return noise (rng); }); // overflows the filters
    add (3000, [&] (int) { return noise (rng); }, [&] (int i) { return std::sin (0.01 * i); });

    using Stereo = StereoTruePeakOversampler::Instructions;
    for (const auto instructions : { Stereo::baseline, Stereo::avx2, Stereo::widest })
    {
        const auto monoInstructions = instructions == Stereo::baseline ? TruePeakOversampler::Instructions::baseline
                                      : (instructions == Stereo::avx2 ? TruePeakOversampler::Instructions::avx2 : TruePeakOversampler::Instructions::widest);
        TruePeakOversampler monoLeft (monoInstructions), monoRight (monoInstructions);
        StereoTruePeakOversampler stereo (instructions);
        ASSERT_EQ (stereo.usesWideVectors(), monoLeft.usesWideVectors());
        if (instructions != Stereo::widest)
        {
            ASSERT_FALSE (stereo.usesOctets());
        }
        const char* const path = stereo.usesOctets() ? "octets" : (stereo.usesWideVectors() ? "avx2" : "baseline");

        for (int pass = 0; pass < 2; ++pass)
        {
            const size_t n = pass == 0 ? left.size() : 1500;
            for (size_t i = 0; i < n; ++i)
            {
                const auto wantLeft = monoLeft.process (left[i]);
                const auto wantRight = monoRight.process (right[i]);
                TruePeakOversampler::Result gotLeft, gotRight;
                stereo.process (left[i], right[i], gotLeft, gotRight);
                ASSERT_EQ (gotLeft.ready, wantLeft.ready) << path << ", pass " << pass << " at " << i;
                ASSERT_EQ (gotRight.ready, wantRight.ready) << path << ", pass " << pass << " at " << i;
                ASSERT_EQ (std::memcmp (&gotLeft.peak, &wantLeft.peak, sizeof (double)), 0)
                    << path << ", left, pass " << pass << " at " << i << ": " << gotLeft.peak << " vs " << wantLeft.peak;
                ASSERT_EQ (std::memcmp (&gotRight.peak, &wantRight.peak, sizeof (double)), 0)
                    << path << ", right, pass " << pass << " at " << i << ": " << gotRight.peak << " vs " << wantRight.peak;
            }

            monoLeft.reset();
            monoRight.reset();
            stereo.reset();
        }
    }
}
