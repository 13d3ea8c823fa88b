/*
 * Turns MIDI controller messages into parameter changes and binds controls by learning. The input
 * thread only puts events into a ring; a timer, the pump, takes them out under the engine lock and
 * applies them. Mappings and device live in a child of the plugin's parameter state, and
 * syncFromTree derives the working bindings from it. A generation number stamped on each event
 * lets the pump drop those queued before a change of mappings, device or learn. Gesture records
 * let the user's own movement of a parameter win over the controller.
 */
#include <orvane/midi/MidiLearn.h>

#include <tolvek5/settings/SharedSettings.h>

#include <cmath>

namespace orvane::midi
{

namespace
{
    const char* const textNothingReceived = "Nothing received";
    const char* const textListening = "Listening: move a controller";
    const char* const textRefused = "RPN/NRPN and channel-mode commands are not supported; send a CC";
    const char* const textUnavailable = "Device unavailable: choose a device or rescan";

    // Data entry, the RPN/NRPN selectors and the channel-mode messages.
    bool isRefusedController (int cc) noexcept
    {
        return cc == 6 || cc == 38 || (cc >= 96 && cc <= 101) || cc >= 120;
    }

    // The event came before the user's last gesture start or end.
    bool isOlderThan (const MidiLearn::CcEvent& event, uint32_t stamp) noexcept
    {
        // The signed difference keeps the order right when the counter wraps. Event 5 against
        // stamp 6 gives -1 and is older; event 1 against stamp 0xFFFFFFFF gives 2 and is not.
        return (int32_t) (event.gestureCounter - stamp) < 0;
    }

    MidiLearn::DeviceRef deviceRefOf (const juce::ValueTree& tree)
    {
        return { deviceIdOf (tree), deviceNameOf (tree) };
    }

    // The default DeviceSystem, a thin layer over JUCE's MIDI inputs. Another implementation can
    // be passed to the MidiLearn constructor instead.
    struct FrameworkDevices final : MidiLearn::DeviceSystem
    {
        struct FrameworkInput final : Input
        {
            explicit FrameworkInput (std::unique_ptr<juce::MidiInput> in) : input (std::move (in)) {}
            ~FrameworkInput() override { input->stop(); }
            void start() override { input->start(); }
            void stop() override { input->stop(); }
            std::unique_ptr<juce::MidiInput> input;
        };

        juce::Array<juce::MidiDeviceInfo> listInputs() override { return juce::MidiInput::getAvailableDevices(); }

        std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback* callback) override
        {
            if (auto in = juce::MidiInput::openDevice (identifier, callback))
                return std::make_unique<FrameworkInput> (std::move (in));
            return nullptr;
        }
    };
}

std::unique_ptr<MidiLearn::DeviceSystem> MidiLearn::DeviceSystem::createDefault()
{
    return std::make_unique<FrameworkDevices>();
}

// Looks for the identifier first, together with the name if one is stored, and then for the name
// alone. A reference to id 3 named Keys skips a device with id 3 called Pads and finds Keys under
// id 5. An empty result means no match.
juce::MidiDeviceInfo MidiLearn::resolveDevice (const juce::Array<juce::MidiDeviceInfo>& list, const DeviceRef& ref)
{
    if (ref.identifier.isEmpty() && ref.name.isEmpty())
        return {};

    for (const auto& d : list)
        if (ref.identifier.isNotEmpty() && d.identifier == ref.identifier && (ref.name.isEmpty() || d.name == ref.name))
            return d;

    if (ref.name.isNotEmpty())
        for (const auto& d : list)
            if (d.name == ref.name)
                return d;

    return {};
}

//==============================================================================
void MidiLearn::Binding::clearHalves() noexcept
{
    // Forgets the two 14-bit halves but keeps held, so a toggle button that is still down is not
    // taken for a new press.
    for (auto& c : channels)
        c.msb = c.lsb = c.halves = 0;
    pending = false;
}

// Forgets held as well. Used when the device changes, as the old button state says nothing about
// the new device.
void MidiLearn::Binding::clearChannels() noexcept
{
    channels = {};
    pending = false;
}

