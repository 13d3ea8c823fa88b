/*
 * Checks drawText pixel by pixel on opaque software images. Expected colours are worked out here
 * from the cached coverage mask of the text and the table that turns coverage into a blend weight,
 * so the table is tested on its own first. Other tests compare two drawings, or a drawing with an
 * untouched copy, to check clipping, capitals and calls that must draw nothing. The sprite cache
 * is one shared object that keeps its contents between tests, which is why the cache test clears
 * it before counting.
 */
#include <brimvault/editor/Type.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace brimvault::ui::type;

namespace
{
// The small semibold style most tests draw with; a test that needs another value changes its own
// copy.
TextStyle caption()
{
    TextStyle s;
    s.weight = 600;
    s.size = 10.0f;
    s.tracking = 0.08f;
    return s;
}

// The image is created uncleared and filled at once, so no pixel is left undefined. Several tests
// loop over the default 200 × 60 directly.
juce::Image opaqueImage (juce::Colour fill, int w = 200, int h = 60)
{
    juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), fill);
    return image;
}

// The cached mask of a text, found by the text in front of its key.
const TextSprite* spriteOf (const juce::String& text)
{
    // A key begins with the text followed by '|', so a text containing that character cannot be
    // found. The first match is returned, whatever its style or scale, and the pointer must not be
    // used after the cache is emptied.
    for (const auto& [key, sprite] : Cache::getInstance().sprites)
        if (key.upToFirstOccurrenceOf ("|", false, false) == text)
            return &sprite;
    return nullptr;
}

// The expected blend weight: coverage raised to gamma, times alpha, rounded to nearest. At full
// alpha a coverage of 128 gives 163 with gamma 0.65 and 142 with 0.85. Coverage 0 stays 0, and 255
// gives the alpha itself.
int weightFor (int coverage, double gamma, int alpha)
{
    return juce::jlimit (0, 255, (int) (std::pow (coverage / 255.0, gamma) * 255.0 * alpha / 255.0 + 0.5));
}
} // namespace

TEST (DrawTextTest, CoverageTablePicksGammaByBrightness)
{
    struct Case
    {
        juce::uint32 argb;
        double gamma;
    };
    // Brightness of a grey is its level: 0x4d is just above 0.3, 0x4c just below.
    const Case cases[] = { { 0xffffffff, 0.65 }, { 0xff000000, 0.85 }, { 0xff4d4d4d, 0.65 }, { 0xff4c4c4c, 0.85 },
                           { 0xff0000ff, 0.85 }, { 0xff00ff00, 0.65 }, { 0x80ffffff, 0.65 }, { 0x00ffffff, 0.65 } };

    // Pure blue counts as dark and pure green as bright, so brightness here is not simply the
    // largest channel. Alpha has no say in the choice of gamma: white keeps 0.65 even when fully
    // transparent.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.argb));
        const auto table = coverageTable (juce::Colour (c.argb));
        // Alpha scales the table's entries, so the blend needs no second multiplication; with
        // alpha 0 every entry is 0.
        const int alpha = (int) (c.argb >> 24);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (table[(size_t) i], weightFor (i, c.gamma, alpha)) << i;
    }
}

TEST (DrawTextTest, BlendsTheMaskWithGammaIntoOpaquePixels)
{
    struct Case
    {
        const char* what;
        juce::uint32 ground, ink;
    };
    const Case cases[] = { { "white on black", 0xff000000, 0xffffffff },
                           { "black on white", 0xffffffff, 0xff000000 },
                           { "half-transparent white", 0xff000000, 0x80ffffff },
                           { "blue on grey", 0xff404040, 0xff3080ff } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String text ("Gain 1.5");
        auto image = opaqueImage (juce::Colour (c.ground));
        // The position is given before scaling. x is deliberately fractional, so that the rounding
        // of the pen is tested too.
        const float scale = 2.0f, x = 10.3f, y = 20.0f;
        drawText (image, scale, caption(), text, x, y, juce::Colour (c.ink), {});

        // Looked up after drawing, because drawText is what puts the mask into the cache.
        const auto* sprite = spriteOf (text);
        ASSERT_NE (sprite, nullptr);
        ASSERT_TRUE (sprite->image.isValid());
        const auto table = coverageTable (juce::Colour (c.ink));
        const juce::Colour ground (c.ground), ink (c.ink);

        // The pen lands on the nearest pixel: 10.3 × 2 → 21, 20 × 2 → 40.
        const int ox = 21 + sprite->x, oy = 40 + sprite->y;
        int inked = 0;
        for (int py = 0; py < image.getHeight(); ++py)
            for (int px = 0; px < image.getWidth(); ++px)
            {
                // Turns an image pixel into a mask pixel. Outside the mask the coverage is 0, so
                // the ground must come through unchanged there.
                const int mx = px - ox, my = py - oy;
                const bool inside = mx >= 0 && my >= 0 && mx < sprite->image.getWidth() && my < sprite->image.getHeight();
                const int v = inside ? sprite->image.getPixelAt (mx, my).getAlpha() : 0;
                const int w = table[(size_t) v];
                const auto got = image.getPixelAt (px, py);
                ASSERT_EQ (got.getAlpha(), 255);
                // Integer division drops the fraction. Blue on grey with a weight of 100 gives red
                // (64 × 155 + 48 × 100) / 255 = 57.
                ASSERT_EQ (got.getRed(), (ground.getRed() * (255 - w) + ink.getRed() * w) / 255) << px << ", " << py;
                ASSERT_EQ (got.getGreen(), (ground.getGreen() * (255 - w) + ink.getGreen() * w) / 255);
                ASSERT_EQ (got.getBlue(), (ground.getBlue() * (255 - w) + ink.getBlue() * w) / 255);
                inked += w > 0 ? 1 : 0;
            }
        // Without this, an empty mask would pass every comparison above.
        EXPECT_GT (inked, 100);
    }
}

