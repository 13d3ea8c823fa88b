/*
 * Fills one tall image from top to bottom and writes it out as a PNG. The image, key, text-style
 * and alignment sections share one Flow cursor in pixels: each leaves it below what it drew, and
 * the next starts there. drawText and measureText work in units, so positions are divided by the
 * scale on the way in and widths multiplied by it on the way out. An image that fails to decode
 * ends the test before anything is written.
 */
#include <brimvault/assets/Assets.h>
#include <brimvault/editor/Type.h>
#include "TextStyles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace brimvault::ui::type;
using brimvault::ui::type::testing::styleOf;

namespace
{

juce::Image decoded (const char* fileName)
{
    int size = 0;
    const char* data = brimvault::assets::findByFileName (fileName, size);
    // A name the lookup doesn't find and data that doesn't decode both give an invalid image, so
    // callers need just one isValid() check.
    return data == nullptr ? juce::Image() : juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// A simple flow layout in pixels, left to right and wrapping.
struct Flow
{
    // x and y are the top-left corner of the next item; rowHeight is the tallest item placed in
    // the current row, 0 while it is empty.
    int width, x = 20, y = 20, rowHeight = 0;

    juce::Point<int> place (int w, int h)
    {
        // At width 2200 the right limit is 2180: an item 200 wide still fits at x = 1980. One
        // wider than a whole row is placed anyway, at x = 20.
        if (x + w > width - 20)
            newRow();
        const juce::Point<int> at (x, y);
        x += w + 16;
        rowHeight = juce::jmax (rowHeight, h);
        return at;
    }

    void newRow (int gap = 16)
    {
        x = 20;
        // An empty row moves down by the gap alone: the first heading goes from y = 20 to 44, and
        // its own 40 pixels then make it 84.
        y += rowHeight + gap;
        rowHeight = 0;
    }
};
} // namespace

// Renders every embedded image and every text style of the panel into one PNG
// for a person to look over; checks only that everything decoded and drew.
TEST (SampleSheetTest, RendersEveryImageAndTextStyle)
{
    const int width = 2200, height = 5000;
    const float scale = 2.0f;
    juce::Image sheet (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    sheet.clear (sheet.getBounds(), juce::Colour (0xff1a1e25));

    const auto label = styleOf (400, 10.0f);
    const juce::Colour labelColour (0xff828a96), textColour (0xfff2f5f8);
    Flow flow { width };
    int drawn = 0;

    const auto heading = [&] (const juce::String& text) {
        flow.newRow (24);
        drawText (sheet, scale, styleOf (600, 13.0f, 0.1538f), text, (float) flow.x / scale, (float) (flow.y + 26) / scale, textColour, {});
        flow.y += 40;
    };

    // Every image at its own pixel size, under its file name.
    heading ("Embedded images");
    juce::String family;
    for (int i = 3; i < brimvault::assets::resourceCount(); ++i)
    {
        const juce::String name (brimvault::assets::originalFileName (i));
        const auto image = decoded (name.toRawUTF8());
        ASSERT_TRUE (image.isValid()) << name;

        const auto group = name.upToFirstOccurrenceOf ("@", false, false).upToLastOccurrenceOf ("-", false, false);
        if (group != family && family.isNotEmpty() && ! name.startsWith ("key-" + family.fromFirstOccurrenceOf ("key-", false, false)))
            flow.newRow();
        family = group;

        // Rounded up, and compared with the image's width below, so a long file name can't run
        // into its neighbour.
        const int labelWidth = (int) std::ceil (measureText (label, name).advance * scale);
        const auto at = flow.place (juce::jmax (image.getWidth(), labelWidth), image.getHeight() + 26);
        {
            juce::Graphics g (sheet);
            g.drawImageAt (image, at.x, at.y + 26);
        }
        drawText (sheet, scale, label, name, (float) at.x / scale, (float) (at.y + 18) / scale, labelColour, {});
        ++drawn;
    }
    // An undecodable image has already ended the test, so 73 also fixes resourceCount() at 76,
    // counting the three skipped entries.
    EXPECT_EQ (drawn, 73);

    // The keys as the panel shows them at scale 2: image, then legend.
    heading ("Keys with legends at scale 2");
    const struct
    {
        const char* base;
        int w, h;
        const char* caption;
        bool isSwitch;
    } keys[] = { { "key-56x26", 56, 26, "24 BIT", false },  { "key-76x26", 76, 26, "MASTER", false },
                 { "key-86x26", 86, 26, "CONVERTER", false }, { "key-120x26", 120, 26, "NORMAL", false },
                 { "switch-120x26", 120, 26, "CONTAIN", true } };
    for (const auto& key : keys)
        for (const char* state : { "-up", "-down", "-lit" })
        {
            const auto image = decoded ((juce::String (key.base) + state + "@2x.png").toRawUTF8());
            ASSERT_TRUE (image.isValid());
            const auto at = flow.place (image.getWidth(), image.getHeight());
            {
                juce::Graphics g (sheet);
                g.drawImageAt (image, at.x, at.y);
            }
            // The key's face is taken to start 6 units, 12 pixels, inside its image on both axes.
            const float x = (float) at.x / scale + 6.0f, y = (float) at.y / scale + 6.0f;
            // A switch's legend sits 9 units right of the middle: at x + 69 on a 120-wide one
            // instead of x + 60.
            const float centre = key.isSwitch ? (2.0f * x + (float) key.w + 18.0f) / 2.0f : x + (float) key.w / 2.0f;
            const juce::Colour legend (std::strcmp (state, "-lit") == 0 ? 0xffe6f6ff : 0xff828a96);
            const auto style = styleOf (600, 10.0f, 0.08f);
            // 3.43 is half the capital height at size 10 (0.686 x 10 / 2), so before rounding it
            // is the capitals' middle, not their baseline, that meets the key's middle.
            const auto pen = placeText (style, key.caption, centre, std::round (y + (float) key.h / 2.0f + 3.43f), alignCentre, false);
            drawText (sheet, scale, style, key.caption, pen.x, pen.y, legend, {});
        }

    // Every text style of the panel, the history display and the controller sheet.
    heading ("Text styles at scale 2 (and at scale 1 on the right)");
    const struct
    {
        const char* name;
        TextStyle style;
    } styles[] = {
        { "caption 10 (600, 10, 0.08)", styleOf (600, 10.0f, 0.08f) },
        { "caption 10, upper-case flag", styleOf (600, 10.0f, 0.08f, true) },
        { "scale label (400, 10)", styleOf (400, 10.0f) },
        { "regular 11 (400, 11)", styleOf (400, 11.0f) },
        { "semibold 11 (600, 11)", styleOf (600, 11.0f) },
        { "regular 13 (400, 13)", styleOf (400, 13.0f) },
        { "title 13 (600, 13, 0.1538)", styleOf (600, 13.0f, 0.1538f) },
        { "light title 13 (400, 13, 0.1538)", styleOf (400, 13.0f, 0.1538f) },
        { "notice heading (600, 16, 0.08)", styleOf (600, 16.0f, 0.08f) },
        { "regular 16 (400, 16)", styleOf (400, 16.0f) },
        { "monospace 11 (400, 11, kind 1)", styleOf (400, 11.0f, 0.0f, false, 1) },
        { "regular 32 (400, 32)", styleOf (400, 32.0f) },
    };
    const juce::String sample = juce::String ("Brimvault Limiter: Short-term ") + juce::String::charToString (0x2212) + "14.2 LUFS 0123456789";
    for (const auto& s : styles)
    {
        flow.newRow (8);
        const float baseline = (float) flow.y / scale + s.style.size * 1.1f;
        drawText (sheet, scale, label, s.name, 10.0f, baseline, labelColour, {});

        // The cap-height guide: capitals should reach the line exactly.
        const float capTop = baseline - s.style.size * metricsFor (s.style).capHeight;
        {
            juce::Graphics g (sheet);
            g.setColour (juce::Colour (0x40ff6ad5));
            g.fillRect (juce::Rectangle<float> (200.0f * scale, capTop * scale - 0.5f, 480.0f * scale, 1.0f));
            g.fillRect (juce::Rectangle<float> (200.0f * scale, baseline * scale - 0.5f, 480.0f * scale, 1.0f));
        }
        // The copy at scale 2 starts at pixel 400 and has 1100 pixels before the one at 1500; of
        // these styles only size 32 takes the shorter text.
        const auto shortSample = s.style.size > 20.0f ? juce::String ("Short-term 0123") : sample;
        drawText (sheet, scale, s.style, shortSample, 200.0f, baseline, textColour, {});
        // At scale 1 a unit is a pixel, so the baseline is passed in pixels to line up with the
        // copy at scale 2.
        drawText (sheet, 1.0f, s.style, shortSample, 1500.0f, baseline * scale, textColour, {});
        flow.rowHeight = (int) (s.style.size * 1.5f * scale);
    }

    // Alignment: left, centred and right on a marked anchor.
    flow.newRow (24);
    const float anchorY = (float) flow.y / scale + 20.0f;
    for (int a = 0; a < 3; ++a)
    {
        const float anchor = 200.0f + 220.0f * (float) a;
        {
            juce::Graphics g (sheet);
            g.setColour (juce::Colour (0xffff6ad5));
            g.fillRect (juce::Rectangle<float> (anchor * scale - 0.5f, (anchorY - 16.0f) * scale, 1.0f, 22.0f * scale));
        }
        const auto style = styleOf (400, 13.0f);
        const auto pen = placeText (style, "Momentary", anchor, anchorY, a, false);
        drawText (sheet, scale, style, "Momentary", pen.x, pen.y, textColour, {});
    }
    flow.y += 60;
    // Drawing past the bottom edge is clipped silently, so this check is what catches content that
    // has outgrown the sheet.
    EXPECT_LT (flow.y, height);

    const juce::File file (BRIMVAULT_SAMPLE_SHEET);
    // FileOutputStream appends to an existing file, so an old sheet has to go first or the new one
    // would land behind it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (sheet.getClippedImage ({ 0, 0, width, juce::jmin (height, flow.y) }), out));
}
