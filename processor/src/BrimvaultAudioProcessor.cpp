// The processor as the host sees it: construction, what it tells the host,
// the editor factory and the editor's opening and closing, and the prepare,
// reset and suspend lifecycle on the host's threads, with the quality watch
// that re-prepares on a switch.

#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <brimvault/processor/ParameterLayout.h>
#include <orvane/midi/MidiLearn.h>

#include <cmath>
#include <new>

namespace
{
// prepareToPlay and reprepare both run prepareDsp inside a counted suspension and under
// prepareLock; it sizes the buffers and meters and ends in resetDsp, which clears the running
// state. reset takes only the lock, and only when it is free. prepareDsp remembers the rate and
// block size, so the quality watch can run it again without the host, and it stores the published
// latency and rate before it raises prepared. Editors come from a factory held in a function-local
// static, which all processor instances share.
BrimvaultAudioProcessor::EditorFactory& installedEditorFactory()
{
    static BrimvaultAudioProcessor::EditorFactory factory;
    return factory;
}
} // namespace

//==============================================================================
int BrimvaultAudioProcessor::dryRingSizeFor (int latencySamples) noexcept
{
    return brimvault::processor::DryRing::sizeFor (latencySamples, maxChunk);
}

int BrimvaultAudioProcessor::inputPeakDelayFor (int latencySamples, int frameLengthSamples) noexcept
{
    return brimvault::processor::MeterFrameAccumulator::inputPeakDelayFor (latencySamples, frameLengthSamples);
}

//==============================================================================
void* BrimvaultAudioProcessor::operator new (size_t size)
{
    // operator delete must pass the same 64: a block from the aligned form may not be returned
    // through the plain one.
    return ::operator new (size, std::align_val_t (64));
}

void BrimvaultAudioProcessor::operator delete (void* p) noexcept
{
    ::operator delete (p, std::align_val_t (64));
}

BrimvaultAudioProcessor::BrimvaultAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "PARAMETERS", createParameterLayout()),
      engine (brimvault::engine::LimiterEngine::create()),
      outputMeter (std::make_unique<brimvault::engine::LoudnessMeter>()),
      inputMeter (std::make_unique<brimvault::engine::LoudnessMeter> (brimvault::engine::LoudnessMeter::TruePeak::skip)),
      midiLearn (std::make_unique<orvane::midi::MidiLearn> (parameters, stateLock, "Brimvault"))
{
    bindRawParameters();

    guardedUndoRecord.setFlush ([this] { flushParametersToTree(); });

    // Comes after bindRawParameters, because the watch's callback reads rawQuality.
    qualityWatch.startTimer (100);
    midiLearn->watchParameters();

    // Asks without creating: where no message manager exists yet, the pump stays off.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        midiLearn->startPump();
}

BrimvaultAudioProcessor::~BrimvaultAudioProcessor()
{
    midiLearn->shutdown();
    qualityWatch.stopTimer();
    // Ends the learn timer that toggleLearn may have left running, before the members its callback
    // uses are destroyed.
    stopTimer();
}

juce::AudioProcessorValueTreeState::ParameterLayout BrimvaultAudioProcessor::createParameterLayout()
{
    return brimvault::createParameterLayout();
}

//==============================================================================
const juce::String BrimvaultAudioProcessor::getName() const
{
    return "Brimvault Limiter";
}

double BrimvaultAudioProcessor::getTailLengthSeconds() const
{
    // The tail is the latency in seconds: 480 samples at 48 kHz give 0.01.
    return publishedLatency.load();
}

juce::AudioProcessorParameter* BrimvaultAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter ("bypass");
}

// Reaches only editors created from now on, but in every processor instance; an empty factory
// brings back the generic editor.
void BrimvaultAudioProcessor::setEditorFactory (EditorFactory factory)
{
    installedEditorFactory() = std::move (factory);
}

juce::AudioProcessorEditor* BrimvaultAudioProcessor::createEditor()
{
    if (const auto& factory = installedEditorFactory())
        return factory (*this);

    return new juce::GenericAudioProcessorEditor (*this);
}

bool BrimvaultAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    // Mono may widen to stereo, but stereo into mono is refused.
    return (in == mono && out == mono)
        || (in == stereo && out == stereo)
        || (in == mono && out == stereo);
}

//==============================================================================
void BrimvaultAudioProcessor::beginSuspend()
{
    // JUCE's plugin wrappers hold this lock while they process, so this waits for a running block
    // to end; it also guards the count.
    const juce::ScopedLock sl (getCallbackLock());

    // Suspensions nest: if a second one begins while the first is open, the count goes 1, 2, 1, 0
    // and processing resumes only at 0.
    if (++suspendCount == 1)
        suspendProcessing (true);
}

void BrimvaultAudioProcessor::endSuspend()
{
    const juce::ScopedLock sl (getCallbackLock());

    if (--suspendCount == 0)
        suspendProcessing (false);
}

void BrimvaultAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    beginSuspend();

    try
    {
        const juce::ScopedLock pl (prepareLock);
        prepareDsp (sampleRate, maximumExpectedSamplesPerBlock);
    }
    catch (...)
    {
        // Without this a throwing prepare, such as a failed allocation, would leave the count
        // above 0 and the processor suspended for good.
        endSuspend();
        throw;
    }

    endSuspend();
}

