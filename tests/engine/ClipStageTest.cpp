// The soft clipper and the clip stage around it: the anti-aliased knee, the
// alignment of the correction with the delayed signal, the stereo link, the
// splits, the level follower and the high-band gate.

#include <brimvault/engine/ClipStage.h>
#include <brimvault/engine/SoftClipper.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace brimvault::engine;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // clip(z) - z of the knee of half-width c around 1, mirrored for negative z.
    double kneeCorrection (double z, double c)
    {
        const double a = std::fabs (z);
        const double s = z < 0 ? -1.0 : 1.0;
        if (a <= 1 - c)
            return 0.0;
        if (a < 1 + c)
            return -s * (a - (1 - c)) * (a - (1 - c)) / (4 * c);
        return s * (1.0 - a);
    }

    // Its mean between u0 and u1 by Simpson's rule on a fine grid.
    double meanByIntegration (double u0, double u1, double c)
    {
        if (u0 == u1)
            return kneeCorrection (u0, c);
        const int n = 20000;
        const double h = (u1 - u0) / n;
        double sum = kneeCorrection (u0, c) + kneeCorrection (u1, c);
        for (int i = 1; i < n; ++i)
            sum += (i % 2 ? 4.0 : 2.0) * kneeCorrection (u0 + i * h, c);
        return sum * h / 3.0 / (u1 - u0);
    }

    struct Stereo
    {
        std::vector<double> left, right;
    };

    Stereo runStage (ClipStage& stage, const Stereo& in, const ClipStage::Controls& k, Stereo* low = nullptr)
    {
        Stereo out { in.left, in.right };
        if (low != nullptr)
            *low = Stereo { std::vector<double> (in.left.size()), std::vector<double> (in.left.size()) };
        for (size_t i = 0; i < in.left.size(); ++i)
        {
            stage.process (out.left[i], out.right[i], k);
            if (low != nullptr)
            {
                low->left[i] = stage.lowBand (0);
                low->right[i] = stage.lowBand (1);
            }
        }
        return out;
    }

    std::vector<double> sine (double freq, double rate, int n, double amp, double phase = 0.0, double offset = 0.0)
    {
        std::vector<double> x (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
            x[static_cast<size_t> (i)] = offset + amp * std::sin (2 * pi * freq * i / rate + phase);
        return x;
    }

    EngineSettings stageSettings (bool follow, double gate, bool bassClip)
    {
        EngineSettings s;
        s.followTransients = follow;
        s.transientWindowMs = 25.0;
        s.transientDelayMs = 25.0;
        s.highBandGate = gate;
        s.bassClipEnabled = bassClip;
        return s;
    }
}

// The mean correction between two sub-samples against the integral of the knee,
// across every branch: below the knee, above it on either side, inside it, the
// near-equal shortcut and mixed intervals.
TEST (SoftClipperTest, MeanCorrectionIsTheKneesMeanExcess)
{
    struct Case { double u0, u1, c; };
    const Case cases[] = {
        { 0.1, 0.5, 0.1 },     // both below the knee: 0
        { -0.6, 0.85, 0.1 },
        { 1.2, 1.5, 0.1 },     // both above: 1 - mean
        { 3.0, 2.0, 0.35 },
        { -1.4, -2.2, 0.35 },  // both below -upper
        { 0.95, 1.05, 0.1 },   // inside the knee
        { 0.7, 1.2, 0.35 },    // from below the knee to the top
        { -0.5, 1.8, 0.03 },   // across zero and the whole knee
        { 1.3, -1.3, 0.2 },
        { 0.98, 0.98 + 5e-8, 0.1 }, // near-equal: midpoint value
        { -1.5, -1.5 + 5e-8, 0.1 },
        { 0.5, 0.5 + 5e-8, 0.1 },
        { 1.0, 1.0, 0.005 },
    };

    for (const auto& c : cases)
    {
        const double got = SoftClipper::meanCorrection (c.u0, c.u1, c.c);
        EXPECT_NEAR (got, meanByIntegration (c.u0, c.u1, c.c), 1e-9) << c.u0 << " .. " << c.u1 << ", knee " << c.c;
    }

    // Both above the upper edge: exactly 1 - (u0 + u1) / 2, so a long run above
    // the threshold is corrected to the threshold itself.
    EXPECT_EQ (SoftClipper::meanCorrection (1.5, 2.5, 0.1), 1.0 - 2.0);
    EXPECT_EQ (SoftClipper::meanCorrection (0.2, 0.8, 0.1), 0.0);
}