TEST (DrawTextTest, FullCoverageOfHalfAlphaBlendsHalfWay)
{
    // A full-block glyph is not guaranteed; a large bold stem has fully covered pixels.
    TextStyle big;
    big.weight = 600;
    big.size = 60.0f;
    auto image = opaqueImage (juce::Colours::black, 120, 80);
    drawText (image, 1.0f, big, "I", 30.0f, 70.0f, juce::Colour (0x80ffffff), {});

    // White on black makes the red channel equal to the blend weight, so the brightest pixel shows
    // the weight of full coverage.
    int brightest = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            brightest = juce::jmax (brightest, (int) image.getPixelAt (x, y).getRed());
    EXPECT_EQ (brightest, 128); // 255 × 128 / 255, rounded
}

TEST (DrawTextTest, ClipsToTheClipRectangleAndTheImage)
{
    const juce::String text ("CLIPPED TEXT");
    // The empty clip rectangle means no clipping beyond the image; this drawing is the reference.
    auto whole = opaqueImage (juce::Colours::black);
    drawText (whole, 1.0f, caption(), text, 5.0f, 30.0f, juce::Colours::white, {});

    auto clipped = opaqueImage (juce::Colours::black);
    // Covers columns 30 to 49 over the full height.
    const juce::Rectangle<int> clip (30, 0, 20, 60);
    drawText (clipped, 1.0f, caption(), text, 5.0f, 30.0f, juce::Colours::white, clip);

    int inside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
        {
            // Inside the clip the pixels must equal the unclipped drawing, so clipping may not
            // shift the text; outside they stay black.
            const auto expected = clip.contains (x, y) ? whole.getPixelAt (x, y) : juce::Colour (juce::Colours::black);
            ASSERT_EQ (clipped.getPixelAt (x, y), expected) << x << ", " << y;
            inside += clip.contains (x, y) && expected != juce::Colour (juce::Colours::black) ? 1 : 0;
        }
    // Guards against a clip that happens to contain no text, which would prove nothing.
    EXPECT_GT (inside, 0);

    // Half off every edge of a small image: no fault, only the visible part drawn.
    auto small = opaqueImage (juce::Colours::black, 8, 8);
    // The clip also reaches past the image on every side, so it has to be cut down to the image's
    // bounds.
    drawText (small, 1.0f, caption(), text, -20.0f, 4.0f, juce::Colours::white, { -5, -5, 100, 100 });
}

