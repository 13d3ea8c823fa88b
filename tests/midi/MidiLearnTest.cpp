/*
 * Drives a MidiLearn step by step against a test host and test devices. Feeding messages calls the
 * input side, which filters them and queues events; a tick runs the pump, which drains the queue,
 * finishes a learn, moves parameters and opens or closes devices. A parameter therefore changes at
 * a tick and not when a message arrives. Mappings and the chosen device live in a controller tree
 * in the host's state, which is written under stateLock. The later fixtures add a stored default
 * mapping and devices that come and go.
 */
#include "../support/MidiLearnFixture.h"

#include <tolvek5/settings/SharedSettings.h>

using brimvault::test::MidiLearnFixture;
using orvane::midi::Mapping;
using orvane::midi::MidiLearn;

namespace
{
    const brimvault::test::TemporarySettingsFolder temporaryFolder;

    // A 7-bit mapping that moves the parameter along with the controller; channel 0 accepts any
    // channel.
    Mapping follow (const char* parameter, int cc, int channel = 0, float min = 0.0f, float max = 1.0f)
    {
        return { parameter, cc, channel, min, max, false, false };
    }

    // The controller given is the high half; the low half is expected on cc + 32.
    Mapping fine14 (int cc, int channel = 0) { return { "fine", cc, channel, 0.0f, 1.0f, true, false }; }
    Mapping toggle (const char* parameter, int cc, int channel = 0) { return { parameter, cc, channel, 0.0f, 1.0f, false, true }; }

    // Counts notifications, which tells events applied one by one from events merged into one
    // change. It has to be removed from the parameter before it goes out of scope, as the
    // parameter keeps a pointer to it.
    struct ValueCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
        int changes = 0;
    };

    using MidiLearnTest = MidiLearnFixture;
}

TEST_F (MidiLearnTest, NothingIsQueuedWithoutAMappingOrALearn)
{
    // With nothing to serve, messages are turned away before the queue. The same message is queued
    // below once a mapping exists.
    feed ({ cc (1, 7, 100), cc (2, 1, 3) });
    EXPECT_EQ (learn->getNumQueuedEvents(), 0);

    ASSERT_TRUE (learn->setMapping (follow ("fine", 7)));
    feed ({ cc (1, 7, 100) });
    EXPECT_EQ (learn->getNumQueuedEvents(), 1);
}

// Every byte from the device is outside input.
TEST_F (MidiLearnTest, MalformedAndOtherMessagesAreNotTaken)
{
    ASSERT_TRUE (learn->setMapping (follow ("fine", 7)));

    // A controller status with its number but no value, two bytes of three. The same bytes also
    // serve as SysEx content, which must not be read as a controller.
    const juce::uint8 truncated[] = { 0xB0, 0x07 };
    feed ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
            juce::MidiMessage::pitchWheel (1, 9000),
            juce::MidiMessage (truncated, 2),
            juce::MidiMessage::createSysExMessage (truncated, 2) });
    EXPECT_EQ (learn->getNumQueuedEvents(), 0);

    // Data bytes with the top bit set are taken as their low seven bits.
    feed ({ juce::MidiMessage (0xB0, 0x87, 0xBF) });
    // Status 0xB0 is a controller on channel 1. 0x87 & 0x7F is 7 and 0xBF & 0x7F is 63, so this
    // acts as CC 7 with value 63.
    ASSERT_EQ (learn->getNumQueuedEvents(), 1);
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), 63.0f / 127.0f);
    EXPECT_EQ (learn->getStatus(), "Receiving: CC 7");
}

