#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <brimvault/processor/ParameterLayout.h>
#include <orvane/midi/MidiLearn.h>

#include <cmath>
#include <new>

namespace
{
constexpr const char* parameterIDs[] = {
    "style", "drive", "ceiling", "release", "attack", "punch", "curve", "link",
    "contain", "codec_margin_auto", "listen", "target_kind", "target_value", "dither",
    "noise_shaping", "quality", "bypass"
};

BrimvaultAudioProcessor::EditorFactory& installedEditorFactory()
{
    static BrimvaultAudioProcessor::EditorFactory factory;
    return factory;
}
} // namespace

//==============================================================================
int BrimvaultAudioProcessor::dryRingSizeFor (int latencySamples) noexcept
{
    int size = 1;
    while (size <= latencySamples + maxChunk)
        size <<= 1;
    return size;
}

int BrimvaultAudioProcessor::inputPeakDelayFor (int latencySamples, int frameLengthSamples) noexcept
{
    return juce::jlimit (0, 15, (int) std::lround ((double) latencySamples / juce::jmax (1, frameLengthSamples)));
}

//==============================================================================
void* BrimvaultAudioProcessor::operator new (size_t size)
{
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
      learnInputMeter (std::make_unique<brimvault::engine::LoudnessMeter> (brimvault::engine::LoudnessMeter::TruePeak::skip)),
      learnOutputMeter (std::make_unique<brimvault::engine::LoudnessMeter>()),
      midiLearn (std::make_unique<orvane::midi::MidiLearn> (parameters, stateLock, "Brimvault"))
{
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = parameters.getRawParameterValue (parameterIDs[i]);

    guardedUndoRecord.setFlush ([this] { flushParametersToTree(); });

    qualityWatch.startTimer (100);
    midiLearn->watchParameters();

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        midiLearn->startPump();
}

BrimvaultAudioProcessor::~BrimvaultAudioProcessor()
{
    midiLearn->shutdown();
    qualityWatch.stopTimer();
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
    return publishedLatency.load();
}

juce::AudioProcessorParameter* BrimvaultAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter ("bypass");
}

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

    return (in == mono && out == mono)
        || (in == stereo && out == stereo)
        || (in == mono && out == stereo);
}

