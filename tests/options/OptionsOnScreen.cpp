// On a display (Xvfb in the test run): the product's editor in a window,
// driven by X pointer and key events: Ctrl+Z after a DRIVE change, the
// DRIVE knob's "Learn controller", the options menu shown at its key, and
// screenshots of the controller sheet at 100 % and 75 % and with a
// control's fields filled.

#include "../shell/ShellFixture.h"
#include "../support/ScreenScript.h"

#include <brimvault/editor/shell/OptionsMenu.h>
#include <orvane/midi/ControllerSheet.h>

#include <X11/keysym.h>

bool createWindowManagerAtoms();

namespace
{
const brimvault::test::ShellEnvironment environment;
const brimvault::test::TemporarySettingsFolder temporaryFolder;

using brimvault::test::screenCentre;

// Searches depth first, testing a child before its own children, and returns null when no slider
// carries the id. The id must not be empty: a slider without the property reads as an empty string
// and would match.
tolvek5::ui::FeelSlider* knobFor (juce::Component& parent, const juce::String& id)
{
    for (auto* c : parent.getChildren())
    {
        if (auto* s = dynamic_cast<tolvek5::ui::FeelSlider*> (c))
            if (s->getProperties()[tolvek5::ui::controllerParameterProperty].toString() == id)
                return s;
        if (auto* found = knobFor (*c, id))
            return found;
    }
    return nullptr;
}

// A point of the control that no other component covers (the panel lays
// hit areas over parts of its knobs), in screen coordinates.
juce::Point<int> uncoveredPoint (juce::Component& editor, juce::Component* control)
{
    // A missing control gives the origin instead of a crash, since the knob search may return
    // null.
    if (control == nullptr)
        return {};
    const auto b = control->getScreenBounds();
    // Tries a grid of points 3 pixels apart, starting 2 pixels inside the edges, and takes the
    // first where the topmost component is the control itself. A child lying over it does not
    // count.
    for (int y = b.getY() + 2; y < b.getBottom(); y += 3)
        for (int x = b.getX() + 2; x < b.getRight(); x += 3)
            if (editor.getComponentAt (editor.getLocalPoint (nullptr, juce::Point<int> (x, y))) == control)
                return { x, y };
    // With no free point on the grid the centre is returned all the same; the click may then land
    // on the covering component, and the step's own condition has to catch that.
    return b.getCentre();
}

// The old file is deleted first because a JUCE file stream opens an existing file at its end,
// which would put the new picture behind the old one. A failed write only leaves out the printed
// line and does not fail the test.
void save (const juce::Image& image, const juce::String& name)
{
    auto file = juce::File (BRIMVAULT_OPTIONS_SCREENSHOTS).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out))
        std::cout << "screenshot: " << file.getFullPathName() << std::endl;
}
} // namespace