TEST_F (MidiLearnTest, LearnBindsTheFirstUsableController)
{
    learn->beginLearn ("drive");
    EXPECT_EQ (learn->getStatus(), "Listening: move a controller");
    EXPECT_EQ (learn->getArmedParameter(), "drive");

    // Data entry, the RPN/NRPN selectors and channel-mode messages are refused
    // and the learn keeps listening.
    for (int refused : { 6, 38, 96, 97, 98, 99, 100, 101, 120, 121, 123, 127 })
    {
        // The status is cleared so that each refusal has to set the message again; text left from
        // the previous round would satisfy the check.
        learn->setStatus ("");
        feed ({ cc (3, refused, 1) });
        tick();
        EXPECT_EQ (learn->getStatus(), "RPN/NRPN and channel-mode commands are not supported; send a CC") << refused;
        EXPECT_EQ (learn->getArmedParameter(), "drive") << refused;
    }

    // The note is passed over, CC 7 binds, and CC 8 in the same tick comes after the learn has
    // ended.
    feed ({ juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), cc (3, 7, 90), cc (3, 8, 10) });
    tick();

    EXPECT_EQ (learn->getStatus(), "Bound: CC 7, channel 3");
    EXPECT_EQ (learn->getArmedParameter(), "");
    // The mapping takes the channel it was learned on, not channel 0.
    const std::vector<Mapping> expected { { "drive", 7, 3, 0.0f, 1.0f, false, false } };
    EXPECT_EQ (learn->getMappings(), expected);
    // The event that bound the controller doesn't move the parameter, nor do
    // the older ones behind it.
    EXPECT_FLOAT_EQ (value ("drive"), 0.0f);

    // The event on channel 4 comes last. If the learned channel were ignored, the value would end
    // at 0 and not at 1.
    feed ({ cc (3, 7, 127), cc (4, 7, 0) });
    tick();
    EXPECT_FLOAT_EQ (value ("drive"), 1.0f);
}

TEST_F (MidiLearnTest, LearnOfAnUnknownOrHiddenParameterDoesNothing)
{
    // An id that can't be armed leaves both the armed parameter and the status as they were.
    for (const char* id : { "nonexistent", "hidden", "" })
    {
        learn->beginLearn (id);
        EXPECT_EQ (learn->getArmedParameter(), "") << id;
        EXPECT_EQ (learn->getStatus(), "Nothing received") << id;
    }

    learn->beginLearn ("ceiling");
    learn->cancelLearn();
    EXPECT_EQ (learn->getStatus(), "Nothing received");
    // The cancelled learn left no mapping behind, so the input side has no reason to queue.
    feed ({ cc (1, 7, 3) });
    EXPECT_EQ (learn->getNumQueuedEvents(), 0);
}

TEST_F (MidiLearnTest, FollowMappingsSpanTheirRangeAndSnapToLegalValues)
{
    struct Case { Mapping mapping; int value; float expected; };
    // The expected value is min + (max - min) * value / 127, then snapped to what the parameter
    // allows: 80 / 127 of the two steps of style is 1.26, which becomes choice 1 or 0.5. For the
    // switch, 70 / 127 lies above one half and 60 / 127 below it.
    const Case cases[] = {
        { follow ("fine", 1), 0, 0.0f },
        { follow ("fine", 1), 127, 1.0f },
        { follow ("fine", 1), 64, 64.0f / 127.0f },
        { follow ("fine", 1, 0, 1.0f, 0.0f), 0, 1.0f },           // reversed
        { follow ("fine", 1, 0, 1.0f, 0.0f), 127, 0.0f },
        { follow ("fine", 1, 0, 0.75f, 0.25f), 127, 0.25f },
        { follow ("fine", 1, 0, 0.2f, 0.6f), 127, 0.6f },
        { follow ("style", 1), 80, 0.5f },                         // 1.26 snaps to Punch
        { follow ("style", 1), 100, 1.0f },                        // 1.57 snaps to Dense
        { follow ("drive", 1), 1, 0.0080f },                       // 0.236 dB snaps to 0.24
        { follow ("bypass", 1), 70, 1.0f },
        { follow ("bypass", 1), 60, 0.0f },
    };

    // Setting a mapping replaces the one for the same parameter, but mappings of other parameters
    // stay on CC 1 and move along. That is why style ends on choice 1 after the loop: the last
    // value, 60, gives 60 / 127 * 2 = 0.94, which snaps to 1.
    for (const auto& c : cases)
    {
        ASSERT_TRUE (learn->setMapping (c.mapping));
        feed ({ cc (5, 1, c.value) });
        tick();
        EXPECT_NEAR (value (c.mapping.parameter.toRawUTF8()), c.expected, 1e-6f)
            << c.mapping.parameter << " " << c.mapping.min << ".." << c.mapping.max << " value " << c.value;
    }

    // A choice lands exactly on a choice.
    EXPECT_FLOAT_EQ (host.tree.getRawParameterValue ("style")->load(), 1.0f);
}

TEST_F (MidiLearnTest, ChannelOfTheMappingIsHonoured)
{
    ASSERT_TRUE (learn->setMapping (follow ("fine", 20, 2)));
    // The neighbouring channels 1 and 3 send full scale and must leave the value at 0.
    feed ({ cc (1, 20, 127), cc (3, 20, 127) });
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), 0.0f);
    feed ({ cc (2, 20, 127) });
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), 1.0f);
}

