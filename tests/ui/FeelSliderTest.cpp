/*
 * Checks how a slider turns keys, wheel events and drags into values and into host gestures. A
 * test feeds events through TestSlider, which opens up the protected handlers and replaces the
 * clock, then reads the value and the counts of drag starts and ends. Steps from keys, the wheel
 * or stepBy open a pending gesture, a burst, that lasts until a time-out, another drag or
 * endPendingGesture closes it; a mouse drag has a gesture of its own. Later tests cover the
 * context menu and what becomes of an open burst when the slider is destroyed.
 */
#include "../support/TemporarySettingsFolder.h"

#include <tolvek5/ui/FeelSlider.h>

#include <gtest/gtest.h>

#include <cmath>

using tolvek5::ui::ControllerContext;
using tolvek5::ui::FeelSlider;

namespace
{
// Has to exist before a test can open the settings file, so it is built at namespace scope, ahead
// of main.
const brimvault::test::TemporarySettingsFolder temporaryFolder;

struct Gui : ::testing::Test
{
    // Sliders are locals of the test bodies, so they are gone before this member shuts JUCE down.
    juce::ScopedJuceInitialiser_GUI gui;
};

// The slider with its protected handlers reachable and a clock the test moves.
struct TestSlider : FeelSlider
{
    // The slider reads the time through the hook, so a test that changes now moves the burst's
    // time-out without waiting.
    TestSlider()
    {
        millisecondCounter = [this] { return now; };
        onDragStart = [this] { ++drags; };
        onDragEnd = [this] { ++dragEnds; };
    }

    using FeelSlider::keyPressed;
    using FeelSlider::mouseDown;
    using FeelSlider::mouseDrag;
    using FeelSlider::mouseUp;
    using FeelSlider::mouseWheelMove;
    using FeelSlider::snapValue;

    void press (int keyCode, juce::ModifierKeys mods = {}) { keyPressed (juce::KeyPress (keyCode, mods, 0)); }

    // Two clocks are at work here. timeMs is the event's own time, which decides about duplicates
    // and how long a remainder lasts; now is the slider's clock, which decides when a burst ends.
    // A test of both has to move them separately.
    void wheel (float deltaY, bool smooth, juce::int64 timeMs)
    {
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = smooth;
        details.isInertial = false;
        const juce::Time t (timeMs);
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  this, this, t, {}, t, 0, false);
        mouseWheelMove (e, details);
    }

    // The last argument tells JUCE whether the mouse has moved since the press, so an event at the
    // press position counts as a plain click. The height stays at 20, which leaves horizontal
    // travel as the sole input.
    juce::MouseEvent mouse (float x, juce::ModifierKeys mods, juce::Point<float> downAt)
    {
        const juce::Time t (now);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, 20.0f }, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 this, this, t, downAt, t, 1, x != downAt.x);
    }

    // A left-button drag from x0 through the given positions, with the
    // keyboard modifiers held throughout.
    void drag (float x0, std::initializer_list<float> xs, int keyboardMods)
    {
        const juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier | keyboardMods);
        const juce::Point<float> downAt (x0, 20.0f);
        mouseDown (mouse (x0, mods, downAt));
        float last = x0;
        for (float x : xs)
        {
            mouseDrag (mouse (x, mods, downAt));
            last = x;
        }
        // The release comes at the last position of the path, or at x0 when the path is empty, and
        // no longer carries the left button.
        mouseUp (mouse (last, juce::ModifierKeys (keyboardMods), downAt));
    }

    juce::uint32 now = 1000;
    int drags = 0, dragEnds = 0;
};

// Mode 1 puts grid points at origin plus multiples of step. A fine step is a tenth, so linearFeel
// (1.0) moves by 0.1 with the fine modifier.
FeelSlider::Feel linearFeel (double step, double origin = 0.0)
{
    FeelSlider::Feel f;
    f.stepMode = 1;
    f.step = step;
    f.fineStep = step / 10.0;
    f.stepOrigin = origin;
    return f;
}

} // namespace