//==============================================================================
MidiLearn::Gesture::Gesture (MidiLearn& e, juce::RangedAudioParameter& p)
    : engine (e), parameter (p)
{
    parameter.addListener (this);
}

MidiLearn::Gesture::~Gesture()
{
    parameter.removeListener (this);
}

void MidiLearn::Gesture::parameterGestureChanged (int, bool starting)
{
    // The engine's own gestures around the values it applies.
    if (applyingThread.load (std::memory_order_acquire) == juce::Thread::getCurrentThreadId())
        return;

    // Held is set before the stamp at the start and cleared after it at the end. An event queued
    // before the end of the gesture is thus stopped either by the flag or by the newer stamp, with
    // no gap between them.
    if (starting)
        heldByUser.store (true, std::memory_order_release);

    // fetch_add returns the old count, so adding 1 gives the new one. Events queued afterwards
    // carry at least this number and count as newer.
    stamp.store (engine.gestureCounter.fetch_add (1, std::memory_order_acq_rel) + 1, std::memory_order_release);

    if (! starting)
        heldByUser.store (false, std::memory_order_release);
}

//==============================================================================
MidiLearn::Pump::Pump (MidiLearn& e) : engine (&e) {}

MidiLearn::Pump::~Pump()
{
    stopTimer();
}

// Starts the polling once; later calls return at once. The present list becomes the baseline, so
// the first comparison does not report devices that were there from the start.
void MidiLearn::Pump::watchDevices()
{
    if (watching)
        return;

    const juce::ScopedLock sl (mutex);
    if (engine == nullptr)
        return;

    watching = true;
    pollCountdown = devicePollTicks;
    lastPolled = engine->deviceSystem->listInputs();
}

void MidiLearn::Pump::timerCallback()
{
    // Held for the whole tick, so shutdown cannot take the engine away in the middle of it. After
    // shutdown the null engine makes a late tick return.
    const juce::ScopedLock sl (mutex);
    if (engine == nullptr)
        return;

    // No device-list notification in this framework version: poll and compare.
    if (watching && --pollCountdown <= 0)
    {
        pollCountdown = devicePollTicks;
        auto now = engine->deviceSystem->listInputs();
        if (now != lastPolled)
        {
            lastPolled = std::move (now);
            // Only a flag is set here. If pumpTick cannot get the engine lock, the flag stays up
            // and a later tick handles it.
            devicesChanged.store (true);
        }
    }

    engine->pumpTick (*this);
}

//==============================================================================
MidiLearn::DeviceInput::DeviceInput (MidiLearn& e) : engine (e), pump (new Pump (e)) {}

MidiLearn::DeviceInput::~DeviceInput()
{
    // After shutdown the pointer is already null and the delete does nothing; shutdown then sees
    // to the pump itself.
    delete pump.exchange (nullptr);
}

void MidiLearn::DeviceInput::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    engine.pushEvent (message);
}

// The input thread: no lock, no allocation. Every byte comes from outside.
void MidiLearn::pushEvent (const juce::MidiMessage& message) noexcept
{
    // The lowest bit tells whether input is wanted. With no bindings and no learn running, events
    // are not even queued.
    const auto word = generationWord.load (std::memory_order_acquire);
    if ((word & 1u) == 0)
        return;

    const auto* data = message.getRawData();
    // Only complete control change messages pass; the lower four bits of the first byte are the
    // channel.
    if (data == nullptr || message.getRawDataSize() < 3 || (data[0] & 0xF0) != 0xB0)
        return;

    const auto w = writeIndex.load (std::memory_order_relaxed);
    // Both indices run on without being reset, and the unsigned difference stays right when they
    // wrap. Masking with ringSize - 1 requires ringSize to be a power of two.
    if (w - readIndex.load (std::memory_order_acquire) >= (uint32_t) ringSize)
        return; // full: dropped until the pump drains

    auto& slot = ring[w & (ringSize - 1)];
    slot.generationWord = word;
    // Channels are stored from 1 to 16, so a first byte of 0xB2 becomes channel 3. That leaves 0
    // to mean any channel in a mapping.
    slot.channel = (uint8_t) ((data[0] & 0x0F) + 1);
    slot.controller = (uint8_t) (data[1] & 0x7F);
    slot.value = (uint8_t) (data[2] & 0x7F);
    slot.gestureCounter = gestureCounter.load (std::memory_order_acquire);
    // Published last with release order, so the pump does not see the new index before the slot is
    // completely written.
    writeIndex.store (w + 1, std::memory_order_release);
}