TEST_F (MidiLearnTest, FourteenBitPairs)
{
    struct Case
    {
        const char* what;
        std::vector<juce::MidiMessage> messages;
        float expected;
    };

    // A complete pair is worth high * 128 + low out of 16383, so 64 and 0 give 8192. The halves
    // may come in either order but must share a channel. Once both are known one new half is
    // enough: 2 and 3 followed by a low half of 100 give 356.
    const Case cases[] = {
        { "MSB alone does nothing", { cc (1, 1, 64) }, 0.0f },
        { "LSB alone does nothing", { cc (1, 33, 64) }, 0.0f },
        { "MSB 64 and LSB 0", { cc (1, 1, 64), cc (1, 33, 0) }, 8192.0f / 16383.0f },
        { "LSB first then MSB", { cc (1, 33, 127), cc (1, 1, 127) }, 1.0f },
        { "halves on different channels", { cc (1, 1, 64), cc (2, 33, 0) }, 0.0f },
        { "several pairs, the last value", { cc (1, 1, 10), cc (1, 33, 5), cc (1, 1, 20), cc (1, 33, 7) }, (20 * 128 + 7) / 16383.0f },
        { "once paired, a single half moves", { cc (1, 1, 2), cc (1, 33, 3), cc (1, 33, 100) }, (2 * 128 + 100) / 16383.0f },
        { "another controller's LSB", { cc (1, 1, 64), cc (1, 34, 0) }, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh mapping each time: no halves carried over.
        learn->stateLoaded();
        // With the tree gone, the tick makes the pump take up a state without mappings. It also
        // has to run before the feed, as the input side queues nothing between a state load and
        // the next tick.
        host.tree.state.removeChild (controllerTree(), nullptr);
        tick();
        // The value left by the previous row would otherwise be mistaken for a result in the rows
        // that expect no movement.
        setValue ("fine", 0.0f);
        ASSERT_TRUE (learn->setMapping (fine14 (1)));

        ValueCounter counter;
        parameter ("fine").addListener (&counter);
        // The whole row is queued before a single tick. The row with several pairs thus has two
        // complete pairs waiting and may still change the value just once, to 20 * 128 + 7 = 2567.
        feed (c.messages);
        tick();
        parameter ("fine").removeListener (&counter);

        EXPECT_FLOAT_EQ (value ("fine"), c.expected);
        // A 14-bit controller is applied at most once per tick.
        EXPECT_LE (counter.changes, 1);
    }
}

TEST_F (MidiLearnTest, FourteenBitHalvesStayPerChannelAcrossTicks)
{
    ASSERT_TRUE (learn->setMapping (fine14 (5)));
    // The high half is drained by the first tick and has to be remembered until the low half
    // arrives on CC 5 + 32 = 37 in the next one.
    feed ({ cc (4, 5, 100) });
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), 0.0f);
    feed ({ cc (4, 37, 1) });
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), (100 * 128 + 1) / 16383.0f);
}

TEST_F (MidiLearnTest, TogglePressFlipsAndReleaseDoesNot)
{
    ASSERT_TRUE (learn->setMapping (toggle ("bypass", 64, 1)));

    struct Step { int value; float expected; const char* what; };
    // A value of 64 or more is a press, a lower one a release. The parameter flips on the step
    // from released to pressed, so repeated values above the limit while held do nothing.
    const Step steps[] = {
        { 127, 1.0f, "press flips on" },
        { 127, 1.0f, "still held" },
        { 100, 1.0f, "still held, other value" },
        { 0, 1.0f, "release" },
        { 63, 1.0f, "release below 64" },
        { 64, 0.0f, "press at 64 flips off" },
        { 0, 0.0f, "release" },
        { 90, 1.0f, "press flips on" },
    };

    for (const auto& s : steps)
    {
        feed ({ cc (1, 64, s.value) });
        tick();
        EXPECT_FLOAT_EQ (value ("bypass"), s.expected) << s.what << " (" << s.value << ")";
    }

    // Presses and releases in one tick each act in turn.
    feed ({ cc (1, 64, 0), cc (1, 64, 127), cc (1, 64, 0), cc (1, 64, 127), cc (1, 64, 0) });
    // The switch is on and the controller still held at 90. The queue then reads release, press
    // (off), release, press (on), release.
    tick();
    EXPECT_FLOAT_EQ (value ("bypass"), 1.0f);
}

