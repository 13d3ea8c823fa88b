#include <brimvault/engine/BassPeriodDetector.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

using brimvault::engine::BassPeriodDetector;

namespace
{
constexpr double pi = 3.14159265358979323846;

BassPeriodDetector::Config config48k()
{
    BassPeriodDetector::Config c;
    c.sampleRate = 48000.0;
    c.detectorMs = 0.0;
    c.requiredMatches = 2;
    c.maxHold = 1440; // 30 ms
    return c;
}

// The proposed hold for every sample of a sine of `hz` at amplitude `amp`.
std::vector<int> holdsFor (double hz, double amp, int samples, const BassPeriodDetector::Config& c)
{
    BassPeriodDetector d;
    d.reset (c);
    std::vector<int> out (static_cast<size_t> (samples));
    for (int i = 0; i < samples; ++i)
        out[static_cast<size_t> (i)] = d.process (amp * std::sin (2.0 * pi * hz * i / c.sampleRate));
    return out;
}
}

// A steady bass note gets a hold of 0.575 of its period once enough periods
// matched; notes outside 20..150 Hz, and bass that is too weak beside the full
// band, get none.
TEST (BassPeriodDetectorTest, HoldFollowsTheBassPeriod)
{
    struct Case
    {
        double hz;
        double amp;
        int expected;
    };

    const Case cases[] = {
        { 50.0, 1.2589, 552 },  // 960-sample period, 3 dB over a -1 dB ceiling
        { 80.0, 0.5, 345 },     // 600-sample period
        { 200.0, 1.0, 0 },      // shorter than the shortest bass period
        { 0.0, 0.0, 0 },        // silence
    };

    for (const auto& c : cases)
    {
        const auto holds = holdsFor (c.hz, c.amp, 48000, config48k());
        for (size_t i = 24000; i < holds.size(); ++i)
            ASSERT_EQ (holds[i], c.expected) << c.hz << " Hz at sample " << i;
    }
}

TEST (BassPeriodDetectorTest, HoldStartsAtTheThirdRisingCrossingOfA50HzSine)
{
    const auto holds = holdsFor (50.0, 1.2589, 4000, config48k());

    // The low-passes delay the crossings a little: the third rising crossing
    // falls within the fourth period of the input.
    int firstHold = -1;
    for (size_t i = 0; i < holds.size(); ++i)
        if (holds[i] != 0)
        {
            firstHold = static_cast<int> (i);
            break;
        }

    ASSERT_GT (firstHold, 0);
    EXPECT_GT (firstHold, 960 * 2);
    EXPECT_LT (firstHold, 960 * 4);
    EXPECT_EQ (holds[static_cast<size_t> (firstHold)], 552);

    // With no matches required the hold comes two periods earlier, at the
    // first crossing that closes a full period.
    auto c = config48k();
    c.requiredMatches = 0;
    const auto eager = holdsFor (50.0, 1.2589, 4000, c);
    int eagerFirst = -1;
    for (size_t i = 0; i < eager.size(); ++i)
        if (eager[i] != 0)
        {
            eagerFirst = static_cast<int> (i);
            break;
        }
    EXPECT_NEAR (firstHold - eagerFirst, 2 * 960, 8); // the first crossing still carries the filters' onset
}

TEST (BassPeriodDetectorTest, HoldIsCappedAndWeakBassIsIgnored)
{
    auto c = config48k();
    c.maxHold = 300;
    const auto capped = holdsFor (50.0, 1.0, 24000, c);
    EXPECT_EQ (capped.back(), 300);

    // A loud 3 kHz tone over a quiet 50 Hz note: the bass envelope stays below a
    // quarter of the full-band envelope.
    BassPeriodDetector d;
    d.reset (config48k());
    int last = -1;
    for (int i = 0; i < 48000; ++i)
        last = d.process (0.9 * std::sin (2.0 * pi * 3000.0 * i / 48000.0) + 0.05 * std::sin (2.0 * pi * 50.0 * i / 48000.0));
    EXPECT_EQ (last, 0);
}

