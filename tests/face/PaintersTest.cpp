/*
 * Checks the face's drawing helpers on small in-memory images, reading the result back pixel by
 * pixel. The image tests paint onto a layer, or rescale one, and compare the pixels with values
 * worked out by hand or with a copy taken beforehand. Stored bytes are premultiplied, while
 * getPixelAt gives a colour with alpha divided out, so checks on the storage itself go through
 * raw. Checks that something stayed untouched are often paired with one that something did change,
 * because a painter that drew nothing would pass the first kind alone.
 */
#include <brimvault/face/Painters.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace brimvault::ui;

namespace
{
// The software image type keeps the pixels in ordinary memory, which raw relies on. clear replaces
// pixels instead of blending, so a translucent colour is stored with its own alpha.
juce::Image filled (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), c);
    return image;
}

// Reads the four stored bytes as they are. The cast holds only for ARGB images, and (x, y) must
// lie inside the image because nothing here checks it. The pixel is returned by value, so it
// outlives the mapping.
juce::PixelARGB raw (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    return *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
}

// Every pixel is valid premultiplied ARGB: no colour channel above alpha.
bool premultipliedValid (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = raw (image, x, y);
            if (p.getRed() > p.getAlpha() || p.getGreen() > p.getAlpha() || p.getBlue() > p.getAlpha())
                return false;
        }
    return true;
}

// Counts differing pixels, each comparison adding 0 or 1. The loops follow the size of a, so both
// images must be equally large for the count to mean anything.
int countChanged (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y);
    return n;
}
} // namespace

TEST (PaintersTest, HashNoiseIsBoundedAndRepeatable)
{
    // Each bound starts at the far end of the allowed range, so samples pull lo down and hi up.
    // The area includes negative coordinates. A NaN would slip past min and max, but it fails the
    // equality check because it never equals itself.
    float lo = 1.0f, hi = -1.0f;
    for (int y = -50; y < 50; ++y)
        for (int x = -50; x < 50; ++x)
        {
            const float n = hashNoise (x, y);
            EXPECT_EQ (n, hashNoise (x, y));
            lo = std::min (lo, n);
            hi = std::max (hi, n);
        }
    EXPECT_GE (lo, -1.0f);
    EXPECT_LE (hi, 1.0f);
    EXPECT_LT (lo, -0.5f); // it actually spreads
    EXPECT_GT (hi, 0.5f);
}

TEST (PaintersTest, GrainOfAmountOneMovesChannelsByAtMostOneAndNeverOverflows)
{
    // White and black sit at the ends of the byte range, where a step too far would wrap: 255 + 1
    // stored as 0 differs from the base by 255, far over the limit of 1.
    for (auto base : { juce::Colour (0xff808080), juce::Colour (0xffffffff), juce::Colour (0xff000000) })
    {
        auto layer = filled (64, 64, base);
        addGrain (layer, layer.getBounds().expanded (10), 1.0f); // a rectangle past the layer is limited to it
        int moved = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                const auto p = raw (layer, x, y);
                EXPECT_EQ (p.getAlpha(), 255);
                EXPECT_LE (std::abs ((int) p.getRed() - (int) base.getRed()), 1);
                // Grain has to shift the three channels equally, or a grey surface would pick up
                // coloured specks.
                EXPECT_EQ (p.getRed(), p.getGreen());
                EXPECT_EQ (p.getRed(), p.getBlue());
                moved += p.getRed() != base.getRed();
            }
        // Without this, grain that changed nothing would pass the checks above.
        EXPECT_GT (moved, 0);
    }

    // Repainting a region reproduces its grain exactly.
    auto a = filled (32, 32, juce::Colour (0xff404040)), b = a.createCopy();
    addGrain (a, a.getBounds(), 6.0f);
    // This rectangle starts at (8, 8), so noise counted from the rectangle's corner and not from
    // the layer's would give different pixels here.
    addGrain (b, { 8, 8, 16, 16 }, 6.0f);
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x)
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y));
}

