#pragma once

#include "LoopbackServer.h"

#include <orvane/updates/Checker.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace orvane::updates
{

// Reaches the checker's private retry state and worker flag for the tests.
struct CheckerProbe
{
    static bool isBusy (const Checker& c) { return c.busy.load(); }

    static int failures (Checker& c)
    {
        const juce::ScopedLock sl (c.stateLock);
        return c.failures;
    }

    static juce::int64 nextAttempt (Checker& c)
    {
        const juce::ScopedLock sl (c.stateLock);
        return c.nextAttempt;
    }

    static void scheduleRetry (Checker& c, bool ok) { c.scheduleRetry (ok); }
};

namespace test
{

// A message thread of its own for the test process, running the dispatch loop
// until the process ends, so change messages arrive as they do in a host.
class MessageThread
{
public:
    static MessageThread& get()
    {
        static MessageThread instance;
        return instance;
    }

    // Runs f on the message thread and waits for it. Messages are delivered
    // in order, so everything posted before this call has been delivered once
    // it returns.
    void sync (std::function<void()> f)
    {
        // The promise lives with the message, not with this call, which may
        // return while set_value is still finishing.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        juce::MessageManager::callAsync ([f = std::move (f), done] { f(); done->set_value(); });
        finished.wait();
    }

private:
    MessageThread()
    {
        auto ready = std::make_shared<std::promise<void>>();
        auto started = ready->get_future();
        thread = std::thread ([ready]
        {
            auto* mm = juce::MessageManager::getInstance();
            ready->set_value();
            mm->runDispatchLoop();
        });
        started.wait();
    }

    ~MessageThread()
    {
        juce::MessageManager::getInstance()->stopDispatchLoop();
        thread.join();
    }

    std::thread thread;
};

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    std::atomic<int> count { 0 };
};

// Clocks and random source that the test sets by hand.
struct FakeSurroundings
{
    std::atomic<juce::int64> wallMs { 1767225600000 }; // 2026-01-01
    std::atomic<juce::int64> steadyMs { 5000000 };
    std::atomic<bool> highestJitter { false };
    std::atomic<int> lastRandomBound { -1 };

    Checker::Environment environment (int deadlineMs = 12000, int connectionTimeoutMs = 5000)
    {
        Checker::Environment e;
        e.wallClockMs = [this] { return wallMs.load(); };
        e.steadyClockMs = [this] { return steadyMs.load(); };
        e.randomBelow = [this] (int bound)
        {
            lastRandomBound = bound;
            return highestJitter ? bound - 1 : 0;
        };
        e.deadlineMs = deadlineMs;
        e.connectionTimeoutMs = connectionTimeoutMs;
        return e;
    }
};

inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

// A checker on fake clocks with a change counter attached, and the cache of
// the product cleared in the settings file (a temporary one: see
// TemporarySettings.cpp).
struct CheckerFixture : ::testing::Test
{
    static constexpr const char* product = "Brimvault";
    static constexpr const char* version = "1.0.9";

    void SetUp() override
    {
        MessageThread::get();
        ::unsetenv ("ORVANE_NO_UPDATE_CHECK");
        clearStoredAnswer();
    }

    void TearDown() override
    {
        destroyChecker();
        ::unsetenv ("ORVANE_NO_UPDATE_CHECK");
    }

    static tolvek5::settings::SharedSettings settings() { return tolvek5::settings::SharedSettings::open(); }

    static juce::String stored (const char* field)
    {
        return settings().getText (juce::String ("updates.") + product + "." + field);
    }

    static void clearStoredAnswer()
    {
        juce::NamedValueSet values;
        for (auto* field : { "latest", "page", "download", "checkedAt" })
            values.set (juce::String ("updates.") + product + "." + field, juce::String());
        values.set ("checkForUpdates", "1");
        ASSERT_TRUE (settings().writeValues (values));
    }

    Checker& makeChecker (const std::string& endpoint, Checker::Environment e)
    {
        destroyChecker();
        checker = std::make_unique<Checker> (std::move (e));
        checker->configure (product, version, juce::String (endpoint));
        MessageThread::get().sync ([this] { checker->addChangeListener (&changes); });
        return *checker;
    }

    Checker& makeChecker (const std::string& endpoint) { return makeChecker (endpoint, clocks.environment()); }

    void destroyChecker()
    {
        if (checker == nullptr)
            return;
        MessageThread::get().sync ([this] { checker->removeChangeListener (&changes); });
        checker.reset();
    }

    // Waits for the running check to end and for its messages to arrive.
    void finishCheck()
    {
        ASSERT_TRUE (waitFor ([this] { return ! CheckerProbe::isBusy (*checker); }));
        MessageThread::get().sync ([] {});
    }

    // One whole check: true when it was started; it has ended on return.
    bool runCheck()
    {
        if (! checker->checkIfDue())
            return false;
        finishCheck();
        return true;
    }

    FakeSurroundings clocks;
    ChangeCounter changes;
    std::unique_ptr<Checker> checker;
};

} // namespace test
} // namespace orvane::updates
