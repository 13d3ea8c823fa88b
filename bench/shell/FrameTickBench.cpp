// The whole frame tick in steady state: the panel unchanged, the history
// moving by two or three meter frames a tick (187.5 frames a second at about
// 75 ticks a second), at 100 % and 160 %. Budget: 4 ms a tick at 160 %.

#include "../../tests/support/TemporarySettingsFolder.h"

#include <brimvault/editor/shell/BrimvaultAudioProcessorEditor.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
const brimvault::test::TemporarySettingsFolder temporaryFolder;
const bool noUpdateCheck = [] { ::setenv ("ORVANE_NO_UPDATE_CHECK", "", 1); return true; }();

// Music-like meter frames: levels near full scale with a slow swell, a gain
// reduction that breathes between 0 and 7 dB, loudness around -9 LUFS.
MeterFrame frameAt (long n)
{
    const double t = (double) n / 187.5;
    const float swell = (float) (0.5 + 0.5 * std::sin (t * 2.1));
    const float peak = 0.55f + 0.4f * swell * (float) std::abs (std::sin (t * 31.0));
    MeterFrame f;
    f[MeterFrame::outputPeak] = peak;
    f[MeterFrame::leftPeak] = peak;
    f[MeterFrame::rightPeak] = peak * 0.93f;
    f[MeterFrame::leftMeanSquare] = 0.08f * swell + 0.01f;
    f[MeterFrame::rightMeanSquare] = 0.07f * swell + 0.01f;
    f[MeterFrame::inputPeakAfterDrive] = peak * 1.6f;
    f[MeterFrame::reductionMaxA] = 7.0f * swell * (float) std::abs (std::sin (t * 13.0));
    f[MeterFrame::truePeakHold] = 0.891f;
    f[MeterFrame::meanSquareBoth] = 0.075f * swell + 0.01f;
    f[MeterFrame::reductionMaxB] = 3.0f * swell;
    f[MeterFrame::shortTermLufs] = -9.0f - 2.0f * (1.0f - swell);
    f[MeterFrame::momentaryLufs] = -8.5f - 3.0f * (1.0f - swell);
    return f;
}

void paintOnce (BrimvaultAudioProcessorEditor& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    editor.paint (g);
}

void BM_FrameTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    BrimvaultAudioProcessor processor;
    BrimvaultAudioProcessorEditor editor (processor);
    editor.setBounds (0, 0, (int) state.range (0), (int) state.range (1));
    paintOnce (editor);

    auto& fifo = processor.getMeterFifo();
    long frame = 0;
    double now = 10.0;
    const double tickSeconds = 1.0 / 75.0;

    // Warm up: five seconds of history, so every column is in use.
    for (int i = 0; i < 375; ++i)
    {
        for (int k = 0; k < 2 + (i & 1); ++k)
            fifo.push (frameAt (frame++));
        editor.tickFrame (now += tickSeconds);
    }

    int tick = 0;
    for (auto _ : state)
    {
        for (int k = 0; k < 2 + (tick++ & 1); ++k)
            fifo.push (frameAt (frame++));
        editor.tickFrame (now += tickSeconds);
        benchmark::ClobberMemory();
    }

    // How many times faster than the 75 ticks a second it has to keep up with.
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * tickSeconds,
                                                       benchmark::Counter::kIsRate);
    state.counters["frames_per_tick"] = 2.5;
}
BENCHMARK (BM_FrameTick)->Args ({ 1040, 640 })->Args ({ 1664, 1024 })->Unit (benchmark::kMicrosecond)->UseRealTime();
} // namespace
