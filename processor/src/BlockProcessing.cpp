// The audio thread's work: processBlock and the block stage behind it, as
// steps over the processor's building blocks. Nothing here allocates, locks
// or calls the system; every buffer is sized in prepareDsp and chunks of at
// most 4096 samples bound them all.

#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <cmath>
#include <cstring>

using brimvault::processor::MeterFrameAccumulator;

namespace
{
// Infinite and NaN samples have all exponent bits set.
inline bool isNonFinite (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u;
}

// Written as a select on every sample rather than a branch, so that the
// compiler runs it over whole vectors.
void zeroNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);

        for (int i = 0; i < n; ++i)
            x[i] = isNonFinite (x[i]) ? 0.0f : x[i];
    }
}

// The meters report an undefined loudness as a huge negative number.
float orFloor (double v) noexcept
{
    return v < -1.0e299 ? -1.0e9f : (float) v;
}
} // namespace

void BrimvaultAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypass = true;
    processBlock (buffer, midi);
    hostBypass = false;
}

void BrimvaultAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    zeroNonFiniteSamples (buffer);

    // Before the first prepare nothing is sized: a host that calls us now
    // gets silence rather than unprocessed audio at an unknown level.
    if (! dry.isPrepared())
    {
        buffer.clear();
        return;
    }

    if (getMainBusNumInputChannels() == 1 && buffer.getNumChannels() >= 2 && buffer.getNumSamples() > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());

    updateDither();

    ControlSnapshot snapshot;
    readControls (snapshot);
    snapshot.ceiling -= (float) ditherMarginDb;

    const auto settings = brimvault::engine::makeEngineSettings (snapshot);
    engine->setSettings (settings);
    const float driveGain = (float) std::pow (10.0, settings.driveDb / 20.0);

    const int listen = effectiveListenMode();
    bypass.setTarget (hostBypass || readRaw (rawBypass, 0.0f) > 0.5f);

    if (configuredBits > 0)
        quantiser.setCeilingGain (std::pow (10.0, (engine->getEffectiveCeilingDb() + ditherMarginDb) / 20.0));

    processInChunks (buffer, driveGain, listen);

    const double ceilingNow = engine->getEffectiveCeilingDb();
    readouts.effectiveCeilingDb.store ((float) ceilingNow, std::memory_order_relaxed);
    readouts.codecMarginDb.store ((float) engine->getCodecMarginDb(), std::memory_order_relaxed);
    readouts.hostBypassed.store (hostBypass, std::memory_order_relaxed);

    maxTruePeak.followCeiling (ceilingNow, snapshot.codecMargin, settingsChanged.exchange (false));
}

//==============================================================================
// Follows the dither choice and works out how far the engine's ceiling must
// drop so that the dithered output stays under it.
void BrimvaultAudioProcessor::updateDither() noexcept
{
    const int ditherChoice = juce::jlimit (0, 2, (int) std::lround (readRaw (rawDither, 0.0f)));
    const int bits = ditherChoice == 1 ? 24 : (ditherChoice == 2 ? 16 : 0);
    const bool shapingRequested = readRaw (rawNoiseShaping, 0.0f) > 0.5f;

    if (bits != configuredBits || shapingRequested != configuredShaping)
        configureDither (bits, shapingRequested);

    ditherMarginDb = 0.0;
    if (configuredBits > 0)
    {
        const double c = std::pow (10.0, engine->getEffectiveCeilingDb() / 20.0);
        const double headroomDb = 20.0 * std::log10 (c / juce::jmax (c - 2.0 * ditherPeak, 1.0e-9));
        ditherMarginDb = juce::jmax (std::ceil (100.0 * headroomDb) / 100.0, 0.01);
    }
}

void BrimvaultAudioProcessor::configureDither (int bits, bool noiseShaping)
{
    const int mode = bits == 24 ? 1 : (bits == 16 ? 2 : 0);
    quantiser.configure (timeBaseRate, mode, bits > 0, bits == 16 && noiseShaping, ditherSeed);

    configuredBits = bits;
    configuredShaping = noiseShaping;
    ditherPeak = bits > 0 ? quantiser.ditherPeakAmplitude() : 0.0;
}

// The listen mode this block plays: codec listening and offline renders play Normal.
int BrimvaultAudioProcessor::effectiveListenMode() noexcept
{
    int listen = juce::jlimit (0, 3, (int) std::lround (readRaw (rawListen, 0.0f)));
    if (isNonRealtime() || listen == 3)
        listen = 0;

    readouts.effectiveListen.store (listen, std::memory_order_relaxed);
    return listen;
}

// Cuts the block into chunks the buffers hold; a one-channel buffer gets a
// scratch right channel.
void BrimvaultAudioProcessor::processInChunks (juce::AudioBuffer<float>& buffer, float driveGain, int listen) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (numChannels == 0)
        return;

    for (int offset = 0; offset < numSamples; offset += maxChunk)
    {
        const int n = juce::jmin (numSamples - offset, maxChunk);
        float* left = buffer.getWritePointer (0, offset);
        float* right;

        if (numChannels >= 2)
        {
            right = buffer.getWritePointer (1, offset);
        }
        else
        {
            std::copy (left, left + n, scratch.data());
            right = scratch.data();
        }

        processChunk (left, right, n, driveGain, listen);
    }
}

