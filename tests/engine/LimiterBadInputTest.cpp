/*
 * Feeds noise to limiter engines through bad samples, bad settings and odd sample rates, then
 * checks what comes out. Each test builds settings from a Controls value, prepares an engine, runs
 * a whole signal through it and compares the result with a second engine, with finiteness or with
 * the ceiling. Engines keep state between runs, so comparisons use one engine per signal, while
 * the settings test deliberately keeps the same engine to see it recover. The ceiling limit is
 * read after the run it is applied to.
 */
#include "LimiterTestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace limitertest;

namespace
{
// Compares bits, not values: 0.0 and -0.0 count as different, and NaNs with equal bits count as
// the same. The size test comes first because both memcmp calls take their length from a.
bool identical (const Stereo& a, const Stereo& b)
{
    return a.size() == b.size() && std::memcmp (a.left.data(), b.left.data(), a.size() * sizeof (float)) == 0
        && std::memcmp (a.right.data(), b.right.data(), a.size() * sizeof (float)) == 0;
}

bool allFinite (const Stereo& y)
{
    for (size_t i = 0; i < y.size(); ++i)
        if (! std::isfinite (y.left[i]) || ! std::isfinite (y.right[i]))
            return false;
    return true;
}

// The length follows the rate, so the duration stays the same: 0.5 s at 48 kHz gives 24000 samples
// per channel. The two channels get separate draws and so differ.
Stereo loudNoise (double rate, double seconds, std::uint64_t seed)
{
    Stereo x;
    Noise noise (seed);
    for (int i = 0; i < static_cast<int> (rate * seconds); ++i)
        x.append (static_cast<float> (noise.next()), static_cast<float> (noise.next()));
    return x;
}
}

// NaN, infinities and subnormals read as 0: the output is bit-identical to
// that of the same signal with zeros in their places.
TEST (LimiterBadInputTest, NonFiniteAndSubnormalSamplesReadAsZero)
{
    // 1.0e-40f lies below the smallest normal float, about 1.18e-38, so it is stored as a
    // subnormal.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),  -std::numeric_limits<float>::infinity(),
                          1.0e-40f,                                -1.0e-40f,
                          std::numeric_limits<float>::denorm_min() };

    for (bool live : { false, true })
    {
        Stereo clean = loudNoise (48000.0, 0.5, 21);
        Stereo dirty = clean;
        // Both signals change at the same positions, 29 samples apart, with ordinary noise between
        // them, so an effect that outlasts the bad sample would show in the comparison.
        for (size_t i = 0; i < clean.size(); i += 29)
        {
            const float b = bad[(i / 29) % (sizeof bad / sizeof bad[0])];
            clean.left[i] = 0.0f;
            dirty.left[i] = b;
            // The right channel is hit at every other position. With seven bad values, an odd
            // count, each value meets both patterns: the first lands on both channels at i = 0 and
            // on the left alone at i = 203.
            if ((i / 29) % 2 == 0)
            {
                clean.right[i] = 0.0f;
                dirty.right[i] = b;
            }
        }

        Controls c;
        c.live = live;
        c.driveDb = 10.0;
        c.codecMargin = true;
        // Two engines with equal settings, because a second run through one engine would start
        // from the state the first left behind.
        auto a = makeEngine (48000.0, settingsFor (c));
        auto b = makeEngine (48000.0, settingsFor (c));
        const auto y = run (*b, dirty);
        // Needed beside the bit comparison, which would also pass if both outputs held the same
        // NaN.
        EXPECT_TRUE (allFinite (y));
        EXPECT_TRUE (identical (run (*a, clean), y)) << "live " << live;
    }
}

