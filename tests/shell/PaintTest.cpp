// The editor's paint on a real processor without a display: the two layers
// are built at the first paint and again whenever the physical size changes,
// and what the window shows is the frame layer, one pixel per physical pixel.

#include "ShellFixture.h"

using brimvault::test::ShellTest;

namespace
{
const brimvault::test::ShellEnvironment environment;
const brimvault::test::TemporarySettingsFolder temporaryFolder;

// Paints the editor into an image of its size times the physical scale.
juce::Image paintAt (BrimvaultAudioProcessorEditor& editor, float physicalScale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (editor.getWidth() * physicalScale),
                       juce::roundToInt (editor.getHeight() * physicalScale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (physicalScale));
    editor.paint (g);
    return image;
}
} // namespace

TEST_F (ShellTest, TheLayersFollowThePhysicalSizeAndStayWhileItHolds)
{
    auto editor = openEditor();
    EXPECT_FALSE (editor->getSurface().frameLayer.isValid());

    struct Case { int width, height; float physical; int pixelWidth, pixelHeight; };
    const Case cases[] = {
        { 1040, 640, 1.0f, 1040, 640 },
        { 780, 480, 1.0f, 780, 480 },
        { 1404, 864, 1.0f, 1404, 864 },  // a host's size between the steps
        { 1040, 640, 2.0f, 2080, 1280 }, // a display at 200 %
        { 1300, 800, 1.5f, 1950, 1200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " at " + juce::String (c.physical));
        editor->setBounds (0, 0, c.width, c.height);
        const auto shown = paintAt (*editor, c.physical);

        const auto& surface = editor->getSurface();
        EXPECT_EQ (surface.pixelWidth, c.pixelWidth);
        EXPECT_EQ (surface.pixelHeight, c.pixelHeight);
        EXPECT_FLOAT_EQ (surface.scale, (float) c.pixelWidth / 1040.0f);
        EXPECT_EQ (surface.frameLayer.getWidth(), c.pixelWidth);
        EXPECT_EQ (surface.panelLayer.getHeight(), c.pixelHeight);
        EXPECT_TRUE (surface.frameLayer.getPixelData()->createType()->getTypeID()
                     == juce::SoftwareImageType().getTypeID());

        // The window shows the frame layer pixel for pixel.
        for (auto p : { juce::Point<int> (5, 5), juce::Point<int> (c.pixelWidth / 2, c.pixelHeight / 2),
                        juce::Point<int> (c.pixelWidth - 2, c.pixelHeight - 2) })
            EXPECT_EQ (shown.getPixelAt (p.x, p.y).getARGB(), surface.frameLayer.getPixelAt (p.x, p.y).getARGB())
                << p.toString();

        // The same size again keeps the layers.
        const auto* before = surface.frameLayer.getPixelData();
        paintAt (*editor, c.physical);
        EXPECT_EQ (surface.frameLayer.getPixelData(), before);
    }
}

TEST_F (ShellTest, AStyleChangeRepaintsThePanelOnTheNextTick)
{
    auto editor = openEditor();
    paintAt (*editor, 1.0f);
    double now = 1.0;
    editor->tickFrame (now);
    EXPECT_EQ (editor->getFace().paintedStyle, editor->getFace().styleIndex());

    auto* style = processor->getValueTreeState().getParameter ("style");
    for (float v : { 0.0f, 1.0f, 0.5f })
    {
        style->setValueNotifyingHost (v);
        const int wanted = editor->getFace().styleIndex();
        editor->tickFrame (now += 0.02);
        EXPECT_EQ (editor->getFace().paintedStyle, wanted) << v;
        EXPECT_EQ (editor->getHistory().getSettings().style, wanted) << v;
    }
}

TEST_F (ShellTest, OpeningTheAdvancedPanelRedrawsTheHistoryInTheSameTick)
{
    auto editor = openEditor();
    paintAt (*editor, 1.0f);
    double now = 1.0;
    editor->tickFrame (now);
    editor->tickFrame (now += 0.02);

    // The card's area over the history, before and after the tick that opens it.
    const auto& layer = editor->getSurface().frameLayer;
    const auto snapshot = [&] { return layer.createCopy(); };
    const auto closed = snapshot();

    auto& face = editor->getFace();
    face.setAdvancedShown (true);
    ASSERT_TRUE (face.overlayDirty);
    editor->tickFrame (now += 0.02);
    EXPECT_FALSE (face.overlayDirty);

    const auto open = snapshot();
    int changed = 0;
    for (int y = 284; y < 592; y += 4)
        for (int x = 70; x < 786; x += 4)
            changed += open.getPixelAt (x, y) != closed.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 100) << "the advanced card did not appear over the history";

    // Outside the card's area nothing moved (the history holds no frames).
    EXPECT_EQ (open.getPixelAt (20, 100), closed.getPixelAt (20, 100));
}