//==============================================================================
void BrimvaultAudioProcessor::processChunk (float* left, float* right, int n, float driveGain, int listen) noexcept
{
    ++chunkCount;

    // The meters' second channel: silence for a mono output.
    const float* second = monoOutput ? silence.data() : right;

    // Keep the input for delta listening and the bypass crossfade.
    const int dryStart = dry.write (left, right, n);

    inputMeter->push (left, second, n);

    const bool learning = learnActive.load();
    if (learning)
        feedLearnInput (left, second, n);

    limitAndMeter (left, right, second, n, driveGain);

    if (learning)
        feedLearnOutput (left, second, n);

    quantise (left, right, n);
    applyListenMode (listen, left, right, n, dryStart, driveGain);
    bypass.process (left, right, n, dry, dryStart);
}

// Runs the engine over the chunk in pieces that end on meter-frame
// boundaries, metering each piece and completing every full frame.
void BrimvaultAudioProcessor::limitAndMeter (float* left, float* right, const float* second, int n, float driveGain) noexcept
{
    for (int done = 0; done < n;)
    {
        const int m = juce::jmin (meterFrame.getRoom(), n - done);
        float* l = left + done;
        float* r = right + done;
        const float* s = second + done;

        const float inputPeak = juce::jmax (MeterFrameAccumulator::peakOf (l, m), MeterFrameAccumulator::peakOf (r, m));

        brimvault::engine::EngineBlockStats stats {};
        engine->process (l, r, m, &stats);

        outputMeter->push (l, s, m);
        const double truePeak = outputMeter->takeTruePeak();

        meterFrame.add (l, s, m, inputPeak * driveGain, stats, truePeak);
        maxTruePeak.add (truePeak);
        done += m;

        if (meterFrame.isFull())
            publishMeterFrame();
    }
}

// Queues a full frame for an open editor and publishes the loudness readings
// every publish interval (0.1 s), the integrated ones every fourth.
void BrimvaultAudioProcessor::publishMeterFrame() noexcept
{
    const auto frame = meterFrame.take (outputMeter->getShortTerm(), outputMeter->getMomentary());

    if (readouts.openEditorCount.load() > 0)
        meterFifo.push (frame);

    if (readouts.resetLoudness.exchange (false))
    {
        outputMeter->reset();
        maxTruePeak.clear();
    }

    ++publishCounter;

    if (publishCounter % publishInterval == 0)
    {
        readouts.momentaryLufs.store (orFloor (outputMeter->getMomentary()), std::memory_order_relaxed);
        readouts.shortTermLufs.store (orFloor (outputMeter->getShortTerm()), std::memory_order_relaxed);
        readouts.maxTruePeakDb.store (maxTruePeak.getDb(), std::memory_order_relaxed);
    }

    if (publishCounter % (4 * publishInterval) == 0)
    {
        const double range = outputMeter->getLoudnessRange();
        readouts.integratedLufs.store (orFloor (outputMeter->getIntegrated()), std::memory_order_relaxed);
        readouts.loudnessRange.store (std::isfinite (range) ? (float) range : 0.0f, std::memory_order_relaxed);
        publishCounter = 0;
    }
}

// Drive learning before the engine: a new epoch from the learn timer starts
// a new window; the input is metered.
void BrimvaultAudioProcessor::feedLearnInput (const float* left, const float* second, int n) noexcept
{
    const int epoch = learnEpoch.load();
    if (epoch != learnEpochSeen.load (std::memory_order_relaxed))
    {
        learnFeed.restart();
        learnCountedSamples.store (0);
        learnEpochSeen.store (epoch);
    }

    learnFeed.pushInput (left, second, n);
}

// Drive learning after the engine: the limited output is metered and the
// window's readings are published for the learn timer.
void BrimvaultAudioProcessor::feedLearnOutput (const float* left, const float* second, int n) noexcept
{
    learnFeed.pushOutput (left, second, n, (double) learnCountedSamples.load() >= 3.0 * timeBaseRate);

    learnInputIntegrated.store (learnFeed.getInputIntegrated());
    learnOutputIntegrated.store (learnFeed.getOutputIntegrated());
    learnOutputShortTermMax.store (learnFeed.getOutputShortTermMax());
    learnOutputMaxTruePeak.store (learnFeed.getOutputMaxTruePeak());
    learnCountedSamples.fetch_add (n);
}

// Dither and word-length reduction, when an output word length is chosen:
// the quantiser's integer codes, turned back into floats in place.
void BrimvaultAudioProcessor::quantise (float* left, float* right, int n) noexcept
{
    if (configuredBits > 0)
    {
        const float* in[2] = { left, right };
        float* out[2] = { codesLeft.data(), codesRight.data() };
        quantiser.process (in, out, 2, n, ditherPosition);

        const int mode = configuredBits == 24 ? 1 : 2;
        brimvault::engine::OutputQuantiser::restoreFloat (mode, codesLeft.data(), left, n);
        brimvault::engine::OutputQuantiser::restoreFloat (mode, codesRight.data(), right, n);
    }

    ditherPosition += n;
}

// Unity gain or delta, after dither; every other mode plays the output as it is.
void BrimvaultAudioProcessor::applyListenMode (int listen, float* left, float* right, int n, int dryStart, float driveGain) noexcept
{
    if (listen == 1)
    {
        const double gainDb = unity.process (left, right, n, inputMeter->getShortTerm(), outputMeter->getShortTerm());
        readouts.unityGainDb.store ((float) gainDb, std::memory_order_relaxed);
        return;
    }

    unity.stop();

    if (listen == 2)
        brimvault::processor::playDelta (left, right, n, dry, dryStart, driveGain);
}
