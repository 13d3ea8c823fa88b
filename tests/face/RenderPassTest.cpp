#include "FaceFixture.h"

#include <brimvault/face/Palette.h>

#include <random>

using namespace brimvault;
using brimvault::ui::Face;

namespace
{
// A panel whose item list is the test's: each item shows a number (its state)
// and records its draws.
struct RenderPassTest : test::FaceTest
{
    RenderPassTest() { face.items.clear(); }

    int add (juce::Rectangle<float> bounds)
    {
        const int index = (int) states.size();
        states.push_back (0);
        face.addItem (
            bounds, [this, index] { return juce::String (states[(size_t) index]); },
            [this, index, bounds] (Face::Cv& cv) {
                draws.push_back (index);
                clips.push_back (cv.clip);
                paintItem (cv, bounds, index, states[(size_t) index]);
            });
        return index;
    }

    // Translucent fills and anti-aliased edges at fractional pixel positions,
    // so that drawing order and clipping both show in the pixels.
    void paintItem (Face::Cv& cv, juce::Rectangle<float> bounds, int index, int state)
    {
        auto& g = cv.graphics();
        const auto hue = (float) ((index * 37 + state * 11) % 100) / 100.0f;
        g.setColour (juce::Colour::fromHSV (hue, 0.7f, 0.9f, 0.6f));
        g.fillRect (bounds);
        g.setColour (juce::Colour::fromHSV (1.0f - hue, 0.5f, 0.5f, 0.8f));
        g.fillEllipse (bounds.reduced (bounds.getWidth() * 0.17f, bounds.getHeight() * 0.23f));
        if (index % 3 == 0)
            face.drawText (cv, "test", { 400, 11.0f, 0.0f, false, 0 }, juce::String (state), bounds.getCentreX(),
                           bounds.getCentreY() + 4.0f, 1, true, ui::palette::text);
    }

    void render()
    {
        draws.clear();
        clips.clear();
        dirty.clear();
        face.render (surface, dirty);
    }

    ui::Surface surface = test::makeSurface (1.0f);
    std::vector<int> states;
    std::vector<int> draws;
    std::vector<juce::Rectangle<int>> clips;
    std::vector<juce::Rectangle<float>> dirty;
};
} // namespace

