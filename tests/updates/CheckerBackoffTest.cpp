/*
 * Pins the delay that follows failed checks by calling scheduleRetry directly, so no request is
 * sent. One test reads exact delays from fake clocks and a fake random source; the other draws
 * real random numbers and checks the range.
 */
#include "CheckerHarness.h"

using namespace orvane::updates;
using namespace orvane::updates::test;

namespace
{
    using CheckerBackoffTest = CheckerFixture;
}

TEST_F (CheckerBackoffTest, DelayDoublesFromOneMinuteToSixHoursWithUpToAQuarterMore)
{
    constexpr juce::int64 minute = 60000;
    // 256 minutes is 15360000 ms; doubling again would give 30720000, so from the tenth failure on
    // the delay stays at 21600000.
    const juce::int64 expectedDelay[] = {
        minute, 2 * minute, 4 * minute, 8 * minute, 16 * minute, 32 * minute, 64 * minute, 128 * minute, 256 * minute,
        21600000, 21600000, 21600000, 21600000, 21600000, 21600000, 21600000, 21600000, 21600000, 21600000, 21600000,
    };

    for (const bool highest : { false, true })
    {
        clocks.highestJitter = highest;
        auto& c = makeChecker ("https://updates.brimvault.example/api/updates");

        for (int n = 0; n < (int) std::size (expectedDelay); ++n)
        {
            clocks.steadyMs += 1000;
            CheckerProbe::scheduleRetry (c, false);

            const auto d = expectedDelay[n];
            // The bound is exclusive: for 60000 it is 15001, so the highest draw adds 15000.
            EXPECT_EQ (clocks.lastRandomBound.load(), d / 4 + 1) << "failure " << n + 1;
            EXPECT_EQ (CheckerProbe::nextAttempt (c) - clocks.steadyMs.load(), highest ? d + d / 4 : d) << "failure " << n + 1;
            // The count stops at 16 although twenty failures are scheduled.
            EXPECT_EQ (CheckerProbe::failures (c), std::min (n + 1, 16)) << "failure " << n + 1;
        }

        CheckerProbe::scheduleRetry (c, true);
        EXPECT_EQ (CheckerProbe::failures (c), 0);
        EXPECT_EQ (CheckerProbe::nextAttempt (c), 0);
    }
}

TEST_F (CheckerBackoffTest, TheStandardRandomSourceStaysWithinTheJitter)
{
    Checker::Environment e = Checker::Environment::standard();
    juce::int64 steady = 1000000;
    e.steadyClockMs = [&] { return steady; };

    auto& c = makeChecker ("https://updates.brimvault.example/api/updates", e);
    for (int i = 0; i < 200; ++i)
    {
        // The success resets the count, so the failure that follows is a first one.
        CheckerProbe::scheduleRetry (c, true);
        CheckerProbe::scheduleRetry (c, false);
        const auto ahead = CheckerProbe::nextAttempt (c) - steady;
        ASSERT_GE (ahead, 60000);
        ASSERT_LE (ahead, 75000);
    }
}
