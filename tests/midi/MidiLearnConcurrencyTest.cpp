/*
 * Puts one shared MidiLearn under load from its different entry points without fixing any order
 * between them. The outcome differs from run to run, so the checks cover just what must hold for
 * each interleaving: legal parameter values, no pump after shutdown, and a queue that takes
 * nothing more. The atomic running flag ends the two worker loops, and they are joined before
 * results are read.
 */
#include "../support/MidiLearnFixture.h"

// Input, host and message threads at once, then shutdown from a fourth
// thread. Run under ThreadSanitizer too (scripts/test.d).

using orvane::midi::Mapping;

namespace
{
    const brimvault::test::TemporarySettingsFolder temporaryFolder;

    using MidiLearnConcurrencyTest = brimvault::test::MidiLearnFixture;
}

TEST_F (MidiLearnConcurrencyTest, InputHostAndMessageThreadsThenShutdown)
{
    // Three kinds of mapping are active at once: a plain one, a reversed 14-bit one whose low half
    // comes on CC 33, and a toggle.
    ASSERT_TRUE (learn->setMapping ({ "fine", 7, 0, 0.0f, 1.0f, false, false }));
    ASSERT_TRUE (learn->setMapping ({ "drive", 1, 0, 1.0f, 0.0f, true, false }));
    ASSERT_TRUE (learn->setMapping ({ "bypass", 64, 0, 0.0f, 1.0f, false, true }));

    std::atomic<bool> running { true };
    std::atomic<int> delivered { 0 };

    std::thread input ([&]
    {
        for (int i = 0; running.load(); ++i)
        {
            // Channels 1 to 3 take turns. The mappings accept any channel, but 14-bit halves
            // belong together per channel.
            const int channel = 1 + (i % 3);
            auto& callback = learn->getInputCallback();
            callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (channel, 7, i & 127));
            callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (channel, 1, (i >> 3) & 127));
            callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (channel, 33, i & 127));
            // The value changes side every eight rounds, so the toggle sees both held stretches
            // and real presses.
            callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (channel, 64, (i & 8) ? 127 : 0));
            delivered += 4;
            if ((i & 63) == 0)
                std::this_thread::yield();
        }
    });

    // The host: loads states under the state lock and the user drags a knob.
    std::thread hostThread ([&]
    {
        for (int i = 0; running.load(); ++i)
        {
            if (i % 4 == 0)
            {
                // The load is reported with the state lock held, so the pump meets a busy lock
                // while it ticks.
                const juce::ScopedLock sl (stateLock);
                learn->stateLoaded();
            }

            auto& fine = parameter ("fine");
            fine.beginChangeGesture();
            fine.setValueNotifyingHost ((float) (i % 10) / 10.0f);
            fine.endChangeGesture();
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    const auto end = juce::Time::getMillisecondCounter() + 400;
    for (int i = 0; juce::Time::getMillisecondCounter() < end; ++i)
    {
        // This thread plays the message thread. Within 50 rounds a learn starts at 10 and is
        // cancelled at 20, leaving time for a controller to bind to ceiling, and a new mapping is
        // set at 30.
        tick();
        if (i % 50 == 10)
            learn->beginLearn ("ceiling");
        if (i % 50 == 20)
            learn->cancelLearn();
        if (i % 50 == 30)
            learn->setMapping ({ "link", 20, 0, 0.0f, 1.0f, false, false });
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    // The input and host threads are still running here; they are told to stop only after shutdown
    // has returned.
    std::thread destroyer ([&] { learn->shutdown(); });
    destroyer.join();

    running = false;
    input.join();
    hostThread.join();

    EXPECT_GT (delivered.load(), 0);
    EXPECT_EQ (learn->getPump(), nullptr);
    for (const char* id : { "fine", "drive", "bypass", "ceiling", "link" })
    {
        // Which value won is a matter of timing, so just the legal range can be checked.
        const float v = value (id);
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << id << " " << v;
    }

    // Whatever was queued before the end stays unread; nothing more comes in.
    const int queued = learn->getNumQueuedEvents();
    feed ({ cc (1, 7, 1) });
    EXPECT_EQ (learn->getNumQueuedEvents(), queued);
}
