// The final true-peak stage: its delay, the shared gain of both channels, the
// ceiling of each sample read through the ceiling ring, the release, and hostile
// signals measured by libebur128 as an independent true-peak meter.

#include <brimvault/engine/FinalTruePeakStage.h>

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

using brimvault::engine::FinalTruePeakStage;
using brimvault::engine::TruePeakOversampler;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    struct Stereo
    {
        std::vector<double> left, right;
        size_t size() const { return left.size(); }
    };

    std::vector<double> constantRing (double ceiling)
    {
        return std::vector<double> (FinalTruePeakStage::ceilingRingSize, ceiling);
    }

    Stereo run (FinalTruePeakStage& stage, const Stereo& in, const std::vector<double>& ring, std::vector<double>* gains = nullptr)
    {
        Stereo out = in;
        for (size_t i = 0; i < in.size(); ++i)
        {
            stage.process (out.left[i], out.right[i], ring.data());
            if (gains != nullptr)
                gains->push_back (stage.lastGain());
        }
        return out;
    }

    double libebur128TruePeak (const Stereo& s, double rate)
    {
        ebur128_state* st = ebur128_init (2, static_cast<unsigned long> (rate), EBUR128_MODE_TRUE_PEAK);
        std::vector<double> frames;
        for (size_t i = 0; i < s.size(); ++i)
        {
            frames.push_back (s.left[i]);
            frames.push_back (s.right[i]);
        }
        ebur128_add_frames_double (st, frames.data(), s.size());
        double l = 0, r = 0;
        ebur128_true_peak (st, 0, &l);
        ebur128_true_peak (st, 1, &r);
        ebur128_destroy (&st);
        return std::max (l, r);
    }

    // Signals built to get past a true-peak limiter; `amp` is their level.
    struct Signal
    {
        std::string name;
        std::function<Stereo (double rate, int n, double amp)> make;
    };

    Stereo fromFunction (int n, const std::function<void (int, double&, double&)>& f)
    {
        Stereo s { std::vector<double> (static_cast<size_t> (n)), std::vector<double> (static_cast<size_t> (n)) };
        for (int i = 0; i < n; ++i)
            f (i, s.left[static_cast<size_t> (i)], s.right[static_cast<size_t> (i)]);
        return s;
    }

    std::vector<Signal> hostileSignals()
    {
        return {
            { "square", [] (double, int n, double amp) {
                 return fromFunction (n, [=] (int i, double& l, double& r) { l = (i / 37) % 2 ? amp : -amp; r = (i / 5) % 2 ? amp : -amp; });
             } },
            { "pulses", [] (double, int n, double amp) {
                 return fromFunction (n, [=] (int i, double& l, double& r) { l = i % 97 == 0 ? amp : 0.0; r = i % 41 < 2 ? -amp : 0.1 * amp; });
             } },
            { "nearNyquist", [] (double rate, int n, double amp) {
                 // Just below Nyquist with a phase that drifts, so the samples
                 // straddle the true peaks in every way.
                 return fromFunction (n, [=] (int i, double& l, double& r) {
                     const double f = 0.5 * rate - 150.0 - 100.0 * std::sin (2 * pi * i / 9000.0);
                     l = amp * std::sin (pi * i + 2 * pi * (f - 0.5 * rate) * i / rate + 0.3);
                     r = amp * std::sin (2 * pi * (0.25 * rate + 7.0) * i / rate);
                 });
             } },
            { "noiseBursts", [] (double, int n, double amp) {
                 std::mt19937 rng (11);
                 std::normal_distribution<double> g (0.0, amp * 0.5);
                 return fromFunction (n, [&] (int i, double& l, double& r) {
                     const bool on = (i / 3000) % 2 == 0;
                     l = on ? g (rng) : 0.0;
                     r = on ? g (rng) : 0.01 * g (rng);
                 });
             } },
            { "sweep", [] (double rate, int n, double amp) {
                 return fromFunction (n, [=] (int i, double& l, double& r) {
                     const double t = i / rate, dur = n / rate;
                     const double phase = 2 * pi * (20.0 * t + (0.48 * rate - 20.0) * t * t / (2 * dur));
                     l = amp * std::sin (phase);
                     r = amp * std::cos (phase);
                 });
             } },
            { "spike", [] (double, int n, double amp) {
                 return fromFunction (n, [=] (int i, double& l, double& r) { l = i == n / 2 ? amp : 0.0; r = i == n / 2 + 1 ? -amp : 0.0; });
             } },
        };
    }
}

