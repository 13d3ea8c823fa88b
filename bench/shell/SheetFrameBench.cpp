// The frame tick with the controller sheet open over the editor, beside the
// same with the sheet closed, at 100 % and 160 %: each tick the history moves
// and the window paints the history area, with the sheet over it, whenever
// the tick asked for a repaint. (While the sheet is shown it asks for none.)

#include "MeterFeed.h"

#include <benchmark/benchmark.h>

namespace
{
using brimvault::bench::MeterFeed;

// range(2): 1 with the sheet open.
void BM_FrameTickWithSheet (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    BrimvaultAudioProcessor processor;
    BrimvaultAudioProcessorEditor editor (processor);
    const int w = (int) state.range (0), h = (int) state.range (1);
    editor.setBounds (0, 0, w, h);
    if (state.range (2) != 0)
        editor.openControllerSheet();

    juce::Image window (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    const float k = (float) w / 1040.0f;
    const auto history = juce::Rectangle<float> (BrimvaultAudioProcessorEditor::historyX, BrimvaultAudioProcessorEditor::historyY,
                                                 BrimvaultAudioProcessorEditor::historyW, BrimvaultAudioProcessorEditor::historyH)
                             .transformedBy (juce::AffineTransform::scale (k))
                             .getSmallestIntegerContainer();
    const auto paintHistoryArea = [&]
    {
        juce::Graphics g (window);
        g.reduceClipRegion (history);
        editor.paintEntireComponent (g, true);
    };

    MeterFeed feed (processor);
    feed.warmUp (editor);
    paintHistoryArea();

    for (auto _ : state)
    {
        const double now = feed.nextTick();
        const int asked = editor.getRepaintsAsked();
        editor.tickFrame (now);
        if (editor.getRepaintsAsked() != asked)
            paintHistoryArea();
        benchmark::ClobberMemory();
    }

    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * MeterFeed::tickSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_FrameTickWithSheet)
    ->ArgNames ({ "w", "h", "sheet" })
    ->Args ({ 1040, 640, 0 })->Args ({ 1040, 640, 1 })
    ->Args ({ 1664, 1024, 0 })->Args ({ 1664, 1024, 1 })
    ->Unit (benchmark::kMicrosecond)->UseRealTime();
} // namespace