//==============================================================================
void BrimvaultAudioProcessor::beginSuspend()
{
    const juce::ScopedLock sl (getCallbackLock());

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
    preparedLive = readRaw (rawQuality, 0.0f) > 0.5f;

    ControlSnapshot snapshot;
    readControls (snapshot);
    engine->prepare (sampleRate, brimvault::engine::makeEngineSettings (snapshot));

    outputMeter->prepare (sampleRate);

    frameLength = juce::jmax (1, (int) std::lround (sampleRate * 8.0 / 1500.0));
    publishInterval = juce::jmax (1, (int) std::lround (0.1 * sampleRate / frameLength));

    frameFill = 0;
    frameOutPeak = frameLeftPeak = frameRightPeak = frameInPeak = 0.0f;
    frameReductionA = frameReductionB = 0.0;
    sumLeft = sumRight = 0.0;
    truePeakHoldFrame = 0.0;
    inputPeakRing.fill (0.0f);
    inputPeakIndex = 0;

    const int latency = engine->getLatencySamples();
    inputPeakDelay = inputPeakDelayFor (latency, frameLength);
    readouts.frameLength.store (frameLength);

    const int ringSize = dryRingSizeFor (latency);
    dryLeft.assign ((size_t) ringSize, 0.0f);
    dryRight.assign ((size_t) ringSize, 0.0f);
    dryMask = ringSize - 1;
    dryDelay = latency;
    dryWrite = 0;
    timeBaseRate = sampleRate;

    inputMeter->prepare (sampleRate);
    unityGainDb = 0.0;
    unityStarted = false;

    learnInputMeter->prepare (sampleRate);
    learnOutputMeter->prepare (sampleRate);

    codesLeft.assign ((size_t) maxChunk, 0.0f);
    codesRight.assign ((size_t) maxChunk, 0.0f);

    monoOutput = getTotalNumOutputChannels() == 1;
    silence.assign (bufferLength, 0.0f);

    bypassStep = 1.0f / (float) juce::jmax (0.01 * sampleRate, 1.0);

    resetDsp();

    publishedLatency.store (sampleRate > 0.0 ? latency / sampleRate : 0.03);
    publishedLatencySamples.store (latency);
    publishedSampleRate.store (sampleRate);
    prepared.store (sampleRate > 0.0);

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void BrimvaultAudioProcessor::resetDsp()
{
    ControlSnapshot snapshot;
    readControls (snapshot);
    engine->setSettings (brimvault::engine::makeEngineSettings (snapshot));
    engine->reset();

    inputPeakRing.fill (0.0f);
    inputPeakIndex = 0;
    frameFill = 0;
    frameOutPeak = frameLeftPeak = frameRightPeak = frameInPeak = 0.0f;
    frameReductionA = frameReductionB = 0.0;
    sumLeft = sumRight = 0.0;
    truePeakHoldFrame = 0.0;

    std::fill (dryLeft.begin(), dryLeft.end(), 0.0f);
    std::fill (dryRight.begin(), dryRight.end(), 0.0f);
    dryWrite = 0;
    unityGainDb = 0.0;
    unityStarted = false;
    ditherPosition = 0;
    configuredBits = -1;

    bypassPosition = bypassTarget = (readRaw (rawBypass, 0.0f) > 0.5f ? 1.0f : 0.0f);
}

//==============================================================================
void BrimvaultAudioProcessor::QualityWatch::timerCallback()
{
    auto& p = *processor;

    if (p.prepared.load()
        && p.preparedLive != (p.readRaw (rawQuality, 0.0f) > 0.5f)
        && ! p.isNonRealtime())
        p.reprepare();
}

//==============================================================================
float BrimvaultAudioProcessor::readRaw (int index, float fallback) const noexcept
{
    const auto* p = raw[(size_t) index];

    if (p == nullptr)
        return fallback;

    const float v = p->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}

void BrimvaultAudioProcessor::readControls (ControlSnapshot& s) const noexcept
{
    s.style = juce::jlimit (0, 2, (int) std::lround (readRaw (rawStyle, 1.0f)));
    s.drive = readRaw (rawDrive, 0.0f);
    s.ceiling = readRaw (rawCeiling, -1.0f);
    s.release = readRaw (rawRelease, 50.0f);
    s.attack = readRaw (rawAttack, 0.3f);
    s.punch = readRaw (rawPunch, 50.0f);
    s.curve = readRaw (rawCurve, 1.0f) > 0.5f;
    s.link = readRaw (rawLink, 75.0f);
    s.contain = readRaw (rawContain, 1.0f) > 0.5f;
    s.live = preparedLive;
    s.codecMargin = readRaw (rawCodecMargin, 0.0f) > 0.5f;
}

void BrimvaultAudioProcessor::setPlainParameterValue (const juce::String& parameterID, float plainValue)
{
    auto* p = parameters.getParameter (parameterID);

    if (p == nullptr)
        return;

    const float normalised = p->convertTo0to1 (p->getNormalisableRange().snapToLegalValue (plainValue));
    p->beginChangeGesture();
    p->setValueNotifyingHost (normalised);
    p->endChangeGesture();
}

void BrimvaultAudioProcessor::setParameterInTransaction (const juce::String& parameterID, float plainValue,
                                                         const juce::String& transactionName)
{
    // Checked first, so that nothing records an empty transaction.
    if (parameters.getParameter (parameterID) == nullptr || ! std::isfinite (plainValue))
        return;

    guardedUndo().beginNewTransaction (transactionName);
    setPlainParameterValue (parameterID, plainValue);
}

int BrimvaultAudioProcessor::getListenMode() const noexcept
{
    return juce::jlimit (0, 3, (int) std::lround (readRaw (rawListen, 0.0f)));
}

void BrimvaultAudioProcessor::setListenMode (int mode)
{
    const juce::ScopedLock sl (stateLock);
    setPlainParameterValue ("listen", (float) mode);

    // Write the tree node directly so the change never becomes an undo step.
    auto node = parameters.state.getChildWithProperty ("id", "listen");
    if (node.isValid())
        node.setProperty ("value", (float) mode, nullptr);
}

//==============================================================================
void BrimvaultAudioProcessor::editorOpened() noexcept
{
    // While the count is 0 the audio thread does not touch the ring, so
    // emptying it here cannot race the writer.
    if (readouts.openEditorCount.load() == 0)
        meterFifo.clear();

    readouts.openEditorCount.fetch_add (1);
}

void BrimvaultAudioProcessor::editorClosed()
{
    if (readouts.openEditorCount.fetch_sub (1) - 1 == 0 && getListenMode() > 1)
        setListenMode (0);
}
