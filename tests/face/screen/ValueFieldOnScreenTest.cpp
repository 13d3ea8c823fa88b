#include "XInput.h"

#include "../../support/TemporarySettingsFolder.h"

#include <brimvault/face/Face.h>
#include <brimvault/face/Knob.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

using namespace brimvault;
namespace x = brimvault::test::xinput;

// The value editor in a real window, driven by the X server's pointer and key
// events. The framework posts the editor's focus-lost, Return and Escape
// callbacks as messages; these tests let the message loop run after every
// event, as a user's session would.
namespace
{
const test::TemporarySettingsFolder settingsFolder;

// Before the framework's first look at the display (it reads the window-manager atoms once).
const bool haveDisplay = std::getenv ("DISPLAY") != nullptr && x::connect();

template <typename Done>
void dispatchUntil (Done done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

void settle (int ms = 250)
{
    dispatchUntil ([] { return false; }, ms);
}

// Stands in for the editor: it takes the keyboard focus when clicked where
// there is no control, as the editor does.
struct Host : juce::Component
{
    Host()
    {
        setWantsKeyboardFocus (true);
        setOpaque (true);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1a1e25)); }
};

struct ValueFieldOnScreen : ::testing::Test
{
    void SetUp() override
    {
        if (! haveDisplay)
            GTEST_SKIP() << "no display (run under xvfb-run)";

        host.setName ("Brimvault panel on screen");
        host.setBounds (20, 20, 1040, 640);
        face.attach (host);
        face.layout (1.0f);
        host.addToDesktop (0);
        host.setVisible (true);
        dispatchUntil ([this] { return host.isShowing(); }, 5000);
        settle (500);
        host.grabKeyboardFocus();
        settle();
        processor.flushParametersToTree();
        processor.guardedUndo().getUndoManager().clearUndoHistory();
    }

    void TearDown() override
    {
        host.removeFromDesktop();
        settle (100);
    }

    // A design point of the panel on the screen.
    juce::Point<int> onScreen (float x, float y) const
    {
        return host.getScreenPosition() + juce::Point<int> ((int) std::lround (x), (int) std::lround (y));
    }

    // Clicks a value field and waits (at most 3 s, for a loaded machine) until it is open.
    void clickField (int field)
    {
        const auto centre = ui::Face::valueHitRect (field).getCentre();
        const auto p = onScreen (centre.x, centre.y);
        x::click (p.x, p.y);
        dispatchUntil ([this, field] { return face.editField == field && face.valueEditor.hasKeyboardFocus (true); }, 3000);
        settle (100);
    }

    void typeAndWait (const std::string& text)
    {
        x::type (text);
        dispatchUntil ([this, text] { return face.valueEditor.getText() == juce::String (text); }, 3000);
    }

    // Waits until the field has closed, then a little longer for anything posted late.
    void waitClosed()
    {
        dispatchUntil ([this] { return face.editField < 0; }, 3000);
        settle (300);
    }

    float plain (const char* id) { return ui::plainValueOf (*processor.getValueTreeState().getParameter (id)); }

    juce::StringArray undoNames()
    {
        processor.flushParametersToTree();
        return processor.guardedUndo().getUndoManager().getUndoDescriptions();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    BrimvaultAudioProcessor processor;
    Host host;
    ui::Face face { processor };
};
} // namespace

TEST_F (ValueFieldOnScreen, ClickingFromOneFieldToAnotherKeepsTheNewOneOpen)
{
    clickField (0);
    ASSERT_EQ (face.editField, 0);
    ASSERT_TRUE (face.valueEditor.isVisible());
    EXPECT_TRUE (face.valueEditor.hasKeyboardFocus (true));
    typeAndWait ("5");
    EXPECT_EQ (face.valueEditor.getText(), "5"); // the opening text was selected, so typing replaced it

    // The drive field loses the focus to the click on the ceiling field; its
    // focus-lost message arrives after the ceiling field has opened.
    clickField (1);
    settle (600);
    EXPECT_EQ (face.editField, 1);
    EXPECT_TRUE (face.valueEditor.isVisible());
    EXPECT_TRUE (face.valueEditor.hasKeyboardFocus (true));
    EXPECT_EQ (face.valueEditor.getText(), "-1.0");
    EXPECT_FLOAT_EQ (plain ("drive"), 5.0f);
    EXPECT_EQ (undoNames(), juce::StringArray ("Drive"));

    // And it keeps working: the ceiling field takes what is typed next.
    typeAndWait ("-3");
    EXPECT_EQ (face.valueEditor.getText(), "-3");
    x::pressReturn();
    waitClosed();
    EXPECT_EQ (face.editField, -1);
    EXPECT_FLOAT_EQ (plain ("ceiling"), -3.0f);
}

TEST_F (ValueFieldOnScreen, ReturnEscapeAndAClickElsewhereEachCloseOnce)
{
    clickField (2);
    typeAndWait ("2");
    x::pressReturn();
    waitClosed();
    EXPECT_EQ (face.editField, -1);
    EXPECT_FALSE (face.valueEditor.isVisible());
    EXPECT_NEAR (plain ("release"), 80.1f, 0.051f); // 2 s
    EXPECT_EQ (undoNames(), juce::StringArray ("Release"));

    clickField (3);
    typeAndWait ("80");
    x::pressEscape();
    waitClosed();
    EXPECT_EQ (face.editField, -1);
    EXPECT_FALSE (face.valueEditor.isVisible());
    EXPECT_FLOAT_EQ (plain ("punch"), 50.0f);
    EXPECT_EQ (undoNames().size(), 1);

    clickField (4);
    typeAndWait ("10");
    const auto empty = onScreen (400.0f, 200.0f);
    x::click (empty.x, empty.y);
    waitClosed();
    EXPECT_EQ (face.editField, -1);
    EXPECT_FALSE (face.valueEditor.isVisible());
    EXPECT_FLOAT_EQ (plain ("link"), 10.0f);
    EXPECT_EQ (undoNames(), juce::StringArray ("Link", "Release"));
}

TEST_F (ValueFieldOnScreen, AKnobDraggedWhileItsFieldIsOpenKeepsTheDraggedValue)
{
    const auto knob = onScreen (282.0f, 560.0f); // above the value field that lies over its centre
    for (const bool frameTick : { false, true })
    {
        SCOPED_TRACE (frameTick ? "with a frame tick after the drag" : "Return right after the drag");
        clickField (0);
        typeAndWait ("25");
        x::press (knob.x, knob.y);
        for (int i = 1; i <= 8; ++i)
            x::moveTo (knob.x, knob.y - 6 * i);
        x::release();
        dispatchUntil ([this] { return plain ("drive") > 0.0f && ! face.knobs[0]->dragging; }, 3000);
        settle();
        const float dragged = plain ("drive");
        EXPECT_NE (dragged, 25.0f);
        EXPECT_GT (dragged, 0.0f);
        EXPECT_TRUE (face.valueEditor.hasKeyboardFocus (true)); // the knob does not take the focus

        if (frameTick)
        {
            // The editor's next frame sees the parameter moved and closes the field.
            ui::Surface surface;
            surface.scale = 1.0f;
            std::vector<juce::Rectangle<float>> dirty;
            face.render (surface, dirty);
            EXPECT_EQ (face.editField, -1);
        }
        x::pressReturn();
        waitClosed();
        EXPECT_EQ (face.editField, -1);
        EXPECT_FLOAT_EQ (plain ("drive"), dragged);
        EXPECT_EQ (undoNames()[0], "Drive");
        processor.getValueTreeState().getParameter ("drive")->setValueNotifyingHost (0.0f);
        settle();
    }
}
