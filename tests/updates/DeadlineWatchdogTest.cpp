/*
 * Exercises DeadlineWatchdog through start and cancel, using real time and real threads. Callbacks
 * report through promises or atomic counters that each test declares before the watchdog, so the
 * watchdog is destroyed first and its callback cannot outlive what it captured by reference. Waits
 * for a result are bounded, and the checks then look at how often, when and on which thread the
 * callback ran.
 */
#include <orvane/updates/DeadlineWatchdog.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <system_error>

using orvane::updates::DeadlineWatchdog;
using namespace std::chrono_literals;

TEST (DeadlineWatchdogTest, CallsTheFunctionOnceWhenTheDeadlinePasses)
{
    // A negative timeout and zero both count as a deadline that has already passed.
    for (const std::int64_t timeoutMs : { std::int64_t (-5), std::int64_t (0), std::int64_t (30) })
    {
        std::promise<std::thread::id> called;
        auto calledOn = called.get_future();
        std::atomic<int> calls { 0 };

        DeadlineWatchdog watchdog;
        const auto started = std::chrono::steady_clock::now();
        // Only the first call sets the promise; a second set_value would throw on the watchdog's
        // thread, while the counter lets the check below report it.
        watchdog.start (timeoutMs, [&] { if (calls++ == 0) called.set_value (std::this_thread::get_id()); });

        ASSERT_EQ (calledOn.wait_for (10s), std::future_status::ready) << timeoutMs;
        // For -5 the lower bound is clamped to 0, since no time has to pass.
        EXPECT_GE (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (std::max<std::int64_t> (timeoutMs, 0)));
        EXPECT_NE (calledOn.get(), std::this_thread::get_id());

        watchdog.cancel();
        EXPECT_EQ (calls.load(), 1);
    }
}

TEST (DeadlineWatchdogTest, CancelBeforeTheDeadlineEndsTheThreadWithoutCalling)
{
    // A long deadline, and one so long that deadline arithmetic must saturate:
    // cancel ends the wait at once in both.
    for (const auto timeoutMs : { std::int64_t (60000), std::numeric_limits<std::int64_t>::max() })
    {
        std::atomic<int> calls { 0 };
        DeadlineWatchdog watchdog;
        watchdog.start (timeoutMs, [&] { ++calls; });

        // Gives the new thread time to reach its wait, so that cancel has to wake it.
        std::this_thread::sleep_for (5ms);
        auto cancelled = std::async (std::launch::async, [&] { watchdog.cancel(); });
        ASSERT_EQ (cancelled.wait_for (10s), std::future_status::ready);
        EXPECT_EQ (calls.load(), 0);
    }
}

TEST (DeadlineWatchdogTest, CanBeArmedAgainAndDestroyedWhileArmed)
{
    std::atomic<int> calls { 0 };
    {
        DeadlineWatchdog watchdog;
        watchdog.start (60000, [&] { ++calls; });
        watchdog.start (0, [&] { calls += 10; });   // replaces the first
        // Polls for at least five seconds at most. The callbacks add different amounts, so a total
        // of 10 proves that only the second one ran.
        ASSERT_TRUE ([&] { for (int i = 0; i < 5000 && calls == 0; ++i) std::this_thread::sleep_for (1ms); return calls == 10; }());
        watchdog.start (60000, [&] { ++calls; });
    } // the destructor cancels the last one
    EXPECT_EQ (calls.load(), 10);
}

TEST (DeadlineWatchdogTest, CancelFromItsOwnThreadThrowsInsteadOfDeadlocking)
{
    DeadlineWatchdog watchdog;
    std::promise<bool> threw;
    auto result = threw.get_future();

    watchdog.start (0, [&]
    {
        try
        {
            watchdog.cancel();
            threw.set_value (false);
        }
        catch (const std::system_error& e)
        {
            threw.set_value (e.code() == std::errc::resource_deadlock_would_occur);
        }
    });

    ASSERT_EQ (result.wait_for (10s), std::future_status::ready);
    EXPECT_TRUE (result.get());
    // The refused cancel must leave the watchdog in a state where a cancel from outside still
    // works.
    watchdog.cancel();
}