TEST (FinalTruePeakStageTest, LatencyAndTimesFollowTheRate)
{
    struct Case { double rate; int latency, lookahead, hold, rateClass; };
    const Case cases[] = {
        { 44100, 71, 22, 44, 1 }, { 48000, 73, 24, 48, 1 }, { 88200, 93, 44, 88, 1 }, { 96000, 97, 48, 96, 2 },
        { 176400, 137, 88, 176, 2 }, { 192000, 145, 96, 192, 0 }, { 22050, 60, 11, 22, 1 }, { 1000, 50, 1, 1, 1 },
    };

    for (const auto& c : cases)
    {
        FinalTruePeakStage stage;
        stage.prepare (c.rate, 0);
        EXPECT_EQ (stage.latency(), c.latency) << c.rate;
        EXPECT_EQ (stage.lookaheadSamples(), c.lookahead) << c.rate;
        EXPECT_EQ (stage.holdSamples(), c.hold) << c.rate;
        EXPECT_EQ (stage.rateClass(), c.rateClass) << c.rate;
    }
}

// Under the ceiling the stage is a pure delay of its latency.
TEST (FinalTruePeakStageTest, SignalUnderTheCeilingIsOnlyDelayed)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        FinalTruePeakStage stage;
        stage.prepare (rate, 0);
        const auto in = fromFunction (4000, [=] (int i, double& l, double& r) {
            l = 0.5 * std::sin (2 * pi * 1000 * i / rate);
            r = 0.4 * std::sin (2 * pi * 15000 * i / rate + 1.0);
        });
        const auto out = run (stage, in, constantRing (0.8913));
        const auto d = static_cast<size_t> (stage.latency());
        for (size_t i = 0; i < in.size(); ++i)
        {
            ASSERT_EQ (out.left[i], i < d ? 0.0 : in.left[i - d]) << rate << " at " << i;
            ASSERT_EQ (out.right[i], i < d ? 0.0 : in.right[i - d]) << rate << " at " << i;
        }
    }
}

// One gain serves both channels: a spike on the left only lowers the right at
// the same instant and by the same factor.
TEST (FinalTruePeakStageTest, LeftOnlySpikeReducesTheRightAtTheSameInstant)
{
    struct Case { double rate; double spike; };
    for (const Case c : { Case { 44100, 2.0 }, Case { 48000, 1.5 }, Case { 96000, 4.0 }, Case { 192000, 1.2 } })
    {
        FinalTruePeakStage stage;
        stage.prepare (c.rate, 0);
        const int n0 = 3000;
        auto in = fromFunction (6000, [=] (int i, double& l, double& r) {
            l = 0.3 * std::sin (2 * pi * 200 * i / c.rate);
            r = 0.6 * std::sin (2 * pi * 300 * i / c.rate + 0.5);
        });
        in.left[n0] = c.spike;
        const auto out = run (stage, in, constantRing (1.0));
        const auto at = static_cast<size_t> (n0 + stage.latency());

        const double gainLeft = out.left[at] / in.left[n0];
        const double gainRight = out.right[at] / in.right[n0];
        EXPECT_LE (gainLeft, 1.0 / c.spike * (1 + 1e-12)) << c.rate;
        EXPECT_NEAR (gainRight, gainLeft, 1e-12) << c.rate;

        // The right channel was well under the ceiling on its own.
        EXPECT_LT (gainRight, 0.9) << c.rate;
    }
}

