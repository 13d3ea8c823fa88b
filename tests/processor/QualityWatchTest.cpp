#include "ProcessorFixture.h"

#include <atomic>
#include <thread>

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

TEST_F (ProcessorTest, QualitySwitchesWhileAudioRunsKeepBlocksOutOfThePrepare)
{
    auto p = makeProcessor (48000.0, 256);
    p->setPlainParameterValue ("drive", 12.0f);

    // An audio thread that calls the processor the way the plug-in wrappers
    // do: under the callback lock, and only while processing is not suspended.
    std::atomic<bool> running { true }, bad { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        auto music = makeMusic (256 * 64, 48000.0);
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;

        for (int n = 0; running.load(); n = (n + 1) % 64)
        {
            block.copyFrom (0, 0, music, 0, n * 256, 256);
            block.copyFrom (1, 0, music, 1, n * 256, 256);
            {
                const juce::ScopedLock sl (p->getCallbackLock());
                if (p->isSuspended())
                    continue;
                p->processBlock (block, midi);
            }
            if (! brimvault::test::allFinite (block) || brimvault::test::largestMagnitude (block) > 1.0f)
                bad.store (true);
            blocks.fetch_add (1);
        }
    });

    for (int i = 0; i < 6; ++i)
    {
        const bool live = (i % 2) == 0;
        p->setPlainParameterValue ("quality", live ? 1.0f : 0.0f);
        runMessagesUntil ([&] { return p->isPreparedLive() == live; }, 1000);
        EXPECT_EQ (p->isPreparedLive(), live);
        runMessagesFor (20);
    }

    running.store (false);
    audio.join();

    EXPECT_FALSE (bad.load());
    EXPECT_GT (blocks.load(), 10);
    EXPECT_FALSE (p->isSuspended());
}
