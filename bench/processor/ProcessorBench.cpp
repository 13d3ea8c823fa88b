// processBlock per second of stereo audio, with the default parameters and
// with 16-bit dither and noise shaping. The counter x_realtime is seconds of
// audio per second of processing time on one core.

#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
void processOneSecond (benchmark::State& state, bool dither)
{
    const double rate = (double) state.range (0);
    const int block = 512;
    const int samples = (int) rate;

    juce::ScopedJuceInitialiser_GUI juceInit;
    auto p = std::make_unique<BrimvaultAudioProcessor>();
    p->prepareToPlay (rate, block);

    if (dither)
    {
        p->setPlainParameterValue ("dither", 2.0f);
        p->setPlainParameterValue ("noise_shaping", 1.0f);
    }
    p->setPlainParameterValue ("drive", 9.0f);

    // One second of programme-like material, limited hard enough that the
    // limiter works on every block.
    juce::AudioBuffer<float> source (2, samples);
    juce::Random random (3);
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        const double x = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t)
                       + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1500.0 * t);
        source.setSample (0, i, (float) x + 0.1f * (random.nextFloat() - 0.5f));
        source.setSample (1, i, (float) -x + 0.1f * (random.nextFloat() - 0.5f));
    }

    juce::AudioBuffer<float> work (2, block);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int offset = 0; offset < samples; offset += block)
        {
            const int n = std::min (block, samples - offset);
            work.setSize (2, n, false, false, true);
            work.copyFrom (0, 0, source, 0, offset, n);
            work.copyFrom (1, 0, source, 1, offset, n);
            p->processBlock (work, midi);
            benchmark::DoNotOptimize (work.getReadPointer (0));
        }
    }

    state.SetItemsProcessed (state.iterations() * samples);
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ProcessBlockDefault (benchmark::State& state)          { processOneSecond (state, false); }
void BM_ProcessBlockDither16Shaped (benchmark::State& state)   { processOneSecond (state, true); }
} // namespace

BENCHMARK (BM_ProcessBlockDefault)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ProcessBlockDither16Shaped)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
