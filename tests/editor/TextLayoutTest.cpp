/*
 * Checks text measuring and placement by numbers alone, drawing nothing. measureText gives the
 * advance and the ink's edges relative to the pen and the baseline; the placement tests add those
 * to the pen that placeText returns and compare the sum with the anchor. Several tests run through
 * the shared styles and texts, so a new entry there has to satisfy all of their bounds.
 */
#include <brimvault/editor/Type.h>
#include "TextStyles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brimvault::ui::type;
using brimvault::ui::type::testing::styleOf;

namespace
{

const TextStyle styles[] = { styleOf (400, 11.0f), styleOf (600, 10.0f, 0.08f), styleOf (600, 13.0f, 0.1538f),
                             styleOf (400, 11.0f, 0.0f, false, 1), styleOf (400, 32.0f) };
const char* texts[] = { "Short-term", "INTEGRATED", "-14.2 LUFS", "Wy", "1" };

bool isWhole (float v)
{
    return v == std::floor (v);
}
} // namespace

TEST (TextLayoutTest, EmptyTextMeasuresZero)
{
    for (const auto& style : styles)
    {
        const auto m = measureText (style, {});
        EXPECT_EQ (m.advance, 0.0f);
        EXPECT_EQ (m.inkLeft, 0.0f);
        EXPECT_EQ (m.inkRight, 0.0f);
        EXPECT_EQ (m.inkTop, 0.0f);
        EXPECT_EQ (m.inkBottom, 0.0f);
    }
}

TEST (TextLayoutTest, MeasuresAreConsistent)
{
    for (const auto& style : styles)
        for (const char* text : texts)
        {
            SCOPED_TRACE (juce::String (text) + " at " + juce::String (style.size));
            const auto m = measureText (style, text);
            EXPECT_GT (m.advance, 0.0f);
            EXPECT_LT (m.inkLeft, m.inkRight);
            EXPECT_GT (m.inkTop, 0.0f);
            // Ink heights count upwards from the baseline, and ascent is a fraction of the size.
            EXPECT_LE (m.inkTop, style.size * metricsFor (style).ascent + 0.5f);
            // The last glyph may reach past its advance, here by at most a fifth of the size: 2.2
            // units at size 11.
            EXPECT_LE (m.inkRight, m.advance + style.size * 0.2f);

            // Twice the size, twice every measure.
            auto doubled = style;
            // Tracking is a fraction of the size, so it doubles along with it: 0.08 is 0.8 units
            // at size 10 and 1.6 at size 20.
            doubled.size *= 2.0f;
            const auto d = measureText (doubled, text);
            EXPECT_NEAR (d.advance, 2.0f * m.advance, 0.15f);
            EXPECT_NEAR (d.inkRight - d.inkLeft, 2.0f * (m.inkRight - m.inkLeft), 0.15f);
        }
}

TEST (TextLayoutTest, TrackingAddsSpaceBetweenGlyphsOnly)
{
    for (const char* text : texts)
    {
        SCOPED_TRACE (text);
        const auto plain = measureText (styleOf (600, 10.0f), text);
        const auto tracked = measureText (styleOf (600, 10.0f, 0.2f), text);
        // "Short-term" has 10 characters, so 9 gaps of 0.2 x 10 = 2 units add 18; "1" has no gap
        // and must not grow. A text added to the table needs one glyph per character for this
        // count to hold.
        const int gaps = juce::String (text).length() - 1;

        // No tracking after the last glyph.
        EXPECT_NEAR (tracked.advance - plain.advance, gaps * 0.2f * 10.0f, 1.0e-3f);
        EXPECT_NEAR (tracked.inkRight - plain.inkRight, gaps * 0.2f * 10.0f, 0.07f);
        EXPECT_NEAR (tracked.inkLeft, plain.inkLeft, 1.0e-3f);

        // The shaped width does hold the tracking after the last glyph.
        const auto shaped = shapeText (styleOf (600, 10.0f, 0.2f), text, 3.0f);
        // The shaped width is in pixels at scale 3; divided by 3 it exceeds the advance by one
        // gap, 2 units.
        EXPECT_NEAR (shaped.width / 3.0f, tracked.advance + 0.2f * 10.0f, 0.01f);
    }
    EXPECT_EQ (shapeText (styleOf (400, 11.0f), {}, 1.0f).width, 0.0f);
}

TEST (TextLayoutTest, UppercaseStylesMeasureAndPlaceTheTextTheyDraw)
{
    const auto upper = styleOf (600, 10.0f, 0.08f, true);
    const auto plain = styleOf (600, 10.0f, 0.08f, false);

    for (const char* text : { "integrated", "Short-term max", "dB" })
    {
        SCOPED_TRACE (text);
        // The plain style gets ready-made capitals, so measuring the lower-case letters by mistake
        // would show as a different width.
        const auto capitals = juce::String (text).toUpperCase();
        const auto a = measureText (upper, text), b = measureText (plain, capitals);
        EXPECT_FLOAT_EQ (a.advance, b.advance);
        EXPECT_FLOAT_EQ (a.inkRight, b.inkRight);
        EXPECT_FLOAT_EQ (a.inkTop, b.inkTop);

        for (int alignment : { 0, 1, 2 })
            EXPECT_EQ (placeText (upper, text, 500.0f, 40.0f, alignment, false),
                       placeText (plain, capitals, 500.0f, 40.0f, alignment, false));
    }
}

