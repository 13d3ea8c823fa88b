/*
 * Tests the face's keys and its clickable areas without opening a window: state bits, names and
 * tooltips, restarting the loudness measurement, and the enabling of undo and redo. Input is
 * imitated by setting a key's state, by passing a made-up mouse event to a component, or by
 * invoking its accessibility action. The effects are then read from the face or from the
 * processor's readouts, in the undo test only after a render pass.
 */
#include "FaceFixture.h"

using namespace brimvault;
using brimvault::ui::Face;

namespace
{
struct WidgetsTest : test::FaceTest
{
    WidgetsTest()
    {
        face.attach (editor);
        face.layout (1.0f);
    }

    // Builds a single press at (2, 2) with the given button, with the component as both target and
    // origin. The time is fixed and equal for press and event, so the event never looks like a
    // drag or a long hold.
    juce::MouseEvent click (juce::Component& c, juce::ModifierKeys button)
    {
        const juce::Time t (1000);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 2.0f, 2.0f }, button, 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &c, &c, t, { 2.0f, 2.0f }, t, 1, false);
    }

    juce::Component editor;
};
} // namespace

TEST_F (WidgetsTest, KeyStateBits)
{
    auto& key = face.keys[0];
    struct Case
    {
        juce::Button::ButtonState state;
        bool flag, enabled, parentEnabled;
        int bits;
    };
    // The bits add up: 1 for the flag, 2 for hovered, 4 for down, 8 for disabled. A pressed key
    // also counts as hovered, so with its flag set it gives 1 + 2 + 4 = 7. A disabled parent
    // disables the key as well, hence 1 + 2 + 8 = 11 in the last row.
    const Case cases[] = {
        { juce::Button::buttonNormal, false, true, true, 0 }, { juce::Button::buttonNormal, true, true, true, 1 },
        { juce::Button::buttonOver, false, true, true, 2 },   { juce::Button::buttonDown, true, true, true, 7 },
        { juce::Button::buttonNormal, false, false, true, 8 }, { juce::Button::buttonOver, true, true, false, 11 },
    };
    for (const auto& c : cases)
    {
        key.setEnabled (c.enabled);
        editor.setEnabled (c.parentEnabled);
        // Comes last, because a change of enablement makes a button work out its state again and
        // would overwrite the one set here.
        key.setState (c.state);
        EXPECT_EQ (key.stateBits (c.flag), c.bits) << c.state << c.flag << c.enabled << c.parentEnabled;
    }
    editor.setEnabled (true);
    key.setEnabled (true);
}

TEST_F (WidgetsTest, KeysAndHitsCarryTheirNamesAndHelp)
{
    for (int i = 0; i < Face::numKeys; ++i)
    {
        EXPECT_EQ (face.keys[(size_t) i].getName(), Face::keyNames[(size_t) i]);
        EXPECT_EQ (face.keys[(size_t) i].getTitle(), Face::keyNames[(size_t) i]);
        EXPECT_FALSE (face.keys[(size_t) i].getMouseClickGrabsKeyboardFocus());
        // This platform's shortcuts are Ctrl ones.
        EXPECT_FALSE (face.keys[(size_t) i].getTooltip().contains ("Cmd")) << i;
    }
    EXPECT_TRUE (face.keys[12].getTooltip().contains ("Ctrl+Z"));
    EXPECT_TRUE (face.keys[13].getTooltip().contains ("Ctrl+Shift+Z"));
    EXPECT_TRUE (face.keys[6].getTooltip().isEmpty());
    EXPECT_TRUE (face.keys[25].getTooltip().isEmpty());

    EXPECT_EQ (face.hits[0].getTitle(), "Drive value");
    EXPECT_EQ (face.hits[5].getTitle(), "Attack value");
    EXPECT_EQ (face.hits[6].getTitle(), "Target value");
    EXPECT_EQ (face.hits[0].getMouseCursor(), juce::MouseCursor (juce::MouseCursor::IBeamCursor));
    // The text cursor belongs to areas that open an editor; this one restarts the measurement and
    // keeps the default cursor.
    EXPECT_EQ (face.hits[8].getMouseCursor(), juce::MouseCursor());
}

TEST_F (WidgetsTest, MeterHitsRestartTheMeasurementWithAnyButtonOrAnAccessiblePress)
{
    auto& readouts = processor.getReadouts();
    struct Case
    {
        int hit;
        juce::ModifierKeys button;
        bool restarts;
    };
    const Case cases[] = { { 8, juce::ModifierKeys::leftButtonModifier, true }, { 8, juce::ModifierKeys::rightButtonModifier, true },
                           { 9, juce::ModifierKeys::middleButtonModifier, true }, { 7, juce::ModifierKeys::leftButtonModifier, false } };
    for (const auto& c : cases)
    {
        // Cleared before each case, so that a true afterwards can only come from this press. Hit 7
        // is the counterexample that must leave it false.
        readouts.resetLoudness.store (false);
        auto& hit = face.hits[(size_t) c.hit];
        // Called through the base class, where mouseDown is public, so the access given to it in
        // the derived class doesn't matter.
        static_cast<juce::Component&> (hit).mouseDown (click (hit, c.button));
        EXPECT_EQ (readouts.resetLoudness.load(), c.restarts) << c.hit;
    }

    readouts.resetLoudness.store (false);
    auto handler = face.hits[9].createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_TRUE (readouts.resetLoudness.load());

    // A value field's press opens its editor.
    auto fieldHandler = face.hits[3].createAccessibilityHandler();
    fieldHandler->getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (face.editField, 3);
}

TEST_F (WidgetsTest, UndoAndRedoKeysFollowTheHistory)
{
    auto surface = test::makeSurface (1.0f);
    std::vector<juce::Rectangle<float>> dirty;
    // Enablement is brought up to date in render, so each check of the two keys needs a render
    // after the history has changed.
    face.render (surface, dirty);
    EXPECT_FALSE (face.keys[12].isEnabled());
    EXPECT_FALSE (face.keys[13].isEnabled());

    face.setParameterInTransaction ("drive", 6.0f, "Drive");
    // Moves the new value into the parameter tree, where the undo manager records it; without this
    // the history could still be empty at the next render.
    processor.flushParametersToTree();
    face.render (surface, dirty);
    EXPECT_TRUE (face.keys[12].isEnabled());
    EXPECT_FALSE (face.keys[13].isEnabled());

    // false steps back and true would step forward. After the only step is undone, just redo is
    // left.
    processor.stepUndoHistory (false);
    face.render (surface, dirty);
    EXPECT_FALSE (face.keys[12].isEnabled());
    EXPECT_TRUE (face.keys[13].isEnabled());
}