// Far above the threshold the clipper is linear (the correction is t minus the
// signal), so an impulse on top of a large constant shows the whole chain: its
// response must be centred on the stated latency, symmetric and of unity gain,
// or the correction would not line up with the delayed input.
TEST (SoftClipperTest, CorrectionChainIsCentredOnItsLatency)
{
    SoftClipper clipper;
    const double level = 10.0;
    const int n0 = 3000;
    std::vector<double> response;

    for (int n = 0; n < n0 + 600; ++n)
    {
        const double x = level + (n == n0 ? 1.0 : 0.0);
        double eL = 0, eR = 0;
        clipper.process (x, -x, 1.0, 0.1, 0.0, eL, eR);
        ASSERT_EQ (eL, -eR);
        if (n >= n0)
            response.push_back (-(eL - (1.0 - level)));
    }

    const int latency = SoftClipper::latency();
    double sum = 0;
    size_t argmax = 0;
    for (size_t i = 0; i < response.size(); ++i)
    {
        sum += response[i];
        if (std::fabs (response[i]) > std::fabs (response[argmax]))
            argmax = i;
    }

    EXPECT_EQ (static_cast<int> (argmax), latency);
    EXPECT_NEAR (sum, 1.0, 1e-9);
    for (int k = 1; k <= 150; ++k)
        EXPECT_NEAR (response[static_cast<size_t> (latency + k)], response[static_cast<size_t> (latency - k)], 1e-12) << k;
}

// With link b, a channel that would lose a smaller share of its signal loses b
// of the difference more: a right channel at a fraction r of the left, below
// the threshold on its own, is corrected by b x r x the left's correction.
TEST (SoftClipperTest, LinkSharesTheReductionRatio)
{
    struct Case { double link; double ratio; };
    const Case cases[] = { { 0.0, 0.4 }, { 0.5, 0.4 }, { 1.0, 0.4 }, { 1.0, 0.1 }, { 0.25, 0.3 } };

    for (const auto& c : cases)
    {
        SoftClipper clipper;
        double worst = 0, largest = 0;
        for (int n = 0; n < 4000; ++n)
        {
            const double x = 2.0 * std::sin (2 * pi * 220 * n / 48000.0);
            double eL = 0, eR = 0;
            clipper.process (x, c.ratio * x, 1.0, 0.1, c.link, eL, eR);
            worst = std::max (worst, std::fabs (eR - c.link * c.ratio * eL));
            largest = std::max (largest, std::fabs (eL));
        }
        EXPECT_GT (largest, 0.5) << "the left channel is clipped hard";
        EXPECT_LT (worst, 1e-12) << "link " << c.link << ", ratio " << c.ratio;
    }
}

TEST (ClipStageTest, LatencyFollowsTheSplits)
{
    struct Case { double rate, low, bass; int latency; };
    const Case cases[] = {
        { 44100, 120, 300, 430 }, { 44100, 0, 300, 233 },
        { 48000, 120, 300, 455 }, { 48000, 0, 300, 240 },
        { 96000, 120, 300, 755 }, { 96000, 0, 300, 326 },
        { 48000, 0, 0, 154 },     { 22050, 120, 300, 98 + 154 + 39 },
    };

    for (const auto& c : cases)
    {
        ClipStage stage;
        stage.prepare (c.rate, c.low, c.bass);
        EXPECT_EQ (stage.latency(), c.latency) << c.rate << " " << c.low << " " << c.bass;
    }

    EXPECT_EQ (ClipStage::splitLength (44100, 120), 395);
    EXPECT_EQ (ClipStage::splitLength (44100, 300), 159);   // 158, made odd
    EXPECT_EQ (ClipStage::splitLength (48000, 20000), 3);   // at least 3
}

