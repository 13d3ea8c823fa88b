/*
 * Checks that the panel draws what its state says and redraws when that changes. Some tests
 * compare an item's state key before and after a change, without drawing; others paint into a
 * software Surface and compare pixels or cached images, and one looks up which control lies at a
 * point. In a Surface, panelLayer takes the background and frameLayer the finished frame, so the
 * difference between them is what the items added. Panel joins a processor and a Face, and
 * AdvancedPanel adds a parent component, a layout and the opened card.
 */
#include "../support/TemporarySettingsFolder.h"

#include <brimvault/face/ControlActions.h>
#include <brimvault/face/Face.h>
#include <brimvault/face/Knob.h>
#include <brimvault/face/Palette.h>
#include <brimvault/face/PanelItems.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace brimvault;
using brimvault::ui::Face;

namespace
{
const test::TemporarySettingsFolder settingsFolder;

// A processor and a panel on it, rebuilt for every case.
struct Panel
{
    Panel() { processor->prepareToPlay (48000.0, 512); }

    void setPlain (const char* id, float v)
    {
        processor->setPlainParameterValue (id, v);
    }

    // Item n of the list, counted from 1 as the list is numbered.
    juce::String key (int n) { return face.items[(size_t) (n - 1)].stateKey(); }

    // Declared before face, which takes a reference to it: members are built in this order and
    // destroyed in reverse, so the processor outlives the Face.
    std::unique_ptr<BrimvaultAudioProcessor> processor = std::make_unique<BrimvaultAudioProcessor>();
    Face face { *processor };
};

// The panel measures 1040 by 640 units, so a scale of 1.25 gives 1300 by 800 pixels. Both layers
// start fully transparent.
ui::Surface makeSurface (float scale)
{
    ui::Surface s;
    s.scale = scale;
    s.pixelWidth = juce::roundToInt (1040.0f * scale);
    s.pixelHeight = juce::roundToInt (640.0f * scale);
    s.panelLayer = juce::Image (juce::Image::ARGB, s.pixelWidth, s.pixelHeight, true, juce::SoftwareImageType());
    s.frameLayer = juce::Image (juce::Image::ARGB, s.pixelWidth, s.pixelHeight, true, juce::SoftwareImageType());
    return s;
}

// Compares raw bytes row by row, so both images need the same pixel format and must contain the
// whole area. The row length comes from a's pixel stride.
bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        if (std::memcmp (da.getPixelPointer (area.getX(), y), db.getPixelPointer (area.getX(), y),
                         (size_t) (area.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

// Returns the smallest rectangle around the pixels that differ, or an empty one when none do. It
// serves failure messages and the search for the logo.
juce::Rectangle<int> differenceBox (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    juce::Rectangle<int> box;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
    return box;
}

struct PanelItemsTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
};

//==============================================================================
struct KeyCase
{
    int item;
    const char* what;
    std::function<void (Panel&)> change;
    bool redraws;
};

// Several rows sit on either side of a display threshold, measured from the state the test sets
// first. Integrated starts at -9.04 and reads -9.0: -9.01 reads the same and must not redraw,
// while -9.16 reads -9.2 and must. Gain reduction goes from 0.01 to 0.04, which stays under 0.05,
// or to 3.0, which shows.
const KeyCase keyCases[] = {
    { 1, "integrated within a tenth", [] (Panel& p) { p.processor->getReadouts().integratedLufs = -9.01f; }, false },
    { 1, "integrated by a tenth", [] (Panel& p) { p.processor->getReadouts().integratedLufs = -9.16f; }, true },
    { 2, "the target moves", [] (Panel& p) { p.setPlain ("target_value", -9.0f); }, true },
    { 1, "an unrelated knob", [] (Panel& p) { p.setPlain ("link", 20.0f); }, false },
    { 4, "momentary between two quiet readings", [] (Panel& p) { p.processor->getReadouts().momentaryLufs = -190.0f; }, false },
    { 3, "short-term by a tenth", [] (Panel& p) { p.processor->getReadouts().shortTermLufs = -12.2f; }, true },
    { 7, "gain reduction still under 0.05", [] (Panel& p) { p.face.maxGrReadout = 0.04f; }, false },
    { 7, "gain reduction shows", [] (Panel& p) { p.face.maxGrReadout = 3.0f; }, true },
    { 7, "bypassed", [] (Panel& p) { p.setPlain ("bypass", 1.0f); }, true },
    { 7, "bypassed by the host", [] (Panel& p) { p.processor->getReadouts().hostBypassed = true; }, true },
    { 8, "target kind", [] (Panel& p) { p.setPlain ("target_kind", 2.0f); }, true },
    { 8, "hover on TARGET", [] (Panel& p) { p.face.keys[20].setState (juce::Button::buttonOver); }, true },
    { 10, "target kind", [] (Panel& p) { p.setPlain ("target_kind", 2.0f); }, true },
    { 10, "typing the target", [] (Panel& p) { p.face.editField = 6; }, true },
    { 10, "typing another field", [] (Panel& p) { p.face.editField = 2; }, true },
    { 12, "learning starts", [] (Panel& p) { p.processor->toggleLearn(); }, true },
    { 13, "DRIVE moves 0.01 dB off its end", [] (Panel& p) { p.setPlain ("drive", 0.01f); }, true },
    { 14, "NORMAL loses its light", [] (Panel& p) { p.processor->setListenMode (1); }, true },
    { 15, "UNITY lit", [] (Panel& p) { p.processor->setListenMode (1); }, true },
    { 16, "DELTA by Unity", [] (Panel& p) { p.processor->setListenMode (1); }, false },
    { 17, "unity gain within a tenth", [] (Panel& p) { p.processor->getReadouts().unityGainDb = 0.02f; }, false },
    { 17, "listening to Unity", [] (Panel& p) { p.processor->getReadouts().effectiveListen = 1; }, true },
    { 19, "a knob moves off the preset", [] (Panel& p) { p.setPlain ("release", 20.0f); }, true },
    { 19, "DRIVE is not part of a preset", [] (Panel& p) { p.setPlain ("drive", 6.0f); }, false },
    { 19, "another preset", [] (Panel& p) { p.processor->loadFactoryPreset (7); }, true },
    { 22, "B recalled", [] (Panel& p) { p.processor->recallSlot (1); }, true },
    { 24, "the preset's step undone: nothing left to undo", [] (Panel& p) { p.processor->stepUndoHistory (false); }, true },
    { 25, "the preset's step undone: redo possible", [] (Panel& p) { p.processor->stepUndoHistory (false); }, true },
    { 24, "a hidden parameter moves", [] (Panel& p) { p.setPlain ("dither", 1.0f); }, false },
    { 27, "style", [] (Panel& p) { p.setPlain ("style", 2.0f); }, true },
    { 27, "host bypass", [] (Panel& p) { p.processor->getReadouts().hostBypassed = true; }, true },
    { 29, "PUNCH loses its light", [] (Panel& p) { p.setPlain ("style", 0.0f); }, true },
    { 30, "DENSE while another style changes", [] (Panel& p) { p.setPlain ("style", 0.0f); }, false },
    { 31, "DRIVE value", [] (Panel& p) { p.setPlain ("drive", 0.01f); }, true },
    { 31, "typing DRIVE", [] (Panel& p) { p.face.editField = 0; }, true },
    { 31, "style colours the ring", [] (Panel& p) { p.setPlain ("style", 0.0f); }, true },
    { 32, "typing DRIVE does not touch CEILING", [] (Panel& p) { p.face.editField = 0; }, false },
    { 33, "a release drag", [] (Panel& p) { p.face.knobs[2]->dragging = true; }, true },
    { 37, "LIVE", [] (Panel& p) { p.setPlain ("quality", 1.0f); }, true },
    { 38, "another rate", [] (Panel& p) { p.processor->prepareToPlay (44100.0, 512); }, true },
    { 39, "advanced opens", [] (Panel& p) { p.face.setAdvancedShown (true); }, true },
    { 39, "hover on ADVANCED", [] (Panel& p) { p.face.keys[19].setState (juce::Button::buttonOver); }, true },
};
} // namespace

TEST_F (PanelItemsTest, StateKeysChangeWithWhatTheItemShowsAndNothingElse)
{
    for (const auto& c : keyCases)
    {
        SCOPED_TRACE (juce::String (c.item) + ": " + c.what);
        Panel p;
        p.processor->getReadouts().integratedLufs = -9.04f;
        p.processor->getReadouts().shortTermLufs = -12.04f;
        p.processor->getReadouts().momentaryLufs = -187.0f;
        p.processor->getReadouts().unityGainDb = 0.0f;
        p.face.maxGrReadout = 0.01f;
        // The preset is loaded last, so it is the step that the undo rows take back. It also
        // leaves undo possible already, which is why moving dither does not change item 24.
        p.processor->loadFactoryPreset (3);

        // Panel::key indexes the list without a bounds check, so a wrong count has to stop the
        // test here.
        ASSERT_EQ (p.face.items.size(), 39u);
        const auto before = p.key (c.item);
        c.change (p);
        EXPECT_EQ (p.key (c.item) != before, c.redraws) << before << " / " << p.key (c.item);
    }
}

TEST_F (PanelItemsTest, AHoveredKeyThatLightsUpRedraws)
{
    // The lit flag and the hover are separate bits of a key item's state.
    struct Case { int item; int key; std::function<void (Panel&)> light; };
    const Case cases[] = {
        { 28, 0, [] (Panel& p) { p.setPlain ("style", 0.0f); } },
        { 15, 4, [] (Panel& p) { p.processor->setListenMode (1); } },
        { 36, 7, [] (Panel& p) { p.setPlain ("quality", 0.0f); } },
        { 39, 19, [] (Panel& p) { p.face.setAdvancedShown (true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        Panel p;
        p.setPlain ("quality", 1.0f);
        // Hovered first, so the key already carries the hover when the light comes on; a state
        // that held one or the other would not change.
        p.face.keys[(size_t) c.key].setState (juce::Button::buttonOver);
        const auto hovered = p.key (c.item);
        c.light (p);
        EXPECT_NE (p.key (c.item), hovered);
    }
}

//==============================================================================
TEST_F (PanelItemsTest, IntegratedValueTakesTheColourOfItsDistanceToTheTarget)
{
    // With the target at -8, readings of -8.04 and -9.0 take the target colour, so a distance of 1
    // still counts as near; -12.0 is 4 away and is muted.
    struct Case { float integrated; juce::Colour colour; };
    for (const auto& c : { Case { -8.04f, ui::palette::target }, Case { -9.0f, ui::palette::target },
                           Case { -12.0f, ui::palette::muted } })
    {
        SCOPED_TRACE (c.integrated);
        Panel p;
        p.setPlain ("target_kind", 1.0f);
        p.setPlain ("target_value", -8.0f);
        p.processor->getReadouts().integratedLufs = c.integrated;

        auto surface = makeSurface (1.0f);
        std::vector<juce::Rectangle<float>> dirty;
        p.face.repaintAll (surface);
        p.face.render (surface, dirty);

        // The pixel that moved furthest from the background inside the value
        // is one the text covers fully: it shows the text's own colour.
        juce::Colour strongest;
        int furthest = -1;
        for (int y = 64; y < 95; ++y)
            for (int x = 900; x < 990; ++x)
            {
                const auto f = surface.frameLayer.getPixelAt (x, y), b = surface.panelLayer.getPixelAt (x, y);
                const int d = std::abs (f.getRed() - b.getRed()) + std::abs (f.getGreen() - b.getGreen())
                            + std::abs (f.getBlue() - b.getBlue());
                if (d > furthest)
                    furthest = d, strongest = f;
            }

        EXPECT_NEAR (strongest.getRed(), c.colour.getRed(), 4);
        EXPECT_NEAR (strongest.getGreen(), c.colour.getGreen(), 4);
        EXPECT_NEAR (strongest.getBlue(), c.colour.getBlue(), 4);
    }
}

//==============================================================================
TEST_F (PanelItemsTest, BackgroundPaintsTheSamePixelsTwiceAndTheLogoWhereItBelongs)
{
    // The logo's expected size is written out per scale. Its height is 24 units times the scale,
    // rounded: 1.6 gives 38.4 and so 38.
    struct Case { float scale; int width, height; };
    for (const auto c : { Case { 0.75f, 76, 18 }, Case { 1.0f, 101, 24 }, Case { 1.25f, 126, 30 },
                          Case { 1.5f, 152, 36 }, Case { 1.6f, 162, 38 }, Case { 2.0f, 203, 48 } })
    {
        SCOPED_TRACE (c.scale);
        Panel p;
        auto surface = makeSurface (c.scale);
        p.face.paintBackground (surface);
        // A plain copy of a juce::Image shares its pixels, so without createCopy the second paint
        // would change this one too and the comparison could not fail.
        const auto first = surface.panelLayer.createCopy();

        ASSERT_TRUE (p.face.backgroundCache.image.isValid());
        EXPECT_EQ (p.face.backgroundCache.image.getWidth(), c.width);
        EXPECT_EQ (p.face.backgroundCache.image.getHeight(), c.height);

        // Here sharing is wanted: two images compare equal when they hold the same pixel data, so
        // this shows whether the cache still holds the same logo, not just one that looks alike.
        const auto logo = p.face.backgroundCache.image;
        p.face.paintBackground (surface);
        EXPECT_TRUE (samePixels (first, surface.panelLayer, surface.panelLayer.getBounds()))
            << differenceBox (first, surface.panelLayer, surface.panelLayer.getBounds()).toString();
        EXPECT_TRUE (p.face.backgroundCache.image == logo) << "the logo was made again at the same scale";

        // Where the logo lies: paint once more with a see-through logo of
        // the same size, and look where the pixels differ.
        p.face.backgroundCache.image = juce::Image (juce::Image::ARGB, c.width, c.height, true);
        p.face.paintBackground (surface);
        // The corner lies at 16 by 6 units: at scale 1.6 that is 25.6 and 9.6, rounded to 26 and
        // 10.
        const juce::Rectangle<int> expected { juce::roundToInt (16.0f * c.scale), juce::roundToInt (6.0f * c.scale),
                                              c.width, c.height };
        // The 8 extra pixels on each side catch a logo drawn out of place. At scale 1 they reach
        // up to y = -2, where getPixelAt returns transparent for both images, so no difference
        // arises there.
        const auto box = differenceBox (first, surface.panelLayer, expected.expanded (8));
        EXPECT_TRUE (expected.contains (box)) << box.toString() << " outside " << expected.toString();
        // A minimum size rules out a logo that left hardly a trace; at scale 1 the box must be
        // wider than 75 and taller than 12.
        EXPECT_GT (box.getWidth(), c.width * 3 / 4);
        EXPECT_GT (box.getHeight(), c.height / 2);
    }
}

//==============================================================================
struct AdvancedPanel
{
    // The controls are attached and laid out before the card opens, and the render comes last, so
    // a test starts from a finished frame with the card on it.
    explicit AdvancedPanel (float scale) : surface (makeSurface (scale))
    {
        p.face.attach (parent);
        parent.setVisible (true);    // hit tests look only at visible components
        parent.setSize (juce::roundToInt (1040.0f * scale), juce::roundToInt (640.0f * scale));
        p.face.layout (scale);
        p.face.repaintAll (surface);
        p.face.setAdvancedShown (true);
        render();
    }

    void render()
    {
        dirty.clear();
        p.face.render (surface, dirty);
    }

    juce::Component parent;
    Panel p;
    ui::Surface surface;
    std::vector<juce::Rectangle<float>> dirty;
};

// The card reaches down to y = 512 and its shadow runs on below, crossing from the history area
// into the strip at 520. The last loop walks from 516 to 524 one pixel at a time, and neighbouring
// alphas may differ by at most 4.
TEST_F (PanelItemsTest, AdvancedCardIsOpaqueWithASoftShadowThatRunsOnOverTheStrip)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        AdvancedPanel a (scale);
        const auto& image = a.p.face.advancedImage;
        ASSERT_TRUE (image.image.isValid());

        // Turns panel units into a pixel of the card image, which starts at image.pixels on the
        // surface. At scale 1.5, y = 512 becomes 768 before the image's own top is taken off.
        const auto alphaAt = [&] (float x, float y)
        {
            return (int) image.image.getPixelAt ((int) (x * scale) - image.pixels.getX(),
                                                 (int) (y * scale) - image.pixels.getY()).getAlpha();
        };

        EXPECT_GE (alphaAt (428, 429), 247);
        // 18 units under the card's bottom edge lies the middle of the
        // shadow's own edge: about half of its 191.
        EXPECT_GT (alphaAt (428, 512 + 18), 60);
        EXPECT_LT (alphaAt (428, 512 + 18), 140);
        EXPECT_LT (alphaAt (428, 591.5f), 10);

        // No seam where the history area meets the strip.
        for (float y = 516; y < 524; y += 1.0f / scale)
            EXPECT_LE (std::abs (alphaAt (428, y) - alphaAt (428, y + 1.0f / scale)), 4) << y;
    }
}

// Both panels end with the same settings, one by redrawing what changed and the other by a full
// repaint, and the strip must come out identical. An item drawn without the shadow put back over
// it would differ there.
TEST_F (PanelItemsTest, AnItemRedrawnUnderTheCardGetsTheCardAndShadowBackOverIt)
{
    AdvancedPanel a (1.0f);
    a.p.setPlain ("drive", 12.0f);          // the DRIVE knob lies under the shadow
    a.p.setPlain ("style", 0.0f);           // the style keys too
    a.render();
    a.render();                             // the card repainted for the new style goes back over the strip

    AdvancedPanel fresh (1.0f);
    fresh.p.setPlain ("drive", 12.0f);
    fresh.p.setPlain ("style", 0.0f);
    fresh.p.face.repaintAll (fresh.surface);
    fresh.render();
    fresh.render();

    // Only the strip under the overlay region is compared; the history area
    // above it belongs to the history display.
    EXPECT_TRUE (samePixels (a.surface.frameLayer, fresh.surface.frameLayer, { 0, 520, 1040, 120 }))
        << differenceBox (a.surface.frameLayer, fresh.surface.frameLayer, { 0, 520, 1040, 120 }).toString();
}

TEST_F (PanelItemsTest, ADragFrameRepaintsOnlyTheCardsControlsAndMatchesAWholePaint)
{
    AdvancedPanel a (1.25f);
    // The address of the pixel storage stands for the plate: finding the same address after the
    // drag frame means that the plate was kept.
    const auto* plate = a.p.face.advancedPlate.image.getPixelData();

    a.p.setPlain ("attack", 2.5f);
    a.p.face.knobs[5]->dragging = true;
    a.p.setPlain ("codec_margin_auto", 1.0f);
    a.p.processor->getReadouts().codecMarginDb = 0.4f;
    a.p.processor->getReadouts().effectiveCeilingDb = -1.3f;
    a.render();
    EXPECT_EQ (a.p.face.advancedPlate.image.getPixelData(), plate) << "the shadow was painted again";

    const auto incremental = a.p.face.advancedImage.image.createCopy();
    // Dropping both images leaves nothing to reuse, so the next paint builds the whole card from
    // the same state.
    a.p.face.advancedPlate = {};
    a.p.face.advancedImage = {};
    a.p.face.paintAdvancedPanel (1.25f);
    EXPECT_TRUE (samePixels (incremental, a.p.face.advancedImage.image, incremental.getBounds()));

    // A new scale paints a new plate.
    const auto* samePlate = a.p.face.advancedPlate.image.getPixelData();
    a.p.face.paintAdvancedPanel (1.5f);
    EXPECT_NE (a.p.face.advancedPlate.image.getPixelData(), samePlate);
    a.p.face.knobs[5]->dragging = false;
}

TEST_F (PanelItemsTest, CodecStatusShowsOnlyWhileTheMarginHoldsTheCeilingDown)
{
    AdvancedPanel a (1.0f);
    // Paints the card with the given margin and switch setting and hands back a separate copy, as
    // a later call may paint into the same image.
    const auto imageWith = [&] (float margin, float enabled)
    {
        a.p.setPlain ("codec_margin_auto", enabled);
        a.p.processor->getReadouts().codecMarginDb = margin;
        a.p.processor->getReadouts().effectiveCeilingDb = -1.3f;
        a.p.face.paintAdvancedPanel (1.0f);
        return a.p.face.advancedImage.image.createCopy();
    };

    // The status text's place in panel units, which equal pixels at scale 1, moved into the card
    // image's own coordinates. Just this area is compared, since the switch may look different
    // elsewhere on the card.
    const juce::Rectangle<int> status = juce::Rectangle<int> (560, 494, 150, 14) - a.p.face.advancedImage.pixels.getPosition();
    const auto none = imageWith (0.0f, 0.0f);
    // A margin of 0.05 still counts as none and 0.06 is shown; with the switch off, even 0.4 stays
    // hidden.
    EXPECT_TRUE (samePixels (none, imageWith (0.05f, 1.0f), status));
    EXPECT_TRUE (samePixels (none, imageWith (0.4f, 0.0f), status));
    EXPECT_FALSE (samePixels (none, imageWith (0.06f, 1.0f), status));
}

TEST_F (PanelItemsTest, OnlyTheCardsOwnControlsLieUnderTheOpenCard)
{
    AdvancedPanel a (1.0f);
    auto& face = a.p.face;
    // The parent belongs in the list because getComponentAt returns it where no control lies; a
    // panel control left active behind the card would be found instead and fail the test.
    std::vector<juce::Component*> own { &face.knobs[5]->knob, &face.hits[5], &a.parent };
    for (int k = 25; k <= 33; ++k)
        own.push_back (&face.keys[(size_t) k]);

    for (int y = 348; y < 512; y += 3)
        for (int x = 134; x < 724; x += 3)
        {
            auto* c = a.parent.getComponentAt (x, y);
            EXPECT_NE (std::find (own.begin(), own.end(), c), own.end())
                << x << ", " << y << ": " << (c != nullptr ? c->getName() : juce::String ("nothing"));
        }

    // Closing the card must hide its keys again, so they cannot take clicks meant for what lies
    // beneath.
    face.setAdvancedShown (false);
    for (int k = 25; k <= 33; ++k)
        EXPECT_FALSE (face.keys[(size_t) k].isVisible());
}