TEST (BassPeriodDetectorTest, ShorterPeriodShrinksTheHoldOneSampleInEight)
{
    const auto c = config48k();
    BassPeriodDetector d;
    d.reset (c);

    double phase = 0.0;
    std::vector<int> holds;
    for (int i = 0; i < 96000; ++i)
    {
        const double hz = i < 48000 ? 50.0 : 80.0;
        phase += 2.0 * pi * hz / c.sampleRate;
        holds.push_back (d.process (std::sin (phase)));
    }

    ASSERT_EQ (holds[47999], 552);
    EXPECT_EQ (holds.back(), 345);

    for (size_t i = 48000; i < holds.size(); ++i)
    {
        const int drop = holds[i - 1] - holds[i];
        ASSERT_LE (drop, 1) << "at " << i;
        if (drop == 1)
        {
            // The previous seven samples held the level.
            for (size_t k = i - 7; k < i; ++k)
                ASSERT_EQ (holds[k], holds[i - 1]) << "at " << k;
        }
    }
}

// The bass counts only while its envelope reaches a quarter of the full
// band's: a 50 Hz note under a 3 kHz tone of 0.8 holds at 0.3 (an envelope
// ratio of about 0.32) and not at 0.2 (about 0.21).
TEST (BassPeriodDetectorTest, BassBelowAQuarterOfTheFullBandEnvelopeGetsNoHold)
{
    struct Case { double bass; int expected; };
    for (const auto& c : { Case { 0.4, 552 }, Case { 0.3, 552 }, Case { 0.2, 0 }, Case { 0.15, 0 } })
    {
        BassPeriodDetector d;
        d.reset (config48k());
        int last = -1;
        for (int i = 0; i < 48000; ++i)
            last = d.process (0.8 * std::sin (2.0 * pi * 3000.0 * i / 48000.0) + c.bass * std::sin (2.0 * pi * 50.0 * i / 48000.0));
        EXPECT_EQ (last, c.expected) << "bass " << c.bass;
    }
}

// Consecutive periods match when they differ by at most 12 %. A bass line
// whose cycles alternate between 800 and 880 samples (10 %) keeps its hold;
// one alternating between 800 and 912 samples (14 %) never matches twice in a
// row and gets none.
TEST (BassPeriodDetectorTest, PeriodsMatchWithinTwelvePercent)
{
    struct Case { int longer; bool holds; };
    for (const auto& c : { Case { 800, true }, Case { 880, true }, Case { 912, false }, Case { 960, false } })
    {
        BassPeriodDetector d;
        d.reset (config48k());
        std::vector<int> holds;
        for (int cycle = 0; cycle < 60; ++cycle)
        {
            const int length = cycle % 2 == 0 ? 800 : c.longer;
            for (int i = 0; i < length; ++i)
                holds.push_back (d.process (std::sin (2.0 * pi * i / length)));
        }

        int held = 0;
        for (size_t i = holds.size() / 2; i < holds.size(); ++i)
            held = std::max (held, holds[i]);
        if (c.holds)
        {
            EXPECT_GT (held, 400) << "800 / " << c.longer;
        }
        else
        {
            EXPECT_EQ (held, 0) << "800 / " << c.longer;
        }
    }
}

// Runs of samples give each sample's hold and period exactly as one call per
// sample does, across run lengths from 0 to more than a period, through a bass
// note that changes pitch, stops and returns.
TEST (BassPeriodDetectorTest, RunsGiveTheHoldsAndPeriodsOfSingleSamples)
{
    const auto c = config48k();
    BassPeriodDetector single, runs;
    single.reset (c);
    runs.reset (c);

    std::vector<double> x;
    double phase = 0.0;
    for (int i = 0; i < 60000; ++i)
    {
        const double hz = i < 20000 ? 50.0 : 80.0;
        phase += 2.0 * pi * hz / c.sampleRate;
        const bool silent = i >= 35000 && i < 42000;
        x.push_back (silent ? 0.0 : std::sin (phase) + 0.3 * std::sin (37.0 * phase));
    }

    const int lengths[] = { 1, 128, 0, 7, 1000, 64, 3 };
    std::vector<int> holds (1000), periods (1000);
    size_t at = 0;
    for (int pass = 0; at < x.size(); ++pass)
    {
        const int n = static_cast<int> (std::min (x.size() - at, static_cast<size_t> (lengths[pass % std::size (lengths)])));
        runs.processRun (x.data() + at, n, holds.data(), periods.data());
        for (int k = 0; k < n; ++k)
        {
            const int hold = single.process (x[at + static_cast<size_t> (k)]);
            ASSERT_EQ (holds[static_cast<size_t> (k)], hold) << "sample " << at + static_cast<size_t> (k);
            ASSERT_EQ (periods[static_cast<size_t> (k)], single.period()) << "sample " << at + static_cast<size_t> (k);
        }
        at += static_cast<size_t> (n);
    }
    EXPECT_EQ (runs.hold(), single.hold());
}