// Whatever the settings hold, nothing that is not a finite number comes out,
// and the stats stay finite.
TEST (LimiterBadInputTest, NoNonFiniteOutputWhateverTheSettings)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // Each case edits a copy of good settings, so a failure points to the one or few fields named.
    struct Case
    {
        const char* name;
        std::function<void (EngineSettings&)> spoil;
    };

    // The codec depth cases also switch the margin on, so that the spoiled depth belongs to an
    // enabled feature.
    const Case cases[] = {
        { "drive NaN", [=] (EngineSettings& s) { s.driveDb = nan; } },
        { "drive +inf", [=] (EngineSettings& s) { s.driveDb = inf; } },
        { "drive 1e300", [] (EngineSettings& s) { s.driveDb = 1e300; } },
        { "drive -inf", [=] (EngineSettings& s) { s.driveDb = -inf; } },
        { "ceiling NaN", [=] (EngineSettings& s) { s.ceilingDb = nan; } },
        { "ceiling +inf", [=] (EngineSettings& s) { s.ceilingDb = inf; } },
        { "ceiling 1e300", [] (EngineSettings& s) { s.ceilingDb = 1e300; } },
        { "ceiling -1e300", [] (EngineSettings& s) { s.ceilingDb = -1e300; } },
        { "attack NaN", [=] (EngineSettings& s) { s.attackMs = nan; } },
        { "attack -5", [] (EngineSettings& s) { s.attackMs = -5.0; } },
        { "attack 1e9", [] (EngineSettings& s) { s.attackMs = 1e9; } },
        { "lookahead 1e9", [] (EngineSettings& s) { s.minLookaheadMs = 1e9; } },
        { "release 0", [] (EngineSettings& s) { s.releaseMs = 0.0; } },
        { "release NaN", [=] (EngineSettings& s) { s.releaseMs = nan; } },
        { "fast release NaN", [=] (EngineSettings& s) { s.fastReleaseMs = nan; } },
        { "punch NaN", [=] (EngineSettings& s) { s.punchDb = nan; } },
        { "punch 1e300", [] (EngineSettings& s) { s.punchDb = 1e300; } },
        { "knee 0", [] (EngineSettings& s) { s.kneeWidth = 0.0; } },
        { "knee NaN", [=] (EngineSettings& s) { s.kneeWidth = nan; } },
        { "stereo link NaN", [=] (EngineSettings& s) { s.stereoLink = nan; } },
        { "stereo link 5", [] (EngineSettings& s) { s.stereoLink = 5.0; } },
        { "stage link -3", [] (EngineSettings& s) { s.stageLink = -3.0; } },
        { "stage link 1e300", [] (EngineSettings& s) { s.stageLink = 1e300; } },
        { "slow scale 1e300", [] (EngineSettings& s) { s.slowPathScale = 1e300; } },
        { "slow scale NaN", [=] (EngineSettings& s) { s.slowPathScale = nan; } },
        { "fold slope NaN", [=] (EngineSettings& s) { s.foldSlope = nan; } },
        { "boost range 0", [] (EngineSettings& s) { s.boostRangeDb = 0.0; s.foldStartDb = 0.1; } },
        { "bass clip boost 1e300", [] (EngineSettings& s) { s.bassClipBoostDb = 1e300; } },
        { "attack stages 0", [] (EngineSettings& s) { s.attackStages = 0; } },
        { "attack stages 99", [] (EngineSettings& s) { s.attackStages = 99; } },
        { "hold periods -4", [] (EngineSettings& s) { s.bassHoldPeriods = -4; } },
        { "hold 1e9", [] (EngineSettings& s) { s.baseHoldMs = 1e9; s.bassHoldMs = 1e9; s.holdCapMs = 1e9; } },
        { "codec depth NaN", [=] (EngineSettings& s) { s.codecMargin = true; s.codecMarginDepthDb = nan; } },
        { "codec depth 1e300", [] (EngineSettings& s) { s.codecMargin = true; s.codecMarginDepthDb = 1e300; } },
        { "transient window 1e9", [] (EngineSettings& s) { s.transientWindowMs = 1e9; s.transientDelayMs = 1e9; } },
        { "high band gate NaN", [=] (EngineSettings& s) { s.highBandGate = nan; } },
        { "splits at 0.001 Hz", [] (EngineSettings& s) { s.lowSplitHz = 0.001; s.bassSplitHz = 0.001; } },
        { "splits NaN", [=] (EngineSettings& s) { s.lowSplitHz = nan; s.bassSplitHz = nan; } },
        { "no true-peak stage", [] (EngineSettings& s) { s.truePeakStage = false; } },
    };

    const Stereo x = loudNoise (48000.0, 0.12, 8);

    for (const auto& k : cases)
        for (bool atPrepare : { false, true })
        {
            Controls c;
            c.style = 2;
            c.driveDb = 20.0;
            EngineSettings good = settingsFor (c);
            EngineSettings bad = good;
            // Spoiling comes after settingsFor, so the value goes into the engine's settings
            // directly and not by way of Controls.
            k.spoil (bad);

            EnginePtr e (LimiterEngine::create());
            e->prepare (48000.0, atPrepare ? bad : good);
            e->setSettings (bad);
            // A lookahead of 1e9 ms would be 4.8e10 samples at 48 kHz, more than an int holds, so
            // this passes only if the engine bounds its lengths.
            EXPECT_LT (e->getLatencySamples(), LimiterEngine::ceilingRingSize) << k.name;

            EngineBlockStats total;
            const auto y = run (*e, x, 512, &total);
            EXPECT_TRUE (allFinite (y)) << k.name << (atPrepare ? " at prepare" : " at setSettings");
            EXPECT_TRUE (std::isfinite (total.peakReductionDb) && std::isfinite (total.peakReleaseReductionDb))
                << k.name;
            EXPECT_TRUE (std::isfinite (e->getEffectiveCeilingDb()) && std::isfinite (e->getCodecMarginDb())) << k.name;

            // Good settings afterwards bring the engine back: once the ceiling has
            // glided back from wherever the bad one left it (20 ms time
            // constant, at most 400 dB away), it holds again.
            e->setSettings (good);
            const auto z = run (*e, loudNoise (48000.0, 0.5, 9));
            // Read after the run, since the effective ceiling may still be gliding when the good
            // settings are applied.
            const float limit = floatLimit (e->getEffectiveCeilingDb());
            // Checks the last fifth only, from sample 19200 of 24000. That is 400 ms or 20 time
            // constants in, when a 400 dB offset has shrunk to under 0.000001 dB.
            for (size_t i = (z.size() * 4) / 5; i < z.size(); ++i)
            {
                // A NaN fails this too, as any comparison with it is false. ASSERT leaves the
                // whole test at the first bad sample, so later cases do not run.
                ASSERT_LE (std::abs (z.left[i]), limit) << k.name;
                ASSERT_LE (std::abs (z.right[i]), limit) << k.name;
            }
        }
}

