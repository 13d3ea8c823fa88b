// The whole frame tick in steady state: the panel unchanged, the history
// moving by two or three meter frames a tick (187.5 frames a second at about
// 75 ticks a second), at 100 % and 160 %. Budget: 4 ms a tick at 160 %.

#include "MeterFeed.h"

#include <benchmark/benchmark.h>

namespace
{
using brimvault::bench::MeterFeed;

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

    MeterFeed feed (processor);
    feed.warmUp (editor);

    for (auto _ : state)
    {
        editor.tickFrame (feed.nextTick());
        benchmark::ClobberMemory();
    }

    // How many times faster than the 75 ticks a second it has to keep up with.
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * MeterFeed::tickSeconds,
                                                       benchmark::Counter::kIsRate);
    state.counters["frames_per_tick"] = 2.5;
}
BENCHMARK (BM_FrameTick)->Args ({ 1040, 640 })->Args ({ 1664, 1024 })->Unit (benchmark::kMicrosecond)->UseRealTime();
} // namespace
