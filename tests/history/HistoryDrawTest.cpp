#include "HistoryFixture.h"

#include <random>

using namespace brimvault::test;

namespace
{
using Settings = HistoryView::Settings;

// Feeds a steady frame at the nominal rate (3 frames per 16 ms tick) and draws every tick.
void runSteady (HistoryView& view, brimvault::ui::Surface& surface, const Settings& settings, const MeterFrame& frame,
                int ticks = 400)
{
    const std::vector<MeterFrame> batch (3, frame);
    for (int i = 0; i < ticks; ++i)
    {
        view.push (batch.data(), 3);
        view.settingsChanged (settings);
        view.advance (0.016);
        view.draw (surface);
    }
}

int channelDistance (juce::PixelARGB a, juce::PixelARGB b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

int largestDistance (juce::Image& a, juce::Image& b, juce::Rectangle<int> area)
{
    int worst = 0;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const int d = channelDistance (*reinterpret_cast<const juce::PixelARGB*> (da.getPixelPointer (x, y)),
                                                      *reinterpret_cast<const juce::PixelARGB*> (db.getPixelPointer (x, y)));
            if (d > 1 && getenv ("SHOWDIFF")) printf ("diff %d at %d %d\n", d, x, y);
            worst = std::max (worst, d);
        }
    return worst;
}

// A changing programme: peaks, reduction and loudness that wander, with a
// stretch of undefined loudness.
MeterFrame programmeFrame (std::mt19937& random, int i)
{
    std::uniform_real_distribution<float> jitter (-1.0f, 1.0f);
    const double t = i / 187.5;
    auto f = steadyFrame (-4.0 + 3.0 * std::sin (t * 3.0) + jitter (random), -14.0 + 2.0 * std::sin (t * 2.0),
                          std::max (0.0f, (float) (5.0 + 5.0 * std::sin (t * 1.7)) + jitter (random)),
                          (i / 300) % 4 == 3 ? -200.0f : (float) (-11.0 + std::sin (t)));
    f[MeterFrame::reductionMaxB] = f[MeterFrame::reductionMaxA] * 0.5f;
    return f;
}
} // namespace

// Columns rendered a few at a time as frames arrive, with the glow re-blurred
// as its neighbours come in, look the same as every column rendered at once.
TEST (HistoryDrawTest, IncrementalDrawingEqualsOneFreshDraw)
{
    for (float scale : { 0.75f, 1.0f, 1.25f, 1.5f, 1.6f })
    {
        auto incremental = makeSurface (scale), fresh = makeSurface (scale);
        HistoryView drawn, once;
        drawn.redrawAll (incremental);
        once.redrawAll (fresh);

        std::mt19937 random (99), batches (5);
        Settings settings;
        settings.targetLevel = -10.0f;
        int index = 0;
        for (int t = 0; t < 700; ++t)
        {
            if (t == 300)
                settings.style = 0; // every visible column again, in the new colours
            std::vector<MeterFrame> batch ((size_t) (1 + batches() % 5));
            for (auto& f : batch)
                f = programmeFrame (random, index++);

            for (auto* view : { &drawn, &once })
            {
                view->push (batch.data(), (int) batch.size());
                view->settingsChanged (settings);
                view->advance (0.016);
            }
            drawn.draw (incremental);
        }
        once.draw (fresh);

        ASSERT_EQ (drawn.getRightColumn(), once.getRightColumn()) << scale;
        EXPECT_LE (largestDistance (incremental.frameLayer, fresh.frameLayer, drawn.getAreaRect()), 1) << scale;
    }
}

