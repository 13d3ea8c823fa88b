// When the limiter lengthens its gain window by the bass period, and how deep
// limiting raises the bass clipper's threshold, judged from the output: an
// engine with the bass hold (or the bass clipper) switched off is the
// reference, so "never acted" means the same output bit for bit, and a hold
// shows as a flatter gain along a loud low note.

#include "LimiterTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace limitertest;

namespace
{
constexpr double rate = 48000.0;

Stereo signal (double seconds, const std::function<double (double)>& f)
{
    Stereo x;
    const int n = static_cast<int> (seconds * rate);
    for (int i = 0; i < n; ++i)
    {
        const float v = static_cast<float> (f (i / rate));
        x.append (v, v);
    }
    return x;
}

struct Rendered
{
    Stereo in, out, reference;
    size_t latency = 0;

    // The first output sample that the hold changed, or -1.
    long firstHeldSample() const
    {
        for (size_t i = 0; i < out.size(); ++i)
            if (out.left[i] != reference.left[i] || out.right[i] != reference.right[i])
                return static_cast<long> (i);
        return -1;
    }

    bool held() const
    {
        return std::memcmp (out.left.data(), reference.left.data(), out.size() * sizeof (float)) != 0
            || std::memcmp (out.right.data(), reference.right.data(), out.size() * sizeof (float)) != 0;
    }

    // Peak-to-peak ripple in dB of the gain applied over the last half, where
    // the input is at least `minimum`.
    double rippleDb (double minimum) const
    {
        double lo = 1e9, hi = 0.0;
        for (size_t i = out.size() / 2; i < out.size(); ++i)
        {
            const double x = in.left[i - latency];
            if (std::abs (x) > minimum)
            {
                lo = std::min (lo, out.left[i] / x);
                hi = std::max (hi, out.left[i] / x);
            }
        }
        return 20.0 * std::log10 (hi / lo);
    }
};

Rendered render (const Controls& c, const Stereo& x)
{
    Rendered r;
    r.in = x;
    EngineSettings s = settingsFor (c);
    auto e = makeEngine (rate, s);
    r.latency = static_cast<size_t> (e->getLatencySamples());
    r.out = run (*e, x);
    s.bassHoldEnabled = false;
    auto off = makeEngine (rate, s);
    r.reference = run (*off, x);
    return r;
}

double sine (double hz, double t) { return std::sin (2.0 * pi * hz * t); }

// Linear amplitude `db` over a ceiling of -1 dBTP.
double over (double db) { return dbToGain (db - 1.0); }
} // namespace

// The low band must carry at least 0.9 of the full band's held peak, taken
// against what the 120 Hz split passes of a sine at the bass period (0.89 at
// 50 Hz, so a 50 Hz note alone once fell short and never held from about
// 46 Hz up). A low note alone holds, its gain flat along the cycle; a note
// under a 2 kHz tone of 0.6 of its level (low band about 0.6 of the peak,
// 2 dB over the ceiling in all) does not, though the bass-period detector
// still finds the period; a mid-range tone never does.
TEST (BassHoldDecisionTest, OnlyADominantLowBandHolds)
{
    Controls c;
    c.style = 0;
    struct Case { const char* what; std::function<double (double)> f; bool holds; };
    const Case cases[] = {
        { "30 Hz alone", [] (double t) { return over (3.0) * sine (30.0, t); }, true },
        { "40 Hz alone", [] (double t) { return over (3.0) * sine (40.0, t); }, true },
        { "50 Hz alone", [] (double t) { return over (3.0) * sine (50.0, t); }, true },
        { "60 Hz alone", [] (double t) { return over (3.0) * sine (60.0, t); }, true },
        { "40 Hz under a faint 2 kHz", [] (double t) { return over (2.0) * (sine (40.0, t) + 0.03 * sine (2000.0, t)); }, true },
        { "40 Hz under 2 kHz", [] (double t) { return over (-2.0) * (sine (40.0, t) + 0.6 * sine (2000.0, t)); }, false },
        { "60 Hz under 2 kHz", [] (double t) { return over (-2.0) * (sine (60.0, t) + 0.6 * sine (2000.0, t)); }, false },
        { "1 kHz", [] (double t) { return over (3.0) * sine (1000.0, t); }, false },
    };
    for (const auto& k : cases)
    {
        const auto r = render (c, signal (2.0, k.f));
        EXPECT_EQ (r.held(), k.holds) << k.what;
        if (k.holds)
        {
            EXPECT_LT (r.rippleDb (0.3), 0.03) << k.what;
        }
    }
}

