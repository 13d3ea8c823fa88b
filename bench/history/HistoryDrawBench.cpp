#include <brimvault/face/history/HistoryView.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// One steady-state frame tick of the history display: 2 or 3 new frames of
// a moving programme, advance, draw. Arguments: the layer width in pixels
// (1664 is the largest window at 100 %, 3328 the same at 200 % display scale).
namespace
{
using brimvault::ui::HistoryView;

MeterFrame movingFrame (std::int64_t i)
{
    auto f = MeterFrame::silent();
    const double t = (double) i / 187.5;
    const float peak = (float) (0.55 + 0.4 * std::sin (t * 5.1) * std::sin (t * 1.3));
    f[MeterFrame::outputPeak] = f[MeterFrame::leftPeak] = f[MeterFrame::rightPeak] = std::abs (peak);
    f[MeterFrame::leftMeanSquare] = f[MeterFrame::rightMeanSquare] = f[MeterFrame::meanSquareBoth] = 0.3f * peak * peak;
    f[MeterFrame::reductionMaxA] = (float) (4.0 + 3.5 * std::sin (t * 2.3));
    f[MeterFrame::reductionMaxB] = f[MeterFrame::reductionMaxA] * 0.6f;
    f[MeterFrame::shortTermLufs] = (float) (-10.0 + std::sin (t * 0.7));
    f[MeterFrame::momentaryLufs] = -9.0f;
    f[MeterFrame::truePeakHold] = 0.89f;
    return f;
}

brimvault::ui::Surface makeSurface (int width)
{
    brimvault::ui::Surface surface;
    surface.pixelWidth = width;
    surface.pixelHeight = surface.pixelWidth * 640 / 1040;
    surface.scale = (float) surface.pixelWidth / 1040.0f;
    surface.panelLayer = juce::Image (juce::Image::ARGB, surface.pixelWidth, surface.pixelHeight, false, juce::SoftwareImageType());
    surface.panelLayer.clear (surface.panelLayer.getBounds(), juce::Colour (0xff1a1e25u));
    surface.frameLayer = surface.panelLayer.createCopy();
    return surface;
}

void drawTick (benchmark::State& state)
{
    auto surface = makeSurface ((int) state.range (0));
    HistoryView view;
    HistoryView::Settings settings;
    settings.targetLevel = -9.0f;
    settings.maxTruePeakDb = -1.0f;
    view.settingsChanged (settings);
    view.redrawAll (surface);

    std::int64_t index = 0;
    std::vector<MeterFrame> batch;
    const auto step = [&] {
        batch.clear();
        const int n = index % 3 == 0 ? 2 : 3;
        for (int i = 0; i < n; ++i)
            batch.push_back (movingFrame (index++));
        view.push (batch.data(), n);
        view.settingsChanged (settings);
        if (view.advance (1.0 / 75.0))
            view.draw (surface);
    };

    // Fill the plot first: the steady state is a full window.
    for (int i = 0; i < 500; ++i)
        step();

    for (auto _ : state)
        step();

    // Ticks a second that one core sustains; the time column is per tick.
    state.counters["ticks_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

// Everything again after a new layout or a settings change: every visible
// column and the glow rendered afresh, the scales painted.
void redrawEverything (benchmark::State& state)
{
    auto surface = makeSurface ((int) state.range (0));
    HistoryView view;
    std::vector<MeterFrame> frames;
    for (std::int64_t i = 0; i < 2000; ++i)
        frames.push_back (movingFrame (i));
    view.push (frames.data(), (int) frames.size());
    view.advance (0.016);

    for (auto _ : state)
    {
        view.redrawAll (surface);
        view.draw (surface);
    }
}
} // namespace

BENCHMARK (drawTick)->Arg (1040)->Arg (1664)->Arg (3328)->Unit (benchmark::kMillisecond);
BENCHMARK (redrawEverything)->Arg (1040)->Arg (1664)->Unit (benchmark::kMillisecond);
