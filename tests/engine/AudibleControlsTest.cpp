// What a user hears of the controls, measured from outside the engine: the
// gain it applies, read as output over latency-aligned input, against the
// times and levels the controls are meant to give.

#include "LimiterTestSignals.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace limitertest;

namespace
{
constexpr double rate = 48000.0;

// A sine of `hz` on each channel at its own amplitude (linear, 1 = the
// ceiling of `ceilingDb` when `overCeiling`), `seconds` long, appended to x
// with its phase carried on.
struct ToneWriter
{
    Stereo x;
    double phase = 0.0;

    void add (double hz, double left, double right, double seconds)
    {
        const int n = static_cast<int> (seconds * rate);
        for (int i = 0; i < n; ++i)
        {
            const double s = std::sin (phase);
            x.append (static_cast<float> (left * s), static_cast<float> (right * s));
            phase += 2.0 * pi * hz / rate;
        }
    }
};

// The gain in dB the engine applied to sample i of the output (the input
// sample `latency` earlier), or NaN where the input is too small to tell.
struct GainReader
{
    const Stereo& in;
    const Stereo& out;
    size_t latency;

    double leftDb (size_t i, double minimum) const
    {
        const double x = in.left[i - latency];
        return std::abs (x) < minimum ? std::nan ("") : 20.0 * std::log10 (out.left[i] / x);
    }
    double rightDb (size_t i, double minimum) const
    {
        const double x = in.right[i - latency];
        return std::abs (x) < minimum ? std::nan ("") : 20.0 * std::log10 (out.right[i] / x);
    }
};

bool identical (const Stereo& a, const Stereo& b)
{
    return a.size() == b.size() && std::memcmp (a.left.data(), b.left.data(), a.size() * sizeof (float)) == 0
        && std::memcmp (a.right.data(), b.right.data(), a.size() * sizeof (float)) == 0;
}

double dbAbove (double db, double ceilingDb) { return dbToGain (ceilingDb + db); }
} // namespace

// RELEASE sets the slow path's time constant: 1000 x 10^((r - 50) / 100) ms.
// A steady tone 3 dB over the ceiling settles the slow path at 3 dB (short of
// its fold-back); then the tone drops 20 dB under the ceiling and the gain
// comes back as 3 x exp(-t / tau) dB. Tau is read off the times at which the
// reduction passes 2 dB and 0.5 dB.
TEST (AudibleControlsTest, ReleaseSetsTheRecoveryTimeOfTheSlowPath)
{
    struct Case { double percent, tauMs; };
    const Case cases[] = { { 0.0, 316.2278 }, { 50.0, 1000.0 }, { 100.0, 3162.278 }, { 25.0, 562.3413 } };

    for (const auto& c : cases)
    {
        Controls controls;
        controls.style = 0;
        controls.ceilingDb = -1.0;
        controls.releasePercent = c.percent;
        auto e = makeEngine (rate, settingsFor (controls));
        const size_t latency = static_cast<size_t> (e->getLatencySamples());

        ToneWriter w;
        const double loud = dbAbove (3.0, -1.0), quiet = dbAbove (-20.0, -1.0);
        w.add (1000.0, loud, loud, 1.5);
        const size_t drop = w.x.size() + latency;
        w.add (1000.0, quiet, quiet, 5.0 * c.tauMs / 1000.0 + 0.2);
        const Stereo y = run (*e, w.x);

        const GainReader g { w.x, y, latency };
        double t2 = -1.0, t05 = -1.0;
        for (size_t i = drop + static_cast<size_t> (0.02 * rate); i < y.size(); ++i)
        {
            const double db = g.leftDb (i, 0.5 * quiet);
            if (std::isnan (db))
                continue;
            if (t2 < 0.0 && db > -2.0)
                t2 = static_cast<double> (i - drop) / rate;
            if (t05 < 0.0 && db > -0.5)
                t05 = static_cast<double> (i - drop) / rate;
        }
        ASSERT_GT (t2, 0.0) << c.percent;
        ASSERT_GT (t05, t2) << c.percent;
        const double tauMs = 1000.0 * (t05 - t2) / std::log (4.0);
        EXPECT_NEAR (tauMs, c.tauMs, 0.03 * c.tauMs) << "release " << c.percent << " %";
    }
}