// No bass hold while the slow path is deeper than 5 dB (3 dB in Dense): a low
// note a little over the ceiling has a flat gain; the same note further over
// ripples along its cycles just as it does without the hold (the fast path
// recovers between the peaks, down to what the folded slow path leaves).
// Punch 0 % and the Converter curve keep the bass clipper off the note.
TEST (BassHoldDecisionTest, NoHoldWhileTheSlowPathIsDeep)
{
    struct Case { int style; double overDb; bool flat; };
    for (const auto& k : { Case { 0, 3.0, true }, Case { 0, 4.5, true }, Case { 0, 6.0, false }, Case { 0, 8.0, false },
                           Case { 2, 2.0, true }, Case { 2, 4.0, false } })
    {
        Controls c;
        c.style = k.style;
        c.punchPercent = 0.0;
        c.converter = true;
        Rendered r = render (c, signal (3.0, [&] (double t) { return over (k.overDb) * sine (40.0, t); }));
        const double ripple = r.rippleDb (0.3 * over (k.overDb));
        std::swap (r.out, r.reference);
        const double without = r.rippleDb (0.3 * over (k.overDb));
        const std::string what = "style " + std::to_string (k.style) + ", " + std::to_string (k.overDb) + " dB over";
        if (k.flat)
        {
            EXPECT_LT (ripple, 0.03) << what;
            EXPECT_GT (without, 0.08) << what;
        }
        else
        {
            EXPECT_GT (ripple, 0.5) << what;
            EXPECT_NEAR (ripple, without, 0.05 * without) << what;
        }
    }
}

// The held peaks release with a 40 ms time constant. A low note with a short
// 5 kHz click every 20 ms: the full band's held peak never falls back between
// clicks, so there is no hold. With clicks 200 ms apart it falls back well
// within the gap after the first click (10 ms in), and the hold engages as
// soon as the bass-period detector has its third crossing, about 70 ms in; a
// ten times slower release would keep it off for most of the gap.
TEST (BassHoldDecisionTest, HeldPeaksReleaseWithinAFewTensOfMilliseconds)
{
    Controls c;
    c.style = 0;
    c.punchPercent = 0.0;
    c.converter = true;
    for (double spacing : { 0.02, 0.2 })
    {
        auto f = [&] (double t) {
            // The first click 10 ms in, once the detectors are running.
            const double sinceClick = std::fmod (t + spacing - 0.01, spacing);
            const double click = sinceClick < 0.001 ? 1.2 * sine (5000.0, sinceClick) : 0.0;
            return over (3.0) * (sine (40.0, t) + click);
        };
        const auto r = render (c, signal (2.0, f));
        EXPECT_EQ (r.held(), spacing > 0.1) << "clicks every " << spacing * 1000.0 << " ms";
        if (spacing > 0.1)
        {
            EXPECT_LT (static_cast<double> (r.firstHeldSample() - static_cast<long> (r.latency)), 0.12 * rate);
        }
    }
}

// Dense's depth ramp runs from 0 at 3 dB of slow-path depth to 1 at 5 dB, and
// raises the bass clipper's threshold by 12 dB times the ramp. A steady level
// (DC, so that the slow path sits exactly at its depth) D dB over the ceiling,
// reached slowly, then a 20 ms bump below 100 Hz: the bass clipper leaves the
// bump alone up to its threshold, ceiling + 2.75 (punch 0 %) + 1 + 12 v dB,
// less the Converter knee's lower edge (20 log10 0.97 dB), and clips it above.
// An engine without the bass clipper is the reference.
TEST (BassHoldDecisionTest, DenseDepthRampRaisesTheBassClipThresholdOverTwoDecibels)
{
    Controls c;
    c.style = 2;
    c.punchPercent = 0.0;
    c.converter = true;
    c.ceilingDb = -1.0;

    for (double depth : { 2.0, 3.5, 4.0, 4.5, 6.0 })
    {
        const double ramp = std::clamp ((depth - 3.0) / 2.0, 0.0, 1.0);
        const double onsetDb = 20.0 * std::log10 (0.97) + 2.75 + 1.0 + 12.0 * ramp;

        for (double side : { -0.35, 0.35 })
        {
            const double level = over (depth), top = over (onsetDb + side);
            Stereo x;
            for (int i = 0; i < static_cast<int> (3.2 * rate); ++i)
            {
                const double t = i / rate;
                double v = t < 2.0 ? level * t / 2.0 : level;
                if (t >= 3.0 && t < 3.02)
                    v += (top - level) * 0.5 * (1.0 - std::cos (2.0 * pi * (t - 3.0) / 0.02));
                x.append (static_cast<float> (v), static_cast<float> (v));
            }

            EngineSettings s = settingsFor (c);
            auto e = makeEngine (rate, s);
            const Stereo y = run (*e, x);
            s.bassClipEnabled = false;
            auto reference = makeEngine (rate, s);
            const Stereo z = run (*reference, x);
            const bool clipped = std::memcmp (y.left.data(), z.left.data(), y.size() * sizeof (float)) != 0;
            EXPECT_EQ (clipped, side > 0.0) << "depth " << depth << " dB, bump to " << onsetDb + side << " dB over";
        }
    }
}
