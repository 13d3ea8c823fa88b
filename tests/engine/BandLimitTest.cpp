// The band limit: its delay per rate, the dry path it crossfades with, and what
// the filter does to tones inside and above the band.

#include <brimvault/engine/BandLimit.h>
#include <brimvault/engine/BandLimitCoefficients.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using brimvault::engine::BandLimit;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Runs `in` through channel 0 (and its negation through channel 1), returning
    // channel 0's output.
    std::vector<double> run (BandLimit& stage, const std::vector<double>& in)
    {
        std::vector<double> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            stage.moveRamp();
            out[i] = stage.bandLimit (in[i], 0);
            EXPECT_EQ (stage.bandLimit (-in[i], 1), -out[i]);
        }
        return out;
    }

    std::vector<double> sine (double freq, double rate, int n, double amp = 0.5)
    {
        std::vector<double> x (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
            x[static_cast<size_t> (i)] = amp * std::sin (2 * pi * freq * i / rate + 0.3);
        return x;
    }
}

// The delay is the filter's centre delay at the two supported rates and 0 at any
// other, and Contain never changes it: off, the stage is that delay exactly.
TEST (BandLimitTest, DelayIsTheSameWithContainOnOrOff)
{
    struct Case { double rate; int delay; bool filter; };
    const Case cases[] = { { 44100, 65, true }, { 48000, 37, true }, { 96000, 0, false }, { 88200, 0, false },
                           { 22050, 0, false }, { 32000, 0, false }, { 44100.5, 0, false }, { 384000, 0, false } };

    for (const auto& c : cases)
    {
        for (bool contain : { false, true })
        {
            BandLimit stage;
            stage.setContainEnabled (contain);
            stage.prepare (c.rate);
            ASSERT_EQ (stage.latency(), c.delay) << c.rate;
            ASSERT_EQ (stage.hasFilter(), c.filter) << c.rate;
            EXPECT_EQ (stage.containRamp(), contain ? 1.0 : 0.0);

            // An impulse comes out at the delay: alone when dry, as the filter's
            // centre tap (the largest) when wet.
            std::vector<double> in (400, 0.0);
            in[10] = 1.0;
            const auto out = run (stage, in);

            size_t argmax = 0;
            for (size_t i = 0; i < out.size(); ++i)
                if (std::abs (out[i]) > std::abs (out[argmax]))
                    argmax = i;
            EXPECT_EQ (argmax, static_cast<size_t> (10 + c.delay)) << c.rate << " contain " << contain;

            if (! contain || ! c.filter)
            {
                for (size_t i = 0; i < out.size(); ++i)
                    EXPECT_EQ (out[i], i == static_cast<size_t> (10 + c.delay) ? 1.0 : 0.0) << c.rate << " at " << i;
            }
        }
    }
}

TEST (BandLimitTest, FilterPassesTheBandAndStopsAboveIt)
{
    // In the pass band the output is the input delayed, within the flatness
    // bound; above it, what is left of a tone is bounded by the stop band.
    struct Case { double rate; double freq; bool pass; double bound; };
    const Case cases[] = {
        { 44100, 1000, true, 3e-5 },
        { 44100, 19000, true, 3e-5 },
        { 44100, 20000, true, 3e-5 },
        { 44100, 22000, false, 1.42e-4 },   // 77 dB down
        { 48000, 1000, true, 3e-5 },
        { 48000, 20000, true, 3e-5 },
        { 48000, 23500, false, 0.02 },
    };

    for (const auto& c : cases)
    {
        BandLimit stage;
        stage.setContainEnabled (true);
        stage.prepare (c.rate);
        const auto x = sine (c.freq, c.rate, 8000, 0.5);
        const auto out = run (stage, x);
        const auto delay = static_cast<size_t> (stage.latency());

        double worst = 0;
        for (size_t i = 1000; i < out.size(); ++i)
            worst = std::max (worst, std::abs (c.pass ? out[i] - x[i - delay] : out[i]));
        EXPECT_LE (worst / 0.5, c.bound) << c.rate << " Hz rate, " << c.freq << " Hz";
    }
}

// Contain switched on while running glides from the dry path to the filter over
// 20 ms and ends exactly on the filter; switched off it glides back to exact dry.
TEST (BandLimitTest, ContainCrossfadesOverTwentyMilliseconds)
{
    struct Case { double rate; int rampSamples; };
    const Case cases[] = { { 44100, 882 }, { 48000, 960 } };

    for (const auto& c : cases)
    {
        BandLimit dry, wet, switched;
        wet.setContainEnabled (true);
        dry.prepare (c.rate);
        wet.prepare (c.rate);
        switched.prepare (c.rate);

        const auto x = sine (21500, c.rate, 6000, 0.5);
        const auto a = run (dry, x);
        const auto b = run (wet, x);

        std::vector<double> y (x.size());
        double previousRamp = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            switched.setContainEnabled (i >= 1000 && i < 4000);
            switched.moveRamp();
            ASSERT_LE (std::abs (switched.containRamp() - previousRamp), 1.0 / c.rampSamples + 1e-12);
            previousRamp = switched.containRamp();
            y[i] = switched.bandLimit (x[i], 0);
            switched.bandLimit (x[i], 1);
        }

        // The ramp reaches 1 within the 20 ms (allowing for its rounding) and not before.
        const size_t full = 1000 + static_cast<size_t> (c.rampSamples);
        EXPECT_LT (std::abs (y[full - 40] - b[full - 40]), std::abs (a[full - 40] - b[full - 40]) + 1e-12);
        for (size_t i = full + 1; i < 4000; ++i)
            ASSERT_EQ (y[i], b[i]) << "rate " << c.rate << " at " << i;
        for (size_t i = 4000 + static_cast<size_t> (c.rampSamples) + 1; i < x.size(); ++i)
            ASSERT_EQ (y[i], a[i]) << "rate " << c.rate << " at " << i;
        for (size_t i = 0; i < 1000; ++i)
            ASSERT_EQ (y[i], a[i]);
    }
}

TEST (BandLimitTest, ResetClearsHistoryAndDryDelay)
{
    BandLimit stage;
    stage.setContainEnabled (true);
    stage.prepare (44100);
    run (stage, sine (3000, 44100, 500));
    stage.reset();

    // After the reset only the new impulse appears: nothing of the old tone.
    std::vector<double> in (300, 0.0);
    in[0] = 1.0;
    const auto out = run (stage, in);
    for (size_t i = 131; i < out.size(); ++i)
        EXPECT_EQ (out[i], 0.0) << i;
}

// The filters are evaluated folded (each tap once, on the sum of the two values
// it meets), which is the designed filter only while the taps are symmetric to
// the bit.
TEST (BandLimitTest, TapsAreSymmetricToTheBit)
{
    const struct { const double* taps; int n; } filters[] = {
        { brimvault::engine::bandLimitLowPass44100, brimvault::engine::bandLimitLowPass44100Taps },
        { brimvault::engine::bandLimitLowPass48000, brimvault::engine::bandLimitLowPass48000Taps },
    };
    for (const auto& f : filters)
        for (int k = 0; k < f.n; ++k)
            ASSERT_EQ (f.taps[k], f.taps[f.n - 1 - k]) << f.n << " taps, tap " << k;
}
