/*
 * Runs the MIDI learn engine against a parameter tree and a simulated device list, with the test
 * in charge of time and input. A test edits the device list, sends messages with feed and runs the
 * engine's timer work with tick, then reads the result from the parameters, the state tree or the
 * record of opened devices. That record is shared between the fixture and the fakes the engine
 * owns, so the test can still read it after the engine has dropped them.
 */
#pragma once

#include "ParameterHost.h"
#include "TemporarySettingsFolder.h"

#include <orvane/midi/MidiLearn.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace brimvault::test
{

// MIDI inputs the test plugs in and out.
struct FakeDevices final : orvane::midi::MidiLearn::DeviceSystem
{
    // The test and the fakes each hold this through a shared_ptr, and every access takes the lock
    // because the engine may call from another thread than the test's.
    struct Shared
    {
        std::mutex lock;
        juce::Array<juce::MidiDeviceInfo> listed;
        juce::StringArray opened; // every identifier opened, in order
        juce::String openNow;
        bool running = false;
    };

    struct FakeInput final : Input
    {
        FakeInput (std::shared_ptr<Shared> s, juce::String id) : shared (std::move (s)), identifier (std::move (id)) {}
        ~FakeInput() override
        {
            // The record has room for one open input, and destroying any input empties it. For
            // openNow to name the current device, the previous input has to be gone before the
            // next one is opened.
            std::lock_guard<std::mutex> g (shared->lock);
            shared->openNow.clear();
            shared->running = false;
        }
        void start() override { std::lock_guard<std::mutex> g (shared->lock); shared->running = true; }
        void stop() override { std::lock_guard<std::mutex> g (shared->lock); shared->running = false; }

        std::shared_ptr<Shared> shared;
        juce::String identifier;
    };

    explicit FakeDevices (std::shared_ptr<Shared> s) : shared (std::move (s)) {}

    juce::Array<juce::MidiDeviceInfo> listInputs() override
    {
        std::lock_guard<std::mutex> g (shared->lock);
        return shared->listed;
    }

    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback*) override
    {
        // The lock is still held while the FakeInput is constructed. Its constructor must
        // therefore not take the lock, since a std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> g (shared->lock);
        for (const auto& d : shared->listed)
        {
            if (d.identifier == identifier)
            {
                shared->opened.add (identifier);
                shared->openNow = identifier;
                return std::make_unique<FakeInput> (shared, identifier);
            }
        }
        // An identifier that is not listed, such as one unplugged since the last listing, fails to
        // open and leaves no entry in opened.
        return nullptr;
    }

    std::shared_ptr<Shared> shared;
};

// The product's parameters plus a continuous one ("fine", 0..1 without a
// step, so exact controller values show) and one the host can't automate.
struct LearnHost
{
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        auto l = brimvault::createParameterLayout();
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "fine", 1 }, "Fine",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "hidden", 1 }, "Hidden",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f,
                                                             juce::AudioParameterFloatAttributes().withAutomatable (false)));
        return l;
    }

    HostlessProcessor processor;
    juce::AudioProcessorValueTreeState tree { processor, nullptr, "PARAMETERS", layout() };
};

// The message manager comes first: the parameter tree starts a timer as it
// is built, and the framework's timer thread only starts through a message.
struct MessageThread
{
    MessageThread() { juce::MessageManager::getInstance(); }
    ~MessageThread() { juce::MessageManager::deleteInstance(); }
};

struct MidiLearnFixture : ::testing::Test
{
    ~MidiLearnFixture() override { learn.reset(); }

    void SetUp() override { makeEngine(); }

    void makeEngine()
    {
        // When a test calls this again to get a fresh engine on the same tree, the new one is
        // built before the assignment destroys the old one, so both exist for a moment.
        learn = std::make_unique<orvane::midi::MidiLearn> (host.tree, stateLock, "Brimvault",
                                                          std::make_unique<FakeDevices> (devices));
        learn->watchParameters();
    }

    // Calls the timer callback directly on the test's thread, so tick (3) makes three passes
    // without waiting for real time to go by.
    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            learn->getPump()->timerCallback();
    }

    // Delivered from a second thread, as the device's input thread would.
    void feed (const std::vector<juce::MidiMessage>& messages)
    {
        std::thread input ([&]
        {
            for (const auto& m : messages)
                learn->getInputCallback().handleIncomingMidiMessage (nullptr, m);
        });
        // Joining before the return keeps the captured messages alive for the thread and makes its
        // writes visible to the test's next line.
        input.join();
    }

    static juce::MidiMessage cc (int channel, int controller, int value)
    {
        return juce::MidiMessage::controllerEvent (channel, controller, value);
    }

    // The id has to exist in the layout, because the looked-up pointer is dereferenced unchecked.
    // Values read and set through the helpers below are normalised to 0..1, which for "fine" is
    // also the plain value.
    juce::RangedAudioParameter& parameter (const char* id) { return *host.tree.getParameter (id); }
    float value (const char* id) { return parameter (id).getValue(); }
    void setValue (const char* id, float normalised) { parameter (id).setValueNotifyingHost (normalised); }

    void addDevice (const juce::String& name, const juce::String& identifier)
    {
        std::lock_guard<std::mutex> g (devices->lock);
        devices->listed.add ({ name, identifier });
    }

    // Only the listing is emptied. An input that is already open stays in openNow until its owner
    // destroys it.
    void removeDevices()
    {
        std::lock_guard<std::mutex> g (devices->lock);
        devices->listed.clear();
    }

    juce::String openDevice()
    {
        std::lock_guard<std::mutex> g (devices->lock);
        return devices->openNow;
    }

    // Gives an invalid tree, and creates nothing, while the state has no such child.
    juce::ValueTree controllerTree() { return host.tree.state.getChildWithName ("Controller"); }

    // Members are destroyed in reverse order, so the message manager, declared first, is deleted
    // only after the engine and the parameter tree are gone.
    MessageThread messageThread;
    LearnHost host;
    juce::CriticalSection stateLock;
    std::shared_ptr<FakeDevices::Shared> devices = std::make_shared<FakeDevices::Shared>();
    std::unique_ptr<orvane::midi::MidiLearn> learn;
};

} // namespace brimvault::test