TEST_F (RenderPassTest, RepaintAllRedrawsEveryItemOnceInOrderThenNothingUntilAChange)
{
    const juce::Rectangle<float> rects[] = { { 10, 40, 30, 30 }, { 300, 100, 40, 20 }, { 100, 600, 80, 30 } };
    for (auto r : rects)
        add (r);

    face.repaintAll (surface);
    render();
    EXPECT_EQ (draws, (std::vector<int> { 0, 1, 2 }));
    ASSERT_EQ (dirty.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (dirty[i], rects[i]);

    // Nothing changed: no draw, no dirty rectangle, not a pixel touched.
    const auto before = surface.frameLayer.createCopy();
    render();
    EXPECT_TRUE (draws.empty());
    EXPECT_TRUE (dirty.empty());
    EXPECT_EQ (test::firstDifference (before, surface.frameLayer, surface.frameLayer.getBounds()), juce::Point<int> (-1, -1));

    // Every state key is still asked on every pass.
    int asked = 0;
    face.items[1].stateKey = [&asked] { ++asked; return juce::String ("0"); };
    render();
    render();
    EXPECT_EQ (asked, 2);
}

TEST_F (RenderPassTest, AnOverlappingItemIsRedrawnClippedToTheChangedOneAndATouchingOneIsNot)
{
    const int a = add ({ 100, 100, 50, 50 });
    const int below = add ({ 80, 90, 40, 30 });      // overlaps a, and draws over it
    const int touching = add ({ 150, 100, 20, 20 }); // shares a's right edge only
    const int far = add ({ 600, 300, 20, 20 });
    face.repaintAll (surface);
    render();

    states[(size_t) a] = 1;
    render();
    EXPECT_EQ (draws, (std::vector<int> { a, below }));
    const auto pixels = surface.pixelRect ({ 100, 100, 50, 50 });
    for (auto clip : clips)
        EXPECT_EQ (clip, pixels.expanded (2)); // drawn a little wider, the border then put back
    ASSERT_EQ (dirty.size(), 1u);
    EXPECT_EQ (dirty[0], juce::Rectangle<float> (100, 100, 50, 50));
    (void) touching;
    (void) far;

    // The changed item's own pixels come out as a full repaint would draw them.
    auto full = test::makeSurface (1.0f);
    face.repaintAll (full);
    face.render (full, dirty);
    EXPECT_EQ (test::firstDifference (full.frameLayer, surface.frameLayer, full.frameLayer.getBounds()), juce::Point<int> (-1, -1));
}

TEST_F (RenderPassTest, AnItemWithNoPixelsOnTheLayersIsSkippedNotDrawnOverTheWholeLayer)
{
    add ({ 100, 100, 50, 50 });
    const int outside = add ({ 2000, 100, 50, 50 });
    face.repaintAll (surface);
    render();
    EXPECT_EQ (draws, (std::vector<int> { 0 }));
    EXPECT_EQ (dirty.size(), 1u);

    states[(size_t) outside] = 1;
    const auto before = surface.frameLayer.createCopy();
    render();
    EXPECT_TRUE (draws.empty());
    EXPECT_TRUE (dirty.empty());
    EXPECT_EQ (test::firstDifference (before, surface.frameLayer, surface.frameLayer.getBounds()), juce::Point<int> (-1, -1));
}

TEST_F (RenderPassTest, IncrementalDrawingEqualsAFullRepaintAfterRandomChanges)
{
    std::mt19937 random (20261226);
    std::uniform_real_distribution<float> x (0.0f, 980.0f), y (0.0f, 600.0f), size (8.0f, 90.0f);
    for (int i = 0; i < 24; ++i)
        add ({ std::floor (x (random)) + 0.5f * (float) (i % 2), std::floor (y (random)), std::floor (size (random)),
               std::floor (size (random)) });
    // Neighbours that share only an edge, which falls inside a pixel at 0.75 and 1.6.
    add ({ 501, 301, 40, 40 });
    add ({ 541, 301, 40, 40 });
    add ({ 501, 341, 40, 40 });

    for (float scale : { 0.75f, 1.0f, 1.6f })
    {
        SCOPED_TRACE (scale);
        std::fill (states.begin(), states.end(), 0);
        surface = test::makeSurface (scale);
        face.repaintAll (surface);
        render();

        std::uniform_int_distribution<int> pick (0, (int) states.size() - 1);
        for (int step = 0; step < 150; ++step)
        {
            const int changes = 1 + step % 3;
            for (int c = 0; c < changes; ++c)
                ++states[(size_t) pick (random)];
            render();
        }

        auto full = test::makeSurface (scale);
        face.repaintAll (full);
        std::vector<juce::Rectangle<float>> all;
        face.render (full, all);
        EXPECT_EQ (test::firstDifference (full.frameLayer, surface.frameLayer, full.frameLayer.getBounds()),
                   juce::Point<int> (-1, -1));
    }
}

namespace
{
// The overlay region as a full repaint composes it: the panel layer, every
// item drawn whole in order, then the card's image once.
juce::Image composedReference (Face& face, const ui::Surface& surface)
{
    auto reference = surface.panelLayer.createCopy();
    for (auto& item : face.items)
    {
        Face::Cv cv { &reference, surface.scale, 0.0f, 0.0f, {}, {} };
        item.draw (cv);
    }
    if (face.advancedShown)
    {
        juce::Graphics g (reference);
        g.drawImageAt (face.advancedImage.image, face.advancedImage.pixels.getX(), face.advancedImage.pixels.getY());
    }
    return reference;
}
} // namespace

TEST_F (RenderPassTest, OpeningClosingAndRepaintingTheCardComposeTheWholeOverlayRegionOnce)
{
    add ({ 680, 540, 90, 60 });  // under the card's shadow, in the bottom strip
    add ({ 880, 300, 60, 30 });  // outside the overlay region
    add ({ 40, 300, 30, 40 });   // touching its left edge, which falls inside a pixel at 0.75

    for (float scale : { 0.75f, 1.0f, 1.6f })
    {
        SCOPED_TRACE (scale);
        surface = test::makeSurface (scale);
        face.repaintAll (surface);
        render();
        const auto region = surface.pixelRect (Face::overlayRegion());

        face.setAdvancedShown (true);
        render();
        EXPECT_TRUE (face.historyRedraw);
        EXPECT_EQ (test::firstDifference (composedReference (face, surface), surface.frameLayer, region),
                   juce::Point<int> (-1, -1));
        EXPECT_NE (std::find (dirty.begin(), dirty.end(), Face::overlayRegion()), dirty.end());

        // Below the history area the shadow fades smoothly over the strip:
        // the card image's alpha falls row by row, with no seam where the
        // strip begins. (The strip's own background has grain and knob
        // bodies, so the composed pixels are compared with it, not with
        // each other.) And it is really there: darker at the top.
        const int x = (int) std::lround (400.0f * scale);
        const int top = (int) std::ceil (520.0f * scale);
        const auto& card = face.advancedImage;
        auto previousAlpha = card.image.getPixelAt (x - card.pixels.getX(), top - card.pixels.getY()).getAlpha();
        for (int y = top + 1; y < region.getBottom(); ++y)
        {
            const auto alpha = card.image.getPixelAt (x - card.pixels.getX(), y - card.pixels.getY()).getAlpha();
            EXPECT_LE ((int) alpha, (int) previousAlpha) << "row " << y;
            previousAlpha = alpha;
        }
        EXPECT_LT (surface.frameLayer.getPixelAt (x, top).getBlue() + 8, surface.panelLayer.getPixelAt (x, top).getBlue());
        EXPECT_EQ (surface.frameLayer.getPixelAt (x, region.getBottom() - 1), surface.panelLayer.getPixelAt (x, region.getBottom() - 1));

        // An item under the card changes: composed once more, not twice.
        states[0] = 7;
        render();
        EXPECT_EQ (test::firstDifference (composedReference (face, surface), surface.frameLayer, region),
                   juce::Point<int> (-1, -1));

        // A change of the card's image (the attack knob moves) recomposes it.
        setPlain ("attack", 5.0f);
        render();
        EXPECT_EQ (test::firstDifference (composedReference (face, surface), surface.frameLayer, region),
                   juce::Point<int> (-1, -1));

        face.setAdvancedShown (false);
        face.historyRedraw = false;
        render();
        EXPECT_TRUE (face.historyRedraw);
        EXPECT_EQ (test::firstDifference (composedReference (face, surface), surface.frameLayer, region),
                   juce::Point<int> (-1, -1));
        setPlain ("attack", 0.3f);
    }
}

TEST_F (RenderPassTest, BackToNormalKeyShowsOnlyWhileDeltaOrCodecIsHeardAndTheCardIsClosed)
{
    auto& readouts = processor.getReadouts();
    auto& key = face.keys[34];
    juce::Component editor;
    face.attach (editor);

    struct Case
    {
        int listen;
        bool bypassParam, hostBypass, advanced, shown;
    };
    const Case cases[] = {
        { 0, false, false, false, false }, { 1, false, false, false, false }, { 2, false, false, false, true },
        { 3, false, false, false, true },  { 2, true, false, false, false },  { 2, false, true, false, false },
        { 2, false, false, true, false },  { 3, false, false, false, true },
    };
    bool wasShown = false;
    for (const auto& c : cases)
    {
        readouts.effectiveListen.store (c.listen);
        readouts.hostBypassed.store (c.hostBypass);
        setPlain ("bypass", c.bypassParam ? 1.0f : 0.0f);
        face.setAdvancedShown (c.advanced);
        face.historyRedraw = false;
        render();
        EXPECT_EQ (key.isVisible(), c.shown) << c.listen << c.bypassParam << c.hostBypass << c.advanced;
        // Every change of what the key shows asks for the history area to be redrawn.
        if (c.shown != wasShown)
        {
            EXPECT_TRUE (face.historyRedraw);
        }
        wasShown = c.shown;
    }

    // The key draws through the overlays, lit, inside its own area only.
    readouts.effectiveListen.store (2);
    face.setAdvancedShown (false);
    render();
    ASSERT_TRUE (key.isVisible());
    auto before = surface.frameLayer.createCopy();
    face.paintOverlays (surface, surface.frameLayer.getBounds());
    const auto area = surface.pixelRect ({ 570, 457, 148, 46 });
    EXPECT_NE (test::firstDifference (before, surface.frameLayer, area), juce::Point<int> (-1, -1));
    auto outside = surface.frameLayer.getBounds().withTop (area.getBottom());
    EXPECT_EQ (test::firstDifference (before, surface.frameLayer, outside), juce::Point<int> (-1, -1));
}
