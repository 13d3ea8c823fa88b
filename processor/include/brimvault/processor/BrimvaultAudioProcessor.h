#pragma once

#include <brimvault/engine/EngineSettings.h>
#include <brimvault/engine/LimiterEngine.h>
#include <brimvault/engine/LoudnessMeter.h>
#include <brimvault/engine/OutputQuantiser.h>
#include <brimvault/processor/BypassRamp.h>
#include <brimvault/processor/DryRing.h>
#include <brimvault/processor/GuardedUndo.h>
#include <brimvault/processor/LearnFeed.h>
#include <brimvault/processor/LearnState.h>
#include <brimvault/processor/ListenModes.h>
#include <brimvault/processor/MaxTruePeakHold.h>
#include <brimvault/processor/MeterFeed.h>
#include <brimvault/processor/MeterFrameAccumulator.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvane::midi { class MidiLearn; }

// The plug-in's audio processor: one per plug-in instance. It owns the
// parameters and their tree, the limiter engine, four loudness meters, the
// output quantiser, the meter ring read by the editor and the MIDI-learn
// engine, and runs the block stage around the engine on the audio thread.
//
// Its definitions lie in one source file per concern: the host-facing
// lifecycle (BrimvaultAudioProcessor.cpp), parameter reads and writes
// (ParameterAccess.cpp), the audio thread's block stage (BlockProcessing.cpp),
// drive learning's timer (DriveLearn.cpp), presets, A/B slots and undo
// (Presets.cpp) and the saved state (SavedState.cpp).
class BrimvaultAudioProcessor : public juce::AudioProcessor,
                                public orvane::GuardedUndoOwner,
                                private juce::Timer
{
public:
    using ControlSnapshot = brimvault::engine::ControlSnapshot;

    // Makes the editor of a processor; the caller owns the result. The
    // processor links no UI library: the plug-in's entry installs the real
    // editor, and with no factory (the default, or an empty one) the host
    // gets JUCE's generic editor.
    using EditorFactory = std::function<juce::AudioProcessorEditor* (BrimvaultAudioProcessor&)>;

    // Process-wide, for every instance; message thread.
    static void setEditorFactory (EditorFactory factory);

    BrimvaultAudioProcessor();
    ~BrimvaultAudioProcessor() override;

    // Instances are allocated with 64-byte alignment; the wrapper deletes
    // them through the base class, which reaches these through the virtual
    // destructor.
    static void* operator new (size_t size);
    static void operator delete (void* p) noexcept;

    //==========================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override           { return false; }
    bool producesMidi() const override          { return false; }
    bool supportsMPE() const override           { return false; }
    bool isMidiEffect() const override          { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override             { return true; }
    int getNumPrograms() override               { return 1; }
    int getCurrentProgram() override            { return 0; }
    void setCurrentProgram (int) override       {}
    // Hosts list the one program by this name; an empty one shows as a blank
    // entry. Nothing stored refers to it.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    orvane::GuardedUndo& guardedUndo() override { return guardedUndoRecord; }

    //==========================================================================
    // Re-runs the prepare with the stored sample rate and block size (quality
    // watch, state load). Does nothing before the first prepare.
    void reprepare();

    // Sets a parameter to a plain value inside a host change gesture, snapped
    // to the parameter's legal values. Unknown IDs are ignored.
    void setPlainParameterValue (const juce::String& parameterID, float plainValue);

    // The same inside a new undo transaction of that name (message thread).
    // An unknown ID or a value that is not finite starts no transaction.
    void setParameterInTransaction (const juce::String& parameterID, float plainValue, const juce::String& transactionName);

    // The latency reported by the last prepare and its sample rate (0 before
    // the first prepare), for the editor: safe to read on any thread.
    int getPublishedLatencySamples() const noexcept   { return publishedLatencySamples.load(); }
    double getPublishedSampleRate() const noexcept    { return publishedSampleRate.load(); }

    // The per-block control snapshot, with non-finite values replaced by the
    // defaults.
    void readControls (ControlSnapshot& out) const noexcept;

    // Editor side of the meter feed.
    void editorOpened() noexcept;
    void editorClosed();

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }
    juce::CriticalSection& getStateLock() noexcept                { return stateLock; }
    MeterFifo& getMeterFifo() noexcept                            { return meterFifo; }
    MeterReadouts& getReadouts() noexcept                         { return readouts; }
    const MeterReadouts& getReadouts() const noexcept             { return readouts; }
    orvane::midi::MidiLearn& getMidiLearn() noexcept              { return *midiLearn; }

    int getListenMode() const noexcept;
    void setListenMode (int mode);

    // Factory presets, the A/B slots and the undo step (message thread).
    void loadFactoryPreset (int index);
    bool isPresetModified (int index) const noexcept;
    bool isCurrentPresetModified();
    int getCurrentPresetIndex();
    int readPresetIndex();
    void copyToOtherSlot();
    void recallSlot (int slot);
    int getCurrentSlot() const noexcept         { return currentSlot; }
    const juce::ValueTree& getSlot (int slot) const noexcept { return slots[(size_t) juce::jlimit (0, 1, slot)]; }
    void stepUndoHistory (bool redo);

    // Writes every parameter change still waiting for the tree's timer into
    // the tree now, so it lands in the undo transaction it was made in.
    void flushParametersToTree();

    // Drive learning (message thread).
    void toggleLearn();
    float getLearnProgress() const noexcept;
    double getLearnWindowSeconds() const noexcept;
    int getTargetKind() const noexcept;
    float getTargetValue() const noexcept;
    float getTargetDisplayValue() const noexcept;
    int getLearnPhase() const noexcept          { return learnPhase; }
    const LearnState& getLearnState() const noexcept { return learnState; }

    // Introspection for tests and the editor.
    bool isPrepared() const noexcept            { return prepared.load(); }
    int getMeterFrameLength() const noexcept    { return meterFrame.getFrameLength(); }
    int getPublishInterval() const noexcept     { return publishInterval; }
    int getInputPeakDelayFrames() const noexcept { return meterFrame.getInputPeakDelay(); }
    int getDryRingSize() const noexcept         { return dry.size(); }
    int getDryDelaySamples() const noexcept     { return dry.delay(); }
    bool isPreparedLive() const noexcept        { return preparedLive; }
    double getDitherMarginDb() const noexcept   { return ditherMarginDb; }
    double getDitherPeakAmplitude() const noexcept { return ditherPeak; }
    int getConfiguredDitherBits() const noexcept { return configuredBits; }
    const brimvault::engine::LimiterEngine& getEngine() const noexcept { return *engine; }
    const brimvault::engine::OutputQuantiser& getQuantiser() const noexcept { return quantiser; }
    std::int64_t getChunkCount() const noexcept { return chunkCount; }

    // Drive learning's audio-side handshake.
    std::atomic<bool> learnActive { false };
    std::atomic<int> learnEpoch { 0 };
    std::atomic<int> learnEpochSeen { 0 };
    std::atomic<std::int64_t> learnCountedSamples { 0 };
    std::atomic<float> learnInputIntegrated { -1.0e9f };
    std::atomic<float> learnOutputIntegrated { -1.0e9f };
    std::atomic<float> learnOutputShortTermMax { -1.0e9f };
    std::atomic<float> learnOutputMaxTruePeak { -1.0e9f };

    // Set by a state load: the next block restarts the true-peak hold.
    std::atomic<bool> settingsChanged { false };

    static constexpr int maxChunk = 4096;
    static constexpr std::uint64_t ditherSeed = 4354678;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Sizes derived from the engine's latency L (samples): the dry rings hold
    // the smallest power of two strictly greater than L + 4096; the input
    // peak lines up with the output after L / frame length frames, at most 15.
    static int dryRingSizeFor (int latencySamples) noexcept;
    static int inputPeakDelayFor (int latencySamples, int frameLengthSamples) noexcept;

private:
    friend struct ProcessorTestAccess;

    struct QualityWatch : public juce::Timer
    {
        explicit QualityWatch (BrimvaultAudioProcessor* p) : processor (p) {}
        void timerCallback() override;
        BrimvaultAudioProcessor* processor;
    };

    void timerCallback() override;
    void evaluateLearnWindow();
    LearnWindow readLearnWindow() const noexcept;
    void finishLearn (LearnStep::Outcome outcome);

    void beginSuspend();
    void endSuspend();
    void prepareDsp (double sampleRate, int blockSize);
    void resetDsp();
    void bindRawParameters();
    float readRaw (int index, float fallback) const noexcept;

    // The block stage (audio thread).
    void updateDither() noexcept;
    void configureDither (int bits, bool noiseShaping);
    int effectiveListenMode() noexcept;
    void processInChunks (juce::AudioBuffer<float>& buffer, float driveGain, int listen) noexcept;
    void processChunk (float* left, float* right, int n, float driveGain, int listen) noexcept;
    void limitAndMeter (float* left, float* right, const float* second, int n, float driveGain) noexcept;
    void publishMeterFrame() noexcept;
    void feedLearnInput (const float* left, const float* second, int n) noexcept;
    void feedLearnOutput (const float* left, const float* second, int n) noexcept;
    void quantise (float* left, float* right, int n) noexcept;
    void applyListenMode (int listen, float* left, float* right, int n, int dryStart, float driveGain) noexcept;

    enum RawIndex
    {
        rawStyle, rawDrive, rawCeiling, rawRelease, rawAttack, rawPunch, rawCurve, rawLink,
        rawContain, rawCodecMargin, rawListen, rawTargetKind, rawTargetValue, rawDither,
        rawNoiseShaping, rawQuality, rawBypass, numRaw
    };

    //==========================================================================
    // Members in the order of construction; destroyed in reverse.
    juce::UndoManager undoManager;
    orvane::GuardedUndo guardedUndoRecord { undoManager, stateLock };  // keeps the lock's address only
    juce::AudioProcessorValueTreeState parameters;
    MeterFifo meterFifo;
    MeterReadouts readouts;
    QualityWatch qualityWatch { this };
    bool preparedLive = false;
    juce::CriticalSection stateLock;     // recursive; guards state, presets, undo
    int cachedPresetIndex = 0;
    juce::CriticalSection prepareLock;
    int suspendCount = 0;
    std::atomic<bool> prepared { false };
    double storedSampleRate = 0.0;
    int storedBlockSize = 0;
    std::atomic<double> publishedLatency { 0.03 };
    std::atomic<int> publishedLatencySamples { 0 };
    std::atomic<double> publishedSampleRate { 0.0 };

    std::unique_ptr<brimvault::engine::LimiterEngine> engine;
    std::unique_ptr<brimvault::engine::LoudnessMeter> outputMeter;

    // Block stage and meter-frame bookkeeping.
    std::vector<float> scratch;          // the right channel of a one-channel buffer
    std::vector<float> silence;          // the meters' second channel for a mono output
    brimvault::processor::DryRing dry;
    brimvault::processor::MeterFrameAccumulator meterFrame;
    brimvault::processor::MaxTruePeakHold maxTruePeak;   // behind maxTruePeakDb
    int publishInterval = 19;
    int publishCounter = 0;
    bool monoOutput = false;
    std::int64_t chunkCount = 0;

    std::unique_ptr<brimvault::engine::LoudnessMeter> inputMeter;

    // Listen and bypass.
    brimvault::processor::UnityGain unity;
    brimvault::processor::BypassRamp bypass;
    bool hostBypass = false;
    // Written by prepare on the host thread, read by the learn timer on the
    // message thread and by the audio thread.
    std::atomic<double> timeBaseRate { 48000.0 };

    brimvault::processor::LearnFeed learnFeed;

    LearnState learnState;
    int learnPhase = 0;          // 0 idle, 1 learning, 2 ended on target, 3 ended at the closest drive
    int learnCountdown = 0;      // timer ticks left in phase 2 or 3

    brimvault::engine::OutputQuantiser quantiser;
    int configuredBits = -1;
    bool configuredShaping = false;
    double ditherPeak = 0.0;
    double ditherMarginDb = 0.0;
    std::int64_t ditherPosition = 0;
    std::vector<float> codesLeft, codesRight;   // the quantiser's integer codes, in float-sized slots

    std::array<juce::ValueTree, 2> slots;
    int currentSlot = 0;

    std::unique_ptr<orvane::midi::MidiLearn> midiLearn;

    std::array<std::atomic<float>*, numRaw> raw {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimvaultAudioProcessor)
};
