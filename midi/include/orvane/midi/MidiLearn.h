#pragma once

#include <orvane/midi/Mapping.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvane::midi
{

// Lets hardware controllers move the processor's parameters. One MIDI input
// device delivers Control Change messages on its own thread into a lock-free
// ring; a 10 ms pump on the message thread drains it and either binds the
// first usable controller to the parameter armed for learning or applies the
// controllers to their mapped parameters inside change gestures. Mappings and
// the chosen device live in the "Controller" child of the parameter tree.
//
// Everything runs on the message thread except the input callback, the
// gesture notifications (any thread), `stateLoaded` (the host's thread) and
// `shutdown` (the thread that destroys the processor).
class MidiLearn
{
public:
    static constexpr int ringSize = 1024;
    static constexpr int pumpIntervalMs = 10;
    // The device list is polled every this many pump ticks.
    static constexpr int devicePollTicks = 100;

    // One ring slot.
    struct CcEvent
    {
        uint32_t generationWord = 0;
        uint8_t channel = 0;     // 1..16
        uint8_t controller = 0;  // 0..127
        uint8_t value = 0;       // 0..127
        uint32_t gestureCounter = 0;
    };
    static_assert (sizeof (CcEvent) == 12, "one ring slot is twelve bytes");

    // The MIDI inputs the engine can open: the system's, or a stand-in.
    struct DeviceSystem
    {
        struct Input
        {
            virtual ~Input() = default;
            virtual void start() = 0;
            virtual void stop() = 0;
        };

        virtual ~DeviceSystem() = default;
        virtual juce::Array<juce::MidiDeviceInfo> listInputs() = 0;
        virtual std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback* callback) = 0;

        // The system's MIDI inputs through the framework.
        static std::unique_ptr<DeviceSystem> createDefault();
    };

    // A device as the state names it: its identifier and, where known, its
    // name (identifiers change between sessions; names don't).
    struct DeviceRef
    {
        juce::String identifier;
        juce::String name;

        bool operator== (const DeviceRef& o) const { return identifier == o.identifier && name == o.name; }
        bool operator!= (const DeviceRef& o) const { return ! operator== (o); }
    };

    // The device to open for a saved reference: the listed device with that
    // identifier when its name matches (or no name was saved), else the first
    // listed device with that name; an empty info when there is none.
    static juce::MidiDeviceInfo resolveDevice (const juce::Array<juce::MidiDeviceInfo>& devices, const DeviceRef& ref);

    class Gesture;
    class Pump;
    class DeviceInput;

    MidiLearn (juce::AudioProcessorValueTreeState& parameters, juce::CriticalSection& engineLock,
               const juce::String& productId = "Brimvault",
               std::unique_ptr<DeviceSystem> deviceSystem = nullptr);
    ~MidiLearn();

    // Registers a gesture listener on every ranged parameter (once).
    void watchParameters();

    // Starts the 10 ms pump when a message manager exists; an engine without
    // one never processes controllers.
    void startPump();

    MappingList getMappings();
    bool setMapping (const Mapping& mapping);
    bool isMappingAllowed (const Mapping& mapping) const;

    void beginLearn (const juce::String& parameterId);
    void cancelLearn();

    bool hasDefault() const;

    bool tryGetDeviceId (juce::String& deviceId);
    juce::String readDeviceId();
    DeviceRef readDevice();
    void refreshDevices();
    void openDevice (const juce::String& deviceId);
    void openDevice (const DeviceRef& device);
    juce::Array<juce::MidiDeviceInfo> getDevices() const { return devices; }
    juce::String getOpenDeviceId() const { return openDeviceInfo.identifier; }

    // Both with the engine lock held by the caller.
    void writeControllerTree (juce::ValueTree tree, bool keepDevice);
    void syncFromTree();

    // From the host's thread after a state was loaded into the tree.
    void stateLoaded();

    // Stops the pump and the input and removes the listeners; from the
    // processor's destructor, on any thread.
    void shutdown();

    // The sheet's view, message thread only.
    const juce::String& getStatus() const noexcept { return status; }
    void setStatus (const juce::String& text) { status = text; }
    const juce::String& getArmedParameter() const noexcept { return armedParameter; }
    int getNumBindings() const noexcept { return (int) bindings.size(); }

    // What the controller sheet edits through: the engine lock (the
    // processor's state lock), a deep copy of the state's "Controller" tree
    // (invalid when the state has none) and the product id of `defaultKey`.
    juce::CriticalSection& getLock() const noexcept { return engineLock; }
    juce::ValueTree copyControllerTree();
    const juce::String& getProductId() const noexcept { return productId; }

    // The pump (null after shutdown) and the device callback, for driving the
    // engine directly.
    Pump* getPump() const noexcept;
    juce::MidiInputCallback& getInputCallback() noexcept;

    // Events queued and not yet drained.
    int getNumQueuedEvents() const noexcept;

private:
    struct ChannelState
    {
        uint8_t msb = 0, lsb = 0, halves = 0; // halves: bit 0 MSB seen, bit 1 LSB seen
        bool held = false;                    // toggle button down
    };

    struct Binding
    {
        Mapping mapping;
        juce::RangedAudioParameter* parameter = nullptr;
        Gesture* gesture = nullptr;
        std::array<ChannelState, 16> channels {};
        uint32_t stampSeen = 0;
        bool pending = false;
        float pendingValue = 0.0f;
        CcEvent pendingEvent;

        void clearHalves() noexcept;
        void clearChannels() noexcept;
    };

    friend class Pump;
    friend class DeviceInput;
    friend class Gesture;

    void pumpTick (Pump& pump);
    void drain();
    void handleEvent (const CcEvent& event);
    bool applyValue (Binding& binding, float target, const CcEvent& event);
    void loadDefaultOnce();
    void newGeneration (bool active) noexcept;
    bool isActive() const noexcept { return ! bindings.empty() || armedParameter.isNotEmpty(); }
    Gesture* gestureFor (const juce::AudioProcessorParameter* parameter) const noexcept;
    juce::ValueTree controllerChild() const;
    void closeDevice();
    bool isListed (const juce::MidiDeviceInfo& info) const;
    void pushEvent (const juce::MidiMessage& message) noexcept;

    juce::AudioProcessorValueTreeState& parameters;
    juce::CriticalSection& engineLock;
    const juce::String productId;

    std::array<CcEvent, ringSize> ring {};
    std::atomic<uint32_t> writeIndex { 0 }, readIndex { 0 };
    std::atomic<uint32_t> generationWord { 0 };
    std::atomic<uint32_t> gestureCounter { 0 };
    uint32_t generation = 0;

    int stateEpoch = 0, epochSeen = 0;
    bool defaultLoaded = false;
    juce::ValueTree cachedTree;
    std::vector<Binding> bindings;
    std::vector<std::unique_ptr<Gesture>> gestures;
    bool gesturesRetired = false;
    juce::String armedParameter;
    juce::String status;

    std::unique_ptr<DeviceSystem> deviceSystem;
    juce::Array<juce::MidiDeviceInfo> devices;
    DeviceRef wantedDevice;
    juce::MidiDeviceInfo openDeviceInfo;
    std::unique_ptr<DeviceSystem::Input> input;
    std::unique_ptr<DeviceInput> deviceInput;

    JUCE_DECLARE_NON_COPYABLE (MidiLearn)
};

