// The editor on a real processor without a display: its sizes, the size it
// opens at, and how it counts itself with the processor.

#include "ShellFixture.h"

#include <brimvault/editor/shell/Version.h>

using brimvault::test::ShellTest;

namespace
{
// Built during static initialisation, so the update check is already off when the first test opens
// an editor.
const brimvault::test::ShellEnvironment environment;
const brimvault::test::TemporarySettingsFolder temporaryFolder;
} // namespace

TEST_F (ShellTest, CheckBoundsSnapsByWidthWhateverTheHeightAndKeepsThePosition)
{
    auto editor = openEditor();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    struct Case { int width; int expectedWidth; int expectedHeight; };
    // The nearest step is found from width / 1040. 910 / 1040 is 0.875, halfway between 0.75 and
    // 1.0; 1430 gives 1.375 and 1612 gives 1.55, which are also halfway. Each tie goes to the step
    // closer to 1.0, and one pixel more than 1430 or 1612 tips the result to the larger step.
    const Case cases[] = {
        { 700, 780, 480 },   { 780, 780, 480 },   { 909, 780, 480 },
        { 910, 1040, 640 },  // tie between 0.75 and 1.0 keeps 1.0
        { 1040, 1040, 640 }, { 1200, 1300, 800 }, { 1404, 1300, 800 },
        { 1430, 1300, 800 }, // tie between 1.25 and 1.5 keeps 1.25
        { 1431, 1560, 960 }, { 1612, 1560, 960 }, // tie between 1.5 and 1.6 keeps 1.5
        { 1613, 1664, 1024 }, { 2000, 1664, 1024 }, { 0, 780, 480 },
    };

    for (const auto& c : cases)
        for (int height : { 1, 480, 864, 5000 })
        {
            juce::Rectangle<int> bounds (13, 27, c.width, height);
            // The four flags are top, left, bottom and right: this is a drag of the bottom right
            // corner, so the origin 13, 27 has to survive the snap.
            constrainer->checkBounds (bounds, editor->getBounds(), { 0, 0, 4000, 4000 }, false, false, true, true);
            EXPECT_EQ (bounds, juce::Rectangle<int> (13, 27, c.expectedWidth, c.expectedHeight))
                << c.width << " x " << height;
        }

    // What the framework and a host read from the constrainer.
    EXPECT_EQ (constrainer->getMinimumWidth(), 780);
    EXPECT_EQ (constrainer->getMinimumHeight(), 480);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1664);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1024);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.625);
    EXPECT_TRUE (editor->isResizable());
}

TEST_F (ShellTest, EveryScaleStepIsAFixedPointOfTheConstrainer)
{
    struct Case { double step; int width; int height; };
    const Case cases[] = { { 0.75, 780, 480 }, { 1.0, 1040, 640 }, { 1.25, 1300, 800 },
                           { 1.5, 1560, 960 }, { 1.6, 1664, 1024 } };

    // Has to stop the test on a mismatch, because the loop indexes scaleSteps by the length of
    // this table.
    ASSERT_EQ (brimvault::editor::scaleSteps.size(), std::size (cases));
    brimvault::editor::SnapConstrainer snap;

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        EXPECT_DOUBLE_EQ (brimvault::editor::scaleSteps[i], c.step);
        EXPECT_EQ (brimvault::editor::sizeAtStep (c.step), (brimvault::editor::WindowSize { c.width, c.height }));
        EXPECT_DOUBLE_EQ ((double) c.width / c.height, 1.625);

        juce::Rectangle<int> b (0, 0, c.width, c.height);
        // A size that is already a step must come back unchanged; otherwise the window would shift
        // again each time its bounds are checked.
        snap.checkBounds (b, b, {}, false, false, true, true);
        EXPECT_EQ (b.getWidth(), c.width);
        EXPECT_EQ (b.getHeight(), c.height);
    }
}

TEST_F (ShellTest, TheFirstEditorEmptiesTheMeterRingAndASecondDoesNot)
{
    auto& fifo = processor->getMeterFifo();
    // Frames left from a time without an editor are stale, so opening the first one has to discard
    // them.
    for (int i = 0; i < 10; ++i)
        fifo.push (MeterFrame::silent());

    auto first = openEditor();
    EXPECT_EQ (fifo.getNumReady(), 0);
    EXPECT_EQ (processor->getReadouts().openEditorCount.load(), 1);

    // These seven belong to the editor that is already open; a second one emptying the ring would
    // take them from it.
    for (int i = 0; i < 7; ++i)
        fifo.push (MeterFrame::silent());

    auto second = openEditor();
    EXPECT_EQ (fifo.getNumReady(), 7);
    EXPECT_EQ (processor->getReadouts().openEditorCount.load(), 2);

    second.reset();
    first.reset();
    EXPECT_EQ (processor->getReadouts().openEditorCount.load(), 0);
}