// Whatever comes in, no output sample exceeds the ceiling of the sample; the
// stage's own kind of detector, run again on the output, finds no true peak more
// than 0.05 dB over it (what is left comes from the gain's own movement); and
// libebur128, an independent meter, within 0.25 dB. The independent meter's
// margin is wider because its interpolator reads a steady 15 kHz sine at
// 44.1 kHz about 0.1 dB high by itself, and full-band noise has content close to
// Nyquist that no short interpolator reads exactly.
TEST (FinalTruePeakStageTest, HostileSignalsStayUnderTheCeiling)
{
    double worstOvershootDb = -100;
    std::string worstCase;

    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto& signal : hostileSignals())
        {
            for (double ceilingDb : { -1.0, -0.1, -6.0 })
            {
                for (double levelDb : { 0.0, 12.0 })
                {
                    const double ceiling = std::pow (10.0, ceilingDb / 20.0);
                    FinalTruePeakStage stage;
                    stage.prepare (rate, 0);
                    const auto in = signal.make (rate, static_cast<int> (rate / 2), std::pow (10.0, levelDb / 20.0));
                    const auto out = run (stage, in, constantRing (ceiling));

                    double samplePeak = 0;
                    for (size_t i = 0; i < out.size(); ++i)
                    {
                        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i]));
                        samplePeak = std::max ({ samplePeak, std::fabs (out.left[i]), std::fabs (out.right[i]) });
                    }
                    const std::string name = signal.name + " at " + std::to_string (static_cast<int> (rate)) + " Hz, ceiling "
                                             + std::to_string (ceilingDb) + ", level " + std::to_string (levelDb);
                    EXPECT_LE (samplePeak, ceiling * (1 + 1e-12)) << name;

                    double ownPeak = 0;
                    for (const auto* channel : { &out.left, &out.right })
                    {
                        TruePeakOversampler detector;
                        for (double v : *channel)
                            ownPeak = std::max (ownPeak, detector.process (v).peak);
                    }
                    EXPECT_LE (20 * std::log10 (std::max (ownPeak, 1e-12)), ceilingDb + 0.05) << name;

                    const double tpDb = 20 * std::log10 (std::max (libebur128TruePeak (out, rate), 1e-12));
                    EXPECT_LE (tpDb, ceilingDb + 0.25) << name;
                    if (tpDb - ceilingDb > worstOvershootDb)
                    {
                        worstOvershootDb = tpDb - ceilingDb;
                        worstCase = name;
                    }
                }
            }
        }
    }

    std::cout << "largest true-peak overshoot measured by libebur128: " << worstOvershootDb << " dB (" << worstCase << ")\n";
}

// Each sample is held under the ceiling that was in force when it entered the
// engine: with the stage `upstream` samples after the entry, a ceiling step in
// the ring reaches exactly the samples that entered after it.
TEST (FinalTruePeakStageTest, EachSampleMeetsItsOwnCeiling)
{
    for (int upstream : { 0, 300, 1187 })
    {
        FinalTruePeakStage stage;
        stage.prepare (48000, upstream);
        std::vector<double> ring (FinalTruePeakStage::ceilingRingSize);
        for (int i = 0; i < FinalTruePeakStage::ceilingRingSize; ++i)
            ring[static_cast<size_t> (i)] = (i / 500) % 2 ? 0.25 : 0.9;

        const auto in = fromFunction (8000, [] (int i, double& l, double& r) {
            l = 0.8 * std::sin (2 * pi * 440 * i / 48000.0);
            r = -0.8 * std::sin (2 * pi * 440 * i / 48000.0);
        });
        const auto out = run (stage, in, ring);
        const int d = stage.latency();

        double largestAtLowCeiling = 0;
        for (int i = d; i < static_cast<int> (out.size()); ++i)
        {
            // The output sample i came in to the stage at i - d, to the engine
            // `upstream` samples before that.
            const int entered = std::max (0, i - d - upstream);
            const double limit = ring[static_cast<size_t> (entered & FinalTruePeakStage::ceilingRingMask)];
            ASSERT_LE (std::fabs (out.left[static_cast<size_t> (i)]), limit * (1 + 1e-12)) << "upstream " << upstream << " at " << i;
            ASSERT_LE (std::fabs (out.right[static_cast<size_t> (i)]), limit * (1 + 1e-12)) << "upstream " << upstream << " at " << i;
            if (limit < 0.5)
                largestAtLowCeiling = std::max (largestAtLowCeiling, std::fabs (out.left[static_cast<size_t> (i)]));
        }
        // Limited, not silenced.
        EXPECT_GT (largestAtLowCeiling, 0.2) << upstream;
    }
}

