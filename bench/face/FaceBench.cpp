/*
 * Times the drawing of the panel at 100 % and 160 %, and separately the blurred shadow of the
 * advanced card. A fixture fills a face with its own items, each a rectangle with a callback that
 * describes its state as a string and another that paints it, and renders them once into software
 * images. One fixture per scale is kept and shared by the two render benchmarks: one repeats the
 * pass with nothing changed, the other calls repaintAll before each pass. The shadow benchmark
 * uses no fixture and draws straight into an image of its own.
 */
#include <brimvault/face/Face.h>
#include <brimvault/face/Knob.h>
#include <brimvault/face/Palette.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <benchmark/benchmark.h>

#include <memory>

using namespace brimvault;
using brimvault::ui::Face;

namespace
{
// A panel on the real processor with an item for every key and knob it
// shows (39 items, as many as the finished panel has), at a layer scale.
struct Bench
{
    // Builds 22 keys, 5 knobs and 12 readout rows, the 39 items reported by the counter, then
    // paints them once so that later passes start from finished layers.
    explicit Bench (float scale)
    {
        // Drops whatever items the face already has, so the list holds just those added below.
        face.items.clear();
        struct KeyLook
        {
            int key, kind;
            const char* caption;
            const char* icon;
        };
        const KeyLook looks[] = {
            { 0, 0, "CLEAR", nullptr },  { 1, 0, "PUNCH", nullptr },  { 2, 0, "DENSE", nullptr },  { 3, 1, "NORMAL", nullptr },
            { 4, 1, "UNITY", nullptr },  { 5, 1, "DELTA", nullptr },  { 7, 1, "MASTER", nullptr }, { 8, 1, "LIVE", nullptr },
            { 9, 1, "A", nullptr },      { 10, 1, "B", nullptr },     { 11, 4, nullptr, "copy" },  { 12, 4, nullptr, "undo" },
            { 13, 4, nullptr, "redo" },  { 14, 4, nullptr, "dots" },  { 15, 2, nullptr, "power" }, { 16, 4, nullptr, "left" },
            { 17, 4, nullptr, "right" }, { 19, 3, "ADVANCED", nullptr }, { 21, 4, nullptr, "minus" }, { 22, 4, nullptr, "plus" },
            { 23, 4, "LEARN DRIVE", nullptr }, { 20, 1, "INTEGRATED", nullptr },
        };
        // The callbacks outlive this constructor, so they capture look and rect by value. They
        // also hold this, so a Bench must stay at its address; benchAt keeps it behind a
        // unique_ptr.
        for (const auto& look : looks)
        {
            const auto rect = Face::keyRect (look.key);
            face.addItem (
                Face::growKeyRect (rect), [this, look] { return juce::String (face.keys[(size_t) look.key].stateBits (false)); },
                [this, look, rect] (Face::Cv& cv) {
                    face.drawKey (cv, "bench", rect, look.kind, look.caption != nullptr ? look.caption : "",
                                  look.icon != nullptr ? look.icon : "", look.key == 1, ui::palette::ice,
                                  &face.keys[(size_t) look.key]);
                });
        }
        for (int j = 0; j < 5; ++j)
        {
            // The small knobs are centred at x = 390, 466, 542 and 618; with rectangles 76 wide
            // and a step of 76, neighbours touch without overlapping.
            const auto spec = j == 0 ? ui::largeKnob : ui::smallKnob;
            const float cx = j == 0 ? 282.0f : 390.0f + 76.0f * (float) (j - 1), cy = j == 0 ? 588.0f : 581.0f;
            face.addItem (j == 0 ? juce::Rectangle<float> (240, 546, 84, 84) : juce::Rectangle<float> (cx - 38, 526, 76, 112),
                          [this, j] {
                              // Joins all that this item's look is keyed on: the value to five
                              // decimals, dragging, the style and whether its edit field is open.
                              // A smaller change of value leaves the string the same.
                              auto& k = *face.knobs[(size_t) j];
                              return juce::String (k.param->getValue(), 5) + juce::String ((int) k.dragging)
                                   + juce::String (face.styleIndex()) + juce::String ((int) (face.editField == j));
                          },
                          [this, j, spec, cx, cy] (Face::Cv& cv) {
                              face.drawKnob (cv, *face.knobs[(size_t) j], cx, cy, spec);
                              face.drawText (cv, "value", { 400, j == 0 ? 16.0f : 13.0f, 0.0f, false, 0 },
                                             face.formatKnobValue (*face.knobs[(size_t) j]), cx, j == 0 ? 587.654f : 628.0f, 1,
                                             true, ui::palette::subText);
                          });
        }
        // Readout rows: a text each, keyed on the loudness readings.
        for (int r = 0; r < 12; ++r)
        {
            // Baselines run from 64 to 240. Each rectangle is 16 high and starts 12 above its
            // baseline, so the rows tile without gaps. All twelve show the same reading, so a
            // change to it alters every row's string at once.
            const float y = 64.0f + 16.0f * (float) r;
            face.addItem ({ 960, y - 12, 68, 16 }, [this] { return ui::formatSigned (processor.getReadouts().shortTermLufs.load(), 1); },
                          [this, y] (Face::Cv& cv) {
                              face.drawText (cv, "row", { 400, 11.0f, 0.0f, false, 0 },
                                             ui::formatSigned (processor.getReadouts().shortTermLufs.load(), 1), 1020, y, 2, true,
                                             ui::palette::text);
                          });
        }

        // The layers must match the pixel size held by the surface: at scale 1.6, 1040 × 640
        // becomes 1664 × 1024. The software image type keeps the pixels in ordinary memory.
        surface.scale = scale;
        surface.pixelWidth = (int) std::lround (1040.0f * scale);
        surface.pixelHeight = (int) std::lround (640.0f * scale);
        surface.panelLayer = juce::Image (juce::Image::ARGB, surface.pixelWidth, surface.pixelHeight, true, juce::SoftwareImageType());
        surface.frameLayer = juce::Image (juce::Image::ARGB, surface.pixelWidth, surface.pixelHeight, true, juce::SoftwareImageType());
        face.repaintAll (surface);
        face.render (surface, dirty);
    }