TEST (PaintersTest, RoundedGrainStaysInsideTheDisc)
{
    auto layer = filled (40, 40, juce::Colour (0xff808080));
    // A juce::Image is a shared handle, so a plain assignment would change along with the layer.
    // createCopy gives separate pixels to compare with.
    const auto before = layer.createCopy();
    addRoundedGrain (layer, 2.0f, { 0.0f, 0.0f, 20.0f, 20.0f }, 10.0f, 0.2f, {});
    // The corners of the square lie outside the disc of radius 20 pixels.
    EXPECT_EQ (layer.getPixelAt (1, 1), before.getPixelAt (1, 1));
    // At scale 2 the 20-unit square covers 40 pixels and the radius of 10 becomes 20. Pixel (1, 1)
    // has its centre at (1.5, 1.5), about 26 pixels from the middle at (20, 20), so it lies
    // outside; (38, 38) mirrors it. The disc covers about 1257 pixels, so more than 600 changes
    // means roughly half of it or more.
    EXPECT_EQ (layer.getPixelAt (38, 38), before.getPixelAt (38, 38));
    EXPECT_GT (countChanged (layer, before), 600);

    // The clip limits it further.
    auto clipped = before.createCopy();
    // The clip is in layer pixels, not in scaled units: taken as units, a width of 20 would reach
    // pixel 40 and let grain into the right half. The empty clip in the call above limits nothing.
    addRoundedGrain (clipped, 2.0f, { 0.0f, 0.0f, 20.0f, 20.0f }, 10.0f, 0.2f, { 0, 0, 20, 40 });
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 40; ++x)
            ASSERT_EQ (clipped.getPixelAt (x, y), before.getPixelAt (x, y));
}

// Compares blurLine with a slow, direct version of the same filter: three passes of a moving
// average 2r + 1 samples wide, worked in double so that its own rounding stays far below the
// tolerance.
TEST (PaintersTest, BlurLineMatchesThreeBoxFiltersWithZerosOutside)
{
    std::vector<float> line (37);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = (float) ((i * 7919) % 13) / 13.0f;

    // The radius of 40 is longer than the 37 samples, so the window covers the whole line from
    // every position, and a running sum has to cope with both ends lying outside at once.
    for (int r : { 1, 3, 8, 40 })
    {
        std::vector<double> expect (line.begin(), line.end());
        for (int pass = 0; pass < 3; ++pass)
        {
            std::vector<double> next (expect.size());
            for (int j = 0; j < (int) expect.size(); ++j)
            {
                double sum = 0.0;
                for (int k = j - r; k <= j + r; ++k)
                    if (k >= 0 && k < (int) expect.size())
                        sum += expect[(size_t) k];
                // The divisor stays at the full width near the ends, so samples beyond the line
                // count as zeros and the result fades there. With r = 1 and first samples 0 and
                // 2/13, the first output of pass one is (0 + 0 + 2/13) / 3, about 0.051.
                next[(size_t) j] = sum / (2 * r + 1);
            }
            expect = next;
        }

        // Strided: every other float of a doubled line.
        std::vector<float> strided (line.size() * 2, -9.0f);
        for (size_t i = 0; i < line.size(); ++i)
            strided[i * 2] = line[i];
        std::vector<float> scratch;
        // The length is the number of samples, 37, not the 74 floats in the buffer; the stride of
        // 2 steps over the gaps.
        blurLine (strided.data(), (int) line.size(), 2, r, scratch);
        for (size_t i = 0; i < line.size(); ++i)
        {
            EXPECT_NEAR (strided[i * 2], expect[i], 1e-5) << "r " << r << " at " << i;
            // The gaps hold -9, which no average of values between 0 and 1 can give, so a write
            // between the samples would show.
            EXPECT_EQ (strided[i * 2 + 1], -9.0f);
        }
    }
}

TEST (PaintersTest, ShadowOfTinyRadiusIsThePathsOwnCoverageMovedAndTinted)
{
    auto layer = filled (40, 40, juce::Colour (0xffffffff));
    juce::Path square;
    square.addRectangle (10.0f, 10.0f, 8.0f, 8.0f);
    drawShadow (layer, 1.0f, square, juce::Colour (0xff000000), 0.5f, { 3.0f, 2.0f }, {});

    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            // The square from 10 to 18 moves by (3, 2) to x 13 to 21 and y 12 to 20, upper ends
            // excluded. Its edges fall on whole pixels, so coverage is all or nothing, and a
            // radius of 0.5 must add no soft border.
            const bool inside = x >= 13 && x < 21 && y >= 12 && y < 20;
            ASSERT_EQ (layer.getPixelAt (x, y).getARGB(), inside ? 0xff000000u : 0xffffffffu) << x << "," << y;
        }
}

TEST (PaintersTest, ShadowBlursAlikeAcrossRowsAndColumns)
{
    // A centred square's shadow is symmetric under swapping x and y; a row
    // pass that differed from the column pass would break that.
    auto layer = filled (101, 101, juce::Colour (0xffffffff));
    juce::Path square;
    square.addRectangle (40.0f, 40.0f, 21.0f, 21.0f);
    // The square runs from 40 to 61, so its centre is the middle of pixel 50 on a layer of 101. An
    // even layer size would have no such middle pixel.
    drawShadow (layer, 1.0f, square, juce::Colour (0xff000000), 16.0f, {}, {});

    EXPECT_LT (layer.getPixelAt (50, 50).getRed(), 128);      // dark inside
    EXPECT_GT (layer.getPixelAt (50, 30).getRed(), 128);      // soft outside
    EXPECT_LT (layer.getPixelAt (50, 30).getRed(), 255);
    // A pair of mirrored pixels may differ by one level, which leaves room for rounding but not
    // for a different filter.
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 101; ++x)
            ASSERT_LE (std::abs ((int) layer.getPixelAt (x, y).getRed() - (int) layer.getPixelAt (y, x).getRed()), 1);
}