TEST_F (ShellTest, ClosingTheLastEditorEndsDeltaAndCodecListeningButClosingOneOfTwoDoesNot)
{
    struct Case { int listen; int afterLast; };
    // Modes 2 and 3 fall back to 0 with the last editor, while 0 and 1 outlive it.
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 2, 0 }, { 3, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.listen);
        auto first = openEditor();
        auto second = openEditor();
        processor->setListenMode (c.listen);

        first.reset();
        EXPECT_EQ (processor->getListenMode(), c.listen);

        second.reset();
        EXPECT_EQ (processor->getListenMode(), c.afterLast);
    }
}

TEST_F (ShellTest, OpensAtTheDesignSizeOrAtTheSavedOne)
{
    forgetSize();
    // The temporary editor is destroyed at the end of this statement, so none is open when the
    // cases begin.
    EXPECT_EQ (openEditor()->getBounds().getWidth(), 1040);

    struct Case { const char* width; const char* height; int expectedWidth; int expectedHeight; };
    // Kept as text so that malformed values can be stored too. 999999999999 does not fit a 32-bit
    // int, and 1560px begins with a valid number, so reading only the leading digits would wrongly
    // accept it. 1404 is 1.35 times the design width, nearer to 1.25 than to 1.5, hence 1300 x
    // 800.
    const Case cases[] = {
        { "1560", "960", 1560, 960 },
        { "780", "480", 780, 480 },
        { "1664", "1024", 1664, 1024 },
        { "1404", "864", 1300, 800 },   // within the limits, not a step: snapped
        // Sizes this editor never writes open at the design size, not at a limit.
        { "-400", "-300", 1040, 640 },
        { "999999999999", "640", 1040, 640 },
        { "2000", "1230", 1040, 640 },
        { "wide", "tall", 1040, 640 },
        { "1560px", "960", 1040, 640 },
        { "", "960", 1040, 640 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + c.height);
        forgetSize();
        saveSizeTexts (c.width, c.height);
        auto editor = openEditor();
        EXPECT_EQ (editor->getWidth(), c.expectedWidth);
        EXPECT_EQ (editor->getHeight(), c.expectedHeight);
    }
}

TEST_F (ShellTest, AHostResizeOffTheStepsIsDrawnAndNeverSaved)
{
    forgetSize();
    auto editor = openEditor();

    // JUCE's VST3 wrapper applies only the limits and the aspect ratio.
    editor->setBounds (0, 0, 1404, 864);
    // Setting the bounds directly does not pass through the snapping, so the width stays between
    // the steps 1300 and 1560.
    EXPECT_EQ (editor->getWidth(), 1404);
    editor->getEditorSize().save();
    // Closed before the settings are read, so a save made while closing would be caught as well.
    editor.reset();

    auto settings = tolvek5::settings::SharedSettings::open();
    settings.reload();
    EXPECT_TRUE (settings.getText (tolvek5::settings::settingsKey::editorWidth ("Brimvault")).isEmpty());
}

TEST_F (ShellTest, TheVersionComesFromTheProject)
{
    // Compares the characters, not the pointers. The literal has to change together with the
    // project's version.
    EXPECT_STREQ (brimvault::productVersion, "1.0.9");
    EXPECT_STREQ (brimvault::productId, "Brimvault");
}

TEST_F (ShellTest, TheCornerResizerSitsAtTheBottomRightAndDrawsNothing)
{
    auto editor = openEditor();
    juce::ResizableCornerComponent* corner = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* c = dynamic_cast<juce::ResizableCornerComponent*> (child))
            corner = c;
    ASSERT_NE (corner, nullptr);
    // The corner lands at 1022, 622 only if the editor opened at the design size, so no other size
    // may be saved at this point.
    EXPECT_EQ (corner->getBounds(), juce::Rectangle<int> (1040 - 18, 640 - 18, 18, 18));

    // Painted as the framework paints it, hovered or not: not one pixel.
    juce::Image image (juce::Image::ARGB, 18, 18, true);
    {
        // The inner block ends the Graphics before the pixels are read, so all drawing has reached
        // the image.
        juce::Graphics g (image);
        corner->paintEntireComponent (g, false);
        editor->getLookAndFeel().drawCornerResizer (g, 18, 18, true, true);
    }
    // The image started out transparent, so any alpha above 0 is something drawn. The assertion
    // stops at the first such pixel instead of reporting up to 324.
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 18; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}