// After one peak the gain is held, then returns toward 1 by 0.2 % of the
// remaining distance per sample.
TEST (FinalTruePeakStageTest, ReleaseReturnsByTwoTenthsOfAPercentPerSample)
{
    FinalTruePeakStage stage;
    stage.prepare (48000, 0);
    auto in = fromFunction (6000, [] (int, double& l, double& r) { l = 0.25; r = 0.25; });
    in.left[1000] = 2.0;
    std::vector<double> gains;
    run (stage, in, constantRing (1.0), &gains);

    const size_t at = 1000 + static_cast<size_t> (stage.latency());
    double lowest = 1;
    for (size_t i = 0; i < gains.size(); ++i)
        lowest = std::min (lowest, gains[i]);
    EXPECT_NEAR (lowest, 0.5, 0.02);
    EXPECT_NEAR (gains[at], lowest, 1e-12);

    // Held through the hold, then the remaining distance shrinks by 0.998 per
    // sample (the 1e-9 added per sample is negligible here).
    const size_t holdEnd = at + static_cast<size_t> (stage.holdSamples());
    EXPECT_NEAR (gains[holdEnd - 2], lowest, 1e-12);
    for (size_t i = holdEnd + 2 * static_cast<size_t> (stage.lookaheadSamples()); i < holdEnd + 1500; ++i)
        ASSERT_NEAR ((1 - gains[i + 1]) / (1 - gains[i]), 0.998, 2e-6) << i;

    // Long after, the gain is back at 1.
    EXPECT_GT (gains.back(), 1 - 1e-3);
}

TEST (FinalTruePeakStageTest, NonFiniteSamplesReadAsZero)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 5e38, 1e-39 };
    auto clean = fromFunction (3000, [] (int i, double& l, double& r) { l = 1.5 * std::sin (i * 0.3); r = 0.7 * std::cos (i * 0.05); });
    auto dirty = clean;
    for (size_t i = 5; i < clean.size(); i += 23)
    {
        dirty.left[i] = bad[(i / 23) % std::size (bad)];
        dirty.right[i + 1] = bad[(i / 23 + 2) % std::size (bad)];
        clean.left[i] = 0.0;
        clean.right[i + 1] = 0.0;
    }

    FinalTruePeakStage a, b;
    const auto want = run (a, clean, constantRing (0.9));
    const auto got = run (b, dirty, constantRing (0.9));
    for (size_t i = 0; i < want.size(); ++i)
    {
        ASSERT_EQ (got.left[i], want.left[i]) << i;
        ASSERT_EQ (got.right[i], want.right[i]) << i;
    }
}

TEST (FinalTruePeakStageTest, ResetStartsAfresh)
{
    FinalTruePeakStage stage;
    stage.prepare (44100, 0);
    const auto in = fromFunction (2000, [] (int i, double& l, double& r) { l = 3.0 * std::sin (i * 0.01); r = -l; });
    const auto first = run (stage, in, constantRing (0.5));
    stage.reset();
    const auto second = run (stage, in, constantRing (0.5));
    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
}