// The grid at the level rows (every 3 dB, brighter every 6) and the time
// columns (every second), painted into the panel layer.
TEST (HistoryDrawTest, GridLinesAtTheLevelRowsAndSeconds)
{
    auto surface = makeSurface (1.0f);
    HistoryView view;
    view.redrawAll (surface);
    view.draw (surface);

    auto& panel = surface.panelLayer;
    const auto lift = [&panel] (int x, int y, bool vertical) {
        const auto here = brightness (pixelAt (panel, x, y));
        const auto a = vertical ? pixelAt (panel, x - 2, y) : pixelAt (panel, x, y - 2);
        const auto b = vertical ? pixelAt (panel, x + 2, y) : pixelAt (panel, x, y + 2);
        return here - (brightness (a) + brightness (b)) / 2;
    };

    for (int row : { 121, 283, 445 })
        EXPECT_GE (lift (60, row, false), 10) << row;
    for (int row : { 202, 364 })
        EXPECT_GE (lift (60, row, false), 20) << row;
    EXPECT_LE (std::abs (lift (60, 160, false)), 6);

    for (int column : { 147, 294, 442, 589 })
        EXPECT_GE (lift (column, 300, true), 10) << column;
    EXPECT_LE (std::abs (lift (520, 300, true)), 6);
}

namespace
{
bool isPink (juce::PixelARGB p)  { return p.getRed() > 180 && p.getGreen() < 140 && p.getBlue() > 140; }
bool isIce (juce::PixelARGB p)   { return p.getRed() > 170 && p.getGreen() > 170 && p.getBlue() > 190; }

// Pixels of the panel layer in a rectangle that stand out from the backdrop (text).
int inkIn (juce::Image& layer, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += brightness (pixelAt (layer, x, y)) > 150 ? 1 : 0;
    return count;
}
} // namespace

// The ceiling line, the dashed target line and its markers, at the rows of
// the level scale (y = 40 - 27 × dB).
TEST (HistoryDrawTest, CeilingAndTargetLinesAtTheirRows)
{
    struct Case
    {
        float ceiling, target;
        int ceilingRow, targetRow;
        bool targetLabel;
    };
    const Case cases[] = {
        { -1.0f, -14.0f, 67, 418, true },
        { -3.0f, -17.0f, 121, 499, false }, // below the meters' floor: line and scale marker only
    };

    for (const auto& c : cases)
    {
        auto surface = makeSurface (1.0f);
        HistoryView view;
        Settings settings;
        settings.ceilingDb = c.ceiling;
        settings.targetLevel = c.target;
        view.settingsChanged (settings);
        view.redrawAll (surface);
        view.draw (surface);
        auto& frame = surface.frameLayer;

        EXPECT_TRUE (isIce (pixelAt (frame, 300, c.ceilingRow))) << c.ceiling;
        EXPECT_FALSE (isIce (pixelAt (frame, 300, c.ceilingRow - 1))) << c.ceiling;
        EXPECT_FALSE (isIce (pixelAt (frame, 300, c.ceilingRow + 1))) << c.ceiling;

        // Dashes of 5 every 9 units.
        for (int x : { 0, 4, 9, 13, 18, 729 })
            EXPECT_TRUE (isPink (pixelAt (frame, x, c.targetRow))) << x;
        for (int x : { 5, 8, 14, 17, 735 })
            EXPECT_FALSE (isPink (pixelAt (frame, x, c.targetRow))) << x;
        EXPECT_FALSE (isPink (pixelAt (frame, 2, c.targetRow + 1)));

        EXPECT_TRUE (isPink (pixelAt (surface.panelLayer, 760, c.targetRow))); // the scale marker
        EXPECT_EQ (isPink (pixelAt (frame, 857, c.targetRow)), c.targetLabel);  // the triangle by the loudness meter
        EXPECT_EQ (inkIn (surface.panelLayer, { 862, c.targetRow - 8, 28, 12 }) > 0, c.targetLabel);
    }
}

// A level label within 13 units of the ceiling's label gives way to it:
// a ceiling of -2.5 (row 108) keeps the -3 label at 121, -2.6 (row 110) hides it.
TEST (HistoryDrawTest, LevelLabelsGiveWayToTheCeilingLabel)
{
    for (const auto& [ceiling, shown] : { std::pair { -2.5f, true }, std::pair { -2.6f, false }, std::pair { -6.0f, true } })
    {
        auto surface = makeSurface (1.0f);
        HistoryView view;
        Settings settings;
        settings.ceilingDb = ceiling;
        view.settingsChanged (settings);
        view.redrawAll (surface);
        view.draw (surface);
        EXPECT_EQ (inkIn (surface.panelLayer, { 740, 117, 18, 10 }) > 0, shown) << ceiling;
    }
}

