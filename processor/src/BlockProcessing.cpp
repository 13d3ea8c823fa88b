// The audio thread's work: processBlock and the block stage behind it.
// Nothing here allocates, locks or calls the system; every buffer is sized
// in prepareDsp and chunks of at most 4096 samples bound them all.

#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <cmath>
#include <cstring>

namespace
{
// Infinite and NaN samples have all exponent bits set.
inline bool isNonFinite (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u;
}

inline float peakOf (const float* x, int n) noexcept
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = juce::jmax (p, std::abs (x[i]));
    return p;
}

inline double sumOfSquares (const float* x, int n) noexcept
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (double) x[i] * (double) x[i];
    return s;
}

inline float learnReading (double v) noexcept
{
    return v < -1.0e299 ? -std::numeric_limits<float>::infinity() : (float) v;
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

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            if (isNonFinite (x[i]))
                x[i] = 0.0f;
    }

    // Before the first prepare nothing is sized: a host that calls us now
    // gets silence rather than unprocessed audio at an unknown level.
    if (dryLeft.empty())
    {
        buffer.clear();
        return;
    }

    if (getMainBusNumInputChannels() == 1 && numChannels >= 2 && numSamples > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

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

    ControlSnapshot snapshot;
    readControls (snapshot);
    snapshot.ceiling -= (float) ditherMarginDb;

    const auto settings = brimvault::engine::makeEngineSettings (snapshot);
    engine->setSettings (settings);
    const float driveGain = (float) std::pow (10.0, settings.driveDb / 20.0);

    int listen = juce::jlimit (0, 3, (int) std::lround (readRaw (rawListen, 0.0f)));
    if (isNonRealtime() || listen == 3)
        listen = 0;
    readouts.effectiveListen.store (listen, std::memory_order_relaxed);

    bypassTarget = (hostBypass || readRaw (rawBypass, 0.0f) > 0.5f) ? 1.0f : 0.0f;

    if (configuredBits > 0)
        quantiser.setCeilingGain (std::pow (10.0, (engine->getEffectiveCeilingDb() + ditherMarginDb) / 20.0));

    if (numChannels > 0)
    {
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

    const double ceilingNow = engine->getEffectiveCeilingDb();
    readouts.effectiveCeilingDb.store ((float) ceilingNow, std::memory_order_relaxed);
    readouts.codecMarginDb.store ((float) engine->getCodecMarginDb(), std::memory_order_relaxed);
    readouts.hostBypassed.store (hostBypass, std::memory_order_relaxed);

    // The held maximum true peak is relative to the ceiling in force: after a
    // change of ceiling or codec margin, it restarts once the ceiling settles.
    const bool settled = std::abs (ceilingNow - previousCeiling) <= 1.0e-5;
    previousCeiling = ceilingNow;

    if (snapshot.codecMargin != rememberedCodecMargin)
    {
        rememberedCodecMargin = snapshot.codecMargin;
        holdRestartPending = true;
    }
    if (settingsChanged.exchange (false))
        holdRestartPending = true;
    if (std::abs (ceilingNow - referenceCeiling) > 0.05)
        holdRestartPending = true;

    if (holdRestartPending)
    {
        heldMaxTruePeak = 0.0;

        if (settled)
        {
            referenceCeiling = ceilingNow;
            holdRestartPending = false;
        }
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

void BrimvaultAudioProcessor::processChunk (float* left, float* right, int n, float driveGain, int listen) noexcept
{
    ++chunkCount;

    const int w0 = dryWrite;
    for (int k = 0; k < n; ++k)
    {
        const int w = (w0 + k) & dryMask;
        dryLeft[(size_t) w] = left[k];
        dryRight[(size_t) w] = right[k];
    }
    dryWrite = (w0 + n) & dryMask;

    const float* second = monoOutput ? silence.data() : right;

    inputMeter->push (left, second, n);

    const bool learning = learnActive.load();
    if (learning)
    {
        const int epoch = learnEpoch.load();
        if (epoch != learnEpochSeen.load (std::memory_order_relaxed))
        {
            learnInputMeter->reset();
            learnOutputMeter->reset();
            learnShortTermMax = -1.0e9;
            learnCountedSamples.store (0);
            learnEpochSeen.store (epoch);
        }

        learnInputMeter->push (left, second, n);
    }

    for (int done = 0; done < n;)
    {
        const int m = juce::jmin (frameLength - frameFill, n - done);
        float* l = left + done;
        float* r = right + done;
        const float* s = second + done;

        const float inputPeak = juce::jmax (peakOf (l, m), peakOf (r, m));

        brimvault::engine::EngineBlockStats stats {};
        engine->process (l, r, m, &stats);

        const float lp = peakOf (l, m);
        const float rp = peakOf (s, m);
        sumLeft += sumOfSquares (l, m);
        sumRight += sumOfSquares (s, m);

        outputMeter->push (l, s, m);

        frameInPeak = juce::jmax (frameInPeak, inputPeak * driveGain);
        frameOutPeak = juce::jmax (frameOutPeak, juce::jmax (lp, rp));
        frameLeftPeak = juce::jmax (frameLeftPeak, lp);
        frameRightPeak = juce::jmax (frameRightPeak, rp);
        frameReductionA = juce::jmax (frameReductionA, (double) stats.peakReductionDb);
        frameReductionB = juce::jmax (frameReductionB, (double) stats.peakReleaseReductionDb);

        const double t = outputMeter->takeTruePeak();
        truePeakHoldFrame = juce::jmax (truePeakHoldFrame, t);
        heldMaxTruePeak = juce::jmax (heldMaxTruePeak, t);

        frameFill += m;
        done += m;

        if (frameFill >= frameLength)
            pushMeterFrame();
    }

    if (learning)
    {
        learnOutputMeter->push (left, second, n);

        if ((double) learnCountedSamples.load() >= 3.0 * timeBaseRate)
            learnShortTermMax = juce::jmax (learnShortTermMax, learnOutputMeter->getShortTerm());

        learnInputIntegrated.store (learnReading (learnInputMeter->getIntegrated()));
        learnOutputIntegrated.store (learnReading (learnOutputMeter->getIntegrated()));
        learnOutputShortTermMax.store (learnReading (learnShortTermMax));
        learnOutputMaxTruePeak.store (learnReading (learnOutputMeter->getMaxTruePeakDb()));
        learnCountedSamples.fetch_add (n);
    }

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

    if (listen == 1)
    {
        const double x = inputMeter->getShortTerm();
        const double y = outputMeter->getShortTerm();
        const double u = (x > -70.0 && y > -70.0) ? juce::jlimit (-24.0, 24.0, x - y) : unityGainDb;

        if (! unityStarted)
        {
            unityGainDb = u;
            unityStarted = true;
        }

        const double a = std::exp (-(double) n / (1.5 * timeBaseRate));
        const double next = unityGainDb + (1.0 - a) * (u - unityGainDb);
        const double g0 = std::pow (10.0, unityGainDb / 20.0);
        const double g1 = std::pow (10.0, next / 20.0);
        const double slope = (g1 - g0) / n;

        for (int k = 0; k < n; ++k)
        {
            const float g = (float) (g0 + (k + 1) * slope);
            left[k] *= g;
            right[k] *= g;
        }

        unityGainDb = next;
        readouts.unityGainDb.store ((float) next, std::memory_order_relaxed);
    }
    else
    {
        unityStarted = false;

        if (listen == 2)
        {
            for (int k = 0; k < n; ++k)
            {
                const int d = (w0 + k - dryDelay) & dryMask;
                left[k] = dryLeft[(size_t) d] - left[k] / driveGain;
                right[k] = dryRight[(size_t) d] - right[k] / driveGain;
            }
        }
    }

    if (bypassPosition > 0.0f || bypassTarget > 0.0f)
    {
        for (int k = 0; k < n; ++k)
        {
            if (bypassPosition < bypassTarget)
                bypassPosition = juce::jmin (bypassTarget, bypassPosition + bypassStep);
            else if (bypassPosition > bypassTarget)
                bypassPosition = juce::jmax (bypassTarget, bypassPosition - bypassStep);

            if (bypassPosition <= 0.0f)
                continue;

            const int d = (w0 + k - dryDelay) & dryMask;
            const float dl = dryLeft[(size_t) d];
            const float dr = dryRight[(size_t) d];

            if (bypassPosition >= 1.0f)
            {
                left[k] = dl;
                right[k] = dr;
            }
            else
            {
                left[k] = bypassPosition * dl + (1.0f - bypassPosition) * left[k];
                right[k] = bypassPosition * dr + (1.0f - bypassPosition) * right[k];
            }
        }
    }
}

void BrimvaultAudioProcessor::pushMeterFrame() noexcept
{
    MeterFrame f;

    inputPeakRing[(size_t) inputPeakIndex] = frameInPeak;
    f[MeterFrame::inputPeakAfterDrive] = inputPeakRing[(size_t) ((inputPeakIndex - inputPeakDelay + 16) & 15)];
    inputPeakIndex = (inputPeakIndex + 1) & 15;

    f[MeterFrame::outputPeak] = frameOutPeak;
    f[MeterFrame::leftPeak] = frameLeftPeak;
    f[MeterFrame::rightPeak] = frameRightPeak;
    f[MeterFrame::leftMeanSquare] = (float) (sumLeft / frameLength);
    f[MeterFrame::rightMeanSquare] = (float) (sumRight / frameLength);
    f[MeterFrame::reductionMaxA] = (float) frameReductionA;
    f[MeterFrame::truePeakHold] = (float) truePeakHoldFrame;
    f[MeterFrame::meanSquareBoth] = (float) ((sumLeft + sumRight) / (2.0 * frameLength));
    f[MeterFrame::reductionMaxB] = (float) frameReductionB;
    f[MeterFrame::shortTermLufs] = (float) juce::jmax (outputMeter->getShortTerm(), -200.0);
    f[MeterFrame::momentaryLufs] = (float) juce::jmax (outputMeter->getMomentary(), -200.0);

    if (readouts.openEditorCount.load() > 0)
        meterFifo.push (f);

    frameOutPeak = frameLeftPeak = frameRightPeak = frameInPeak = 0.0f;
    frameReductionA = frameReductionB = 0.0;
    sumLeft = sumRight = 0.0;
    frameFill = 0;

    if (readouts.resetLoudness.exchange (false))
    {
        outputMeter->reset();
        heldMaxTruePeak = 0.0;
    }

    ++publishCounter;

    if (publishCounter % publishInterval == 0)
    {
        const auto orFloor = [] (double v) { return v < -1.0e299 ? -1.0e9f : (float) v; };
        readouts.momentaryLufs.store (orFloor (outputMeter->getMomentary()), std::memory_order_relaxed);
        readouts.shortTermLufs.store (orFloor (outputMeter->getShortTerm()), std::memory_order_relaxed);
        readouts.maxTruePeakDb.store (heldMaxTruePeak > 0.0 ? (float) (20.0 * std::log10 (heldMaxTruePeak)) : -1.0e9f,
                                      std::memory_order_relaxed);
    }

    if (publishCounter % (4 * publishInterval) == 0)
    {
        const double integrated = outputMeter->getIntegrated();
        const double range = outputMeter->getLoudnessRange();
        readouts.integratedLufs.store (integrated < -1.0e299 ? -1.0e9f : (float) integrated, std::memory_order_relaxed);
        readouts.loudnessRange.store (std::isfinite (range) ? (float) range : 0.0f, std::memory_order_relaxed);
        publishCounter = 0;
    }
}