// A sine whose peaks (sub-samples included) stay below the knee passes exactly,
// only delayed: the correction is exactly 0, whatever the splits and the rate.
TEST (ClipStageTest, QuietSinePassesUnchanged)
{
    struct Case { double rate, low, bass, freq, amp, knee; bool follow; double gate; };
    const Case cases[] = {
        { 48000, 120, 300, 1000, 0.6, 0.35, false, 0.0 },
        { 48000, 120, 300, 60, 0.95, 0.03, false, 0.5 },
        { 44100, 120, 300, 15000, 0.5, 0.35, true, 0.0 },
        { 44100, 0, 300, 440, 0.85, 0.1, false, 0.0 },
        { 96000, 120, 300, 5000, 0.8, 0.1, true, 0.5 },
        { 48000, 0, 0, 19000, 0.4, 0.5, false, 0.0 },
    };

    for (const auto& c : cases)
    {
        ClipStage stage;
        stage.setSettings (stageSettings (c.follow, c.gate, true));
        stage.prepare (c.rate, c.low, c.bass);
        ClipStage::Controls k;
        k.threshold = 1.0;
        k.bassFactor = 1.122;
        k.knee = c.knee;
        k.link = 1.0;

        const auto x = sine (c.freq, c.rate, 6000, c.amp, 0.7);
        const Stereo in { x, sine (c.freq, c.rate, 6000, c.amp * 0.5, 2.0) };
        const auto out = runStage (stage, in, k);
        const auto d = static_cast<size_t> (stage.latency());

        for (size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_EQ (out.left[i], i < d ? 0.0 : in.left[i - d]) << c.rate << " Hz rate, " << c.freq << " Hz, sample " << i;
            ASSERT_EQ (out.right[i], i < d ? 0.0 : in.right[i - d]) << c.rate << " Hz rate, " << c.freq << " Hz, sample " << i;
        }
    }
}

// Far above the threshold a slowly moving signal is held at the threshold: the
// correction lines up with the delayed input across the splits (the bass split
// puts a low signal against the bass clipper's threshold t0 x kB).
TEST (ClipStageTest, LoudLowSignalSettlesOnTheThreshold)
{
    struct Case { double rate, low, bass; bool bassClip; double bassFactor; double expected; };
    const Case cases[] = {
        { 48000, 0, 0, true, 1.5, 1.0 },       // no bass split: the main threshold
        { 48000, 120, 300, true, 1.5, 1.5 },   // below the split: the bass clipper's
        { 44100, 0, 300, true, 1.25, 1.25 },
        { 96000, 120, 300, false, 1.5, 1.0 },  // bass clipper off: the main clipper everywhere
    };

    for (const auto& c : cases)
    {
        ClipStage stage;
        stage.setSettings (stageSettings (false, 0.0, c.bassClip));
        stage.prepare (c.rate, c.low, c.bass);
        ClipStage::Controls k;
        k.threshold = 1.0;
        k.bassFactor = c.bassFactor;
        k.knee = 0.1;

        const int n = static_cast<int> (c.rate);
        const Stereo in { sine (20, c.rate, n, 0.5, 0.0, 3.0), sine (20, c.rate, n, 0.5, 1.0, -4.0) };
        const auto out = runStage (stage, in, k);

        double worst = 0;
        for (size_t i = static_cast<size_t> (n / 2); i < out.left.size(); ++i)
        {
            worst = std::max (worst, std::fabs (out.left[i] - c.expected));
            worst = std::max (worst, std::fabs (out.right[i] + c.expected));
        }
        EXPECT_LT (worst, 2e-5) << c.rate << " " << c.low << " " << c.bass;
    }
}

// The clip ramp scales the correction: 0 leaves the signal alone, 1 applies it.
TEST (ClipStageTest, RampScalesTheCorrection)
{
    const Stereo in { sine (300, 48000, 3000, 2.0), sine (300, 48000, 3000, 1.5, 0.4) };
    Stereo full;
    for (double ramp : { 1.0, 0.0, 0.25 })
    {
        ClipStage stage;
        stage.prepare (48000, 120, 300);
        ClipStage::Controls k;
        k.ramp = ramp;
        const auto out = runStage (stage, in, k);
        if (ramp == 1.0)
        {
            full = out;
            continue;
        }

        const auto d = static_cast<size_t> (stage.latency());
        for (size_t i = d; i < out.left.size(); ++i)
        {
            const double dry = in.left[i - d];
            ASSERT_NEAR (out.left[i] - dry, ramp * (full.left[i] - dry), 1e-12) << "ramp " << ramp << " at " << i;
        }
    }
}