//==============================================================================
MidiLearn::MidiLearn (juce::AudioProcessorValueTreeState& p, juce::CriticalSection& lock,
                      const juce::String& id, std::unique_ptr<DeviceSystem> system)
    : parameters (p),
      engineLock (lock),
      productId (id),
      status (textNothingReceived),
      deviceSystem (system != nullptr ? std::move (system) : DeviceSystem::createDefault()),
      deviceInput (std::make_unique<DeviceInput> (*this))
{
}

// The input and the pump are shut down before members go, since both refer back to this object.
MidiLearn::~MidiLearn()
{
    shutdown();
    input.reset();
}

MidiLearn::Pump* MidiLearn::getPump() const noexcept { return deviceInput->pump.load (std::memory_order_acquire); }
juce::MidiInputCallback& MidiLearn::getInputCallback() noexcept { return *deviceInput; }

int MidiLearn::getNumQueuedEvents() const noexcept
{
    return (int) (writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire));
}

void MidiLearn::startPump()
{
    // A JUCE timer needs a message manager; without one the pump is not started.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    if (auto* pump = getPump())
        pump->startTimer (pumpIntervalMs);
}

// Counts in steps of two, leaving the lowest bit for the active flag: generation 4 becomes 6 and
// is stored as 7 when active. Zero is skipped on overflow because shutdown stores 0 as its final
// word.
void MidiLearn::newGeneration (bool active) noexcept
{
    generation += 2;
    if (generation == 0)
        generation = 2;
    generationWord.store (generation | (active ? 1u : 0u), std::memory_order_release);
}

juce::ValueTree MidiLearn::controllerChild() const
{
    return parameters.state.getChildWithName (controllerIds::controller);
}

MidiLearn::Gesture* MidiLearn::gestureFor (const juce::AudioProcessorParameter* parameter) const noexcept
{
    for (const auto& g : gestures)
        if (&g->parameter == parameter)
            return g.get();
    return nullptr;
}