TEST_F (MidiLearnTest, RefusedMappingsChangeNothing)
{
    ASSERT_TRUE (learn->setMapping (follow ("drive", 7)));
    // The tree's text is the reference, so any write to the saved state by a refused mapping would
    // show.
    const auto before = controllerTree().toXmlString();

    const Mapping refused[] = {
        toggle ("drive", 8),                   // toggle on a non-bool parameter
        toggle ("style", 8),                   // nor on a choice
        follow ("hidden", 8),                  // not automatable
        follow ("nonexistent", 8),
        follow ("fine", 6),                    // data entry
        follow ("fine", 8, 17),
        { "fine", 40, 0, 0.0f, 1.0f, true, false }, // 14-bit beyond 31
    };
    // The query and the setter must agree, so both are asked about each mapping.
    for (const auto& m : refused)
    {
        EXPECT_FALSE (learn->isMappingAllowed (m)) << m.parameter << " cc " << m.cc;
        EXPECT_FALSE (learn->setMapping (m)) << m.parameter << " cc " << m.cc;
    }
    EXPECT_EQ (controllerTree().toXmlString(), before);
    // The same kind of toggle is accepted for contain, so the refusals above come from the
    // parameters and not from the toggle form.
    EXPECT_TRUE (learn->isMappingAllowed (toggle ("contain", 8)));
}

TEST_F (MidiLearnTest, ReplacingAMappingKeepsOnePerParameterAndTheDevice)
{
    addDevice ("Knob Box", "20-0");
    learn->openDevice ("20-0");
    {
        // mappingsToTree writes no device, so the test adds one to the tree and stores it under
        // the state lock.
        const juce::ScopedLock sl (stateLock);
        auto tree = orvane::midi::mappingsToTree ({});
        tree.setProperty ("device", "20-0", nullptr);
        tree.setProperty ("deviceName", "Knob Box", nullptr);
        learn->writeControllerTree (tree, false);
    }

    // Each of these rewrites the mappings in the tree and has to carry the device properties
    // across.
    ASSERT_TRUE (learn->setMapping (follow ("drive", 7)));
    ASSERT_TRUE (learn->setMapping (follow ("ceiling", 8)));
    ASSERT_TRUE (learn->setMapping (follow ("drive", 9, 2, 0.5f, 0.25f)));

    // The replaced mapping for drive loses its first place and its successor goes to the end,
    // behind ceiling.
    const std::vector<Mapping> expected { follow ("ceiling", 8), follow ("drive", 9, 2, 0.5f, 0.25f) };
    EXPECT_EQ (learn->getMappings(), expected);
    // Two bindings for two mappings: the old one for drive must not stay active beside its
    // successor.
    EXPECT_EQ (learn->getNumBindings(), 2);
    EXPECT_EQ (controllerTree().getProperty ("device").toString(), "20-0");
    EXPECT_EQ (controllerTree().getProperty ("deviceName").toString(), "Knob Box");
    EXPECT_EQ (learn->readDeviceId(), "20-0");

    // The replaced controller no longer acts.
    feed ({ cc (1, 7, 127) });
    tick();
    EXPECT_FLOAT_EQ (value ("drive"), 0.0f);
}

TEST_F (MidiLearnTest, UserGestureWinsOverTheController)
{
    ASSERT_TRUE (learn->setMapping (fine14 (2)));
    feed ({ cc (1, 2, 10), cc (1, 34, 10) });
    tick();
    // The first pair is applied normally, at (10 * 128 + 10) / 16383, and is the value the drag
    // has to protect.
    const float start = value ("fine");
    ASSERT_GT (start, 0.0f);

    // While the user drags, the controller does nothing, also for events
    // that arrive during the drag and are drained after it.
    auto& fine = parameter ("fine");
    // An open gesture is what marks a parameter as held by the user.
    fine.beginChangeGesture();
    feed ({ cc (1, 2, 100), cc (1, 34, 100) });
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), start);
    feed ({ cc (1, 2, 110), cc (1, 34, 110) });
    // The gesture closes before the tick, so at draining time nobody holds the parameter. The
    // queued pair must still be dropped because it arrived during the drag.
    fine.endChangeGesture();
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), start);

    // Afterwards both halves must be seen again.
    feed ({ cc (1, 2, 120) });
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), start);
    feed ({ cc (1, 34, 0) });
    tick();
    // The pair from before the drag is forgotten: 120 alone moved nothing, and with the new low
    // half the value is 120 * 128 = 15360 out of 16383.
    EXPECT_FLOAT_EQ (value ("fine"), 120 * 128 / 16383.0f);
}

