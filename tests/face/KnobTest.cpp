/*
 * Drives the face's knobs with made-up mouse, wheel and key events and checks what reaches the
 * parameters, the host and the undo history. A Hand calls a knob's own handlers and supplies its
 * clock, so drags and bursts run without real waiting. The fixture attaches the face to a
 * component and lays it out, and a listener on the processor counts the gestures. Parameter
 * changes made from outside reach a knob through a render pass, so tests that need the knob to
 * hold a new value render before they touch it.
 */
#include "FaceFixture.h"

#include <cmath>

using namespace brimvault;
using brimvault::ui::Face;

namespace
{
// Drives a knob component as the mouse, wheel and keyboard would, through
// the component's own handlers.
struct Hand
{
    // The knob reads its time from this object, so time passes only when a method here advances
    // it.
    explicit Hand (ui::Knob& k) : knob (k) { knob.millisecondCounter = [this] { return now; }; }

    // The event and the mouse-down share one time stamp, and the event counts as dragged once the
    // pointer has left the point of the press.
    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> downAt, int clicks = 1)
    {
        const juce::Time t ((juce::int64) now);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &knob, &knob, t, downAt, t, clicks, at != downAt);
    }

    void press()
    {
        downAt = knob.getLocalBounds().getCentre().toFloat();
        component().mouseDown (event (downAt, juce::ModifierKeys::leftButtonModifier, downAt));
    }
    void moveBy (float dy)
    {
        // A zero point means that nothing has moved yet, so the first move starts from the press.
        // From y 39, two moves of -7 give 32 and then 25.
        at = (at == juce::Point<float>() ? downAt : at).translated (0.0f, dy);
        now += 16;
        component().mouseDrag (event (at, juce::ModifierKeys::leftButtonModifier, downAt));
    }
    // Reports the last point moved to, so a drag needs at least one moveBy before it.
    void release() { component().mouseUp (event (at, {}, downAt)); }
    void doubleClick()
    {
        const auto c = knob.getLocalBounds().getCentre().toFloat();
        component().mouseDoubleClick (event (c, juce::ModifierKeys::leftButtonModifier, c, 2));
    }
    void wheel (float deltaY)
    {
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        // Both the knob's clock and the time stamp of the event move on by 20 ms, so successive
        // wheel steps are distinct events that fall within one burst.
        now += 20;
        wheelTime += 20;
        const auto c = knob.getLocalBounds().getCentre().toFloat();
        const juce::Time t (wheelTime);
        component().mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), c, {}, 0.0f, 0.0f,
                                                      0.0f, 0.0f, 0.0f, &knob, &knob, t, c, t, 0, false),
                                    details);
    }
    void key (int code)
    {
        // Steps of 30 ms are far shorter than the burst timeout, so keys pressed in a row belong
        // to one gesture.
        now += 30;
        component().keyPressed (juce::KeyPress (code));
    }
    // The burst closes 400 ms after its last step.
    void wait (juce::uint32 ms)
    {
        now += ms;
        // The timeout check is called directly, with no need for a running timer or message loop.
        knob.checkGestureTimeout (now);
    }

    // The handlers are called through the base class, where they are public, and virtual dispatch
    // still reaches the knob's overrides.
    juce::Component& component() { return knob; }

    ui::Knob& knob;
    juce::uint32 now = 100000;
    juce::int64 wheelTime = 5000000;
    juce::Point<float> downAt, at;
};

struct KnobTest : test::FaceTest
{
    KnobTest()
    {
        face.attach (editor);
        editor.setBounds (0, 0, 1040, 640);
        // The layout gives the knobs their bounds, from which a press takes its centre point.
        face.layout (1.0f);
    }

    Face::KnobCtl& knob (int i) { return *face.knobs[(size_t) i]; }

    // As members of the derived fixture, the editor and the counter are destroyed before the face
    // and the processor, so the counter can still unregister itself.
    juce::Component editor;
    test::GestureCounter gestures { processor };
};
} // namespace