void MidiLearn::watchParameters()
{
    // Built once. After shutdown the retired flag keeps the parameter listeners from being created
    // again.
    if (! gestures.empty() || gesturesRetired)
        return;

    for (auto* p : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            gestures.push_back (std::make_unique<Gesture> (*this, *ranged));
}

// Adds the plugin's own conditions to isValid: the parameter must exist and be automatable, and
// toggle mode needs a boolean one.
bool MidiLearn::isMappingAllowed (const Mapping& m) const
{
    if (! Mapping::isValid (m))
        return false;

    auto* p = parameters.getParameter (m.parameter);
    return p != nullptr && p->isAutomatable() && (! m.toggle || p->isBoolean());
}

MappingList MidiLearn::getMappings()
{
    const juce::ScopedLock sl (engineLock);
    auto list = mappingsFromTree (controllerChild());
    list.erase (std::remove_if (list.begin(), list.end(), [this] (const Mapping& m) { return ! isMappingAllowed (m); }),
                list.end());
    return list;
}

// Adds the mapping or replaces the one its parameter already has. The old entry is removed before
// the limit is checked, so a replacement still succeeds when the list is full.
bool MidiLearn::setMapping (const Mapping& mapping)
{
    const juce::ScopedLock sl (engineLock);
    if (! isMappingAllowed (mapping))
        return false;

    watchParameters();

    auto list = getMappings();
    list.erase (std::remove_if (list.begin(), list.end(), [&] (const Mapping& m) { return m.parameter == mapping.parameter; }),
                list.end());
    if ((int) list.size() >= maxMappings)
        return false;
    list.push_back (mapping);

    // Writing notifies the state's listeners and the host, and these may load another state. True
    // is returned only if this very tree is still the current one and no load took place.
    const auto epoch = stateEpoch;
    auto tree = mappingsToTree (list);
    writeControllerTree (tree, true);
    syncFromTree();
    return cachedTree == tree && stateEpoch == epoch;
}

// Replaces the whole controller child instead of editing it, because syncFromTree recognises a
// change by the child being a different one. The device is copied from the old child before that
// is removed.
void MidiLearn::writeControllerTree (juce::ValueTree tree, bool keepDevice)
{
    auto current = controllerChild();

    if (keepDevice && isControllerTree (current) && current.hasProperty (controllerIds::device))
    {
        tree.setProperty (controllerIds::device, current.getProperty (controllerIds::device), nullptr);
        if (current.hasProperty (controllerIds::deviceName))
            tree.setProperty (controllerIds::deviceName, current.getProperty (controllerIds::deviceName), nullptr);
    }

    if (current.isValid())
        parameters.state.removeChild (current, nullptr);
    parameters.state.appendChild (tree, nullptr);

    // From now on the state has its own mappings, so the stored default must not be loaded over
    // them.
    defaultLoaded = true;
    parameters.processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

void MidiLearn::syncFromTree()
{
    auto current = controllerChild();
    // Comparing value trees asks whether both refer to the same node, not whether the contents
    // match, which keeps this check cheap enough for each pump tick.
    if (current == cachedTree && stateEpoch == epochSeen)
        return;

    // Button states and received halves carry over only while the device is the same and no state
    // was loaded in between.
    const bool keep = stateEpoch == epochSeen && deviceRefOf (cachedTree) == deviceRefOf (current);

    cachedTree = current;
    // A learn that was armed before the load does not continue into the loaded state.
    if (stateEpoch != epochSeen)
    {
        armedParameter.clear();
        status = textNothingReceived;
    }
    epochSeen = stateEpoch;

    auto old = std::move (bindings);
    bindings.clear();
    watchParameters();

    for (const auto& m : mappingsFromTree (current))
    {
        if (! isMappingAllowed (m))
            continue;

        auto* parameter = parameters.getParameter (m.parameter);
        auto* gesture = gestureFor (parameter);
        if (gesture == nullptr)
            continue; // never applied through another parameter's gesture record

        // A binding is reused only for an identical mapping, so editing another control does not
        // disturb its button or halves.
        auto reused = keep ? std::find_if (old.begin(), old.end(), [&] (const Binding& b) { return b.parameter != nullptr && b.mapping == m; })
                           : old.end();
        if (reused != old.end())
        {
            bindings.push_back (*reused);
            reused->parameter = nullptr; // taken
            // The pending value belongs to an event of the old generation, which applyValue would
            // refuse.
            bindings.back().pending = false;
        }
        else
        {
            Binding b;
            b.mapping = m;
            bindings.push_back (b);
        }

        bindings.back().parameter = parameter;
        bindings.back().gesture = gesture;
    }

    // Events still in the ring were queued for the old bindings; the new number makes drain drop
    // them.
    newGeneration (isActive());
}

void MidiLearn::beginLearn (const juce::String& parameterId)
{
    const juce::ScopedLock sl (engineLock);
    // Loading and syncing come before arming, as a sync that finds a newly loaded state clears the
    // armed parameter.
    loadDefaultOnce();
    syncFromTree();

    auto* p = parameters.getParameter (parameterId);
    if (p == nullptr || ! p->isAutomatable())
        return;

    armedParameter = parameterId;
    status = textListening;
    // Active even without bindings, since the learn needs events. Those queued before this point
    // are dropped, so an earlier movement cannot be bound by mistake.
    newGeneration (true);
}

void MidiLearn::cancelLearn()
{
    const juce::ScopedLock sl (engineLock);
    armedParameter.clear();
    status = textNothingReceived;
    newGeneration (! bindings.empty());
}

void MidiLearn::loadDefaultOnce()
{
    if (defaultLoaded)
        return;
    // Set before the attempt, so a missing or unreadable default is not tried again on every tick.
    defaultLoaded = true;

    // A controller child in the state has precedence over the default, even if it holds no
    // mappings.
    if (controllerChild().isValid())
        return;

    auto settings = tolvek5::settings::SharedSettings::open();
    settings.reload();
    const auto text = settings.getText (defaultKey (productId));
    if (text.isEmpty())
        return;

    auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return;

    auto list = mappingsFromTree (juce::ValueTree::fromXml (*xml));
    list.erase (std::remove_if (list.begin(), list.end(), [this] (const Mapping& m) { return ! isMappingAllowed (m); }),
                list.end());
    if (! list.empty())
        writeControllerTree (mappingsToTree (list), false);
}

bool MidiLearn::hasDefault() const
{
    return tolvek5::settings::SharedSettings::open().getText (defaultKey (productId)).isNotEmpty();
}

// To be called after the host has restored the state. Input pauses at once, and the next
// syncFromTree sees the new epoch and rebuilds everything. The default counts as loaded, so a
// session saved without mappings stays without them.
void MidiLearn::stateLoaded()
{
    const juce::ScopedLock sl (engineLock);
    defaultLoaded = true;
    ++stateEpoch;
    newGeneration (false);
}

//==============================================================================
void MidiLearn::pumpTick (Pump& pump)
{
    // A host thread saving or loading the state holds the lock: the events
    // wait in the ring, and so does a device change.
    const juce::ScopedTryLock sl (engineLock);
    if (! sl.isLocked())
        return;

    // Cleared only after the lock was obtained, so that a busy lock does not lose the change.
    if (pump.devicesChanged.exchange (false))
        refreshDevices();

    loadDefaultOnce();
    syncFromTree();

    // Events are applied only while the device last opened is the one the state asks for.
    // Otherwise they wait, and openDevice below makes them stale.
    if (deviceRefOf (cachedTree) == wantedDevice)
    {
        drain();

        // 14-bit values are applied after the ring is drained, so many messages in one tick cause
        // one change with the newest value.
        for (auto& b : bindings)
        {
            if (! b.pending)
                continue;
            b.pending = false;
            // False means the bindings may have been rebuilt, and the loop must not go on over the
            // old ones.
            if (! applyValue (b, b.pendingValue, b.pendingEvent))
                break;
        }
    }

    // Still under the lock taken above, so the device switch never waits on it.
    const auto device = deviceRefOf (controllerChild());
    if (device != wantedDevice)
        openDevice (device);
}

void MidiLearn::drain()
{
    // Takes at most one ring's worth per tick, so a device that keeps sending cannot hold the pump
    // here.
    for (int n = 0; n < ringSize; ++n)
    {
        const auto r = readIndex.load (std::memory_order_relaxed);
        if (r == writeIndex.load (std::memory_order_acquire))
            break;

        // Copied out before the index moves on, because the input thread may refill the slot right
        // after that.
        const auto event = ring[r & (ringSize - 1)];
        readIndex.store (r + 1, std::memory_order_release);

        if (event.generationWord != generationWord.load (std::memory_order_acquire))
            continue;

        handleEvent (event);
    }
}

void MidiLearn::handleEvent (const CcEvent& event)
{
    const int controller = event.controller & 0x7F;
    const int value = event.value & 0x7F;
    const int channel = juce::jlimit (1, 16, (int) event.channel);

    if (isRefusedController (controller))
    {
        // The learn stays armed after a refused controller, so the user can simply move another
        // one.
        if (armedParameter.isNotEmpty())
            status = textRefused;
        return;
    }

    if (armedParameter.isNotEmpty())
    {
        const auto id = armedParameter;
        // Disarmed before the mapping is written. The learned mapping covers the full range, is
        // 7-bit and is tied to the channel received; the message that made it does not move the
        // parameter.
        armedParameter.clear();
        if (setMapping ({ id, controller, channel, 0.0f, 1.0f, false, false }))
            status = "Bound: CC " + juce::String (controller) + ", channel " + juce::String (channel);
        return;
    }

    // Goes through all bindings, since one CC may drive several parameters.
    for (size_t i = 0; i < bindings.size(); ++i)
    {
        auto& b = bindings[i];
        const auto& m = b.mapping;

        if (m.channel != 0 && m.channel != channel)
            continue;

        const bool isMsb = controller == m.cc;
        const bool isLsb = m.highResolution && controller == m.cc + 32;
        if (! isMsb && ! isLsb)
            continue;

        auto* gesture = b.gesture;
        if (gesture == nullptr)
            continue;

        const auto g = gesture->stamp.load (std::memory_order_acquire);
        // The user has touched the parameter since the last event, so halves received before that
        // must not combine with new ones.
        if (g != b.stampSeen)
        {
            b.clearHalves(); // the toggle buttons stay as they are
            b.stampSeen = g;
        }

        auto& state = b.channels[(size_t) (channel - 1)];

        if (gesture->heldByUser.load (std::memory_order_acquire) || isOlderThan (event, g))
        {
            // The value is ignored, but the button state is still followed. A button pressed
            // during the user's gesture and still down afterwards is then not mistaken for a fresh
            // press.
            if (m.toggle)
                state.held = value >= 64;
            continue;
        }

        double v = 0.0;
        if (m.highResolution)
        {
            if (isMsb)
            {
                state.msb = (uint8_t) value;
                state.halves |= 1;
            }
            else
            {
                state.lsb = (uint8_t) value;
                state.halves |= 2;
            }

            // Nothing is applied until both halves have arrived at least once; after that either
            // half alone gives a new value.
            if (state.halves != 3)
                continue;

            // The largest pair, 127 and 127, gives 16383 and so exactly 1. A coarse 64 with a fine
            // 0 gives 8192 of 16383, just above one half.
            v = (state.msb * 128 + state.lsb) / 16383.0;
        }
        else
        {
            v = value / 127.0;
        }

        float target = 0.0f;
        if (m.toggle)
        {
            // Switches only on the step from below 64 to 64 or above. The values 127, 127, 0, 127
            // switch at the first and at the last.
            if (value < 64 || state.held)
            {
                state.held = value >= 64;
                continue;
            }
            state.held = true;
            target = b.parameter->getValue() >= 0.5f ? 0.0f : 1.0f;
        }
        else
        {
            // Also works reversed: with min 1 and max 0 the value 127 gives 0.
            target = (float) (m.min + (m.max - m.min) * juce::jlimit (0.0, 1.0, v));
        }

        if (m.highResolution)
        {
            // The halves arrive as separate messages. Waiting until the ring is drained avoids
            // sending a mixture of a new coarse and an old fine value when both are already
            // queued.
            b.pending = true;
            b.pendingValue = target;
            b.pendingEvent = event;
            continue;
        }

        if (! applyValue (b, target, event))
            break; // a new generation: the bindings may have been rebuilt
    }
}

// Returns false only when the generation has changed, which tells the caller to stop using its
// bindings. An event that is skipped because the user holds the parameter or has moved it since
// returns true.
bool MidiLearn::applyValue (Binding& binding, float target, const CcEvent& event)
{
    auto* gesture = binding.gesture;
    auto* parameter = binding.parameter;
    if (gesture == nullptr || parameter == nullptr)
        return true;

    const auto userHasIt = [&]
    {
        return gesture->heldByUser.load (std::memory_order_acquire)
            || isOlderThan (event, gesture->stamp.load (std::memory_order_acquire));
    };

    if (userHasIt())
        return true;

    const auto w = generationWord.load (std::memory_order_acquire);
    if (w != event.generationWord)
        return false;

    if (! std::isfinite (target))
        return true;

    // The trip through the parameter's real range puts the value on a legal step, so the host gets
    // the value the parameter will really take.
    const float normalised = parameter->convertTo0to1 (parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, target)));

    // Marks the gesture below as the engine's own; otherwise parameterGestureChanged would take it
    // for the user's and block the next events.
    gesture->applyingThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
    parameter->beginChangeGesture();
    // Checked once more, because beginning the gesture calls listeners and the host, and the user
    // may have taken hold meanwhile. The gesture is ended in either case, so the calls stay
    // paired.
    if (generationWord.load (std::memory_order_acquire) == w && ! userHasIt())
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    parameter->endChangeGesture();
    gesture->applyingThread.store (nullptr, std::memory_order_release);

    if (generationWord.load (std::memory_order_acquire) != w)
        return false;

    status = "Receiving: CC " + juce::String (event.controller);
    return true;
}