// The ceiling label rounds: -1.01 and -1 both read "-1" on the same row, so
// the whole scale is the same; -1.06 reads "-1.1".
TEST (HistoryDrawTest, CeilingLabelRoundsToWholeDecibels)
{
    const auto scales = [] (float ceiling) {
        auto surface = makeSurface (1.0f);
        HistoryView view;
        Settings settings;
        settings.ceilingDb = ceiling;
        view.settingsChanged (settings);
        view.redrawAll (surface);
        view.draw (surface);
        return surface;
    };

    auto whole = scales (-1.0f), near = scales (-1.01f), tenth = scales (-1.06f);
    EXPECT_EQ (largestDistance (whole.panelLayer, near.panelLayer, { 0, 36, 890, 484 }), 0);
    EXPECT_GT (largestDistance (whole.panelLayer, tenth.panelLayer, { 740, 60, 18, 14 }), 50);
}

// A constant 6 dB of reduction fills down to y = 202 with its edge line
// there; the glow spreads below it unless visual effects are reduced.
TEST (HistoryDrawTest, ReductionFillEdgeAndGlow)
{
    for (bool reduced : { true, false })
    {
        auto surface = makeSurface (1.0f);
        HistoryView view;
        Settings settings;
        settings.reducedEffects = reduced;
        view.redrawAll (surface);
        runSteady (view, surface, settings, steadyFrame (-200.0, -200.0, 6.0f));

        auto& frame = surface.frameLayer;
        const auto fill = pixelAt (frame, 400, 190);
        EXPECT_GT (fill.getRed(), fill.getBlue() + 80) << reduced;
        EXPECT_GT (brightness (pixelAt (frame, 400, 201)), brightness (pixelAt (frame, 400, 198))) << "edge line";
        EXPECT_GT (brightness (pixelAt (frame, 400, 202)), brightness (pixelAt (frame, 400, 203)) + 30) << "edge line";

        // Below the edge: the plot background alone, or the glow over it.
        const bool untouched = pixelAt (frame, 400, 212).getNativeARGB() == pixelAt (surface.panelLayer, 400, 212).getNativeARGB();
        EXPECT_EQ (untouched, reduced);
        if (! reduced)
        {
            EXPECT_GT (pixelAt (frame, 400, 212).getRed(), pixelAt (surface.panelLayer, 400, 212).getRed() + 4);
        }

        // The reduction meter shows the same 6 dB: down to 40 + 162.
        EXPECT_GT (pixelAt (frame, 778, 200).getRed(), 200);
        EXPECT_LT (pixelAt (frame, 778, 205).getRed(), 100);
    }
}