TEST (KnobFeelTest, FeelTable)
{
    struct Case
    {
        const char* id;
        double step, fineStep, snapInterval, snapTargetTolerance, resetValue;
    };
    // The 42 passed in below as the default shows where a reset value comes from: release, punch
    // and link return it, while drive, ceiling and attack keep their own.
    const Case cases[] = {
        { "drive", 1.0, 0.1, 1.0, 0.35, 0.0 },    { "ceiling", 0.5, 0.1, 1.0, 0.35, -1.0 },
        { "attack", 0.5, 0.1, 1.0, 0.35, 0.3 },   { "release", 5.0, 1.0, 0.0, 0.0, 42.0 },
        { "punch", 5.0, 1.0, 0.0, 0.0, 42.0 },    { "link", 5.0, 1.0, 0.0, 0.0, 42.0 },
    };
    for (const auto& c : cases)
    {
        const auto feel = ui::knobFeel (c.id, 42.0);
        EXPECT_EQ (feel.stepMode, 1) << c.id;
        EXPECT_EQ (feel.step, c.step) << c.id;
        EXPECT_EQ (feel.fineStep, c.fineStep) << c.id;
        EXPECT_EQ (feel.stepOrigin, 0.0);
        EXPECT_EQ (feel.fineDragFactor, 0.1);
        EXPECT_EQ (feel.snapInterval, c.snapInterval) << c.id;
        EXPECT_EQ (feel.snapTolerance, 0.15);
        EXPECT_EQ (feel.snapTarget, 0.0);
        EXPECT_EQ (feel.snapTargetTolerance, c.snapTargetTolerance) << c.id;
        EXPECT_TRUE (feel.resetEnabled);
        EXPECT_EQ (feel.resetValue, c.resetValue) << c.id;
    }
}

TEST_F (KnobTest, BindingGivesEachKnobItsRangeNameAndLearnProperty)
{
    for (int i = 0; i < 6; ++i)
    {
        auto& k = knob (i);
        const auto& range = k.param->getNormalisableRange();
        EXPECT_EQ (k.knob.getMinimum(), range.start);
        EXPECT_EQ (k.knob.getMaximum(), range.end);
        EXPECT_EQ (k.knob.getInterval(), 0.0);
        EXPECT_EQ (k.knob.getTitle(), Face::knobTable[(size_t) i].name);
        EXPECT_EQ (k.knob.getProperties()[tolvek5::ui::controllerParameterProperty].toString(), Face::knobTable[(size_t) i].id);
        EXPECT_EQ (k.knob.getTooltip(), Face::knobTable[(size_t) i].help);
    }
    // The feel's reset values of release, punch and link are their defaults.
    EXPECT_NEAR (knob (2).knob.getFeel().resetValue, 50.0, 1e-6);
    EXPECT_NEAR (knob (3).knob.getFeel().resetValue, 50.0, 1e-6);
    EXPECT_NEAR (knob (4).knob.getFeel().resetValue, 75.0, 1e-6);
}

TEST_F (KnobTest, KnobPositionAlongItsTravel)
{
    struct Case
    {
        int knob;
        float plain, position;
    };
    // Drive is even along its travel, so 15 of 30 lies halfway. Attack is not: 1.0 sits in the
    // middle of 0.1 to 10, where an even scale would put it at about 0.09.
    const Case cases[] = { { 0, 0.0f, 0.0f }, { 0, 15.0f, 0.5f }, { 0, 30.0f, 1.0f }, { 1, -6.0f, 0.5f },
                           { 5, 0.1f, 0.0f }, { 5, 1.0f, 0.5f },  { 5, 10.0f, 1.0f } };
    for (const auto& c : cases)
    {
        setPlain (Face::knobTable[(size_t) c.knob].id, c.plain);
        EXPECT_NEAR (ui::knobPosition (knob (c.knob)), c.position, 1e-3f) << c.knob << " " << c.plain;
    }
}

TEST_F (KnobTest, EveryDragBurstAndResetIsOneHostGestureAndOneNamedStep)
{
    struct Case
    {
        int knob;
        const char* how;
    };
    const Case cases[] = { { 1, "drag" }, { 0, "wheel" }, { 2, "keys" }, { 3, "double-click" }, { 4, "drag" }, { 5, "keys" } };
    for (const auto& c : cases)
    {
        auto& k = knob (c.knob);
        if (juce::String (c.how) == "double-click")
        {
            // Starts away from the reset value of 50, so that the double-click has something to
            // change.
            setPlain (k.row->id, 90.0f);
            auto surface = test::makeSurface (1.0f);
            std::vector<juce::Rectangle<float>> dirty;
            face.render (surface, dirty); // the knob follows its parameter
        }
        // Writes pending parameter changes to the tree first, so the setup does not show up as the
        // step being counted.
        processor.flushParametersToTree();
        const int steps = undoNames().size();
        const float before = plain (k.row->id);
        gestures.reset();

        Hand hand (k.knob);
        const juce::String how (c.how);
        if (how == "drag")
        {
            hand.press();
            for (int i = 0; i < 6; ++i)
                hand.moveBy (-7.0f);
            EXPECT_TRUE (k.dragging);
            hand.release();
        }
        else if (how == "wheel")
        {
            for (int i = 0; i < 5; ++i)
                hand.wheel (0.2f);
            // 500 ms is past the burst timeout, so the gesture ends here and the counts below are
            // final.
            hand.wait (500);
        }
        else if (how == "keys")
        {
            for (int i = 0; i < 4; ++i)
                hand.key (juce::KeyPress::upKey);
            hand.wait (500);
        }
        else
        {
            hand.doubleClick();
        }

        SCOPED_TRACE (juce::String (k.row->name) + " by " + how);
        EXPECT_FALSE (k.dragging);
        // Guards against a gesture that opens and closes without moving the parameter.
        EXPECT_NE (plain (k.row->id), before);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        // Exactly one new transaction, however many moves, wheel steps or keys made up the
        // gesture.
        ASSERT_EQ (undoNames().size(), steps + 1);
        EXPECT_EQ (undoNames()[0], k.row->name);
    }
}