TEST (PaintersTest, ShadowKeepsATransparentLayerPremultiplied)
{
    // Moving channels toward the colour while alpha only grows to floor (a × 255)
    // leaves a channel above alpha on transparent pixels unless it is limited.
    for (auto colour : { juce::Colour (0xffe4eaff), juce::Colour (0x80ffffff), juce::Colour (0xffff6ad5) })
    {
        juce::Image layer (juce::Image::ARGB, 60, 60, true, juce::SoftwareImageType());
        // Only the left half gets a translucent fill, and the disc spans x 20 to 40, so one shadow
        // falls on both translucent and fully transparent pixels.
        layer.clear ({ 0, 0, 30, 60 }, juce::Colour (0x40102030));
        juce::Path disc;
        disc.addEllipse (20.0f, 20.0f, 20.0f, 20.0f);
        drawShadow (layer, 1.0f, disc, colour, 8.0f, {}, {});
        EXPECT_TRUE (premultipliedValid (layer)) << colour.toString();
        // Pixel (30, 30) is in the first transparent column, under the disc's middle. Alpha there
        // proves that the shadow was drawn, since the untouched layer is already valid.
        EXPECT_GT (layer.getPixelAt (30, 30).getAlpha(), 0);
    }
}

TEST (PaintersTest, ShadowHonoursClipAndIgnoresEmptyInput)
{
    auto layer = filled (60, 60, juce::Colour (0xffffffff));
    const auto before = layer.createCopy();
    juce::Path disc;
    disc.addEllipse (20.0f, 20.0f, 20.0f, 20.0f);
    drawShadow (layer, 1.0f, disc, juce::Colour (0xff000000), 8.0f, {}, { 0, 0, 30, 60 });
    for (int y = 0; y < 60; ++y)
        for (int x = 30; x < 60; ++x)
            ASSERT_EQ (layer.getPixelAt (x, y), before.getPixelAt (x, y));
    // Column 29 is the last one inside the clip, so the shadow must reach right up to the clip's
    // edge.
    EXPECT_NE (layer.getPixelAt (29, 30), before.getPixelAt (29, 30));

    auto untouched = before.createCopy();
    drawShadow (untouched, 1.0f, juce::Path(), juce::Colour (0xff000000), 8.0f, {}, {});
    drawShadow (untouched, 1.0f, disc, juce::Colour (0xff000000), 8.0f, { 500.0f, 500.0f }, {}); // off the layer
    // Here the scale is the value that is not a number, and nothing is drawn. The three calls
    // share one image because none of them may leave a mark; the next call does draw, so the count
    // has to come first.
    drawShadow (untouched, std::nanf (""), disc, juce::Colour (0xff000000), 8.0f, {}, {});
    EXPECT_EQ (countChanged (untouched, before), 0);

    // A radius that is not a number draws the unblurred shape rather than failing.
    drawShadow (untouched, 1.0f, disc, juce::Colour (0xff000000), std::nanf (""), {}, {});
    EXPECT_EQ (untouched.getPixelAt (30, 30).getARGB(), 0xff000000u);
    EXPECT_EQ (untouched.getPixelAt (5, 5), before.getPixelAt (5, 5));
}

TEST (PaintersTest, IconsStrokeFillOrDrawNothing)
{
    // Draws one icon centred at (10, 10) units, which is pixel (20, 20) at scale 2. The graphics
    // context is released before the layer is returned, so no drawing is still open when the
    // pixels are read.
    const auto draw = [] (const juce::String& name) {
        auto layer = filled (40, 40, juce::Colour (0xff000000));
        auto g = layerGraphics (layer, 2.0f, {});
        drawIcon (*g, name, 10.0f, 10.0f, juce::Colour (0xffffffff));
        g.reset();
        return layer;
    };

    // "dots" fills: the middle of the centre dot is lit.
    EXPECT_GT (draw ("dots").getPixelAt (20, 20).getRed(), 200);
    // "copy" strokes its square: inside the square (around (11.5, 11.5)) stays dark, its edge is lit.
    const auto copy = draw ("copy");
    EXPECT_LT (copy.getPixelAt (23, 23).getRed(), 40);
    EXPECT_GT (copy.getPixelAt (15, 23).getRed(), 100);
    // "plus" crosses at the centre.
    EXPECT_GT (draw ("plus").getPixelAt (20, 20).getRed(), 200);
    // A name outside the set draws nothing; so does the empty name.
    const auto black = filled (40, 40, juce::Colour (0xff000000));
    // "pluss" is a known name with one letter added, so a lookup that matched only the beginning
    // would draw a plus and fail.
    EXPECT_EQ (countChanged (draw ("pluss"), black), 0);
    EXPECT_EQ (countChanged (draw (""), black), 0);

    for (auto name : { "left", "right", "down", "minus", "plus", "close", "copy", "undo", "redo", "dots", "power" })
        EXPECT_FALSE (iconPath (name).isEmpty()) << name;
    // "redo" is "undo" mirrored.
    const auto undo = iconPath ("undo").getBounds(), redo = iconPath ("redo").getBounds();
    // Mirroring about x = 0 negates the left and right edges and swaps them: bounds from -4 to 6
    // would become -6 to 4. The vertical extent stays the same.
    EXPECT_FLOAT_EQ (undo.getX(), -redo.getRight());
    EXPECT_FLOAT_EQ (undo.getY(), redo.getY());
}