// LINK moves the required gain of the channel that needs less reduction
// toward the other's, in dB. Its effect shows once the slow path is past its
// fold-back (5 dB in Clear): a tone 8 dB over the ceiling on one channel folds
// that channel's slow path back to 2 dB, while the other channel's slow path
// sits at LINK x 8 dB, and the deeper of the two is what both channels keep
// when the tone drops. Either channel may be the loud one.
TEST (AudibleControlsTest, LinkPullsTheQuieterChannelTowardTheLouderOne)
{
    auto folded = [] (double depth) { return depth <= 5.0 ? depth : std::max (0.0, 10.0 - depth); };

    for (double link : { 0.0, 25.0, 50.0, 75.0, 100.0 })
        for (bool leftLoud : { true, false })
        {
            Controls controls;
            controls.style = 0;
            controls.ceilingDb = -1.0;
            controls.linkPercent = link;
            auto e = makeEngine (rate, settingsFor (controls));
            const size_t latency = static_cast<size_t> (e->getLatencySamples());

            ToneWriter w;
            const double loud = dbAbove (8.0, -1.0), soft = dbAbove (-30.0, -1.0), quiet = dbAbove (-20.0, -1.0);
            w.add (1000.0, leftLoud ? loud : soft, leftLoud ? soft : loud, 1.5);
            const size_t drop = w.x.size() + latency;
            w.add (1000.0, quiet, quiet, 0.2);
            const Stereo y = run (*e, w.x);

            // 30 ms after the drop the fast path has long recovered.
            const GainReader g { w.x, y, latency };
            double left = 0.0, right = 0.0;
            for (size_t i = drop + static_cast<size_t> (0.03 * rate); i < drop + static_cast<size_t> (0.032 * rate); ++i)
            {
                left = std::min (left, std::isnan (g.leftDb (i, 0.5 * quiet)) ? 0.0 : g.leftDb (i, 0.5 * quiet));
                right = std::min (right, std::isnan (g.rightDb (i, 0.5 * quiet)) ? 0.0 : g.rightDb (i, 0.5 * quiet));
            }

            // Release 50 % is a time constant of 1 s; the fold applies to the
            // released depth.
            const double released = std::exp (-0.031);
            const double expected = std::max (folded (8.0 * released), folded (8.0 * released * link / 100.0));
            EXPECT_NEAR (-left, expected, 0.1) << "link " << link << ", loud " << (leftLoud ? "left" : "right");
            EXPECT_NEAR (left, right, 1e-3) << "link " << link;
        }
}

// Clear smooths the attack with four boxcar stages, Punch and Dense with
// three. Switching the style mid-stream, without a reset, must change the
// attack's shape: once the stage sets' crossfade is over, a burst is limited
// exactly as by an engine that had the new style from the start.
TEST (AudibleControlsTest, StyleChangesTheAttackStagesWithoutAReset)
{
    struct Case { int from, to; };
    for (const auto& c : { Case { 1, 0 }, Case { 0, 1 }, Case { 2, 0 } })
    {
        // Quiet, then bursts 1.5 dB over the ceiling: under every clip
        // threshold (punch 0 %, the Converter curve's narrow knee), so only the
        // gain stages act on them.
        ToneWriter w;
        w.add (1000.0, 0.05, 0.05, 0.5);
        for (int k = 0; k < 4; ++k)
        {
            w.add (3000.0, dbAbove (1.5, -1.0), dbAbove (1.0, -1.0), 0.004);
            w.add (1000.0, 0.05, 0.05, 0.1);
        }

        auto render = [&] (int style, int switchTo) {
            Controls controls;
            controls.style = style;
            controls.punchPercent = 0.0;
            controls.converter = true;
            controls.attackMs = 3.0;
            auto e = makeEngine (rate, settingsFor (controls));
            Stereo x = w.x;
            const int half = static_cast<int> (0.25 * rate);
            e->process (x.left.data(), x.right.data(), half, nullptr);
            if (switchTo >= 0)
            {
                controls.style = switchTo;
                e->setSettings (settingsFor (controls));
            }
            e->process (x.left.data() + half, x.right.data() + half, static_cast<int> (x.size()) - half, nullptr);
            return x;
        };

        const Stereo switched = render (c.from, c.to);
        const Stereo fresh = render (c.to, -1);
        const Stereo stayed = render (c.from, -1);
        const bool stagesDiffer = (c.from == 0) != (c.to == 0);
        EXPECT_TRUE (identical (switched, fresh)) << c.from << " -> " << c.to;
        if (stagesDiffer)
        {
            EXPECT_FALSE (identical (switched, stayed)) << c.from << " -> " << c.to;
        }
    }
}
