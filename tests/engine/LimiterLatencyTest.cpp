#include "LimiterTestSignals.h"

#include <gtest/gtest.h>

using namespace limitertest;

namespace
{
struct LatencyCase
{
    double rate;
    int master;
    int live;
};

const LatencyCase latencyTable[] = {
    { 44100.0, 1187, 397 }, { 48000.0, 1237, 410 },  { 88200.0, 1994, 542 },
    { 96000.0, 2148, 568 }, { 176400.0, 3737, 832 }, { 192000.0, 4045, 883 },
};
}

// Every row of the latency table, in both qualities, for the shortest and the
// longest attack and with Contain and codec margin in every combination.
TEST (LimiterLatencyTest, MatchesTheTableWhateverContainAndCodecMargin)
{
    for (const auto& row : latencyTable)
        for (bool live : { false, true })
            for (double attack : { 0.1, 1.0, 10.0 })
                for (bool contain : { false, true })
                    for (bool codec : { false, true })
                    {
                        Controls c;
                        c.live = live;
                        c.attackMs = attack;
                        c.contain = contain;
                        c.codecMargin = codec;
                        auto e = makeEngine (row.rate, settingsFor (c));
                        EXPECT_EQ (e->getLatencySamples(), live ? row.live : row.master)
                            << row.rate << " Hz, live " << live << ", attack " << attack << ", contain " << contain
                            << ", codec " << codec;
                    }
}

// Switching Contain or codec margin through setSettings never moves the
// latency; only prepare with the other quality does.
TEST (LimiterLatencyTest, OnlyPrepareWithTheOtherQualityChangesIt)
{
    for (const auto& row : latencyTable)
    {
        Controls c;
        auto e = makeEngine (row.rate, settingsFor (c));
        ASSERT_EQ (e->getLatencySamples(), row.master);

        std::vector<float> l (256, 0.5f), r (256, -0.5f);
        for (int step = 0; step < 4; ++step)
        {
            c.contain = (step & 1) != 0;
            c.codecMargin = (step & 2) != 0;
            e->setSettings (settingsFor (c));
            e->process (l.data(), r.data(), 256, nullptr);
            EXPECT_EQ (e->getLatencySamples(), row.master) << row.rate;
        }

        // The quality is taken at prepare only: setSettings with Live keeps Master.
        c.live = true;
        e->setSettings (settingsFor (c));
        EXPECT_EQ (e->getLatencySamples(), row.master) << row.rate;

        e->prepare (row.rate, settingsFor (c));
        EXPECT_EQ (e->getLatencySamples(), row.live) << row.rate;

        c.live = false;
        e->prepare (row.rate, settingsFor (c));
        EXPECT_EQ (e->getLatencySamples(), row.master) << row.rate;
    }
}

// The first `latency` output samples of a full-scale step are exactly 0; the
// step itself comes out right after.
TEST (LimiterLatencyTest, FullScaleStepIsSilentForTheLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (bool live : { false, true })
            for (bool contain : { false, true })
            {
                Controls c;
                c.live = live;
                c.contain = contain;
                auto e = makeEngine (rate, settingsFor (c));
                const int latency = e->getLatencySamples();

                Stereo x;
                for (int i = 0; i < latency + 2000; ++i)
                    x.append (1.0f, -1.0f);
                const auto y = run (*e, x, 333);

                for (int i = 0; i < latency; ++i)
                {
                    ASSERT_EQ (y.left[static_cast<size_t> (i)], 0.0f) << rate << " Hz live " << live << " at " << i;
                    ASSERT_EQ (y.right[static_cast<size_t> (i)], 0.0f) << rate << " Hz live " << live << " at " << i;
                }

                // The step arrives: within a few samples of the latency the output
                // is well away from 0.
                float later = 0.0f;
                for (int i = latency; i < latency + 200; ++i)
                    later = std::max (later, std::abs (y.left[static_cast<size_t> (i)]));
                EXPECT_GT (later, 0.5f) << rate << " Hz live " << live;
            }
}

TEST (LimiterLatencyTest, SilenceGivesExactZeroAndZeroStats)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (bool live : { false, true })
            for (int style : { 0, 1, 2 })
            {
                Controls c;
                c.live = live;
                c.style = style;
                c.driveDb = 30.0;
                c.contain = true;
                c.codecMargin = true;
                auto e = makeEngine (rate, settingsFor (c));

                std::vector<float> l (4096), r (4096);
                for (int block = 0; block < 12; ++block)
                {
                    std::fill (l.begin(), l.end(), 0.0f);
                    std::fill (r.begin(), r.end(), 0.0f);
                    EngineBlockStats s;
                    s.peakReductionDb = 99.0;
                    s.peakReleaseReductionDb = 99.0;
                    s.clampedSamples = 99;
                    e->process (l.data(), r.data(), 4096, &s);

                    for (int i = 0; i < 4096; ++i)
                    {
                        ASSERT_EQ (l[static_cast<size_t> (i)], 0.0f);
                        ASSERT_EQ (r[static_cast<size_t> (i)], 0.0f);
                        // Not even a negative zero.
                        ASSERT_FALSE (std::signbit (l[static_cast<size_t> (i)]));
                    }
                    ASSERT_EQ (s.peakReductionDb, 0.0);
                    ASSERT_EQ (s.peakReleaseReductionDb, 0.0);
                    ASSERT_EQ (s.clampedSamples, 0);
                }
            }
}

TEST (LimiterLatencyTest, ZeroSamplesGiveZeroStats)
{
    Controls c;
    c.driveDb = 20.0;
    auto e = makeEngine (48000.0, settingsFor (c));

    // Mid-way through heavy limiting, so the engine has reductions to report.
    Noise noise (7);
    std::vector<float> l (4800), r (4800);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = static_cast<float> (noise.next());
        r[i] = static_cast<float> (noise.next());
    }
    EngineBlockStats busy;
    e->process (l.data(), r.data(), 4800, &busy);
    ASSERT_GT (busy.peakReductionDb, 1.0);

    EngineBlockStats s;
    s.peakReductionDb = 5.0;
    s.peakReleaseReductionDb = 5.0;
    s.clampedSamples = 5;
    e->process (l.data(), r.data(), 0, &s);
    EXPECT_EQ (s.peakReductionDb, 0.0);
    EXPECT_EQ (s.peakReleaseReductionDb, 0.0);
    EXPECT_EQ (s.clampedSamples, 0);

    // A null stats pointer is allowed.
    e->process (l.data(), r.data(), 16, nullptr);
}

TEST (LimiterLatencyTest, VersionText)
{
    EXPECT_STREQ (LimiterEngine::versionString(), "0.0.15");
}

// Before its first prepare the engine already limits, at 48 kHz with default
// settings and the clip stage without band splits.
TEST (LimiterLatencyTest, CreatedEngineWorksBeforePrepare)
{
    EnginePtr e (LimiterEngine::create());
    // 73 + 50 + 37 + 479 + 143 + 154: no split delays in the clip stage.
    EXPECT_EQ (e->getLatencySamples(), 936);
    EXPECT_DOUBLE_EQ (e->getEffectiveCeilingDb(), -1.0);

    Stereo x;
    Noise noise (2);
    for (int i = 0; i < 9600; ++i)
        x.append (static_cast<float> (4.0 * noise.next()), static_cast<float> (4.0 * noise.next()));
    const auto y = run (*e, x);
    const float limit = floatLimit (-1.0);
    for (size_t i = 0; i < y.size(); ++i)
    {
        ASSERT_LE (std::abs (y.left[i]), limit);
        ASSERT_LE (std::abs (y.right[i]), limit);
    }
}
