// On a display (Xvfb in the test run): a window of glass controls with a feel
// slider, a tooltip card brought up by moving the pointer over the knob, and
// a screenshot of both for a person to look at.

#include "../support/ParameterHost.h"
#include "../support/SnapConstrainer.h"
#include "../support/TemporarySettingsFolder.h"

#include <brimvault/editor/Type.h>
#include <tolvek5/glass/GlassLookAndFeel.h>
#include <tolvek5/ui/EditorSize.h>
#include <tolvek5/ui/FeelSlider.h>
#include <tolvek5/ui/TooltipCardWindow.h>

#include <gtest/gtest.h>

#include <cstdlib>

// Both are defined in BareXServer.cpp, which includes Xlib; declaring them by hand keeps Xlib's
// macros, such as None, out of this file. The first opens the connection, and until it has
// succeeded the second does nothing.
bool createWindowManagerAtoms();
void movePointerTo (int x, int y);

namespace
{
// Constructed before main, so it is in place before the test writes a saved editor size through
// SharedSettings.
const brimvault::test::TemporarySettingsFolder temporaryFolder;

// A 640 x 360 window of controls in fixed places, so the test can aim at known points. The
// children find the look-and-feel through their parent. The knob starts at 12.0 with a step of
// 1.0, which the wheel stage relies on to reach 13.0.
struct Panel : juce::Component, tolvek5::ui::ControllerContext
{
    Panel()
    {
        setLookAndFeel (&lnf);
        lnf.setAccent (juce::Colour (0xffe4eaff).darker (0.3f), juce::Colour (0xffe4eaff));

        apply.setButtonText ("APPLY");
        apply.setToggleState (true, juce::dontSendNotification);
        cancel.setButtonText ("CANCEL");
        disabled.setButtonText ("DISABLED");
        disabled.setEnabled (false);
        // Item ids start at 1, because JUCE keeps 0 for no selection.
        choice.addItemList ({ "Channel 1", "Channel 2", "Omni" }, 1);
        choice.setSelectedId (1, juce::dontSendNotification);

        linear.setSliderStyle (juce::Slider::LinearHorizontal);
        linear.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 22);
        linear.setRange (0.0, 100.0);
        linear.setValue (62.0, juce::dontSendNotification);
        linear.setNumDecimalPlacesToDisplay (0);

        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 20);
        knob.setRange (0.0, 30.0);
        knob.setValue (12.0, juce::dontSendNotification);
        knob.setTextValueSuffix (" dB");
        knob.setNumDecimalPlacesToDisplay (1);
        // The text before the line break is the card's heading, checked later through parseTip.
        knob.setTooltip ("DRIVE\nHow hard the music is pushed into the wall: louder, with more work for the limiter; 0 to +30 dB. Drag, Shift for fine, double-click resets.");
        knob.getProperties().set (tolvek5::ui::controllerParameterProperty, "drive");
        tolvek5::ui::FeelSlider::Feel feel;
        feel.stepMode = 1;
        feel.step = 1.0;
        knob.setFeel (feel);

        for (auto* c : std::initializer_list<juce::Component*> { &apply, &cancel, &disabled, &choice, &linear, &knob })
            addAndMakeVisible (c);
        setSize (640, 360);
    }

    // lnf is a member and dies before the Component base, which must not still refer to it by
    // then.
    ~Panel() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (juce::ResizableWindow::backgroundColourId)); }

    void resized() override
    {
        apply.setBounds (24, 24, 110, 34);
        cancel.setBounds (144, 24, 110, 34);
        disabled.setBounds (264, 24, 110, 34);
        choice.setBounds (24, 80, 200, 32);
        linear.setBounds (24, 140, 300, 30);
        knob.setBounds (380, 160, 140, 160);
    }

    void learnController (const juce::String& id) override { learned = id; }

    // Declared before the controls, so it is destroyed after them.
    tolvek5::glass::GlassLookAndFeel lnf;
    juce::TextButton apply, cancel, disabled;
    juce::ComboBox choice;
    tolvek5::ui::FeelSlider linear, knob;
    juce::String learned;
};

// Runs the message loop until each stage in turn reports done (or runs out of
// time), polling every 20 ms. The loop can run only once per process, so the
// whole test is one script.
struct Script : juce::Timer
{
    // done is called once per tick until it returns true or maxMs is used up. A limit of 20 allows
    // a single call, and one of 300 with a done that returns false is a plain wait of 15 calls.
    // Running out of time is not reported here: the script moves on, and the test sees it from the
    // flags the stages set.
    struct Stage
    {
        const char* name;
        int maxMs;
        std::function<bool()> done;
    };