    // The order of the members matters: JUCE must be initialised before the processor and the face
    // are built and shut down after they are gone, and the face refers to the processor.
    juce::ScopedJuceInitialiser_GUI gui;
    BrimvaultAudioProcessor processor;
    Face face { processor };
    ui::Surface surface;
    std::vector<juce::Rectangle<float>> dirty;
};

std::unique_ptr<Bench>& benchAt (float scale)
{
    // Each fixture is built on first use, before the timed loop, and kept for later benchmarks.
    // The 1.5 threshold only tells the two scales in use apart; another scale would get whichever
    // fixture shares its side.
    static std::unique_ptr<Bench> at100, at160;
    auto& b = scale > 1.5f ? at160 : at100;
    if (b == nullptr)
        b = std::make_unique<Bench> (scale);
    return b;
}

void BM_RenderPassUnchanged (benchmark::State& state)
{
    auto& b = *benchAt ((float) state.range (0) / 100.0f);
    for (auto _ : state)
    {
        // Emptied before each pass, so rectangles from earlier passes do not pile up in the list.
        b.dirty.clear();
        b.face.render (b.surface, b.dirty);
        benchmark::DoNotOptimize (b.dirty.data());
    }
    state.counters["items"] = (double) b.face.items.size();
}
BENCHMARK (BM_RenderPassUnchanged)->Arg (100)->Arg (160)->Unit (benchmark::kMicrosecond);

void BM_FullRepaint (benchmark::State& state)
{
    auto& b = *benchAt ((float) state.range (0) / 100.0f);
    for (auto _ : state)
    {
        // Inside the timed loop, so the cost of marking everything for repaint is included in the
        // result.
        b.face.repaintAll (b.surface);
        b.dirty.clear();
        b.face.render (b.surface, b.dirty);
        benchmark::DoNotOptimize (b.surface.frameLayer.getPixelData());
    }
}
BENCHMARK (BM_FullRepaint)->Arg (100)->Arg (160)->Unit (benchmark::kMillisecond);

// The advanced card's shadow into its image, at 160 %.
void BM_CardShadow (benchmark::State& state)
{
    const float scale = 1.6f;
    // Rounded up so that the scaled area fits: 1145.6 × 492.8 becomes 1146 × 493 pixels.
    juce::Image image (juce::Image::ARGB, (int) std::ceil (716 * scale), (int) std::ceil (308 * scale), true, juce::SoftwareImageType());
    const auto card = ui::roundedRectPath ({ 132, 346, 592, 166 }, 8.0f);
    const float radius = (float) state.range (0);
    for (auto _ : state)
    {
        // Added to the card's corner (132, 346), the offset of (-70, -266) gives (62, 80). In the
        // 716 × 308 area that leaves 62 units to the left, right and below for the blur, and 80
        // above.
        ui::drawShadow (image, scale, card, ui::palette::shadow.withAlpha ((juce::uint8) 191), radius, { -70.0f, 18.0f - 284.0f }, {});
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
BENCHMARK (BM_CardShadow)->Arg (8)->Arg (32)->Unit (benchmark::kMillisecond);
} // namespace
