// The panel's render pass, per frame tick, at 1040 × 640 (scale 1) and
// 1664 × 1024 (scale 1.6):
// - steady: the meters move on every tick (loudness readouts, gain reduction,
//   learn progress as the processor publishes them), no user action;
// - advanced open: the first pass after the card opens (its plate, shadow
//   included, is painted for the scale, then its controls);
// - attack drag: one pass while ATTACK is dragged with the card open;
// - card repaint: the card's own share of such a frame (its controls redrawn
//   over the plate painted once for the scale).
// The counter frames_per_s is render passes a second on one core.

#include <brimvault/face/Face.h>
#include <brimvault/face/Knob.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
struct Rig
{
    explicit Rig (float scale)
    {
        processor->prepareToPlay (48000.0, 512);
        surface.scale = scale;
        surface.pixelWidth = juce::roundToInt (1040.0f * scale);
        surface.pixelHeight = juce::roundToInt (640.0f * scale);
        surface.panelLayer = juce::Image (juce::Image::ARGB, surface.pixelWidth, surface.pixelHeight, true);
        surface.frameLayer = juce::Image (juce::Image::ARGB, surface.pixelWidth, surface.pixelHeight, true);
        face.attach (parent);
        parent.setSize (surface.pixelWidth, surface.pixelHeight);
        face.layout (scale);
        face.repaintAll (surface);
        render();
    }

    void render()
    {
        dirty.clear();
        face.render (surface, dirty);
        face.historyRedraw = false;
        face.overlayDirty = false;
    }

    // What the audio thread and the editor's frame tick publish between two
    // ticks of music: every readout moves by a little.
    void moveMeters (int tick)
    {
        auto& r = processor->getReadouts();
        const float wobble = (float) (tick % 40) * 0.1f;
        r.momentaryLufs = -10.0f - wobble;
        r.shortTermLufs = -11.0f - 0.5f * wobble;
        r.integratedLufs = -11.5f - 0.01f * (float) (tick % 200);
        r.loudnessRange = 3.0f + 0.05f * (float) (tick % 20);
        r.maxTruePeakDb = -1.0f - 0.01f * (float) (tick % 10);
        face.maxGrReadout = 4.0f + wobble;
        face.grReadout = 2.0f + wobble;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<BrimvaultAudioProcessor> processor = std::make_unique<BrimvaultAudioProcessor>();
    brimvault::ui::Face face { *processor };
    juce::Component parent;
    brimvault::ui::Surface surface;
    std::vector<juce::Rectangle<float>> dirty;
};

float scaleOf (const benchmark::State& state)
{
    return (float) state.range (0) / 100.0f;
}

void steadyState (benchmark::State& state)
{
    Rig rig (scaleOf (state));
    int tick = 0;
    for (auto _ : state)
    {
        rig.moveMeters (++tick);
        rig.render();
        benchmark::DoNotOptimize (rig.dirty.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

void advancedOpen (benchmark::State& state)
{
    Rig rig (scaleOf (state));
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.face.setAdvancedShown (false);
        rig.render();
        rig.face.advancedPlate = {};   // the first opening at this scale
        rig.face.advancedImage = {};
        state.ResumeTiming();

        rig.face.setAdvancedShown (true);
        rig.render();
    }
    state.counters["frames_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

void attackDragFrame (benchmark::State& state)
{
    Rig rig (scaleOf (state));
    rig.face.setAdvancedShown (true);
    rig.render();

    auto* attack = rig.face.knobs[5]->param;
    rig.face.knobs[5]->dragging = true;
    int tick = 0;
    for (auto _ : state)
    {
        // A drag step: the attack moves and the meters go on moving.
        const float v = 0.2f + 0.6f * (float) (++tick % 50) / 50.0f;
        attack->setValueNotifyingHost (v);
        rig.moveMeters (tick);
        rig.render();
    }
    rig.face.knobs[5]->dragging = false;
    state.counters["frames_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
void cardRepaint (benchmark::State& state)
{
    Rig rig (scaleOf (state));
    rig.face.setAdvancedShown (true);
    rig.render();

    auto* attack = rig.face.knobs[5]->param;
    int tick = 0;
    for (auto _ : state)
    {
        attack->setValueNotifyingHost (0.2f + 0.6f * (float) (++tick % 50) / 50.0f);
        rig.face.paintAdvancedPanel (rig.surface.scale);
    }
    state.counters["frames_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (steadyState)->Arg (100)->Arg (160)->Unit (benchmark::kMicrosecond);
BENCHMARK (advancedOpen)->Arg (100)->Arg (160)->Unit (benchmark::kMicrosecond);
BENCHMARK (attackDragFrame)->Arg (100)->Arg (160)->Unit (benchmark::kMicrosecond);
BENCHMARK (cardRepaint)->Arg (100)->Arg (160)->Unit (benchmark::kMicrosecond);