TEST (DrawTextTest, ReturnsTheBoxAndDrawsNothingWithoutInk)
{
    const auto style = caption();
    auto image = opaqueImage (juce::Colours::black);
    // A real copy of the pixels: plain assignment of a juce::Image shares them, and the drawing
    // below would change both.
    const auto before = image.createCopy();

    // The box is in units before scaling. Its left edge follows the rounded pen, 13 / 1.25 = 10.4,
    // not the 10.3 passed in.
    const auto box = drawText (image, 1.25f, style, "LEVEL", 10.3f, 30.0f, juce::Colours::white, {});
    const auto shaped = shapeText (style, "LEVEL", 1.25f);
    EXPECT_FLOAT_EQ (box.getX(), 13.0f / 1.25f); // the pen's pixel, round (12.875) = 13
    // The top is the baseline less 0.878 of the size, 30 - 8.78 = 21.22, and does not follow pixel
    // rounding.
    EXPECT_FLOAT_EQ (box.getY(), 30.0f - 10.0f * 0.878f);
    // shapeText measures in scaled pixels, hence the division.
    EXPECT_FLOAT_EQ (box.getWidth(), shaped.width / 1.25f);
    EXPECT_FLOAT_EQ (box.getHeight(), (0.878f + 0.21f) * 10.0f);

    TextStyle mono;
    mono.kind = 1;
    mono.size = 11.0f;
    // Kind 1 has its own ascent and descent: 1.3 × 11 = 14.3.
    EXPECT_FLOAT_EQ (drawText (image, 1.0f, mono, "0", 0.0f, 30.0f, juce::Colours::white, {}).getHeight(), (1.025f + 0.275f) * 11.0f);

    // Spaces: a box, no pixels. Empty text, no scale or no image: nothing at all.
    auto blank = before.createCopy();
    EXPECT_GT (drawText (blank, 1.0f, style, "   ", 10.0f, 30.0f, juce::Colours::white, {}).getWidth(), 0.0f);
    EXPECT_TRUE (drawText (blank, 1.0f, style, "", 10.0f, 30.0f, juce::Colours::white, {}).isEmpty());
    EXPECT_TRUE (drawText (blank, 0.0f, style, "LEVEL", 10.0f, 30.0f, juce::Colours::white, {}).isEmpty());
    EXPECT_TRUE (drawText (blank, -1.0f, style, "LEVEL", 10.0f, 30.0f, juce::Colours::white, {}).isEmpty());
    juce::Image none;
    EXPECT_TRUE (drawText (none, 1.0f, style, "LEVEL", 10.0f, 30.0f, juce::Colours::white, {}).isEmpty());

    // One comparison covers all the calls on blank since it was copied.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ (blank.getPixelAt (x, y), before.getPixelAt (x, y));
}

TEST (DrawTextTest, UppercaseStyleDrawsCapitals)
{
    // Only the flag differs between the two styles, so equal pixels mean the text was turned into
    // capitals before it was shaped and spaced.
    auto upperStyle = caption();
    upperStyle.uppercase = true;

    auto a = opaqueImage (juce::Colours::black), b = opaqueImage (juce::Colours::black);
    drawText (a, 1.5f, upperStyle, "Release", 4.0f, 20.0f, juce::Colours::white, {});
    drawText (b, 1.5f, caption(), "RELEASE", 4.0f, 20.0f, juce::Colours::white, {});

    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y));
}

TEST (DrawTextTest, SpriteCacheIsBoundedAndEmptiedWhenFull)
{
    // A reference to the live map, so each size below is read after the draws. Sprites left by
    // earlier tests would upset the counts.
    auto& sprites = Cache::getInstance().sprites;
    sprites.clear();
    auto image = opaqueImage (juce::Colours::black, 16, 16);
    const auto style = caption();

    // 2049 sprites may be held; the 2050th empties the map before it is stored.
    for (int i = 0; i < 2049; ++i)
        drawText (image, 1.0f, style, juce::String (i), 0.0f, 10.0f, juce::Colours::white, {});
    EXPECT_EQ (sprites.size(), 2049u);

    // Drawing a text already held adds nothing and keeps the others.
    drawText (image, 1.0f, style, "7", 0.0f, 10.0f, juce::Colours::white, {});
    EXPECT_EQ (sprites.size(), 2049u);

    drawText (image, 1.0f, style, "new", 0.0f, 10.0f, juce::Colours::white, {});
    // Only the newcomer is left: the whole map is emptied, not just its oldest entry.
    EXPECT_EQ (sprites.size(), 1u);
    EXPECT_NE (spriteOf ("new"), nullptr);

    // Each of text, face, size, tracking and scale makes its own sprite.
    auto other = style;
    other.weight = 400;
    drawText (image, 1.0f, other, "new", 0.0f, 10.0f, juce::Colours::white, {});
    // Goes back to the base style each time, so that a single property differs from the first
    // "new" sprite.
    other = style;
    other.size = 11.0f;
    drawText (image, 1.0f, other, "new", 0.0f, 10.0f, juce::Colours::white, {});
    other = style;
    other.tracking = 0.1f;
    drawText (image, 1.0f, other, "new", 0.0f, 10.0f, juce::Colours::white, {});
    drawText (image, 1.25f, style, "new", 0.0f, 10.0f, juce::Colours::white, {});
    // The first "new" and one variant each for weight, size, tracking and scale.
    EXPECT_EQ (sprites.size(), 5u);
}
