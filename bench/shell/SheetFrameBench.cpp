// The frame tick with the controller sheet open over the editor, beside the
// same with the sheet closed, at 100 % and 160 %: each tick the history moves
// and the window paints the history area, with the sheet over it, whenever
// the tick asked for a repaint. (While the sheet is shown it asks for none.)

#include "../../tests/support/TemporarySettingsFolder.h"

#include <brimvault/editor/shell/BrimvaultAudioProcessorEditor.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
const brimvault::test::TemporarySettingsFolder temporaryFolder;
const bool noUpdateCheck = [] { ::setenv ("ORVANE_NO_UPDATE_CHECK", "", 1); return true; }();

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

    auto& fifo = processor.getMeterFifo();
    long frame = 0;
    double now = 10.0;
    const double tickSeconds = 1.0 / 75.0;
    for (int i = 0; i < 375; ++i)
    {
        for (int n = 0; n < 2 + (i & 1); ++n)
            fifo.push (frameAt (frame++));
        editor.tickFrame (now += tickSeconds);
    }
    paintHistoryArea();

    int tick = 0;
    for (auto _ : state)
    {
        for (int n = 0; n < 2 + (tick++ & 1); ++n)
            fifo.push (frameAt (frame++));
        const int asked = editor.getRepaintsAsked();
        editor.tickFrame (now += tickSeconds);
        if (editor.getRepaintsAsked() != asked)
            paintHistoryArea();
        benchmark::ClobberMemory();
    }

    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * tickSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_FrameTickWithSheet)
    ->ArgNames ({ "w", "h", "sheet" })
    ->Args ({ 1040, 640, 0 })->Args ({ 1040, 640, 1 })
    ->Args ({ 1664, 1024, 0 })->Args ({ 1664, 1024, 1 })
    ->Unit (benchmark::kMicrosecond)->UseRealTime();
} // namespace