TEST_F (MidiLearnTest, EnginesOwnGesturesDoNotCountAsTheUsers)
{
    ASSERT_TRUE (learn->setMapping (follow ("fine", 3)));
    // If the engine took the gestures it makes itself for the user's, the events after the first
    // would be dropped. Three changes show that they were applied one by one, as a 7-bit mapping
    // does.
    feed ({ cc (1, 3, 20), cc (1, 3, 40), cc (1, 3, 60) });
    ValueCounter counter;
    parameter ("fine").addListener (&counter);
    tick();
    parameter ("fine").removeListener (&counter);
    EXPECT_EQ (counter.changes, 3);
    EXPECT_FLOAT_EQ (value ("fine"), 60.0f / 127.0f);
}

TEST_F (MidiLearnTest, FullRingKeepsTheFirst1024AndLosesNothingElse)
{
    ASSERT_TRUE (learn->setMapping (follow ("fine", 7)));

    std::vector<juce::MidiMessage> burst;
    // Alternating 10 and 20 makes each accepted event a real change that the listener can count.
    // The events past the limit carry 127, so a ring that overwrote older entries would end at 1.
    for (int i = 0; i < 1500; ++i)
        burst.push_back (cc (1, 7, i < 1024 ? (i % 2 == 0 ? 10 : 20) : 127));
    // The last event that fits has a value of its own, which shows exactly where the queue stopped
    // taking more.
    burst[1023] = cc (1, 7, 99);
    feed (burst);
    EXPECT_EQ (learn->getNumQueuedEvents(), 1024);

    ValueCounter counter;
    parameter ("fine").addListener (&counter);
    tick();
    EXPECT_EQ (counter.changes, 1024);
    EXPECT_FLOAT_EQ (value ("fine"), 99.0f / 127.0f);
    EXPECT_EQ (learn->getNumQueuedEvents(), 0);

    // A second tick finds the queue empty; the events beyond the limit were dropped, not put off.
    tick();
    EXPECT_EQ (counter.changes, 1024);

    // The ring takes events again once drained.
    feed ({ cc (1, 7, 5) });
    tick();
    parameter ("fine").removeListener (&counter);
    EXPECT_FLOAT_EQ (value ("fine"), 5.0f / 127.0f);
}

TEST_F (MidiLearnTest, BusyStateLockStallsThePumpWithoutLosingEvents)
{
    ASSERT_TRUE (learn->setMapping (follow ("fine", 7)));
    feed ({ cc (1, 7, 30), cc (1, 7, 31) });

    // A host thread holds the state lock as a save would.
    juce::WaitableEvent locked, release;
    // The lock has to be held by another thread: juce::CriticalSection is re-entrant, so taking it
    // on this thread would not make the tick see it as busy.
    std::thread host ([&]
    {
        const juce::ScopedLock sl (stateLock);
        locked.signal();
        release.wait();
    });
    // Without this wait the ticks could run before the other thread owns the lock.
    locked.wait();
    // The ticks must return without waiting for the lock. It is released further down on this same
    // thread, so a pump that blocked here would hang the test.
    tick (5);
    EXPECT_FLOAT_EQ (value ("fine"), 0.0f);
    EXPECT_EQ (learn->getNumQueuedEvents(), 2);

    // A failed attempt must leave the caller's string as it was, so that a busy lock can be told
    // from having no device.
    juce::String id = "untouched";
    EXPECT_FALSE (learn->tryGetDeviceId (id));
    EXPECT_EQ (id, "untouched");

    release.signal();
    host.join();
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), 31.0f / 127.0f);
    // With the lock free the call succeeds, and the empty id now means that no device is chosen.
    EXPECT_TRUE (learn->tryGetDeviceId (id));
    EXPECT_EQ (id, "");
}