namespace
{
    // The stage written out plainly over whole signals: every detector value,
    // window minimum and moving average computed from scratch. `phases` are
    // the interpolator phases in use (none at 192 kHz and above).
    Stereo referenceStage (const Stereo& in, double rate, int upstream, const std::vector<double>& ring, const std::vector<int>& phases)
    {
        static const double h[4][12] = {
            { 0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
              0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500 },
            { -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
              0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375 },
            { -0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125, 0.7797851562500,
              0.4650878906250, -0.1665039062500, 0.0891113281250, -0.0517578125000, 0.0292968750000, -0.0291748046875 },
            { -0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750, 0.9721679687500,
              0.1373291015625, -0.0594482421875, 0.0332031250000, -0.0196533203125, 0.0109863281250, 0.0017089843750 },
        };

        const int n = static_cast<int> (in.size());
        const int L = std::max (1, static_cast<int> (std::floor (0.0005 * rate + 0.5)));
        const int H = static_cast<int> (std::floor (0.001 * rate + 0.5));
        auto x = [&] (const std::vector<double>& v, int i) { return i < 0 ? 0.0 : v[static_cast<size_t> (i)]; };

        // Interpolator values: those computed at step c lie between samples
        // c - 6 and c - 5.
        std::vector<double> e (static_cast<size_t> (n) + 8, 0.0);
        for (int c = 0; c < n; ++c)
            for (const auto* v : { &in.left, &in.right })
                for (int phase : phases)
                {
                    double sum = 0;
                    for (int k = 0; k < 12; ++k)
                        sum += h[phase][k] * x (*v, c - k);
                    e[static_cast<size_t> (c)] = std::max (e[static_cast<size_t> (c)], std::fabs (sum));
                }

        TruePeakOversampler dl, dr;
        std::vector<double> g (static_cast<size_t> (n));
        for (int c = 0; c < n; ++c)
        {
            const auto a = dl.process (in.left[static_cast<size_t> (c)]);
            const auto b = dr.process (in.right[static_cast<size_t> (c)]);
            const int i = c - 50;
            double peak = 0;
            if (a.ready && b.ready)
                peak = std::max (a.peak, b.peak);
            if (i >= 0)
                peak = std::max ({ peak, e[static_cast<size_t> (i + 5)], e[static_cast<size_t> (i + 6)] });
            const double limit = ring[static_cast<size_t> (std::max (0, i - upstream) & FinalTruePeakStage::ceilingRingMask)];
            g[static_cast<size_t> (c)] = peak <= limit ? 1.0 : limit / peak;
        }

        // Two moving averages whose lengths add up to L + 1, as the cascade splits them.
        std::vector<int> lengths;
        if (2 < L)
        {
            const int total = L + 1;
            const int first = std::max (1, static_cast<int> (std::floor (total * 0.5819455378898503 + 0.5)));
            lengths = { first, std::max (1, total - first) };
        }
        else
        {
            lengths = { L };
        }

        std::vector<double> s (static_cast<size_t> (n));
        double release = 1.0;
        for (int c = 0; c < n; ++c)
        {
            double m = g[static_cast<size_t> (c)];
            for (int j = std::max (0, c - (L + H) + 1); j <= c; ++j)
                m = std::min (m, g[static_cast<size_t> (j)]);
            release = m < release ? m : std::min (m, release + (1.0 - release) * 0.002 + 1e-9);
            s[static_cast<size_t> (c)] = release;
        }

        std::vector<double> q = s;
        for (int len : lengths)
        {
            std::vector<double> next (q.size());
            for (int c = 0; c < n; ++c)
            {
                double sum = 0;
                for (int j = c - len + 1; j <= c; ++j)
                    sum += j < 0 ? 1.0 : q[static_cast<size_t> (j)];
                next[static_cast<size_t> (c)] = sum / len;
            }
            q = next;
        }

        Stereo out { std::vector<double> (static_cast<size_t> (n)), std::vector<double> (static_cast<size_t> (n)) };
        for (int c = 0; c < n; ++c)
        {
            const double gd = c - (L - 1) < 0 ? 1.0 : g[static_cast<size_t> (c - (L - 1))];
            const double gain = std::min (std::max (q[static_cast<size_t> (c)], 0.0), gd);
            out.left[static_cast<size_t> (c)] = gain * x (in.left, c - 50 - (L - 1));
            out.right[static_cast<size_t> (c)] = gain * x (in.right, c - 50 - (L - 1));
        }
        return out;
    }
}

// The stage against the plain reference above, at one rate of each class and
// with the ceiling moving under it: the same samples within rounding.
TEST (FinalTruePeakStageTest, MatchesThePlainReference)
{
    struct Case { double rate; int upstream; std::vector<int> phases; };
    const Case cases[] = {
        { 44100, 0, { 0, 1, 2, 3 } },
        { 48000, 1237, { 0, 1, 2, 3 } },
        { 96000, 300, { 0, 2 } },
        { 192000, 40, {} },
        { 1000, 0, { 0, 1, 2, 3 } },   // a lookahead of one sample, no second stage
    };

    for (const auto& c : cases)
    {
        std::vector<double> ring (FinalTruePeakStage::ceilingRingSize);
        for (size_t i = 0; i < ring.size(); ++i)
            ring[i] = 0.5 + 0.4 * std::sin (static_cast<double> (i) * 0.003);

        std::mt19937 rng (5);
        std::normal_distribution<double> noise (0.0, 0.6);
        const auto in = fromFunction (6000, [&] (int i, double& l, double& r) {
            l = noise (rng) + (i % 700 == 0 ? 3.0 : 0.0);
            r = 0.8 * std::sin (2 * pi * 0.23 * i) + (i % 911 == 5 ? -2.5 : 0.0);
        });

        FinalTruePeakStage stage;
        stage.prepare (c.rate, c.upstream);
        const auto got = run (stage, in, ring);
        const auto want = referenceStage (in, c.rate, c.upstream, ring, c.phases);

        for (size_t i = 0; i < in.size(); ++i)
        {
            ASSERT_NEAR (got.left[i], want.left[i], 1e-12) << c.rate << " Hz at " << i;
            ASSERT_NEAR (got.right[i], want.right[i], 1e-12) << c.rate << " Hz at " << i;
        }
    }
}
