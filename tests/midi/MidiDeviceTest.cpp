/*
 * Follows one controller message through JUCE's real MIDI input into a parameter. The port is
 * named in the controller tree, a pump tick opens it, and later ticks apply what has arrived. The
 * test calls the pump's timerCallback itself, so nothing here depends on a running message loop.
 */
#include "../support/MidiLearnFixture.h"

// Opens a real ALSA MIDI device: a virtual output port this test creates,
// which the system lists as an input. Skips itself without a sequencer.

namespace
{
    const brimvault::test::TemporarySettingsFolder temporaryFolder;

    struct MidiDeviceTest : ::testing::Test
    {
        // Members are destroyed in reverse order, so the message thread, declared first, outlives
        // the host.
        brimvault::test::MessageThread messageThread;
        brimvault::test::LearnHost host;
        juce::CriticalSection stateLock;
    };
}

TEST_F (MidiDeviceTest, OpensARealDeviceAndTakesItsControllers)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer on this machine";

    // The millisecond counter keeps the name apart from ports of other runs, since the device is
    // looked up by name below.
    const juce::String name = "Brimvault test controller " + juce::String (juce::Time::getMillisecondCounter());
    auto output = juce::MidiOutput::createNewDevice (name);
    if (output == nullptr)
        GTEST_SKIP() << "the sequencer refused a virtual port";

    juce::MidiDeviceInfo device;
    for (const auto& d : juce::MidiInput::getAvailableDevices())
        if (d.name == name)
            device = d;
    ASSERT_TRUE (device.identifier.isNotEmpty());

    orvane::midi::MidiLearn learn (host.tree, stateLock, "Brimvault");
    learn.watchParameters();
    ASSERT_TRUE (learn.setMapping ({ "fine", 7, 0, 0.0f, 1.0f, false, false }));
    {
        // Choosing a device means writing it to the state under the state lock; the input itself
        // opens at the next pump tick.
        const juce::ScopedLock sl (stateLock);
        auto tree = orvane::midi::mappingsToTree (learn.getMappings());
        tree.setProperty ("device", device.identifier, nullptr);
        tree.setProperty ("deviceName", device.name, nullptr);
        learn.writeControllerTree (tree, false);
    }

    learn.getPump()->timerCallback();
    ASSERT_EQ (learn.getOpenDeviceId(), device.identifier) << learn.getStatus();

    output->sendMessageNow (juce::MidiMessage::controllerEvent (1, 7, 127));
    auto& fine = *host.tree.getParameter ("fine");
    // Delivery is asynchronous, so the pump is polled for up to 200 * 10 ms = 2 s and the loop
    // ends as soon as the value arrives.
    for (int i = 0; i < 200 && fine.getValue() < 1.0f; ++i)
    {
        juce::Thread::sleep (10);
        learn.getPump()->timerCallback();
    }
    EXPECT_FLOAT_EQ (fine.getValue(), 1.0f);
    EXPECT_EQ (learn.getStatus(), "Receiving: CC 7");

    learn.shutdown();
    EXPECT_EQ (learn.getOpenDeviceId(), "");
}