TEST_F (MidiLearnTest, StateLoadDropsQueuedEventsAndEndsLearn)
{
    ASSERT_TRUE (learn->setMapping (follow ("fine", 7)));
    feed ({ cc (1, 7, 127) });

    // The load is reported from a thread other than the one that ticks, as a host may do.
    std::thread hostThread ([&] { learn->stateLoaded(); });
    hostThread.join();

    // Until the next tick the input thread queues nothing.
    feed ({ cc (1, 7, 64) });
    // The count is still that of the event queued before the load; the second one was turned away.
    // The next tick discards the old event without applying it.
    EXPECT_EQ (learn->getNumQueuedEvents(), 1);
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), 0.0f);

    // The loaded state's mappings act from the next tick on.
    feed ({ cc (1, 7, 127) });
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), 1.0f);

    // Nor does a stale half of a 14-bit pair meet a later one.
    ASSERT_TRUE (learn->setMapping (fine14 (1)));
    // The steps before left fine at 1, so it goes back to 0 to make a wrongly completed pair
    // visible.
    setValue ("fine", 0.0f);
    feed ({ cc (1, 1, 64) });
    // The high half is waiting in the queue when the load comes. If it survived, the low half
    // below would complete a pair and move the value to about one half.
    learn->stateLoaded();
    tick();
    feed ({ cc (1, 33, 0) });
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), 0.0f);

    // A usable controller is already queued for the learn when the state loads. The load wins:
    // nothing is bound to drive, and the one mapping left is that of fine.
    learn->beginLearn ("drive");
    feed ({ cc (1, 9, 1) });
    learn->stateLoaded();
    tick();
    EXPECT_EQ (learn->getArmedParameter(), "");
    EXPECT_EQ (learn->getStatus(), "Nothing received");
    EXPECT_EQ (learn->getMappings().size(), 1u);
}

namespace
{
    // Starts the engine with a default mapping already in the shared settings. Two of its four
    // entries are unusable, so the tests compare with the two that survive.
    struct DefaultMappingsTest : MidiLearnFixture
    {
        void SetUp() override
        {
            auto tree = orvane::midi::mappingsToTree ({ follow ("drive", 7, 1), toggle ("drive", 8), // second for drive: dropped
                                                        toggle ("bypass", 64), toggle ("ceiling", 9) }); // not a bool: dropped
            tree.setProperty ("device", "20-0", nullptr);
            // The default has to be stored before makeEngine, so that the new engine finds it.
            ASSERT_TRUE (tolvek5::settings::SharedSettings::open().setValue ("controller.Brimvault.default", tree.toXmlString()));
            // The device named in the default is present, so when it isn't opened later the reason
            // can't be that it is missing.
            addDevice ("Knob Box", "20-0");
            makeEngine();
        }

        const std::vector<Mapping> defaults { follow ("drive", 7, 1), toggle ("bypass", 64) };
    };
}

TEST_F (DefaultMappingsTest, NewInstanceGetsTheDefaultOnceWithoutADevice)
{
    // The default is known at once, but the controller tree appears only with the first tick.
    EXPECT_TRUE (learn->hasDefault());
    EXPECT_FALSE (controllerTree().isValid());

    tick();
    EXPECT_EQ (learn->getMappings(), defaults);
    // The mappings are taken over without the device saved beside them, so a new instance doesn't
    // open an input by itself.
    EXPECT_EQ (learn->readDeviceId(), "");
    EXPECT_EQ (openDevice(), "");

    feed ({ cc (1, 7, 127) });
    tick();
    EXPECT_FLOAT_EQ (value ("drive"), 1.0f);

    // Removing them all doesn't bring the default back.
    {
        // This stores a controller tree without mappings, as a user who removed them would leave
        // it. Three more ticks give the pump the chance to apply the default again, which it must
        // not do.
        const juce::ScopedLock sl (stateLock);
        learn->writeControllerTree (orvane::midi::mappingsToTree ({}), true);
    }
    tick (3);
    EXPECT_TRUE (learn->getMappings().empty());
}

TEST_F (DefaultMappingsTest, NeverAfterAStateLoad)
{
    // A load before the first tick uses up the chance for the default, even though the loaded
    // state has no controller tree.
    learn->stateLoaded();
    tick (3);
    EXPECT_TRUE (learn->getMappings().empty());
    EXPECT_FALSE (controllerTree().isValid());
}

TEST_F (DefaultMappingsTest, NotOverAStateThatHasMappings)
{
    auto own = orvane::midi::mappingsToTree ({ follow ("link", 11) });
    // The tree is added without reporting a load, so what holds the default back is the mapping
    // found in the state.
    host.tree.state.appendChild (own, nullptr);
    tick();
    EXPECT_EQ (learn->getMappings(), std::vector<Mapping> { follow ("link", 11) });
}