// Dense's gate: a pure 60 Hz tone has almost nothing above the low split, so
// the gate closes and the main clipper leaves it alone; without the gate it is
// clipped, and broadband noise keeps the gate open.
TEST (ClipStageTest, HighBandGateLeavesALowToneUnclipped)
{
    struct Case { const char* name; bool noise; double gate; bool clipped; };
    const Case cases[] = {
        { "60 Hz, gate 0.5", false, 0.5, false },
        { "60 Hz, no gate", false, 0.0, true },
        { "noise, gate 0.5", true, 0.5, true },
    };

    for (const auto& c : cases)
    {
        const double rate = 48000;
        const int n = 48000;
        Stereo in;
        if (c.noise)
        {
            std::mt19937 rng (7);
            std::uniform_real_distribution<double> u (-1.6, 1.6);
            for (int i = 0; i < n; ++i)
            {
                in.left.push_back (u (rng));
                in.right.push_back (u (rng));
            }
        }
        else
        {
            in = Stereo { sine (60, rate, n, 1.3), sine (60, rate, n, 1.3, 0.2) };
        }

        ClipStage stage;
        stage.setSettings (stageSettings (false, c.gate, true));
        stage.prepare (rate, 120, 300);
        ClipStage::Controls k;
        k.threshold = 1.0;
        k.bassFactor = 1.5;   // the bass clipper's threshold stays above the tone
        k.knee = 0.1;
        k.link = 1.0;
        const auto out = runStage (stage, in, k);

        // After 0.1 s (the gate's 2 ms time constant has long settled).
        const auto d = static_cast<size_t> (stage.latency());
        double largest = 0;
        for (size_t i = 4800 + d; i < out.left.size(); ++i)
        {
            largest = std::max (largest, std::fabs (out.left[i] - in.left[i - d]));
            largest = std::max (largest, std::fabs (out.right[i] - in.right[i - d]));
        }

        if (c.clipped)
        {
            EXPECT_GT (largest, 0.01) << c.name;
        }
        else
        {
            EXPECT_LT (largest, 1e-12) << c.name;
            EXPECT_LT (stage.gate(), 1e-12) << c.name;
        }
    }
}

// With the follower on, a steady tone lifts the threshold above itself and is
// not clipped once the follower has caught up; a transient well above the
// recent level still is.
TEST (ClipStageTest, FollowerClipsOnlyWhatStandsAboveTheRecentLevel)
{
    const double rate = 48000;
    ClipStage stage;
    stage.setSettings (stageSettings (true, 0.0, true));
    stage.prepare (rate, 120, 300);
    ClipStage::Controls k;
    k.threshold = 0.5;
    k.bassFactor = 2.2;   // the bass clipper stays clear of the tone
    k.knee = 0.1;

    const int n = 24000;
    Stereo in { sine (1000, rate, n, 0.9), sine (1000, rate, n, 0.9, 0.5) };
    const int spike = 20000;
    in.left[static_cast<size_t> (spike)] = 3.0;
    const auto out = runStage (stage, in, k);
    const auto d = static_cast<size_t> (stage.latency());

    double steady = 0;
    for (size_t i = 4800 + d; i < static_cast<size_t> (spike - 400); ++i)
        steady = std::max (steady, std::fabs (out.left[i] - in.left[i - d]));
    EXPECT_EQ (steady, 0.0);

    const double atSpike = out.left[static_cast<size_t> (spike) + d];
    EXPECT_LT (atSpike, 2.5) << "the transient is clipped";
}

// Non-finite and out-of-range samples are read as 0: the stage's output is the
// same as for zeros in their place, and stays finite.
TEST (ClipStageTest, NonFiniteSamplesReadAsZero)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e39, -4e38, 1e-39, -1e-40 };

    Stereo clean { sine (3000, 48000, 4000, 1.8), sine (200, 48000, 4000, 1.2) };
    Stereo dirty = clean;
    for (size_t i = 0; i < clean.left.size(); i += 37)
    {
        const double v = bad[(i / 37) % std::size (bad)];
        dirty.left[i] = v;
        dirty.right[(i + 11) % clean.left.size()] = v;
        clean.left[i] = 0.0;
        clean.right[(i + 11) % clean.left.size()] = 0.0;
    }

    ClipStage a, b;
    for (ClipStage* s : { &a, &b })
    {
        s->setSettings (stageSettings (true, 0.5, true));
        s->prepare (48000, 120, 300);
    }
    ClipStage::Controls k;
    k.link = 1.0;
    const auto want = runStage (a, clean, k);
    const auto got = runStage (b, dirty, k);

    for (size_t i = 0; i < want.left.size(); ++i)
    {
        ASSERT_EQ (got.left[i], want.left[i]) << i;
        ASSERT_EQ (got.right[i], want.right[i]) << i;
        ASSERT_TRUE (std::isfinite (got.left[i]) && std::isfinite (got.right[i]));
    }
}

