/*
 * Pins down two operations of Surface: turning a rectangle in design units into whole layer
 * pixels, and copying a pixel rectangle from the panel layer to the frame layer. Both get
 * rectangles partly or wholly outside the layer, and a Surface that has not been set up yet.
 */
#include <brimvault/editor/Surface.h>

#include <gtest/gtest.h>

#include <limits>

using brimvault::ui::Surface;

namespace
{
Surface surfaceOf (int width, int height)
{
    Surface s;
    s.pixelWidth = width;
    s.pixelHeight = height;
    // The design is 1040 units wide and the width alone sets the scale: 780 pixels give 0.75,
    // whatever the height.
    s.scale = (float) width / 1040.0f;
    return s;
}
} // namespace

TEST (SurfaceTest, PixelRectFloorsTopLeftCeilsBottomRightAndClips)
{
    struct Case
    {
        const char* what;
        int width, height;
        juce::Rectangle<float> design;
        juce::Rectangle<int> expected;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The edges are rounded, not the size: the inner case spans 12.2 to 18.4 across, so 12 to 19
    // and a width of 7, though 5.2 units are just 6.2 pixels. A rectangle that merely touches a
    // side edge keeps its position with zero width; one wholly outside becomes all zeros. The NaN
    // and huge rows matter because converting such floats to int is undefined in C++.
    const Case cases[] = {
        // 1234 / 1040 = 1.18654: 36 s = 42.7, 890 s = 1056.02, 520.5 s = 617.6
        { "fractional scale", 1234, 759, { 0.0f, 36.0f, 890.0f, 484.5f }, { 0, 42, 1057, 576 } },
        { "fractional scale, inner", 1234, 759, { 10.3f, 20.6f, 5.2f, 0.1f }, { 12, 24, 7, 1 } },
        { "scale 0.75", 780, 480, { 0.0f, 36.0f, 890.0f, 484.0f }, { 0, 27, 668, 363 } },
        { "scale 1, whole units", 1040, 640, { 100.0f, 50.0f, 20.0f, 10.0f }, { 100, 50, 20, 10 } },
        { "past the right and bottom edges", 1040, 640, { 1000.0f, 600.0f, 100.0f, 100.0f }, { 1000, 600, 40, 40 } },
        { "reaching left of and above the layer", 1040, 640, { -5.5f, -3.0f, 10.0f, 10.0f }, { 0, 0, 5, 7 } },
        { "wholly left of the layer", 1040, 640, { -100.0f, 10.0f, 50.0f, 10.0f }, { 0, 0, 0, 0 } },
        { "wholly below the layer", 1040, 640, { 10.0f, 700.0f, 50.0f, 10.0f }, { 0, 0, 0, 0 } },
        { "touching the left edge", 1040, 640, { -10.0f, 20.0f, 10.0f, 5.0f }, { 0, 20, 0, 5 } },
        { "touching the right edge", 1040, 640, { 1040.0f, 20.0f, 10.0f, 5.0f }, { 1040, 20, 0, 5 } },
        { "before the first paint", 0, 0, { 0.0f, 36.0f, 890.0f, 484.0f }, { 0, 0, 0, 0 } },
        { "not a number", 1040, 640, { nan, 0.0f, 10.0f, 10.0f }, { 0, 0, 0, 0 } },
        { "huge", 1040, 640, { -1.0e30f, -1.0e30f, 2.0e30f, 2.0e30f }, { 0, 0, 1040, 640 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = surfaceOf (c.width, c.height);
        const auto r = s.pixelRect (c.design);
        EXPECT_EQ (r, c.expected) << r.toString();
    }

    // Before the first paint the scale itself is 0 too.
    EXPECT_EQ (Surface().pixelRect ({ 5.0f, 5.0f, 10.0f, 10.0f }), juce::Rectangle<int>());
}

TEST (SurfaceTest, CopyPanelToFrameCopiesOnlyTheClippedRectangle)
{
    Surface s = surfaceOf (40, 30);
    s.panelLayer = juce::Image (juce::Image::ARGB, 40, 30, false, juce::SoftwareImageType());
    s.frameLayer = juce::Image (juce::Image::ARGB, 40, 30, false, juce::SoftwareImageType());

    // Red reaches 234 and green 232, so neither wraps and each pixel has its own colour; blue 77
    // differs from the frame colour's 48. Full opacity lets the colours come back unchanged from
    // the premultiplied ARGB image.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            s.panelLayer.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 6), (juce::uint8) (y * 8), (juce::uint8) 77, (juce::uint8) 255));

    const auto frameColour = juce::Colour (0xff102030);
    const juce::Rectangle<int> cases[] = { { 5, 4, 10, 6 }, { 30, 20, 50, 50 }, { -10, -10, 12, 13 }, { 0, 0, 0, 10 }, { 60, 0, 5, 5 } };

    for (const auto& rect : cases)
    {
        SCOPED_TRACE (rect.toString());
        // A fresh frame for each case, so pixels copied by an earlier one can't hide a missing
        // copy.
        s.frameLayer.clear (s.frameLayer.getBounds(), frameColour);
        s.copyPanelToFrame (rect);

        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
            {
                const auto expected = rect.contains (x, y) ? s.panelLayer.getPixelAt (x, y) : frameColour;
                ASSERT_EQ (s.frameLayer.getPixelAt (x, y), expected) << x << ", " << y;
            }
    }
}

TEST (SurfaceTest, CopyPanelToFrameWithoutLayersDoesNothing)
{
    Surface s;
    s.copyPanelToFrame ({ 0, 0, 10, 10 });

    // Now just the source is missing; the frame, cleared on creation, has to stay transparent.
    s.frameLayer = juce::Image (juce::Image::ARGB, 8, 8, true, juce::SoftwareImageType());
    s.copyPanelToFrame ({ 0, 0, 10, 10 });
    EXPECT_EQ (s.frameLayer.getPixelAt (3, 3).getARGB(), 0u);
}