// One long scenario rather than several tests, since each stage builds on the window state left by
// the one before. The steps are queued as lambdas that capture by reference, so the locals they
// use must stay alive until script.run() has returned.
TEST (OptionsOnScreen, ShortcutsLearnMenuAndScreenshots)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    ASSERT_TRUE (createWindowManagerAtoms()) << "cannot open the display";

    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = std::make_unique<BrimvaultAudioProcessor>();
    auto& drive = *processor->getValueTreeState().getParameter ("drive");
    auto& engine = processor->getMidiLearn();
    // The first number after the id, 1 for "ceiling", is what the sheet's controller field is
    // expected to show later in the script.
    ASSERT_TRUE (engine.setMapping ({ "ceiling", 1, 0, 0.8f, 0.2f, true, false }));
    ASSERT_TRUE (engine.setMapping ({ "bypass", 64, 3, 0.0f, 1.0f, false, true }));

    auto editor = std::make_unique<BrimvaultAudioProcessorEditor> (*processor);
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // All start as false and are set inside the step conditions, so a stage that is never reached
    // fails under its own name at the end.
    bool undone = false, armed = false, escapeClosed = false, menuAtKey = false, fieldsFilled = false;
    juce::Rectangle<int> menuBounds, keyArea;
    juce::Image shot100, shot75, shotMapping;
    // Asks the editor on each use, because the sheet does not exist until it is first opened and a
    // pointer taken here would be null.
    const auto sheet = [&] { return editor->getControllerSheet(); };

    brimvault::test::Script script;
    script.add ({ "editor showing", 3000, [&] { return editor->isShowing(); } });
    // X sends key events to the window that has the focus, so it is set explicitly before any key
    // is sent.
    script.add ({ "focus the window", 20, [&] { xFocus ((unsigned long) editor->getPeer()->getNativeHandle()); return true; } });
    script.pause (400);

    // The DRIVE knob's right-click "Learn controller" opens the sheet armed.
    script.click ("right-click DRIVE", [&] { return uncoveredPoint (*editor, knobFor (*editor, "drive")); },
                  [] { return brimvault::test::menuWindow() != nullptr; }, 3);
    script.pause (400);
    // Aims 14 pixels below the menu's top edge, at its first item. The condition wants the sheet
    // visible and DRIVE armed, so merely closing the menu does not pass.
    script.click ("choose Learn controller", [&] {
        auto* m = brimvault::test::menuWindow();
        return m != nullptr ? juce::Point<int> (m->getScreenBounds().getCentreX(), m->getScreenY() + 14) : juce::Point<int>();
    }, [&] { return armed = sheet() != nullptr && sheet()->isVisible() && engine.getArmedParameter() == "drive"; });
    script.add ({ "the sheet selects DRIVE", 1000, [&] { return sheet() != nullptr && sheet()->getSelectedId() == "drive"; } });
    script.pause (300);
    script.add ({ "screenshot 100 %", 20, [&] { shot100 = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); return true; } });
    script.pause (100);
    // Without a window manager the X focus went with the menu's window.
    script.add ({ "focus the window again", 20, [&] { xFocus ((unsigned long) editor->getPeer()->getNativeHandle()); return true; } });
    script.pause (200);
    // Escape has to do two things here, hide the sheet and disarm the learn, and the condition
    // holds only when both have happened.
    script.key ("escape", [] { xKey (XK_Escape, false, false); },
                [&] { return escapeClosed = sheet() != nullptr && ! sheet()->isVisible() && engine.getArmedParameter().isEmpty(); });

    // Ctrl+Z after a DRIVE change undoes it.
    script.add ({ "change DRIVE", 20, [&] { processor->setParameterInTransaction ("drive", 10.0f, "Drive"); return true; } });
    script.key ("ctrl+z", [] { xKey ('z', false, true); },
                [&] { return undone = drive.convertFrom0to1 (drive.getValue()) == 0.0f; });

    // The options menu, shown for real at its key.
    script.add ({ "options key", 20, [&] { editor->showOptionsMenu(); return true; } });
    // The step passes as soon as a menu window exists, wherever it is. The position is judged
    // separately, so a misplaced menu fails with both rectangles printed instead of as a timeout.
    script.add ({ "menu at the key", 2000, [&] {
        auto* m = brimvault::test::menuWindow();
        if (m == nullptr)
            return false;
        menuBounds = m->getScreenBounds();
        keyArea = editor->localAreaToGlobal (brimvault::editor::optionsKeyArea (editor->getWidth()));
        // With the editor at the screen origin and 1040 wide, the key starts at (950, 5): the
        // menu's top must be at 5 or lower and its left edge between 651 and 1249.
        menuAtKey = menuBounds.getY() >= keyArea.getY() && std::abs (menuBounds.getX() - keyArea.getX()) < 300;
        return true;
    } });
    script.pause (300);
    script.add ({ "dismiss", 20, [] { juce::PopupMenu::dismissAllActiveMenus(); return true; } });
    // Waits for the window to go before the next stage, so that the menu is neither in the way nor
    // mistaken for a later one.
    script.add ({ "menu gone", 1000, [] { return brimvault::test::menuWindow() == nullptr; } });

    // Controller... from the menu, and a mapped control's fields.
    script.add ({ "Controller...", 20, [&] {
        const auto menu = brimvault::editor::buildOptionsMenu (*editor);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Controller...")
                it.getItem().action();
        return true;
    } });
    // The row click itself is checked on the test editor (tests/sheet); here
    // the selection only sets up the screenshot.
    script.add ({ "select Ceiling", 20, [&] { if (sheet() != nullptr) sheet()->selectControl ("ceiling"); return true; } });
    script.add ({ "fields filled", 1000, [&] {
        return fieldsFilled = sheet() != nullptr && sheet()->getSelectedId() == "ceiling" && sheet()->ccField.isShowing()
                           && sheet()->ccField.getText() == "1";
    } });
    script.pause (300);
    script.add ({ "screenshot mapping", 20, [&] { shotMapping = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); return true; } });

    script.add ({ "75 %", 20, [&] { if (sheet() != nullptr) sheet()->chooseSize (75); return true; } });
    // 75 % of the 1040 pixel width is 780. Both editor and sheet must have reached it, or the
    // picture could show the sheet in its old size.
    script.add ({ "resized", 1000, [&] { return editor->getWidth() == 780 && sheet() != nullptr && sheet()->getWidth() == 780; } });
    script.pause (400);
    script.add ({ "screenshot 75 %", 20, [&] { shot75 = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); return true; } });
    script.run();

    EXPECT_TRUE (script.timedOut.isEmpty()) << script.timedOut.joinIntoString (", ");
    std::cout << "clicks and keys made again: " << script.retries << std::endl;
    EXPECT_TRUE (undone) << "Ctrl+Z after a DRIVE change";
    EXPECT_TRUE (armed) << "the knob's Learn controller opens the sheet armed";
    EXPECT_TRUE (escapeClosed);
    EXPECT_TRUE (menuAtKey) << menuBounds.toString() << " for the key at " << keyArea.toString();
    EXPECT_TRUE (fieldsFilled);

    // Checked with ASSERT, as a step that timed out leaves its image null and the lines below read
    // pixels and write files from it.
    ASSERT_TRUE (shot100.isValid() && shot75.isValid() && shotMapping.isValid());
    EXPECT_EQ (shot100.getPixelAt (300, 500).getARGB(), 0xff0b0d11u) << "the sheet's panel";
    EXPECT_EQ (shot75.getWidth(), 780);
    save (shot100, "options-sheet-100.png");
    save (shotMapping, "options-sheet-mapping.png");
    save (shot75, "options-sheet-75.png");

    // The editor was built on a reference to the processor and goes first; both are gone before
    // the JUCE initialiser at the top of the test leaves scope.
    editor.reset();
    processor.reset();
}
