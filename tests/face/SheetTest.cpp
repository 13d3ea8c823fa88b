/*
 * Draws the panel's painters, keys and knobs into images, saves them as PNG files in the build
 * directory and probes a few pixels of the result. The first test calls the painters directly and
 * draws one page twice into parts of a single bitmap, at two scales. The second empties the face's
 * item list, adds its own items and lets repaintAll and render draw them onto a new surface for
 * each scale, then once more with the advanced card shown. A save that fails ends the test before
 * the probes that follow it.
 */
#include "FaceFixture.h"

#include <brimvault/face/Palette.h>

using namespace brimvault;
using brimvault::ui::Face;

// Pictures to look at: every painter and icon, the keys in each state and the
// knobs on the panel colour at scales 1 and 2 (build/face-sheet.png), and the
// panel with its keys and knobs at 0.75, 1.0 and 1.6 (build/face-panel-*.png).
// The assertions are pixel probes; the pictures are for the eye.
namespace
{
// Returns false when the file can't be opened or the PNG can't be written, so callers can assert
// on it. An image of the same name from an earlier run is replaced.
bool save (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (BRIMVAULT_BUILD_DIR).getChildFile (name);
    // FileOutputStream appends to a file that exists, so without the delete a second run would put
    // its PNG after the old bytes and viewers would go on showing the old picture.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// Adds a parent component for the face and four keys that are each put in one state and left
// there, so drawKey can show every pointer state without any mouse input.
struct SheetTest : test::FaceTest
{
    SheetTest()
    {
        face.attach (editor);
        face.layout (1.0f);
        hover.setState (juce::Button::buttonOver);
        down.setState (juce::Button::buttonDown);
        off.setEnabled (false);
    }

    // Picks the key for a column of the sheet's key rows. Column 3 is the lit look, which is a
    // separate argument of drawKey and not a button state, so it falls to the idle key together
    // with column 0.
    const juce::Button* button (int state)
    {
        switch (state)
        {
            case 1: return &hover;
            case 2: return &down;
            case 4: return &off;
            default: return &idle;
        }
    }

    // Paints one page of 640 by 450 design units; at scale 2 that takes 1280 by 900 pixels. A
    // non-zero top moves the page: the canvas gets it as a negative origin, while the shadow and
    // grain calls, which take the image itself, have it added by hand. A new call of that kind
    // must add it too.
    void paintSheet (juce::Image& image, float scale, float top)
    {
        Face::Cv cv { &image, scale, 0.0f, -top, {}, {} };
        auto& g = cv.graphics();
        g.setColour (ui::palette::panel);
        g.fillRect (0.0f, 0.0f, 640.0f, 450.0f);
        const ui::type::TextStyle caption { 600, 10.0f, 0.08f, false, 0 };
        const auto label = [&] (const juce::String& text, float x, float y) {
            face.drawText (cv, "sheet", caption, text, x, y, 0, false, ui::palette::label);
        };

        // Icons.
        label ("ICONS", 10, 18);
        const char* icons[] = { "left", "right", "down", "minus", "plus", "close", "copy", "undo", "redo", "dots", "power" };
        // The bound 11 is the number of names above and has to grow with them. The last icon lands
        // at x = 90 + 24 * 10 = 330.
        for (int i = 0; i < 11; ++i)
            ui::drawIcon (g, icons[i], 90.0f + 24.0f * (float) i, 14.0f, ui::palette::subText);

        // Keys in each state: up, hovered, down, lit, disabled.
        label ("KEYS", 10, 52);
        for (int s = 0; s < 5; ++s)
        {
            // Columns start at 90, 154, 218, 282 and 346, leaving 6 units between keys 58 wide.
            // The pixel probes in the test below rely on columns 0 and 3 of this row.
            const float x = 90.0f + 64.0f * (float) s;
            // Lit and the pointer state are separate arguments, so column 3 pairs the lit flag
            // with the idle button; the other columns pass their own state unlit.
            face.drawKey (cv, "k", { x, 34, 58, 26 }, 0, "PUNCH", {}, s == 3, ui::palette::ice, button (s == 3 ? 0 : s));
            face.drawKey (cv, "k", { x, 66, 26, 26 }, 4, {}, "undo", false, ui::palette::ice, button (s == 3 ? 0 : s));
        }
        face.drawKey (cv, "k", { 420, 34, 36, 26 }, 2, {}, "power", true, ui::palette::ice, &idle);
        face.drawKey (cv, "k", { 462, 34, 36, 26 }, 2, {}, "power", false, ui::palette::ice, &idle);
        face.drawKey (cv, "k", { 420, 66, 120, 26 }, 3, "ADVANCED", {}, false, ui::palette::ice, &idle);
        face.drawKey (cv, "k", { 420, 98, 120, 26 }, 3, "ADVANCED", {}, true, ui::palette::ice, &idle);
        face.drawKey (cv, "k", { 90, 98, 120, 26 }, 4, "LEARN DRIVE", {}, true, ui::palette::ice, &idle);
        face.drawKey (cv, "k", { 216, 98, 120, 26 }, 4, "LEARN DRIVE", {}, false, ui::palette::ice, &hover);
        // No artwork at this size: the vector key.
        face.drawKey (cv, "k", { 342, 98, 50, 20 }, 1, "B", {}, true, ui::palette::ice, &idle);
        face.drawKey (cv, "k", { 342, 122, 50, 20 }, 1, "B", {}, false, ui::palette::ice, &idle);

        // Knobs: artwork and the vector body, at three positions.
        label ("KNOBS", 10, 160);
        const float drives[] = { 0.0f, 12.0f, 30.0f };
        for (int i = 0; i < 3; ++i)
        {
            setPlain ("drive", drives[i]);
            // Gives -12, -6 and 0, both ends and the middle of the ceiling range. The parameters
            // are set before drawing because drawKnob is handed the knob and not a value.
            setPlain ("ceiling", -12.0f + 6.0f * (float) i);
            const float x = 120.0f + 90.0f * (float) i;
            // drawKnobImage tells by its result whether the artwork was used; if not, the vector
            // body takes its place. drawKnob follows in both cases, since it has to lie on top of
            // the body.
            if (! face.drawKnobImage (cv, x, 200, ui::largeKnob))
                ui::drawKnobBody (cv, x, 200, ui::largeKnob);
            face.drawKnob (cv, *face.knobs[0], x, 200, ui::largeKnob);
            const float sx = 420.0f + 70.0f * (float) i;
            if (! face.drawKnobImage (cv, sx, 178, ui::smallKnob))
                ui::drawKnobBody (cv, sx, 178, ui::smallKnob);
            face.drawKnob (cv, *face.knobs[1], sx, 178, ui::smallKnob);
            ui::drawKnobBody (cv, sx, 234, ui::smallKnob); // the vector body under the artwork's place
            face.drawKnob (cv, *face.knobs[1], sx, 234, ui::smallKnob);
        }

        // Slots, wells, divider, backdrop, heat ramp, palette, shadow and grain.
        label ("PLATES", 10, 292);
        // The result of drawSlot isn't needed here, as the vector slot is drawn beside these two
        // in any case. The panel test uses it to choose between them.
        face.drawSlot (cv, { 90, 280, 120, 26 });
        face.drawSlot (cv, { 216, 280, 60, 26 });
        ui::drawInsetSlot (g, { 282, 280, 100, 26 });
        ui::paintWell (g, { 390, 274, 80, 40 }, true);
        ui::paintWell (g, { 478, 274, 80, 40 }, false);
        ui::drawDivider (g, 570, 274, 314);
        ui::paintBackdrop (g, { 90, 322, 200, 60 });
        // One stripe a unit wide for each tenth from 0.0 to 14.9. At scale 1 stripe i is the pixel
        // column 300 + i, which the ramp probes count on.
        for (int i = 0; i < 150; ++i)
        {
            g.setColour (ui::heatColour ((float) i / 10.0f));
            g.fillRect (300.0f + (float) i, 322.0f, 1.0f, 20.0f);
        }
        const juce::Colour swatches[] = { ui::palette::shadow, ui::palette::deep,  ui::palette::grid,  ui::palette::silver,
                                          ui::palette::slate,  ui::palette::target, ui::palette::label, ui::palette::muted,
                                          ui::palette::plot,   ui::palette::well,  ui::palette::rim,   ui::palette::sheet,
                                          ui::palette::ice,    ui::palette::text,  ui::palette::card,  ui::palette::subText,
                                          ui::palette::sheen };
        // 17 is the number of swatches above; the two must change together.
        for (int i = 0; i < 17; ++i)
        {
            g.setColour (swatches[i]);
            g.fillRect (300.0f + 14.0f * (float) i, 348.0f, 12.0f, 12.0f);
        }
        juce::Path card;
        card.addRoundedRectangle (100.0f, 396.0f, 140.0f, 30.0f, 6.0f);
        // Comes before the fill so that the card covers the part of the shadow beneath it. The
        // cast picks the withAlpha overload that takes 0 to 255, where 191 is about three
        // quarters; a plain int would be ambiguous with the float one.
        ui::drawShadow (image, scale, card, ui::palette::shadow.withAlpha ((juce::uint8) 191), 16.0f, { 0.0f, 6.0f + top }, {});
        g.setColour (ui::palette::card);
        g.fillPath (card);
        // No shape is filled over this one, so the whole shadow stays visible.
        ui::drawShadow (image, scale, ui::roundedRectPath ({ 280, 396, 80, 30 }, 6.0f), ui::palette::target, 12.0f, { 0.0f, top }, {});
        ui::addRoundedGrain (image, scale, { 400, 390 + top, 60, 40 }, 8.0f, 1.0f, {});
        // addGrain has no scale argument and takes a rectangle already in pixels, hence
        // pixelBounds; addRoundedGrain above is given design units and the scale.
        ui::addGrain (image, ui::Face::pixelBounds ({ 480, 390 + top, 60, 40 }, scale), 8.0f);
    }

    juce::Component editor;
    ui::Key idle { "idle" }, hover { "hover" }, down { "down" }, off { "off" };
};
} // namespace

TEST_F (SheetTest, PaintersSheetAtScalesOneAndTwo)
{
    // 1920 by 900 pixels: the small page needs 640 by 450 and the large one 1280 by 900 beside it.
    // The area below the small page keeps the panel colour from the clear.
    juce::Image sheet (juce::Image::ARGB, 640 * 3, 450 * 2, true, juce::SoftwareImageType());
    sheet.clear (sheet.getBounds(), ui::palette::panel);
    // Scale 1 on the left, scale 2 on the right.
    {
        // A clipped image shares its pixels with the sheet, so painting into it fills the sheet.
        // Its own origin is (0, 0), which is why both pages can be painted with the same
        // coordinates.
        auto left = sheet.getClippedImage ({ 0, 0, 640, 450 });
        paintSheet (left, 1.0f, 0.0f);
        auto right = sheet.getClippedImage ({ 640, 0, 1280, 900 });
        paintSheet (right, 2.0f, 0.0f);
    }
    ASSERT_TRUE (save (sheet, "face-sheet.png"));

    // Probes: the lit key's face is its lit colour family (blue), the idle one is grey.
    const auto lit = sheet.getPixelAt ((int) (90 + 64 * 3 + 8), 47);
    const auto idlePixel = sheet.getPixelAt (90 + 8, 47);
    EXPECT_GT (lit.getBlue(), lit.getRed() + 20);
    EXPECT_LT (std::abs ((int) idlePixel.getBlue() - (int) idlePixel.getRed()), 20);
    // The heat ramp runs from dark red to pale yellow.
    EXPECT_EQ (sheet.getPixelAt (300, 330).getARGB(), 0xff4a1418u);
    // The last stripe was painted for 149 / 10 = 14.9. This expectation calls the same colour
    // function and so checks where the ramp ends; the fixed colour probed at x = 300 checks the
    // function itself.
    EXPECT_EQ (sheet.getPixelAt (449, 330).getARGB(), ui::heatColour (14.9f).getARGB());
}

TEST_F (SheetTest, PanelWithItsKeysAndKnobsAtThreeScales)
{
    face.items.clear();
    // Every key the panel shows, drawn from its component, and the knobs.
    struct KeyLook
    {
        // key indexes both face.keys and Face::keyRect, so the table may have gaps, as at 6, 18
        // and 20. kind is passed on to drawKey.
        int key, kind;
        const char* caption;
        const char* icon;
    };
    const KeyLook looks[] = {
        { 0, 0, "CLEAR", nullptr },   { 1, 0, "PUNCH", nullptr },  { 2, 0, "DENSE", nullptr },  { 3, 1, "NORMAL", nullptr },
        { 4, 1, "UNITY", nullptr },   { 5, 1, "DELTA", nullptr },  { 7, 1, "MASTER", nullptr }, { 8, 1, "LIVE", nullptr },
        { 9, 1, "A", nullptr },       { 10, 1, "B", nullptr },     { 11, 4, nullptr, "copy" },  { 12, 4, nullptr, "undo" },
        { 13, 4, nullptr, "redo" },   { 14, 4, nullptr, "dots" },  { 15, 2, nullptr, "power" }, { 16, 4, nullptr, "left" },
        { 17, 4, nullptr, "right" },  { 19, 3, "ADVANCED", nullptr }, { 21, 4, nullptr, "minus" }, { 22, 4, nullptr, "plus" },
        { 23, 4, "LEARN DRIVE", nullptr },
    };
    for (const auto& look : looks)
    {
        // The closures copy look and rect, because they run in render, long after this loop's
        // variables are gone.
        const auto rect = Face::keyRect (look.key);
        face.addItem (
            Face::growKeyRect (rect), [this, look] { return juce::String (face.keys[(size_t) look.key].stateBits (false)); },
            [this, look, rect] (Face::Cv& cv) {
                // Lit is fixed by index and not read from any parameter, so the picture shows the
                // same selection whatever the defaults are. Key 1, PUNCH, has to stay in this list
                // for the probe at the end.
                const bool lit = look.key == 1 || look.key == 3 || look.key == 7 || look.key == 9 || look.key == 15;
                face.drawKey (cv, "panel", rect, look.kind, look.caption != nullptr ? look.caption : "",
                              look.icon != nullptr ? look.icon : "", lit, ui::palette::ice, &face.keys[(size_t) look.key]);
            });
    }
    face.addItem ({ 400, 3, 240, 30 }, [] { return juce::String(); },
                  [this] (Face::Cv& cv) {
                      if (! face.drawSlot (cv, { 402, 5, 236, 26 }))
                          ui::drawInsetSlot (cv.graphics(), { 402, 5, 236, 26 });
                      face.drawText (cv, "preset", { 400, 13.0f, 0.0f, false, 0 }, "Streaming " + ui::typographicMinus + "14 LUFS",
                                     412, 22, 0, false, ui::palette::text);
                      ui::drawIcon (cv.graphics(), "down", 625, 18, ui::palette::subText);
                  });
    for (int j = 0; j < 5; ++j)
    {
        const auto spec = j == 0 ? ui::largeKnob : ui::smallKnob;
        // The large knob sits at (282, 588), the four small ones at x = 390, 466, 542 and 618.
        // Each small item is 76 wide, the same as the step, so neighbours touch without
        // overlapping.
        const float cx = j == 0 ? 282.0f : 390.0f + 76.0f * (float) (j - 1), cy = j == 0 ? 588.0f : 581.0f;
        face.addItem (j == 0 ? juce::Rectangle<float> (240, 546, 84, 84) : juce::Rectangle<float> (cx - 38, 526, 76, 112),
                      [] { return juce::String(); },
                      [this, j, spec, cx, cy] (Face::Cv& cv) {
                          if (! face.drawKnobImage (cv, cx, cy, spec))
                              ui::drawKnobBody (cv, cx, cy, spec);
                          face.drawKnob (cv, *face.knobs[(size_t) j], cx, cy, spec);
                          // The large knob carries its value on its face, close to its centre; the
                          // small ones have theirs below, at 628, and a label above.
                          face.drawText (cv, "value", { 400, j == 0 ? 16.0f : 13.0f, 0.0f, false, 0 },
                                         face.formatKnobValue (*face.knobs[(size_t) j]), cx, j == 0 ? 587.654f : 628.0f, 1,
                                         true, ui::palette::subText);
                          if (j > 0)
                              face.drawText (cv, "label", { 600, 10.0f, 0.08f, false, 0 }, face.knobs[(size_t) j]->row->caption,
                                             cx, 542, 1, false, ui::palette::label);
                      });
    }
    // Set after the items were added and still seen by them, since the closures read the knobs
    // only when render runs.
    setPlain ("drive", 9.0f);
    setPlain ("release", 70.0f);

    for (float scale : { 0.75f, 1.0f, 1.6f })
    {
        // The layout stays at 1.0 and the scale comes from the surface. Each surface is new, so
        // repaintAll is called to have everything drawn and not just what changed.
        auto surface = test::makeSurface (scale);
        face.repaintAll (surface);
        std::vector<juce::Rectangle<float>> dirty;
        face.render (surface, dirty);
        ASSERT_TRUE (save (surface.frameLayer, "face-panel-" + juce::String (scale, 2) + ".png"));

        // The PUNCH key is lit (blue face), CLEAR is not.
        const auto punch = surface.frameLayer.getPixelAt ((int) (110 * scale), (int) (574 * scale));
        const auto clear = surface.frameLayer.getPixelAt ((int) (48 * scale), (int) (574 * scale));
        EXPECT_GT (punch.getBlue(), clear.getBlue() + 20) << scale;
    }

    // The card open over the strip, at 1.0.
    auto surface = test::makeSurface (1.0f);
    face.repaintAll (surface);
    face.setAdvancedShown (true);
    std::vector<juce::Rectangle<float>> dirty;
    // Only the saving of this picture is asserted; no pixel of the card is probed.
    face.render (surface, dirty);
    ASSERT_TRUE (save (surface.frameLayer, "face-panel-advanced.png"));
    face.setAdvancedShown (false);
}