TEST_F (KnobTest, ACeilingDragIsUndoneInOneStep)
{
    setPlain ("ceiling", -1.0f);
    // Puts the starting -1 in the tree, so that the undo has that value to return to.
    processor.flushParametersToTree();
    Hand hand (knob (1).knob);
    hand.press();
    // Ten moves of 4 pixels downwards lower the value. A single undo must take back all of them.
    for (int i = 0; i < 10; ++i)
        hand.moveBy (4.0f);
    hand.release();
    EXPECT_LT (plain ("ceiling"), -1.5f);
    processor.stepUndoHistory (false);
    EXPECT_FLOAT_EQ (plain ("ceiling"), -1.0f);
}

TEST_F (KnobTest, DoubleClickResetsToEachKnobsValue)
{
    const float resets[] = { 0.0f, -1.0f, 50.0f, 50.0f, 75.0f, 0.3f };
    for (int i = 0; i < 6; ++i)
    {
        // The starting values differ from every reset value, so a double-click that does nothing
        // fails the check.
        setPlain (Face::knobTable[(size_t) i].id, i == 1 ? -7.0f : 7.0f);
        auto surface = test::makeSurface (1.0f);
        std::vector<juce::Rectangle<float>> dirty;
        face.render (surface, dirty); // the knob follows its parameter
        Hand (knob (i).knob).doubleClick();
        EXPECT_NEAR (plain (Face::knobTable[(size_t) i].id), resets[i], 1e-4f) << i;
    }
}

TEST_F (KnobTest, TheRenderPassSyncsKnobsThatNoOneHolds)
{
    auto surface = test::makeSurface (1.0f);
    std::vector<juce::Rectangle<float>> dirty;
    setPlain ("drive", 20.0f);
    face.render (surface, dirty);
    EXPECT_NEAR (knob (0).knob.getValue(), 20.0, 1e-4);

    // Held by the mouse, the knob keeps its own value.
    Hand hand (knob (0).knob);
    hand.press();
    hand.moveBy (-3.0f);
    const double held = knob (0).knob.getValue();
    // Stands for a change from outside during a drag. The render pass must not pull the knob away
    // from the hand.
    setPlain ("drive", 2.0f);
    face.render (surface, dirty);
    EXPECT_EQ (knob (0).knob.getValue(), held);
    hand.release();
}

TEST_F (KnobTest, TeardownEndsAnOpenDragOrBurstExactlyOnce)
{
    for (const juce::String how : { "drag", "keys", "wheel" })
    {
        SCOPED_TRACE (how);
        // A second face on the same processor, so it can be destroyed in mid-gesture while the
        // fixture's counter goes on listening.
        auto other = std::make_unique<Face> (processor);
        juce::Component window;
        other->attach (window);
        window.setBounds (0, 0, 1040, 640);
        other->layout (1.0f);
        gestures.reset();

        Hand hand (other->knobs[1]->knob);
        if (how == "drag")
        {
            hand.press();
            hand.moveBy (-10.0f);
        }
        else if (how == "keys")
        {
            hand.key (juce::KeyPress::downKey);
        }
        else
        {
            hand.wheel (0.3f);
        }
        EXPECT_EQ (gestures.begins, 1);
        // No release or wait has happened, so the gesture is still open when the face goes away.
        EXPECT_EQ (gestures.ends, 0);

        other.reset();
        EXPECT_EQ (gestures.begins, 1);
        // Destroying the face must close the open gesture, or the host would go on treating the
        // parameter as held. A second end would be unbalanced.
        EXPECT_EQ (gestures.ends, 1);
    }
}