    void run()
    {
        startTimer (20);
        // Blocks until timerCallback stops the loop; the timer has to be started first, or nothing
        // would end it.
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    void timerCallback() override
    {
        if (index >= stages.size())
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        auto& stage = stages[index];
        // done runs first, and elapsed grows only when it returns false. It counts ticks of a
        // nominal 20 ms, not clock time, so a busy message thread stretches the limits. At most
        // one stage ends per tick, which lets the message loop work between stages.
        if (stage.done() || (elapsed += 20) >= stage.maxMs)
        {
            ++index;
            elapsed = 0;
        }
    }

    std::vector<Stage> stages;
    size_t index = 0;
    int elapsed = 0;
};
} // namespace

TEST (GlassWindowOnScreen, KnobCardAndScreenshot)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    // Before the JUCE initialiser, so the atoms exist when JUCE first talks to the server. It also
    // opens the connection movePointerTo needs.
    ASSERT_TRUE (createWindowManagerAtoms()) << "cannot open the display";

    juce::ScopedJuceInitialiser_GUI gui;
    brimvault::ui::type::ArchivoDefault::getInstance(); // the product's typeface as the default

    auto panel = std::make_unique<Panel>();
    panel->setTopLeftPosition (60, 60);
    panel->addToDesktop (0);
    panel->setVisible (true);
    auto host = std::make_unique<tolvek5::ui::TooltipHost> (*panel, 850);
    auto& card = host->getWindow();
    auto source = juce::Desktop::getInstance().getMainMouseSource();

    int drags = 0, dragEnds = 0;
    panel->knob.onDragStart = [&] { ++drags; };
    panel->knob.onDragEnd = [&] { ++dragEnds; };
    bool showing = false, stepped = false, burstClosed = false, cardShown = false, cardHidden = false;
    juce::Image shot;
    juce::Rectangle<int> cardBounds;
    juce::String cardText;
    // Declared before the editor built on it, so it is destroyed later.
    brimvault::test::HostlessProcessor processor;
    std::unique_ptr<brimvault::test::SnappingEditor> editor;
    std::unique_ptr<tolvek5::ui::EditorSize> keeper;
    tolvek5::ui::EditorSize::DisplayArea display;
    tolvek5::ui::EditorSize::Size restoredSize;

    // On the dial: the text box takes the bottom 20 px of the knob's bounds, and over it the
    // label, not the knob, would be the component under the mouse.
    const auto restingPoint = [&] { return panel->knob.getScreenBounds().getCentre() + juce::Point<int> (0, -20); };
    int nudgeTicks = 0;

    Script script;
    script.stages = {
        { "window on screen", 10000, [&] { return showing = panel->isShowing(); } },
        { "wheel notch", 20, [&] {
              // One step in one gesture, closed later by the real timer.
              const juce::MouseWheelDetails wheel { 0.0f, 0.1f, false, false, false };
              const auto now = juce::Time::getCurrentTime();
              const juce::MouseEvent e (source, { 70, 70 }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel->knob, &panel->knob, now, {}, now, 0, false);
              // Called through Component, where the method is public; the virtual call still
              // reaches the slider's own version.
              static_cast<juce::Component&> (panel->knob).mouseWheelMove (e, wheel);
              // Read in the same callback as the wheel event, before the timer that closes the
              // burst can run.
              stepped = panel->knob.hasPendingGesture();
              return true;
          } },
        { "burst closes", 5000, [&] { return burstClosed = ! panel->knob.hasPendingGesture(); } },
        { "pointer onto the knob", 20, [&] {
              movePointerTo (restingPoint().x, restingPoint().y);
              return true;
          } },
        { "card appears", 10000, [&] {
              // Now and then the bare server's one motion event from the warp
              // reaches the window before the framework tracks the pointer
              // there, and the framework never learns the pointer is over the
              // knob. A hand on a mouse sends a stream of them: until the knob
              // is under the pointer, a 1 px nudge and back (well inside the
              // card's 3 px rest travel) every 200 ms.
              if (source.getComponentUnderMouse() != &panel->knob && ++nudgeTicks % 10 == 0)
              {
                  movePointerTo (restingPoint().x + 1, restingPoint().y);
                  movePointerTo (restingPoint().x, restingPoint().y);
              }
              return cardShown = card.isVisible();
          } },
        { "card paints", 300, [] { return false; } },
        { "screenshot", 20, [&] {
              // Taken while the card is up; the checks on them run after it has hidden.
              cardBounds = card.getBounds();
              cardText = card.getTipFor (panel->knob);
              shot = panel->createComponentSnapshot (panel->getLocalBounds(), true, 2.0f);
              return true;
          } },
        { "pointer 11 px away", 20, [&] {
              // Measured from where the pointer really is. The knob is 140 px wide and the pointer
              // rests at the middle of that width, so 11 px to the right is still over it: travel
              // has to hide the card, not leaving the knob.
              const auto at = source.getScreenPosition().roundToInt() + juce::Point<int> (11, 0);
              movePointerTo (at.x, at.y);
              return true;
          } },
        { "card hides", 5000, [&] { return cardHidden = ! card.isVisible(); } },
        { "editor on screen", 20, [&] {
              // A saved size larger than this 1280 x 800 screen.
              juce::NamedValueSet saved;
              saved.set (tolvek5::settings::settingsKey::editorWidth ("Brimvault"), 1664);
              saved.set (tolvek5::settings::settingsKey::editorHeight ("Brimvault"), 1024);
              // Saved before the EditorSize exists, so the value is there for restore() two stages
              // later.
              tolvek5::settings::SharedSettings::open().writeValues (saved);
              editor = std::make_unique<brimvault::test::SnappingEditor> (processor);
              keeper = std::make_unique<tolvek5::ui::EditorSize> (*editor, "Brimvault", tolvek5::ui::EditorSize::Size { 1040, 640 });
              editor->setTopLeftPosition (0, 0);
              editor->addToDesktop (0);
              editor->setVisible (true);
              return true;
          } },
        { "editor showing", 10000, [&] { return editor->isShowing(); } },
        { "restore", 20, [&] {
              display = keeper->getDisplayArea();
              keeper->restore();
              restoredSize = { editor->getWidth(), editor->getHeight() };
              return true;
          } },
    };
    script.run();

    ASSERT_TRUE (showing);
    EXPECT_TRUE (stepped);
    EXPECT_DOUBLE_EQ (panel->knob.getValue(), 13.0);
    EXPECT_TRUE (burstClosed);
    EXPECT_EQ (drags, 1);
    EXPECT_EQ (dragEnds, 1) << "the burst closed after 400 ms";

    const auto menu = panel->knob.buildContextMenu();
    juce::StringArray items;
    // Walks the menu without showing it; StringArray equality also checks the order of the items.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().text);
    EXPECT_EQ (items, juce::StringArray ({ "Learn controller", "Reset to default" }));

    ASSERT_TRUE (cardShown) << "the card appears once the pointer rests";
    EXPECT_TRUE (tolvek5::ui::parseTip (cardText).heading == "DRIVE") << cardText;
    EXPECT_FALSE (cardBounds.intersects (panel->knob.getBounds())) << "the card leaves the knob free";
    EXPECT_TRUE (panel->getLocalBounds().contains (cardBounds));
    EXPECT_TRUE (cardHidden) << "11 px of travel hides the card";

    juce::File file (TOLVEK5_GLASS_SCREENSHOT);
    // JUCE's FileOutputStream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    {
        // The inner scope closes the stream before the path is printed.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
    }
    std::cout << "screenshot: " << file.getFullPathName() << std::endl;

    // The saved size does not fit the display: the largest snapped size that
    // does is applied, and the saved size stays for a larger display.
    ASSERT_TRUE (display.found);
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // For a full 1280 x 800 user area this leaves 1248 x 736, too small for the saved 1664 x 1024
    // and enough for 1040 x 640.
    EXPECT_EQ (display.width, screen.getWidth() - 32);
    EXPECT_EQ (display.height, screen.getHeight() - 64);
    EXPECT_LE (restoredSize.width, display.width);
    EXPECT_LE (restoredSize.height, display.height);
    if (screen.getWidth() == 1280 && screen.getHeight() == 800) // the screen of the test command
    {
        EXPECT_EQ (restoredSize.width, 1040);
        EXPECT_EQ (restoredSize.height, 640);
        EXPECT_EQ (keeper->statusText, tolvek5::ui::EditorSize::statusFitted);
    }
    // The fallback of 0 x 0 can't be mistaken for the saved width.
    EXPECT_EQ (tolvek5::settings::SharedSettings::open().getEditorSize ("Brimvault", { 0, 0 }).width, 1664);

    // Each object goes before the one it was built on: the keeper before its editor, the tooltip
    // host before its panel, and all of them before gui shuts JUCE down.
    keeper.reset();
    editor.reset();
    host.reset();
    panel.reset();
}
