#pragma once

#include "../support/TemporarySettingsFolder.h"

#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Reaches the processor's prepare lock, so that a test can stand in for a
// prepare running on another thread.
struct ProcessorTestAccess
{
    static juce::CriticalSection& prepareLock (BrimvaultAudioProcessor& p) { return p.prepareLock; }
};

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace brimvault::test
{

// Loud, dense programme material: two detuned partials, a bass line and
// noise, different on each channel.
inline juce::AudioBuffer<float> makeMusic (int numSamples, double sampleRate, float level = 0.7f, int seed = 1)
{
    juce::AudioBuffer<float> b (2, numSamples);
    juce::Random random (seed);
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const double bass = std::sin (twoPi * 55.0 * t) * (0.5 + 0.5 * std::sin (twoPi * 2.0 * t));
        const double mid = 0.4 * std::sin (twoPi * 440.0 * t) + 0.3 * std::sin (twoPi * 2960.0 * t);
        const float n1 = random.nextFloat() - 0.5f;
        const float n2 = random.nextFloat() - 0.5f;
        b.setSample (0, i, level * (float) (0.6 * bass + mid) + 0.2f * level * n1);
        b.setSample (1, i, level * (float) (0.6 * bass - 0.7 * mid) + 0.2f * level * n2);
    }

    return b;
}

// Runs a long buffer through the processor in host blocks of blockSize.
inline void processInBlocks (BrimvaultAudioProcessor& p, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;

    for (int offset = 0; offset < audio.getNumSamples(); offset += blockSize)
    {
        const int n = juce::jmin (blockSize, audio.getNumSamples() - offset);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), offset, n);
        p.processBlock (view, midi);
    }
}

// Takes every meter frame waiting in the processor's ring.
inline std::vector<MeterFrame> drainMeterFrames (BrimvaultAudioProcessor& p)
{
    std::vector<MeterFrame> frames (MeterFifo::capacity);
    frames.resize ((size_t) p.getMeterFifo().pop (frames.data(), MeterFifo::capacity));
    return frames;
}

inline float largestMagnitude (const juce::AudioBuffer<float>& b)
{
    float m = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            m = juce::jmax (m, std::abs (b.getSample (ch, i)));
    return m;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

// The largest float that does not exceed a ceiling in dBTP.
inline float floatCeiling (double ceilingDb)
{
    const double exact = std::pow (10.0, ceilingDb / 20.0);
    float f = (float) exact;
    if ((double) f > exact)
        f = std::nextafter (f, 0.0f);
    return f;
}

// The processor's MIDI learning reads the stored default mapping: every
// processor test reads a temporary settings folder, never the user's.
inline const TemporarySettingsFolder processorSettingsFolder {};

struct ProcessorTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    static std::unique_ptr<BrimvaultAudioProcessor> makeProcessor (double rate = 48000.0, int block = 512)
    {
        auto p = std::make_unique<BrimvaultAudioProcessor>();
        if (rate > 0.0)
            p->prepareToPlay (rate, block);
        return p;
    }
};

// A parameter's plain value as the audio thread reads it.
inline float plain (BrimvaultAudioProcessor& p, const char* id)
{
    return p.getValueTreeState().getRawParameterValue (id)->load();
}

// Runs the message loop for `ms` milliseconds: the processor's timers (learn
// loop, quality watch) and the parameter tree's copy run on it.
inline void runMessagesFor (int ms)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

} // namespace brimvault::test