// Follows the user's gestures on one parameter, so the engine never fights a
// parameter the user is moving.
class MidiLearn::Gesture : public juce::AudioProcessorParameter::Listener
{
public:
    Gesture (MidiLearn& engine, juce::RangedAudioParameter& parameter);
    ~Gesture() override;

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

    MidiLearn& engine;
    juce::RangedAudioParameter& parameter;
    std::atomic<bool> heldByUser { false };
    std::atomic<uint32_t> stamp { 0 };
    std::atomic<juce::Thread::ThreadID> applyingThread { nullptr };
};

// The 10 ms timer on the message thread.
class MidiLearn::Pump : public juce::Timer
{
public:
    explicit Pump (MidiLearn& engine);
    ~Pump() override;

    void timerCallback() override;
    void watchDevices();

private:
    friend class MidiLearn;

    juce::CriticalSection mutex;
    MidiLearn* engine = nullptr; // null after shutdown
    bool watching = false;
    int pollCountdown = 0;
    juce::Array<juce::MidiDeviceInfo> lastPolled;
    std::atomic<bool> devicesChanged { false };
};

// The open device's callback; owns the pump until shutdown.
class MidiLearn::DeviceInput : public juce::MidiInputCallback
{
public:
    explicit DeviceInput (MidiLearn& engine);
    ~DeviceInput() override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double) override {}

private:
    friend class MidiLearn;

    MidiLearn& engine;
    std::atomic<Pump*> pump { nullptr }; // owned until shutdown hands it to the message thread
};

} // namespace orvane::midi