void BrimvaultAudioProcessor::reprepare()
{
    if (! prepared.load())
        return;

    beginSuspend();

    try
    {
        const juce::ScopedLock pl (prepareLock);

        // Looked at again under the lock, since a prepareToPlay may have changed the rate after
        // the check of prepared.
        if (storedSampleRate > 0.0)
            prepareDsp (storedSampleRate, storedBlockSize);
    }
    catch (...)
    {
        endSuspend();
        throw;
    }

    endSuspend();
}

void BrimvaultAudioProcessor::releaseResources()
{
    // Buffers live until the next prepare: a host may process again without one.
    const juce::ScopedLock pl (prepareLock);
}

void BrimvaultAudioProcessor::reset()
{
    // Tries the lock rather than waits, so a caller on the audio thread is not held up by a
    // prepare; a prepare in progress ends with its own resetDsp anyway.
    const juce::ScopedTryLock tl (prepareLock);

    if (tl.isLocked() && storedSampleRate > 0.0)
        resetDsp();
}

void BrimvaultAudioProcessor::prepareDsp (double sampleRate, int blockSize)
{
    const size_t bufferLength = (size_t) juce::jmax (blockSize, maxChunk);

    scratch.assign (bufferLength, 0.0f);

    storedSampleRate = sampleRate;
    storedBlockSize = blockSize;
    // Read before the snapshot: if the quality switches in between, the mismatch stays visible to
    // the watch, which costs one more prepare but misses no switch.
    preparedLive = readRaw (rawQuality, 0.0f) > 0.5f;

    ControlSnapshot snapshot;
    readControls (snapshot);
    engine->prepare (sampleRate, brimvault::engine::makeEngineSettings (snapshot));

    outputMeter->prepare (sampleRate);

    // Meter frames of 8/1500 s (5.3 ms); readings published every 0.1 s.
    const int frameLength = juce::jmax (1, (int) std::lround (sampleRate * 8.0 / 1500.0));
    // Counted in whole meter frames: at 48 kHz a frame is 256 samples, 4800 / 256 = 18.75 rounds
    // to 19 frames, about 0.101 s.
    publishInterval = juce::jmax (1, (int) std::lround (0.1 * sampleRate / frameLength));

    // Must follow engine->prepare; the meter delay, the dry ring and the figure given to the host
    // all build on this value.
    const int latency = engine->getLatencySamples();
    // Delays the input peak by the latency in whole frames, at most 15: 480 samples over 256 round
    // to 2.
    meterFrame.prepare (frameLength, inputPeakDelayFor (latency, frameLength));
    readouts.frameLength.store (frameLength);

    dry.prepare (latency, maxChunk);
    timeBaseRate = sampleRate;

    inputMeter->prepare (sampleRate);
    unity.prepare (sampleRate);
    learnFeed.prepare (sampleRate);

    codesLeft.assign ((size_t) maxChunk, 0.0f);
    codesRight.assign ((size_t) maxChunk, 0.0f);

    monoOutput = getTotalNumOutputChannels() == 1;
    silence.assign (bufferLength, 0.0f);

    bypass.prepare (sampleRate);

    // Comes once everything above has its size, since it clears those same objects.
    resetDsp();

    // A rate of 0 would divide by zero, so 0.03 s stands in until a real rate arrives.
    publishedLatency.store (sampleRate > 0.0 ? latency / sampleRate : 0.03);
    publishedLatencySamples.store (latency);
    publishedSampleRate.store (sampleRate);
    // Raised after the other published values, so whoever sees it true finds them filled in.
    prepared.store (sampleRate > 0.0);

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void BrimvaultAudioProcessor::resetDsp()
{
    ControlSnapshot snapshot;
    readControls (snapshot);
    // The current controls go in before the reset, so the engine restarts with them and not with
    // older settings.
    engine->setSettings (brimvault::engine::makeEngineSettings (snapshot));
    engine->reset();

    meterFrame.reset();
    dry.reset();
    unity.reset();
    ditherPosition = 0;
    configuredBits = -1;

    // Puts the ramp straight at its end, so a restart does not fade.
    bypass.reset (readRaw (rawBypass, 0.0f) > 0.5f);
}

//==============================================================================
void BrimvaultAudioProcessor::QualityWatch::timerCallback()
{
    auto& p = *processor;

    // An offline render is left alone; preparedLive keeps differing, so the first tick after the
    // host returns to realtime catches up.
    if (p.prepared.load()
        && p.preparedLive != (p.readRaw (rawQuality, 0.0f) > 0.5f)
        && ! p.isNonRealtime())
        p.reprepare();
}

//==============================================================================
void BrimvaultAudioProcessor::editorOpened() noexcept
{
    // While the count is 0 the audio thread does not touch the ring, so
    // emptying it here cannot race the writer.
    if (readouts.openEditorCount.load() == 0)
        meterFifo.clear();

    // Raised only after the clear, because from here on the audio thread may write to the ring.
    readouts.openEditorCount.fetch_add (1);
}

void BrimvaultAudioProcessor::editorClosed()
{
    // fetch_sub returns the old count, so 1 - 1 == 0 marks the last editor. Listen modes above 1
    // then fall back to 0; mode 1 survives the closing.
    if (readouts.openEditorCount.fetch_sub (1) - 1 == 0 && getListenMode() > 1)
        setListenMode (0);
}
