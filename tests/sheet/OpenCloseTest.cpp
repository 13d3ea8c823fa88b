/*
 * Checks how the controller sheet opens and closes over the editor: the bounds it takes, the keys
 * and presses it consumes or closes on, and the learn or knob gesture that opening, closing or
 * deleting it ends. SheetFixture gives each TEST_F a fresh editor, size keeper and sheet, and
 * input goes straight into keyPressed and mouseDown, so no display is needed. The last test stands
 * apart from the fixture: it paints one word into an image and reads the pixels back.
 */
#include "SheetFixture.h"

#include <tolvek5/ui/FeelSlider.h>

using namespace brimvault::test;

namespace
{
const TemporarySettingsFolder temporaryFolder;

using OpenCloseTest = SheetFixture;

// The point is in c's own coordinates. It serves as both current and mouse-down position with
// equal times, so the event reads as a single press without a drag.
juce::MouseEvent pressAt (juce::Component& c, juce::Point<int> p)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, p.toFloat(), now, 1, false };
}
} // namespace

TEST_F (OpenCloseTest, OpenCoversTheEditorAndCloseHides)
{
    sheet->open();
    EXPECT_EQ (sheet->getParentComponent(), editor.get());
    EXPECT_TRUE (sheet->isVisible());
    EXPECT_EQ (sheet->getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (sheet->isTimerRunning());

    // Arm a learn first, or the empty armed parameter below would hold without close() doing
    // anything.
    sheet->learn ("drive");
    sheet->close();
    EXPECT_FALSE (sheet->isVisible());
    EXPECT_FALSE (sheet->isTimerRunning());
    EXPECT_EQ (learn->getArmedParameter(), "") << "closing ends a learn";
}

TEST_F (OpenCloseTest, KeysTheSheetTakes)
{
    struct Case
    {
        juce::KeyPress key;
        bool consumed, closes;
    };
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::escapeKey), true, true },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), true, false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), true, false },
        { juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 'z'), true, false }, // never the editor's undo
        { juce::KeyPress ('a'), true, false },
        { juce::KeyPress (juce::KeyPress::tabKey), false, false },
        { juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0), false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        // Open again for each case: the plain Escape leaves the sheet hidden, and the cases after
        // it expect it visible.
        sheet->open();
        EXPECT_EQ (sheet->keyPressed (c.key), c.consumed);
        EXPECT_EQ (sheet->isVisible(), ! c.closes);
    }
}

TEST_F (OpenCloseTest, APressOutsideThePanelCloses)
{
    // Right and bottom edges are exclusive: 80 + 880 = 960 and 40 + 560 = 600, so (959, 599) is
    // the last point inside.
    struct Case
    {
        juce::Point<int> at;
        bool closes;
    };
    // The panel is (80, 40, 880, 560) at the design size.
    const Case cases[] = {
        { { 80, 40 }, false },    // left and top edges belong to the panel
        { { 500, 300 }, false },
        { { 959, 599 }, false },
        { { 960, 300 }, true },   // right edge line: outside
        { { 500, 600 }, true },   // bottom edge line
        { { 79, 300 }, true },
        { { 5, 5 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        sheet->open();
        sheet->mouseDown (pressAt (*sheet, c.at));
        EXPECT_EQ (sheet->isVisible(), ! c.closes);
    }
}

TEST_F (OpenCloseTest, ReopeningReusesTheSheet)
{
    addDevice ("Keys", "20:0");
    sheet->open();
    type (sheet->searchField, "ceil");
    ASSERT_EQ (sheet->getRows().size(), 1u);
    // Kept to compare addresses after the reopen: the same pointer means the word was not rebuilt.
    auto* keys = sheet->deviceWords[1].get();
    sheet->close();

    // Resized while the sheet is hidden, so open() has to lay out afresh: 780 / 1040 = 480 / 640 =
    // 0.75.
    editor->setSize (780, 480);
    sheet->open();
    EXPECT_EQ (sheet->searchField.getText(), "");
    dispatch();
    EXPECT_EQ (sheet->getRows().size(), 18u);
    EXPECT_EQ (sheet->deviceWords[1].get(), keys) << "the device list did not change";
    EXPECT_FLOAT_EQ (sheet->getLayout().scale, 0.75f);
}

TEST_F (OpenCloseTest, OpeningEndsAPendingKnobGesture)
{
    tolvek5::ui::FeelSlider knob;
    knob.setRange (0.0, 30.0);
    int ends = 0;
    knob.onDragEnd = [&] { ++ends; };
    editor->addAndMakeVisible (knob);
    knob.setBounds (10, 10, 100, 100);

    const juce::MouseWheelDetails wheel { 0.0f, 0.1f, false, false, false };
    // Called through the Component base, where mouseWheelMove is public; virtual dispatch still
    // reaches the slider's override.
    static_cast<juce::Component&> (knob).mouseWheelMove (pressAt (knob, { 50, 50 }), wheel);
    ASSERT_TRUE (knob.hasPendingGesture());

    sheet->open();
    // Nothing is dispatched after open(), so the gesture has to end inside that call, and exactly
    // once.
    EXPECT_FALSE (knob.hasPendingGesture());
    EXPECT_EQ (ends, 1);
    editor->removeChildComponent (&knob);
}

TEST_F (OpenCloseTest, DeletingAnOpenSheetEndsItsLearn)
{
    sheet->open();
    sheet->learn ("drive");
    sheet.reset();
    EXPECT_EQ (learn->getArmedParameter(), "");
}

// A disabled word draws at 35 % of its colour's alpha and without an underline.
TEST (ControllerWordPaint, DisabledWordIsDimAndNotUnderlined)
{
    // The image starts transparent, so every alpha read comes from the word. Returns the highest
    // alpha and the number of strong pixels on row 27, 11 below the middle of the 32 pixel height.
    const auto brightest = [] (bool enabled)
    {
        orvane::midi::ControllerWord w ("Apply", {});
        w.setToggleState (true, juce::dontSendNotification);
        w.setEnabled (enabled);
        w.setBounds (0, 0, 80, 32);
        juce::Image image (juce::Image::ARGB, 80, 32, true);
        juce::Graphics g (image);
        w.paintEntireComponent (g, false);
        int maxAlpha = 0, underline = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 80; ++x)
            {
                const int a = image.getPixelAt (x, y).getAlpha();
                maxAlpha = juce::jmax (maxAlpha, a);
                if (y == 16 + 11 && a > 200)
                    ++underline;
            }
        return std::pair<int, int> { maxAlpha, underline };
    };

    const auto on = brightest (true);
    const auto off = brightest (false);
    EXPECT_GT (on.second, 20) << "a toggled word is underlined";
    EXPECT_EQ (off.second, 0);
    // 0.35 * 255 is 89.25; the 1 leaves room for rounding, so 90 passes and 91 fails.
    EXPECT_LE (off.first, 0.35 * 255 + 1);
    EXPECT_GT (on.first, 200);
}
