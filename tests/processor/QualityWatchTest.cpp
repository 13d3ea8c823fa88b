#include "ProcessorFixture.h"

using brimvault::test::ProcessorTest;
using brimvault::test::makeMusic;
using brimvault::test::processInBlocks;

// JUCE's own step of its message loop. Modal loops are off in this build, so
// the test drives the loop with the function the framework's loop runs.
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
// Counts the latency changes the processor reports to its host.
struct LatencyWatcher : juce::AudioProcessorListener
{
    int latencyReports = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyReports;
    }
};

// Runs the message loop until the condition holds or the time is up, and
// returns the milliseconds it took.
template <typename Condition>
double runMessagesUntil (Condition condition, int timeoutMs)
{
    const double start = juce::Time::getMillisecondCounterHiRes();

    while (! condition() && juce::Time::getMillisecondCounterHiRes() - start < timeoutMs)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    return juce::Time::getMillisecondCounterHiRes() - start;
}

void runMessagesFor (int ms)
{
    runMessagesUntil ([] { return false; }, ms);
}
} // namespace

TEST_F (ProcessorTest, SwitchingQualityReprepareOnTheMessageThreadWithinATick)
{
    auto p = makeProcessor();
    LatencyWatcher watcher;
    p->addListener (&watcher);

    const int masterLatency = p->getLatencySamples();
    ASSERT_FALSE (p->isPreparedLive());

    p->setPlainParameterValue ("quality", 1.0f);
    EXPECT_FALSE (p->isPreparedLive()) << "the quality changes only through a prepare";

    const double took = runMessagesUntil ([&] { return p->isPreparedLive(); }, 1000);
    EXPECT_TRUE (p->isPreparedLive());
    // One tick of the 100 ms watch, with room for a loaded machine (a
    // watch of a second or more would fail here).
    EXPECT_LT (took, 450.0);

    const int liveLatency = p->getLatencySamples();
    EXPECT_LT (liveLatency, masterLatency);
    EXPECT_EQ (liveLatency, p->getEngine().getLatencySamples());
    EXPECT_EQ (watcher.latencyReports, 1);
    EXPECT_DOUBLE_EQ (p->getTailLengthSeconds(), liveLatency / 48000.0);

    // Audio keeps flowing at the new latency.
    auto music = makeMusic (9600, 48000.0);
    processInBlocks (*p, music, 512);
    EXPECT_GT (brimvault::test::largestMagnitude (music), 0.1f);

    p->setPlainParameterValue ("quality", 0.0f);
    runMessagesUntil ([&] { return ! p->isPreparedLive(); }, 1000);
    EXPECT_FALSE (p->isPreparedLive());
    EXPECT_EQ (p->getLatencySamples(), masterLatency);
    EXPECT_EQ (watcher.latencyReports, 2);

    // A prepare that keeps the latency reports nothing.
    p->prepareToPlay (48000.0, 1024);
    p->reprepare();
    runMessagesFor (250);
    EXPECT_EQ (watcher.latencyReports, 2);

    p->removeListener (&watcher);
}

TEST_F (ProcessorTest, QualityWaitsWhileTheHostRendersOffline)
{
    auto p = makeProcessor();
    p->setNonRealtime (true);

    p->setPlainParameterValue ("quality", 1.0f);
    runMessagesFor (350);
    EXPECT_FALSE (p->isPreparedLive());

    p->setNonRealtime (false);
    runMessagesUntil ([&] { return p->isPreparedLive(); }, 1000);
    EXPECT_TRUE (p->isPreparedLive());
}

TEST_F (ProcessorTest, QualityWatchDoesNothingBeforeTheFirstPrepare)
{
    auto p = makeProcessor (0.0);
    p->setPlainParameterValue ("quality", 1.0f);
    runMessagesFor (250);

    EXPECT_FALSE (p->isPrepared());
    EXPECT_FALSE (p->isPreparedLive());

    // The first prepare takes the quality as it stands.
    p->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (p->isPreparedLive());
}