TEST_F (DefaultMappingsTest, LearnTakesTheDefaultFirst)
{
    // No tick has run yet, so beginLearn itself applies the default. The learned mapping then
    // joins the two from the default, which makes three.
    learn->beginLearn ("ceiling");
    EXPECT_EQ (learn->getMappings(), defaults);
    feed ({ cc (2, 12, 1) });
    tick();
    EXPECT_EQ (learn->getMappings().size(), 3u);
}

TEST_F (DefaultMappingsTest, UnreadableDefaultIsIgnored)
{
    // The engine made in SetUp is dropped first, so that the one made below starts from the
    // changed setting.
    learn.reset();
    // The text breaks off inside a tag and doesn't parse as XML, which must count as having no
    // default.
    ASSERT_TRUE (tolvek5::settings::SharedSettings::open().setValue ("controller.Brimvault.default", "<Controller version=\"1\"><Mapping"));
    makeEngine();
    tick();
    EXPECT_TRUE (learn->getMappings().empty());
}

//==============================================================================
TEST (MidiLearnDevices, ResolvingASavedDevice)
{
    // Two devices share a name and differ in identifier, as two units of the same model would.
    juce::Array<juce::MidiDeviceInfo> listed;
    listed.add ({ "Knob Box", "24-0" });
    listed.add ({ "Pad", "28-0" });
    listed.add ({ "Knob Box", "32-0" });

    struct Case { MidiLearn::DeviceRef saved; const char* expected; const char* what; };
    // An identifier counts when the listed device also has the saved name, or when no name was
    // saved. Otherwise the first device with that name is taken: 28-0 now belongs to Pad, so Knob
    // Box resolves to 24-0. With no match the result has an empty identifier.
    const Case cases[] = {
        { { "24-0", "Knob Box" }, "24-0", "identifier and name match" },
        { { "32-0", "Knob Box" }, "32-0", "the second device of that name" },
        { { "28-0", "Knob Box" }, "24-0", "identifier now names another device" },
        { { "40-0", "Pad" }, "28-0", "identifier gone, found by name" },
        { { "28-0", "" }, "28-0", "an old state without a name" },
        { { "40-0", "" }, "", "old state, identifier gone" },
        { { "40-0", "Synth" }, "", "neither listed" },
        { { "", "" }, "", "no device" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MidiLearn::resolveDevice (listed, c.saved).identifier, c.expected) << c.what;
}

namespace
{
    using MidiLearnDeviceTest = MidiLearnFixture;

    // Stores a device choice in the state without opening anything; the pump acts on it at a later
    // tick. The tree is rebuilt from the current mappings, so they are kept.
    void chooseDevice (MidiLearnFixture& f, const juce::String& id, const juce::String& name)
    {
        const juce::ScopedLock sl (f.stateLock);
        auto tree = orvane::midi::mappingsToTree (f.learn->getMappings());
        tree.setProperty ("device", id, nullptr);
        tree.setProperty ("deviceName", name, nullptr);
        f.learn->writeControllerTree (tree, false);
    }
}

TEST_F (MidiLearnDeviceTest, ThePumpOpensTheStatesDeviceAndFollowsPlugging)
{
    addDevice ("Knob Box", "24-0");
    ASSERT_TRUE (learn->setMapping (follow ("fine", 7)));
    chooseDevice (*this, "24-0", "Knob Box");

    // A changed choice is picked up at the next tick, without waiting for a device poll.
    tick();
    EXPECT_EQ (openDevice(), "24-0");
    EXPECT_EQ (learn->getOpenDeviceId(), "24-0");
    EXPECT_EQ (learn->getStatus(), "Nothing received");
    EXPECT_TRUE (devices->running);

    // Unplugged: at the next poll the device is reported unavailable.
    removeDevices();
    // The list of devices is looked at once per poll interval, so a full interval has to pass
    // before an unplugged device is noticed.
    tick (MidiLearn::devicePollTicks);
    EXPECT_EQ (openDevice(), "");
    EXPECT_EQ (learn->getStatus(), "Device unavailable: choose a device or rescan");

    // Plugged back in under a new identifier: found by its name.
    addDevice ("Knob Box", "36-0");
    tick (MidiLearn::devicePollTicks);
    // The saved identifier 24-0 no longer exists, so the match is by name, and the identifier
    // opened differs from the one in the state.
    EXPECT_EQ (openDevice(), "36-0");
    EXPECT_EQ (learn->getStatus(), "Nothing received");

    // The saved state keeps what the user chose.
    EXPECT_EQ (learn->readDeviceId(), "24-0");

    feed ({ cc (1, 7, 127) });
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), 1.0f);
}