TEST (FeelSliderRoundStep, MovesToTheNeighbourOrOneWholeStep)
{
    struct Case
    {
        double x;
        int direction;
        double expected;
    };
    // The result is a whole number in the direction given. 3.002 is more than 0.001 off the grid,
    // so going down stops at 3, while 3.0 itself goes down to 2. Negative input goes by direction
    // and not towards zero: -0.5 becomes 0 upwards and -1 downwards. With direction 0 a value on
    // the grid stays, so 0.0 gives 0.0 and not -1.
    const Case cases[] = {
        { 2.4, +1, 3.0 }, { 2.4, -1, 2.0 },     // between grid points: the neighbour
        { 3.0, +1, 4.0 }, { 3.0, -1, 2.0 },     // on the grid: a whole step
        { 3.0005, +1, 4.0 }, { 2.9995, -1, 2.0 }, // within 0.001 counts as on the grid
        { 3.002, +1, 4.0 }, { 3.002, -1, 3.0 },
        { -0.5, +1, 0.0 }, { -0.5, -1, -1.0 },
        { 0.0, +1, 1.0 }, { 0.0, 0, 0.0 },      // direction 0 rounds as downwards
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (FeelSlider::roundStep (c.x, c.direction), c.expected) << c.x << " dir " << c.direction;
}

TEST (FeelSliderModifiers, ProToolsSwapsFineAndReset)
{
    // Ctrl changes its meaning between the two pairs: it resets in the normal one and is the fine
    // key in the other, where alt takes over the reset.
    EXPECT_EQ (FeelSlider::modifierPairFor (false).fine, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (FeelSlider::modifierPairFor (false).reset, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (FeelSlider::modifierPairFor (true).fine, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (FeelSlider::modifierPairFor (true).reset, juce::ModifierKeys::altModifier);
}

using FeelSliderSteps = Gui;

TEST_F (FeelSliderSteps, StepModesMoveOnTheirGrids)
{
    struct Case
    {
        const char* name;
        FeelSlider::Feel feel;
        double min, max, skew, start;
        int steps;
        bool fine;
        double expected;
    };
    FeelSlider::Feel proportional;
    FeelSlider::Feel ratio;
    ratio.stepMode = 2;
    ratio.step = 2.0;
    ratio.stepOrigin = 1.0;
    FeelSlider::Feel ratioBase = ratio;
    ratioBase.stepOrigin = 10.0;
    FeelSlider::Feel flatRatio = ratio;
    flatRatio.step = 1.0; // a ratio of 1 or less never moves

    // With origin 0.5 the linear grid runs 0.5, 1.5, 2.5, so 2.0 goes up to 2.5. With step 5, two
    // steps from 11 reach 15, which is held to 12. The proportional mode moves 0.05 along the
    // slider's travel: 25 on 0..100 with skew 0.5 sits at sqrt (0.25) = 0.5, and 0.55 squared
    // gives 30.25. Ratio grids are origin times powers of step: 100 lies between 64 and 128, and
    // origin 10 gives 10, 20, 40, 80.
    const Case cases[] = {
        { "linear up from between", linearFeel (1.0), 0, 10, 1, 2.4, 1, false, 3.0 },
        { "linear down from between", linearFeel (1.0), 0, 10, 1, 2.4, -1, false, 2.0 },
        { "linear up from almost on grid", linearFeel (1.0), 0, 10, 1, 3.0005, 1, false, 4.0 },
        { "linear fine step", linearFeel (1.0), 0, 10, 1, 2.0, 1, true, 2.1 },
        { "linear origin shifts grid", linearFeel (1.0, 0.5), 0, 10, 1, 2.0, 1, false, 2.5 },
        { "linear several steps", linearFeel (0.5), -12, 0, 1, -3.0, -3, false, -4.5 },
        { "linear clamps at the top", linearFeel (5.0), 0, 12, 1, 11.0, 2, false, 12.0 },
        { "proportional on skewed range", proportional, 0, 100, 0.5, 25.0, 1, false, 30.25 },
        { "proportional clamps at zero", proportional, 0, 100, 1, 2.0, -3, false, 0.0 },
        { "ratio doubles", ratio, 1, 1000, 1, 100.0, 1, false, 128.0 },
        { "ratio halves from between", ratio, 1, 1000, 1, 100.0, -1, false, 64.0 },
        { "ratio base 10", ratioBase, 1, 1000, 1, 40.0, 1, false, 80.0 },
        { "ratio of one only clamps", flatRatio, 1, 1000, 1, 100.0, 1, false, 100.0 },
    };

    for (const auto& c : cases)
    {
        TestSlider s;
        // The interval of 0.0 keeps the range from rounding values itself, so the result shows the
        // feel's grid alone.
        s.setNormalisableRange (juce::NormalisableRange<double> (c.min, c.max, 0.0, c.skew));
        s.setFeel (c.feel);
        s.setValue (c.start, juce::dontSendNotification);
        s.stepBy (c.steps, c.fine);
        EXPECT_NEAR (s.getValue(), c.expected, 1e-9) << c.name;
        // stepBy leaves a burst open. Ending it here lets the drag-end callback run while the
        // counters of TestSlider still exist.
        s.endPendingGesture();
    }
}

TEST_F (FeelSliderSteps, KeysStepAndShiftIsFine)
{
    TestSlider s;
    s.setRange (0.0, 10.0);
    s.setFeel (linearFeel (1.0));
    s.setValue (5.0, juce::dontSendNotification);

    s.press (juce::KeyPress::upKey);
    EXPECT_DOUBLE_EQ (s.getValue(), 6.0);
    s.press (juce::KeyPress::leftKey);
    s.press (juce::KeyPress::leftKey);
    EXPECT_DOUBLE_EQ (s.getValue(), 4.0);
    s.press (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (s.getValue(), 4.1, 1e-12);
    // Another modifier leaves the key to the framework slider: no step.
    s.press (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier);
    EXPECT_NEAR (s.getValue(), 4.1, 1e-12);

    // A disabled slider returns false, so the key is free to go on to another component.
    s.setEnabled (false);
    EXPECT_FALSE (s.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_NEAR (s.getValue(), 4.1, 1e-12);
}

TEST_F (FeelSliderSteps, KeyBurstIsOneGestureUntil400msAfterTheLastStep)
{
    TestSlider s;
    s.setRange (0.0, 1.0);
    s.setValue (0.0, juce::dontSendNotification);

    // The eight presses span about three seconds, yet each check comes 399 ms after the latest
    // press, so the burst stays open. A time-out counted from the first press would have split it.
    // The default step is 0.05 of the travel, and eight of them make 0.4.
    for (int i = 0; i < 8; ++i)
    {
        s.press (juce::KeyPress::upKey);
        s.now += 399;
        s.checkGestureTimeout (s.now);
    }
    EXPECT_NEAR (s.getValue(), 0.4, 1e-12);
    EXPECT_EQ (s.drags, 1);
    EXPECT_EQ (s.dragEnds, 0);
    EXPECT_TRUE (s.hasPendingGesture());

    s.now += 1;
    s.checkGestureTimeout (s.now); // 400 ms after the eighth press
    EXPECT_EQ (s.dragEnds, 1);
    EXPECT_FALSE (s.hasPendingGesture());

    s.now += 100;
    s.press (juce::KeyPress::upKey);
    EXPECT_EQ (s.drags, 2);
    EXPECT_NEAR (s.getValue(), 0.45, 1e-12);
    s.endPendingGesture();
    EXPECT_EQ (s.dragEnds, 2);
}

TEST_F (FeelSliderSteps, ABurstEndsWhenAnotherDragStartsOrAnInteractionIsVetoed)
{
    TestSlider s;
    s.setRange (0.0, 1.0);
    s.press (juce::KeyPress::upKey);
    ASSERT_TRUE (s.hasPendingGesture());

    // A drag from elsewhere (a host or an attachment opening one) ends the burst first.
    {
        // Opening this drag has to close the burst before its own start is reported, or the host
        // would see two gestures overlap. The count of 1 inside the scope is the burst's end, as
        // this drag is still open.
        juce::Slider::ScopedDragNotification other (s);
        EXPECT_FALSE (s.hasPendingGesture());
        EXPECT_EQ (s.dragEnds, 1);
    }

    int interactions = 0;
    s.onInteraction = [&] { ++interactions; };
    s.canInteract = [] { return false; };
    const double before = s.getValue();
    // The refused press still reports an interaction once, but it moves no value and opens no
    // gesture.
    s.press (juce::KeyPress::upKey);
    EXPECT_DOUBLE_EQ (s.getValue(), before);
    EXPECT_FALSE (s.hasPendingGesture());
    EXPECT_EQ (interactions, 1);
}

TEST_F (FeelSliderSteps, WheelStepsAndRemainders)
{
    struct Event
    {
        float delta;
        bool smooth;
        juce::int64 time;
        double expected; // value after the event, on a linear grid of 1
    };
    struct Case
    {
        const char* name;
        std::vector<Event> events;
    };
    // Smooth events add up, and 0.06 is worth one step. Three times 0.025 is 0.075: one step with
    // 0.015 left over, which 0.045 then completes. In the reversal case 0.05 is dropped at -0.02,
    // so -0.045 brings the sum to -0.065 and a step down; had it been kept, the sum would be
    // -0.015 and nothing would move. A gap of 500 ms keeps the remainder, 501 ms loses it. A
    // second event with the same time is ignored.
    const Case cases[] = {
        { "notch 0.1 is one step", { { 0.1f, false, 100, 6.0 } } },
        { "notch 0.9 is two steps", { { 0.9f, false, 100, 7.0 } } },
        { "notch down", { { -0.1f, false, 100, 4.0 } } },
        { "trackpad steps on the third event", { { 0.025f, true, 100, 5.0 }, { 0.025f, true, 110, 5.0 }, { 0.025f, true, 120, 6.0 } } },
        { "remainder 0.015 carries", { { 0.025f, true, 100, 5.0 }, { 0.025f, true, 110, 5.0 }, { 0.025f, true, 120, 6.0 },
                                       { 0.045f, true, 130, 7.0 } } },
        { "remainder forgotten after 500 ms", { { 0.05f, true, 100, 5.0 }, { 0.02f, true, 601, 5.0 } } },
        { "remainder kept within 500 ms", { { 0.05f, true, 100, 5.0 }, { 0.02f, true, 600, 6.0 } } },
        { "reversal drops the remainder", { { 0.05f, true, 100, 5.0 }, { -0.02f, true, 110, 5.0 }, { -0.045f, true, 120, 4.0 } } },
        { "same event time is a duplicate", { { 0.1f, false, 100, 6.0 }, { 0.1f, false, 100, 6.0 } } },
    };

    for (const auto& c : cases)
    {
        TestSlider s;
        s.setRange (0.0, 10.0);
        s.setFeel (linearFeel (1.0));
        s.setValue (5.0, juce::dontSendNotification);
        int i = 0;
        for (const auto& e : c.events)
        {
            s.wheel (e.delta, e.smooth, e.time);
            EXPECT_NEAR (s.getValue(), e.expected, 1e-9) << c.name << ", event " << i++;
        }
        s.endPendingGesture();
    }
}

TEST_F (FeelSliderSteps, WheelMovementWithoutAStepKeepsTheBurstOpen)
{
    TestSlider s;
    s.setRange (0.0, 10.0);
    s.setFeel (linearFeel (1.0));
    s.wheel (0.1f, false, 100);
    ASSERT_TRUE (s.hasPendingGesture());

    s.now += 300;
    // This event comes 300 ms after the step and restarts the 400 ms wait. At the first check 600
    // ms have passed since the step but 300 ms since this event, so the burst is still open; 100
    // ms later it ends.
    s.wheel (0.01f, true, 400); // too small for a step
    s.now += 300;
    s.checkGestureTimeout (s.now);
    EXPECT_TRUE (s.hasPendingGesture()) << "the small movement renewed the burst";
    s.now += 100;
    s.checkGestureTimeout (s.now);
    EXPECT_FALSE (s.hasPendingGesture());
    EXPECT_EQ (s.drags, 1);
    EXPECT_EQ (s.dragEnds, 1);
}

TEST_F (FeelSliderSteps, SnapValueSnapsDragsToTheTargetThenTheGrid)
{
    TestSlider s;
    s.setRange (-12.0, 0.0);
    auto feel = linearFeel (0.5);
    feel.snapInterval = 1.0;
    feel.snapTolerance = 0.15;
    feel.snapTarget = -1.0;
    feel.snapTargetTolerance = 0.35;
    s.setFeel (feel);

    struct Case
    {
        double attempted, expected;
    };
    // The target is tried before the grid and reaches further: -1.3 is 0.3 from -1, inside the
    // target's 0.35 but outside the grid's 0.15. -2.86 is 0.14 from -3 and snaps, -3.2 is 0.2 away
    // and stays.
    const Case cases[] = {
        { -1.3, -1.0 },  // within the target's tolerance
        { -0.7, -1.0 },
        { -3.1, -3.0 },  // within the grid's tolerance
        { -2.86, -3.0 },
        { -3.2, -3.2 },  // too far from both
        { -5.5, -5.5 },
        { -4.5, -4.5 },  // a half rounds away from zero, 0.5 away: no snap
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (s.snapValue (c.attempted, juce::Slider::absoluteDrag), c.expected) << c.attempted;

    EXPECT_DOUBLE_EQ (s.snapValue (-3.1, juce::Slider::notDragging), -3.1) << "key steps and typed values never snap";

    // An interval of 0 switches off the target as well, although its tolerance is still set: -1.3
    // snapped to -1 above and now stays.
    feel.snapInterval = 0.0;
    s.setFeel (feel);
    EXPECT_DOUBLE_EQ (s.snapValue (-1.3, juce::Slider::absoluteDrag), -1.3) << "no grid: no snapping at all";
}

TEST_F (FeelSliderSteps, FineDragsMoveATenthAndNeverSnap)
{
    struct Case
    {
        const char* name;
        int mods;
        std::initializer_list<float> path;
        double expected;
    };
    // 250 px of horizontal travel span the whole range of 0..100.
    const Case cases[] = {
        { "plain drag", 0, { 110.0f, 150.0f }, 70.0 },
        { "fine drag", juce::ModifierKeys::shiftModifier, { 110.0f, 150.0f }, 52.0 },
        { "plain drag snaps to the grid", 0, { 104.0f, 126.0f }, 60.0 },
        { "fine drag does not snap", juce::ModifierKeys::shiftModifier, { 112.0f, 126.0f }, 51.04 },
        { "ctrl-click resets", juce::ModifierKeys::ctrlModifier, {}, 25.0 },
    };

    // One pixel is worth 0.4, so 50 px add 20, or 2 with shift. At 126 the plain value is 50 + 26
    // x 0.4 = 60.4, within 1 of 60, and snaps. The fine drag passes 50.48, which would be pulled
    // back to 50 if snapping applied, and ends at 51.04. The empty path is a click without
    // movement, and with ctrl it sets 25 in one complete gesture.
    for (const auto& c : cases)
    {
        TestSlider s;
        s.setSliderStyle (juce::Slider::RotaryHorizontalDrag);
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.setBounds (0, 0, 200, 40);
        s.setRange (0.0, 100.0);
        auto feel = linearFeel (1.0);
        feel.snapInterval = 10.0;
        feel.snapTolerance = 1.0;
        feel.resetValue = 25.0;
        s.setFeel (feel);
        s.setValue (50.0, juce::dontSendNotification);
        s.drag (100.0f, c.path, c.mods);
        EXPECT_NEAR (s.getValue(), c.expected, 1e-5) << c.name; // positions are floats
        EXPECT_EQ (s.drags, 1) << c.name << ": one gesture";
        EXPECT_EQ (s.dragEnds, 1) << c.name;
    }
}

//==============================================================================
namespace
{
// Stands in for the component that handles controller learning and records the ids it is handed,
// in order.
struct LearningParent : juce::Component, ControllerContext
{
    void learnController (const juce::String& id) override { learned.add (id); }
    juce::StringArray learned;
};

juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().text);
    return texts;
}

// Runs an item's action directly, without showing the menu. If no item has the text, or it has no
// action, nothing happens and no check fails, so callers have to test the effect.
void trigger (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().action)
            it.getItem().action();
}
} // namespace

using FeelSliderMenu = Gui;

TEST_F (FeelSliderMenu, ItemsDependOnPropertyContextAndReset)
{
    struct Case
    {
        const char* name;
        bool property, context, resetEnabled;
        double resetValue;
        juce::StringArray expected;
    };
    // The reset item depends on more than its own switch. A reset value of 2.0 on a range of 0..1
    // removes it, and without the parameter property or a controller context the whole menu is
    // empty, reset included.
    const Case cases[] = {
        { "both items", true, true, true, 0.3, { "Learn controller", "Reset to default" } },
        { "reset switched off", true, true, false, 0.3, { "Learn controller" } },
        { "reset outside the range", true, true, true, 2.0, { "Learn controller" } },
        { "no parameter property", false, true, true, 0.3, {} },
        { "no controller context", true, false, true, 0.3, {} },
    };

    for (const auto& c : cases)
    {
        LearningParent learning;
        juce::Component plain;
        juce::Component& parent = c.context ? (juce::Component&) learning : plain;
        juce::Component middle; // the context may be any ancestor
        parent.addAndMakeVisible (middle);

        // Declared after its ancestors, so the slider is destroyed before middle and the parents.
        TestSlider s;
        middle.addAndMakeVisible (s);
        s.setRange (0.0, 1.0);
        if (c.property)
            s.getProperties().set (tolvek5::ui::controllerParameterProperty, "drive");
        FeelSlider::Feel feel;
        feel.resetEnabled = c.resetEnabled;
        feel.resetValue = c.resetValue;
        s.setFeel (feel);

        EXPECT_EQ (itemTexts (s.buildContextMenu()), c.expected) << c.name;
    }
}

TEST_F (FeelSliderMenu, ActionsLearnAndResetInOneGestureAndCheckTheyStillExist)
{
    auto parent = std::make_unique<LearningParent>();
    auto slider = std::make_unique<TestSlider>();
    parent->addAndMakeVisible (*slider);
    slider->setRange (-12.0, 0.0);
    slider->getProperties().set (tolvek5::ui::controllerParameterProperty, "ceiling");
    FeelSlider::Feel feel;
    feel.resetValue = -1.0;
    slider->setFeel (feel);
    slider->setValue (-6.0, juce::dontSendNotification);

    // The menu is built once and kept past the slider's life, as an open menu could be, so its
    // actions can't rely on the slider still being there.
    const auto menu = slider->buildContextMenu();
    trigger (menu, "Learn controller");
    EXPECT_EQ (parent->learned, juce::StringArray ("ceiling"));

    // The press opens gesture 1. The reset closes it, then opens and closes gesture 2, which gives
    // two starts and two ends. Left open, the burst would have overlapped the reset's gesture.
    slider->press (juce::KeyPress::upKey); // an open burst ends before the reset's own gesture
    ASSERT_EQ (slider->drags, 1);
    trigger (menu, "Reset to default");
    EXPECT_DOUBLE_EQ (slider->getValue(), -1.0);
    EXPECT_EQ (slider->drags, 2);
    EXPECT_EQ (slider->dragEnds, 2);

    // Chosen after the slider went: nothing happens, and nothing crashes.
    slider.reset();
    trigger (menu, "Reset to default");
    trigger (menu, "Learn controller");
    // The parent is still alive, so its list can be read: the one entry is from the first choice,
    // and the late one added nothing.
    EXPECT_EQ (parent->learned.size(), 1);
}

//==============================================================================
namespace
{
// A knob that keeps its host gesture in a member of its own, as the panel's
// knob does: its drag end reaches that member.
struct GestureOwningKnob : FeelSlider
{
    struct Gesture
    {
        bool open = false;
        int ended = 0;
    };

    explicit GestureOwningKnob (std::vector<int>& log) : endLog (log)
    {
        gesture = std::make_unique<Gesture>();
        onDragStart = [this] { gesture->open = true; };
        onDragEnd = [this] {
            // Reaches the derived part: it must still be there.
            endLog.push_back (gesture != nullptr ? 1 : 0);
            if (gesture != nullptr)
                gesture->open = false;
        };
    }

    // The burst has to end in this destructor's body, while gesture still exists. By the time the
    // base destructor runs, the members that onDragEnd uses are gone.
    ~GestureOwningKnob() override { endPendingGesture(); }

    std::vector<int>& endLog;
    std::unique_ptr<Gesture> gesture;
};

// The same knob, but one that forgets to end its burst.
struct ForgetfulKnob : FeelSlider
{
    explicit ForgetfulKnob (std::vector<int>& log) : endLog (log)
    {
        onDragEnd = [this] { endLog.push_back (alive); };
    }
    // Marks the derived part as gone. A callback made after this point would put a 0 into the log
    // instead of a 1.
    ~ForgetfulKnob() override { alive = 0; }

    std::vector<int>& endLog;
    int alive = 1;
};

// Listens from outside the slider, so it can count a drag end that the slider's own callback no
// longer reports.
struct DragCounter : juce::Slider::Listener
{
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override { ++started; }
    void sliderDragEnded (juce::Slider*) override { ++ended; }
    int started = 0, ended = 0;
};
} // namespace

using FeelSliderLifetime = Gui;

TEST_F (FeelSliderLifetime, AnOpenBurstEndsOnceWhileTheDerivedPartsStillExist)
{
    std::vector<int> log;
    // The log and the counter are declared outside the block, because the knob still uses them
    // while it is being destroyed at the block's end.
    DragCounter counter;
    {
        GestureOwningKnob knob (log);
        knob.setRange (0.0, 1.0);
        knob.addListener (&counter);
        knob.stepBy (1, false);
        ASSERT_TRUE (knob.gesture->open);
    }
    ASSERT_EQ (log.size(), 1u) << "the burst ends exactly once";
    EXPECT_EQ (log[0], 1) << "it ended before the derived parts were destroyed";
    EXPECT_EQ (counter.started, 1);
    EXPECT_EQ (counter.ended, 1);
}

TEST_F (FeelSliderLifetime, ABurstLeftOpenByADerivedClassEndsForTheListenersWithoutItsCallbacks)
{
    std::vector<int> log;
    DragCounter counter;
    {
        ForgetfulKnob knob (log);
        knob.setRange (0.0, 1.0);
        knob.addListener (&counter);
        knob.stepBy (1, false);
        ASSERT_TRUE (knob.hasPendingGesture());
    }
    // Two routes report a drag end, and here they part: the callback is dropped because it would
    // reach destroyed members, while the listener is a separate object and still hears of it.
    // Without that, a host gesture would stay open.
    EXPECT_TRUE (log.empty()) << "no drag-end callback into the destroyed derived part";
    EXPECT_EQ (counter.ended, 1) << "the listeners' gesture still ends";
}

TEST_F (FeelSliderLifetime, APlainSliderEndsItsBurstOnDestructionWithItsOwnersCallback)
{
    DragCounter counter;
    int interactions = 0, beforeDestruction = 0, dragEnds = 0;
    {
        // Used without a derived class, so its onDragEnd captures just locals of this test, which
        // outlive the block. That is why the callback can still run at destruction, unlike in the
        // test before.
        FeelSlider s;
        s.setRange (0.0, 1.0);
        s.addListener (&counter);
        s.onInteraction = [&] { ++interactions; };
        s.onDragEnd = [&] { ++dragEnds; };
        s.stepBy (1, false);
        ASSERT_GT (interactions, 0);
        // Copied just before the block ends, so that an interaction reported during destruction
        // would show up as a difference.
        beforeDestruction = interactions;
    }
    EXPECT_EQ (counter.ended, 1) << "the host gesture does not stay open";
    EXPECT_EQ (dragEnds, 1) << "nothing derived is gone: the owner's callback runs";
    EXPECT_EQ (interactions, beforeDestruction) << "destruction is no interaction";
}