// The low band comes out aligned with the stage's output: for a low tone it is
// the tone itself (delayed by the full latency), scaled by the split's gain.
TEST (ClipStageTest, LowBandIsAlignedWithTheOutput)
{
    struct Case { double rate; };
    for (const Case c : { Case { 44100 }, Case { 48000 }, Case { 96000 } })
    {
        ClipStage stage;
        stage.prepare (c.rate, 120, 300);
        const int n = static_cast<int> (c.rate / 2);
        const Stereo in { sine (30, c.rate, n, 0.5), sine (30, c.rate, n, 0.25, 1.0) };
        Stereo low;
        const auto out = runStage (stage, in, ClipStage::Controls {}, &low);

        const auto d = static_cast<size_t> (stage.latency());

        // A linear-phase split keeps a tone's phase: aligned, the low band is
        // the output times the split's gain at that frequency, sample by
        // sample. One sample of lag would leave about 2 pi x 30 / rate of it.
        double num = 0, den = 0;
        for (size_t i = d + 4000; i < out.left.size(); ++i)
        {
            num += low.left[i] * out.left[i];
            den += out.left[i] * out.left[i];
        }
        const double gain = num / den;
        EXPECT_GT (gain, 0.9) << c.rate;
        EXPECT_LT (gain, 1.0) << c.rate;

        double worst = 0;
        for (size_t i = d + 4000; i < out.left.size(); ++i)
            worst = std::max (worst, std::fabs (low.left[i] - gain * out.left[i]));
        EXPECT_LT (worst, 1e-9) << c.rate;
    }
}

// Follower lengths from any settings are held within what prepare sized: no
// window or delay out of range, whatever numbers arrive.
TEST (ClipStageTest, FollowerLengthsFromAnySettingsStayInRange)
{
    struct Case { double windowMs, delayMs; };
    const Case cases[] = { { NAN, NAN }, { 1e12, 1e12 }, { -5, -5 }, { INFINITY, -INFINITY }, { 0, 0 }, { 250, 250 } };

    for (const auto& c : cases)
    {
        ClipStage stage;
        stage.prepare (44100, 120, 300);
        EngineSettings s = stageSettings (true, 0.5, true);
        s.transientWindowMs = c.windowMs;
        s.transientDelayMs = c.delayMs;
        stage.setSettings (s);

        ClipStage::Controls k;
        k.threshold = 0.5;
        const Stereo in { sine (500, 44100, 30000, 1.5), sine (70, 44100, 30000, 1.5) };
        const auto out = runStage (stage, in, k);
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << c.windowMs << " " << c.delayMs;
    }
}

// The depth pull takes the follower's raised threshold back toward t0: with a
// full pull a steady tone the follower would spare is clipped as if the
// follower were off; half a pull clips it less.
TEST (ClipStageTest, DepthPullBringsTheThresholdBackToTheBase)
{
    auto largestCorrection = [] (bool follow, double pull)
    {
        ClipStage stage;
        stage.setSettings (stageSettings (follow, 0.0, true));
        stage.prepare (48000, 120, 300);
        ClipStage::Controls k;
        k.threshold = 0.5;
        k.bassFactor = 2.2;   // the bass clipper stays clear of the tone
        k.knee = 0.1;
        k.depthPull = pull;
        const Stereo in { sine (1000, 48000, 12000, 0.9), sine (1000, 48000, 12000, 0.9, 0.5) };
        const auto out = runStage (stage, in, k);
        const auto d = static_cast<size_t> (stage.latency());
        double largest = 0;
        for (size_t i = 4800 + d; i < out.left.size(); ++i)
            largest = std::max (largest, std::fabs (out.left[i] - in.left[i - d]));
        return largest;
    };

    const double unfollowed = largestCorrection (false, 0.0);
    EXPECT_GT (unfollowed, 0.2);
    EXPECT_EQ (largestCorrection (true, 0.0), 0.0);
    EXPECT_NEAR (largestCorrection (true, 1.0), unfollowed, 1e-12);
    const double half = largestCorrection (true, 0.5);
    EXPECT_GT (half, 0.0);
    EXPECT_LT (half, 0.8 * unfollowed);
}