TEST_F (MidiLearnDeviceTest, ADeviceThatIsNotThereIsReportedAndNoInputOpens)
{
    // The choice is stored even though no such device is listed; the failure shows up as a status
    // at the tick.
    chooseDevice (*this, "50-0", "Missing");
    tick();
    EXPECT_EQ (openDevice(), "");
    EXPECT_EQ (learn->getStatus(), "Device unavailable: choose a device or rescan");

    // Choosing no device closes the input quietly.
    addDevice ("Pad", "28-0");
    chooseDevice (*this, "28-0", "Pad");
    tick();
    EXPECT_EQ (openDevice(), "28-0");
    // Empty strings for both mean that no device is wanted, which closes the open input.
    chooseDevice (*this, "", "");
    tick();
    EXPECT_EQ (openDevice(), "");
}

TEST_F (MidiLearnDeviceTest, SwitchingDevicesForgetsHalfPairs)
{
    addDevice ("Knob Box", "24-0");
    addDevice ("Pad", "28-0");
    ASSERT_TRUE (learn->setMapping (fine14 (1)));
    chooseDevice (*this, "24-0", "Knob Box");
    tick();

    // The high half from the first device is drained and remembered before the switch.
    feed ({ cc (1, 1, 64) });
    tick();
    learn->openDevice ("28-0");
    EXPECT_EQ (openDevice(), "28-0");
    // The missing low half now arrives after the switch. If the old half had been kept, the value
    // would jump to 8192 / 16383.
    feed ({ cc (1, 33, 0) });
    tick();
    EXPECT_FLOAT_EQ (value ("fine"), 0.0f);
}

TEST_F (MidiLearnDeviceTest, ShutdownFromAnotherThreadWhileThePumpRuns)
{
    ASSERT_TRUE (learn->setMapping (follow ("fine", 7)));
    addDevice ("Knob Box", "24-0");
    chooseDevice (*this, "24-0", "Knob Box");

    std::atomic<bool> stopFeeding { false }, shutDown { false };
    std::thread input ([&]
    {
        // The loop keeps calling the input callback during and after shutdown, so the callback has
        // to stay usable until the engine itself is destroyed.
        for (int i = 0; ! stopFeeding; ++i)
        {
            learn->getInputCallback().handleIncomingMidiMessage (nullptr, cc (1, 7, i & 127));
            std::this_thread::yield();
        }
    });

    std::thread destroyer ([&]
    {
        // The delay lets the pump and the input run together for a while, so that shutdown comes
        // in the middle of both.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        learn->shutdown();
        shutDown = true;
    });

    // The message thread keeps ticking the pump meanwhile; shutdown hands the
    // pump to this thread to delete, so it stays valid until messages run.
    auto* pump = learn->getPump();
    // The loop works on the pointer taken beforehand, as getPump returns null once shutdown is
    // through.
    while (! shutDown)
    {
        pump->timerCallback();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    destroyer.join();
    pump->timerCallback(); // does nothing now

    EXPECT_EQ (learn->getPump(), nullptr);
    EXPECT_EQ (openDevice(), "");
    EXPECT_FALSE (devices->running);

    // The pump is deleted by a message posted to this thread.
    auto* mm = juce::MessageManager::getInstance();
    // Messages run in the order they were posted. The stop request comes after the pump's
    // deletion, so the loop ends with the pump gone, and the pointer must not be used past this
    // point.
    juce::MessageManager::callAsync ([mm] { mm->stopDispatchLoop(); });
    mm->runDispatchLoop();

    stopFeeding = true;
    input.join();

    // The input thread has been joined, so the count is steady and any increase would come from
    // the message fed next.
    const auto queued = learn->getNumQueuedEvents();
    feed ({ cc (1, 7, 1) });
    EXPECT_EQ (learn->getNumQueuedEvents(), queued);

    // The gesture listeners are gone; a second shutdown does nothing.
    parameter ("fine").beginChangeGesture();
    // A listener still registered with the parameter would be called by this gesture, and the
    // engine is about to be destroyed.
    parameter ("fine").endChangeGesture();
    learn->shutdown();
    learn.reset();
}