//==============================================================================
MidiLearn::DeviceRef MidiLearn::readDevice()
{
    const juce::ScopedLock sl (engineLock);
    return deviceRefOf (controllerChild());
}

juce::String MidiLearn::readDeviceId()
{
    return readDevice().identifier;
}

// The copy is detached from the state, so it can be read after the lock is released.
juce::ValueTree MidiLearn::copyControllerTree()
{
    const juce::ScopedLock sl (engineLock);
    return controllerChild().createCopy();
}

// For callers that must not wait. When the lock is taken by another thread, deviceId keeps its old
// value.
bool MidiLearn::tryGetDeviceId (juce::String& deviceId)
{
    const juce::ScopedTryLock sl (engineLock);
    if (! sl.isLocked())
        return false;

    deviceId = deviceIdOf (controllerChild());
    return true;
}

bool MidiLearn::isListed (const juce::MidiDeviceInfo& info) const
{
    return info.identifier.isNotEmpty() && devices.contains (info);
}

void MidiLearn::refreshDevices()
{
    const juce::ScopedLock sl (engineLock);

    if (auto* pump = getPump())
        pump->watchDevices();
    devices = deviceSystem->listInputs();

    // Reopens in three cases: the state names another device, the open one has left the list, or a
    // wanted device without an open input can now be found.
    const auto device = readDevice();
    if (device != wantedDevice)
        openDevice (device);
    else if (input != nullptr && ! isListed (openDeviceInfo))
        openDevice (device);
    else if (input == nullptr && device.identifier.isNotEmpty() && resolveDevice (devices, device).identifier.isNotEmpty())
        openDevice (device);
}