// Unusual rates prepare and limit; the latency still fits the ceiling ring.
TEST (LimiterBadInputTest, UnusualRatesWork)
{
    for (double rate : { 8000.0, 22050.0, 32000.0, 384000.0, 768000.0 })
        for (bool live : { false, true })
        {
            Controls c;
            c.live = live;
            c.driveDb = 20.0;
            c.contain = true;
            auto e = makeEngine (rate, settingsFor (c));
            const int latency = e->getLatencySamples();
            EXPECT_GT (latency, 0) << rate;
            EXPECT_LT (latency, LimiterEngine::ceilingRingSize) << rate;

            const auto y = run (*e, loudNoise (rate, 0.3, 4));
            const float limit = floatLimit (e->getEffectiveCeilingDb());
            // Tracks the left channel only, which is enough to show that signal gets through.
            float peak = 0.0f;
            for (size_t i = 0; i < y.size(); ++i)
            {
                ASSERT_LE (std::abs (y.left[i]), limit) << rate;
                ASSERT_LE (std::abs (y.right[i]), limit) << rate;
                peak = std::max (peak, std::abs (y.left[i]));
            }
            // A silent output would satisfy the upper bound, so the peak must also come within
            // about 6 dB of the limit.
            EXPECT_GT (peak, 0.5f * limit) << rate;
        }
}

// A rate that is not a number prepares as 48 kHz; absurd rates are held to
// what the stages can be sized for, and the engine still limits.
TEST (LimiterBadInputTest, AbsurdRatesAreHeldToWorkingBounds)
{
    Controls c;
    c.driveDb = 20.0;
    // Serves only the NaN rate, whose latency must equal that of a 48 kHz engine.
    EnginePtr reference = makeEngine (48000.0, settingsFor (c));

    for (double rate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0, -44100.0,
                         1.0, 5.0e6 })
    {
        EnginePtr e (LimiterEngine::create());
        e->prepare (rate, settingsFor (c));
        e->setSettings (settingsFor (c));
        EXPECT_GT (e->getLatencySamples(), 0) << rate;
        EXPECT_LT (e->getLatencySamples(), LimiterEngine::ceilingRingSize) << rate;
        // NaN is unequal even to itself, so the case has to be picked out with isnan.
        if (std::isnan (rate))
        {
            EXPECT_EQ (e->getLatencySamples(), reference->getLatencySamples());
        }

        // The noise is made at 48 kHz whatever the engine's rate: a NaN or infinite rate cannot be
        // converted to a sample count, and zero or a negative one would give an empty signal that
        // passes every check below.
        const auto y = run (*e, loudNoise (48000.0, 0.1, 6));
        EXPECT_TRUE (allFinite (y)) << rate;
        const float limit = floatLimit (e->getEffectiveCeilingDb());
        for (size_t i = 0; i < y.size(); ++i)
        {
            ASSERT_LE (std::abs (y.left[i]), limit) << rate;
            ASSERT_LE (std::abs (y.right[i]), limit) << rate;
        }
    }
}