TEST (TextLayoutTest, PlacementPutsTheInkAtTheAnchor)
{
    const float anchors[] = { 10.0f, 10.4f, 10.5f, 333.25f, 904.0f };

    for (const auto& style : styles)
        for (const char* text : texts)
            for (const float x : anchors)
            {
                SCOPED_TRACE (juce::String (text) + " at " + juce::String (x) + ", size " + juce::String (style.size));
                const auto m = measureText (style, text);

                // Left: the ink starts at x or just after it, on a whole unit.
                const auto left = placeText (style, text, x, 20.3f, alignLeft, false);
                EXPECT_TRUE (isWhole (left.x));
                // With the whole-unit pen this leaves one answer: if the ink starts 0.6 after the
                // pen and x is 10.4, pen 10 puts it at 10.6, while 9 would put it at 9.6, before
                // the anchor.
                EXPECT_GE (left.x + m.inkLeft, x - 1.0e-4f);
                EXPECT_LT (left.x + m.inkLeft, x + 1.0f);

                // Right: the ink ends at x or just before it.
                const auto right = placeText (style, text, x, 20.3f, alignRight, false);
                EXPECT_TRUE (isWhole (right.x));
                // Here the pen rounds down: ink ending 50.3 after the pen, for x = 333.25, needs
                // pen 282 and ends at 332.3.
                EXPECT_LE (right.x + m.inkRight, x + 1.0e-4f);
                EXPECT_GT (right.x + m.inkRight, x - 1.0f);

                // Centred: the ink's middle within half a unit of x.
                const auto centre = placeText (style, text, x, 20.3f, alignCentre, false);
                EXPECT_TRUE (isWhole (centre.x));
                // Rounding to a whole unit moves the pen by half a unit at most; the 1e-4 covers
                // float error, as neighbouring floats near 904 are about 6e-5 apart.
                EXPECT_LE (std::abs (centre.x + (m.inkLeft + m.inkRight) / 2.0f - x), 0.5f + 1.0e-4f);

                EXPECT_EQ (left.y, 20.0f);
            }

    // The baseline goes to the nearest whole unit, and a half goes up.
    EXPECT_EQ (placeText (styles[0], "A", 0.0f, 20.5f, alignLeft, false).y, 21.0f);
    EXPECT_EQ (placeText (styles[0], "A", 0.0f, 20.49f, alignLeft, false).y, 20.0f);
}

TEST (TextLayoutTest, StableDigitsPlaceNumbersByTheirAdvance)
{
    const auto style = styleOf (400, 32.0f);
    const float x = 500.0f;

    // Centred: moved by half their own advance, centred on the ink of "00.0",
    // so two numbers differ only by half the difference of their advances.
    const auto a = measureText (style, "12.3"), b = measureText (style, "18.8"), zeros = measureText (style, "00.0");
    const auto pa = placeText (style, "12.3", x, 100.0f, alignCentre, true);
    const auto pb = placeText (style, "18.8", x, 100.0f, alignCentre, true);

    // Say the advance is 60 and the zeros have advance 64 with ink from 2 to 60: the correction is
    // 31 - 32 = -1 and the pen lands at 500 - 30 + 1 = 471. The number's own ink plays no part, so
    // a digit's shape can't shift it.
    const float exactA = x - a.advance / 2.0f - ((zeros.inkLeft + zeros.inkRight) / 2.0f - zeros.advance / 2.0f);
    EXPECT_EQ (pa.x, std::floor (exactA + 0.5f));
    // Each pen is rounded by up to half a unit, so their distance can be off by one.
    EXPECT_LE (std::abs ((pa.x - pb.x) - (b.advance - a.advance) / 2.0f), 1.0f);

    // Monospace digits share one advance: the number never moves.
    const auto mono = styleOf (400, 11.0f, 0.0f, false, 1);
    EXPECT_EQ (placeText (mono, "12.3", x, 0.0f, alignCentre, true), placeText (mono, "88.8", x, 0.0f, alignCentre, true));

    // Right: the advance ends at x. Left: the pen stays at x.
    const auto right = placeText (style, "12.3", x, 0.0f, alignRight, true);
    // This rounds to the nearest unit, so the advance may end up to half a unit past x, whereas
    // ink placement stops at or before it.
    EXPECT_EQ (right.x, std::floor (x - a.advance + 0.5f));
    EXPECT_EQ (placeText (style, "12.3", 10.4f, 0.0f, alignLeft, true).x, 10.0f);
}