TEST (PaintersTest, RescaleAveragesByAreaAndKeepsThinLines)
{
    // A 1-pixel white line every 4 pixels at 4x becomes 25 % grey at 1x.
    juce::Image source (juce::Image::ARGB, 16, 8, true, juce::SoftwareImageType());
    source.clear (source.getBounds(), juce::Colour (0xff000000));
    // White columns at 0, 4, 8 and 12 put exactly one in each block of four, so all output pixels
    // must be equal. Picking single source pixels would give pure black or pure white.
    for (int x = 0; x < 16; x += 4)
        source.clear ({ x, 0, 1, 8 }, juce::Colour (0xffffffff));
    const auto down = rescaleImage (source, 4, 2);
    ASSERT_EQ (down.getWidth(), 4);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ (down.getPixelAt (x, 0).getARGB(), 0xff404040u); // 63.75 rounds up to 64

    // A non-integer ratio: 3 → 2 takes one and a half source pixels each.
    juce::Image three (juce::Image::ARGB, 3, 1, true, juce::SoftwareImageType());
    three.setPixelAt (0, 0, juce::Colour (0xff000000));
    three.setPixelAt (1, 0, juce::Colour (0xffffffff));
    three.setPixelAt (2, 0, juce::Colour (0xff000000));
    const auto two = rescaleImage (three, 2, 1);
    EXPECT_EQ (two.getPixelAt (0, 0).getRed(), 85); // (0 × 1 + 255 × 0.5) / 1.5
    EXPECT_EQ (two.getPixelAt (1, 0).getRed(), 85);

    // The same size is an exact copy; nonsense sizes give a null image.
    EXPECT_EQ (countChanged (rescaleImage (source, 16, 8), source), 0);
    EXPECT_FALSE (rescaleImage (source, 0, 8).isValid());
    EXPECT_FALSE (rescaleImage (juce::Image(), 4, 4).isValid());
}

TEST (PaintersTest, GeometryHelpers)
{
    struct Case
    {
        float x, y;
        bool inside;
    };
    const juce::Rectangle<float> rect (0.0f, 0.0f, 20.0f, 10.0f);
    // The corner arc has its centre at (3, 3). Point (0.5, 0.5) is about 3.54 away, beyond the
    // radius of 3, while (1.5, 1.5) is about 2.12 away. Point (3, 0.2) is where the arc has ended
    // and the straight top edge begins.
    const Case cases[] = { { 10.0f, 5.0f, true }, { 0.5f, 0.5f, false }, { 1.5f, 1.5f, true }, { 19.9f, 5.0f, true },
                           { 20.5f, 5.0f, false }, { 3.0f, 0.2f, true } };
    for (const auto& c : cases)
        EXPECT_EQ (insideRoundedRect (rect, 3.0f, { c.x, c.y }), c.inside) << c.x << "," << c.y;

    // Angles are in degrees, clockwise from the top, with y growing downwards: 0 gives (10, 5) and
    // 90 gives (15, 10).
    const auto up = pointOnArc ({ 10.0f, 10.0f }, 5.0f, 0.0f);
    const auto right = pointOnArc ({ 10.0f, 10.0f }, 5.0f, 90.0f);
    EXPECT_NEAR (up.x, 10.0f, 1e-5f);
    EXPECT_NEAR (up.y, 5.0f, 1e-5f);
    EXPECT_NEAR (right.x, 15.0f, 1e-5f);
    EXPECT_NEAR (right.y, 10.0f, 1e-5f);

    // The corner radius never exceeds half the short side.
    const auto pill = roundedRectPath ({ 0.0f, 0.0f, 40.0f, 10.0f }, 30.0f);
    // The radius of 30 is cut to 5, half the height. The corner centre is then (5, 5), and (0.5,
    // 0.5) is about 6.4 away, outside the shape.
    EXPECT_TRUE (pill.contains (20.0f, 0.5f));
    EXPECT_FALSE (pill.contains (0.5f, 0.5f));
}