// Bypass dims the plot by 60 % under its card and the reduction bar to alpha
// 56; it takes priority over Delta, which dims by 30 %; Unity shows no notice.
TEST (HistoryDrawTest, NoticesDimThePlot)
{
    const auto render = [] (bool bypassed, int listen) {
        auto surface = makeSurface (1.0f);
        HistoryView view;
        Settings settings;
        settings.bypassed = bypassed;
        settings.listenMode = listen;
        view.redrawAll (surface);
        runSteady (view, surface, settings, steadyFrame (-3.0, -9.0, 6.0f, -10.0f));
        return surface;
    };

    auto normal = render (false, 0), bypassed = render (true, 0), bypassedDelta = render (true, 2),
         delta = render (false, 2), unity = render (false, 1);
    const auto area = juce::Rectangle<int> (0, 36, 890, 484);
    EXPECT_EQ (largestDistance (bypassed.frameLayer, bypassedDelta.frameLayer, area), 0);
    EXPECT_EQ (largestDistance (normal.frameLayer, unity.frameLayer, area), 0);

    const juce::PixelARGB plot (255, 0x0a, 0x0e, 0x15);
    for (const auto& [surface, dim] : { std::pair { &bypassed, 0.6 }, std::pair { &delta, 0.3 } })
    {
        for (const auto& [x, y] : { std::pair { 60, 300 }, std::pair { 700, 150 } })
        {
            const auto before = pixelAt (normal.frameLayer, x, y), after = pixelAt (surface->frameLayer, x, y);
            EXPECT_NEAR (after.getRed(), before.getRed() * (1.0 - dim) + plot.getRed() * dim, 2.0) << dim;
            EXPECT_NEAR (after.getGreen(), before.getGreen() * (1.0 - dim) + plot.getGreen() * dim, 2.0) << dim;
            EXPECT_NEAR (after.getBlue(), before.getBlue() * (1.0 - dim) + plot.getBlue() * dim, 2.0) << dim;
        }
        // The card.
        EXPECT_EQ (pixelAt (surface->frameLayer, 400, 500).getNativeARGB(), pixelAt (bypassed.frameLayer, 400, 500).getNativeARGB());
    }

    // The reduction bar: opaque normally, alpha 56 over the well while bypassed.
    const auto well = pixelAt (normal.panelLayer, 778, 100), bar = pixelAt (normal.frameLayer, 778, 100);
    EXPECT_NEAR (pixelAt (bypassed.frameLayer, 778, 100).getRed(), well.getRed() + (bar.getRed() - well.getRed()) * 56.0 / 255.0, 2.0);
}

// With nothing pushed the plot is the panel layer, plus the lines.
TEST (HistoryDrawTest, EmptyRingDrawsThePanelAlone)
{
    auto surface = makeSurface (1.25f);
    HistoryView view;
    Settings settings;
    settings.targetLevel = std::numeric_limits<float>::quiet_NaN();
    view.settingsChanged (settings);
    view.redrawAll (surface);
    EXPECT_TRUE (view.advance (0.016));
    view.draw (surface);
    EXPECT_EQ (largestDistance (surface.frameLayer, surface.panelLayer, { 0, 100, 920, 400 }), 0);
    EXPECT_FALSE (view.advance (0.016)); // nothing moves, nothing is dirty
}

// Frames of NaN and infinities draw as silence or full scale and leave the
// neighbouring columns as they were.
TEST (HistoryDrawTest, BadFramesStayInTheirColumns)
{
    const auto render = [] (bool poisoned) {
        auto surface = makeSurface (1.0f);
        HistoryView view;
        view.redrawAll (surface);
        std::vector<MeterFrame> frames (1200, steadyFrame (-6.0, -12.0, 4.0f, -12.0f));
        if (poisoned)
            for (size_t i = 600; i < 603; ++i)
                for (int s = 0; s < MeterFrame::numSlots; ++s)
                    frames[i][s] = i == 601 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
        for (size_t i = 0; i < frames.size(); i += 3)
        {
            view.push (frames.data() + i, 3);
            view.settingsChanged ({});
            view.advance (0.016);
            view.draw (surface);
        }
        EXPECT_TRUE (std::isfinite (view.getGrReadout()));
        EXPECT_TRUE (std::isfinite (view.getPeakLeft()));
        return surface;
    };

    auto clean = render (false), poisoned = render (true);
    // The damaged frames are 600 - 1199 = 599 frames back, about 470 columns
    // from the right edge at 1.27 frames per column; columns well away from them are untouched.
    const int damagedX = 735 - (int) (599 / (937.5 / 736.0));
    EXPECT_EQ (largestDistance (clean.frameLayer, poisoned.frameLayer, { 0, 36, damagedX - 40, 484 }), 0);
    EXPECT_EQ (largestDistance (clean.frameLayer, poisoned.frameLayer, { damagedX + 40, 36, 736 - damagedX - 40, 484 }), 0);
}