void MidiLearn::openDevice (const juce::String& deviceId)
{
    // A device chosen from the list: keep its name with the identifier.
    DeviceRef ref { deviceId, {} };
    for (const auto& d : deviceSystem->listInputs())
        if (d.identifier == deviceId)
            ref.name = d.name;
    openDevice (ref);
}

// Closes the old input, clears what it left behind and starts a new generation, all before opening
// the next, so no event from the old device reaches a parameter.
void MidiLearn::openDevice (const DeviceRef& device)
{
    const juce::ScopedLock sl (engineLock);

    closeDevice();

    for (auto& b : bindings)
        b.clearChannels();
    newGeneration (isActive());

    // Remembered even if opening fails. pumpTick then sees no difference and does not try again on
    // each tick; refreshDevices retries when the device can be found.
    wantedDevice = device;
    if (device.identifier.isEmpty())
        return;

    if (auto* pump = getPump())
        pump->watchDevices();
    devices = deviceSystem->listInputs();

    const auto info = resolveDevice (devices, device);
    if (info.identifier.isNotEmpty())
        input = deviceSystem->openInput (info.identifier, deviceInput.get());

    if (input != nullptr)
    {
        openDeviceInfo = info;
        input->start();
        status = textNothingReceived;
    }
    else
    {
        status = textUnavailable;
    }
}

void MidiLearn::closeDevice()
{
    if (input != nullptr)
    {
        input->stop();
        input.reset();
    }
    openDeviceInfo = {};
}

//==============================================================================
void MidiLearn::shutdown()
{
    // A second call finds no pump and returns, so calling this before the destructor does no harm.
    auto* pump = getPump();
    if (pump == nullptr)
        return;

    {
        const juce::ScopedLock sl (pump->mutex); // a running tick finishes first
        pump->engine = nullptr;
        // Zero has the active bit off, so pushEvent turns away whatever still arrives while the
        // device is being closed.
        generationWord.store (0, std::memory_order_release);
        closeDevice();
        bindings.clear();
        gestures.clear();
        gesturesRetired = true;
    }

    deviceInput->pump.store (nullptr, std::memory_order_release);

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // The pump is a timer whose callback runs on the message thread. From another thread its
    // deletion is therefore posted there; until it happens, the null engine makes each tick return
    // at once.
    if (mm == nullptr)
    {
        pump->stopTimer();
        delete pump;
    }
    else if (mm->isThisTheMessageThread())
    {
        delete pump;
    }
    else if (! juce::MessageManager::callAsync ([pump] { delete pump; }))
    {
        pump->stopTimer();
    }
}

} // namespace orvane::midi
