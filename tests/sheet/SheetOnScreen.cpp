// On a display (Xvfb in the test run): the controller sheet over a test
// editor in a real window, driven by X pointer and key events: a knob's
// "Learn controller", Escape, Close and a click outside, typing a filter,
// Tab over the list, Learn and Apply; screenshots at 100 % and 75 % and with
// a control's fields filled.

#include "../support/MidiLearnFixture.h"
#include "../support/ScreenScript.h"
#include "../support/SnapConstrainer.h"

#include <brimvault/editor/Type.h>
#include <orvane/midi/ControllerSheet.h>
#include <tolvek5/ui/FeelSlider.h>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <cstdlib>

// Declared at global scope: inside the unnamed namespace below it would name a different function,
// local to this file.
bool createWindowManagerAtoms();

namespace
{
const brimvault::test::TemporarySettingsFolder temporaryFolder;

using orvane::midi::ControllerSheet;
using brimvault::test::menuWindow;
using brimvault::test::screenCentre;

// The test editor: a knob for DRIVE, and the editor's way of opening the
// sheet from the knob's "Learn controller".
struct TestEditor : brimvault::test::SnappingEditor, tolvek5::ui::ControllerContext
{
    TestEditor (juce::AudioProcessor& p, orvane::midi::MidiLearn& e) : SnappingEditor (p), engine (e)
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setRange (0.0, 30.0);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        // Ties the knob to its parameter: this is the id that the knob's menu passes to
        // learnController().
        knob.getProperties().set (tolvek5::ui::controllerParameterProperty, "drive");
        addAndMakeVisible (knob);
        knob.setBounds (40, 40, 120, 120);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff10141a)); }

    void learnController (const juce::String& id) override
    {
        // open() may run code that deletes this editor. The SafePointer turns null then, and the
        // engine member is not touched.
        juce::Component::SafePointer<TestEditor> self (this);
        if (sheet != nullptr)
            sheet->open();
        if (self != nullptr)
            engine.beginLearn (id);
    }

    orvane::midi::MidiLearn& engine;
    tolvek5::ui::FeelSlider knob;
    // Not owned. It is set after construction because the sheet's constructor takes the editor,
    // and the test clears it before destroying the sheet.
    ControllerSheet* sheet = nullptr;
};


void save (const juce::Image& image, const juce::String& name)
{
    auto file = juce::File (ORVANE_SHEET_SCREENSHOTS).getChildFile (name);
    // A FileOutputStream on an existing file writes at its end, so an old screenshot has to go
    // first. A failed write leaves out the printed line and does not fail the test.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out))
        std::cout << "screenshot: " << file.getFullPathName() << std::endl;
}
} // namespace

TEST (SheetOnScreen, KeysPointerAndScreenshots)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    ASSERT_TRUE (createWindowManagerAtoms()) << "cannot open the display";

    // Declared before the objects that need JUCE, so that it is destroyed after them even when an
    // ASSERT returns early.
    juce::ScopedJuceInitialiser_GUI gui;
    brimvault::ui::type::ArchivoDefault::getInstance();

    brimvault::test::LearnHost host;
    juce::CriticalSection stateLock;
    // Shared between the test and the engine's FakeDevices, so that later steps can unplug a
    // device by editing the list under its lock.
    auto devices = std::make_shared<brimvault::test::FakeDevices::Shared>();
    devices->listed.add ({ "Keys", "20:0" });
    devices->listed.add ({ "Pads", "24:0" });
    // The engine is handed the host's tree and the lock, so both are declared above it and outlive
    // it.
    auto engine = std::make_unique<orvane::midi::MidiLearn> (host.tree, stateLock, "Brimvault",
                                                             std::make_unique<brimvault::test::FakeDevices> (devices));
    engine->watchParameters();
    ASSERT_TRUE (engine->setMapping ({ "ceiling", 1, 0, 0.8f, 0.2f, true, false }));
    ASSERT_TRUE (engine->setMapping ({ "bypass", 64, 3, 0.0f, 1.0f, false, true }));

    auto editor = std::make_unique<TestEditor> (host.processor, *engine);
    auto keeper = std::make_unique<tolvek5::ui::EditorSize> (*editor, "Brimvault", tolvek5::ui::EditorSize::Size { 1040, 640 });
    auto sheet = std::make_unique<ControllerSheet> (*engine, *editor, *keeper, orvane::midi::SheetTheme {});
    editor->sheet = sheet.get();
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Searched again on each call, since a filter changes which rows exist and their indices. A
    // control that the list leaves out gives -1.
    const auto rowIndex = [&] (const juce::String& id)
    {
        const auto& rows = sheet->getRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].parameterId == id)
                return (int) i;
        return -1;
    };
    const auto rowScreenCentre = [&] (int index)
    {
        const auto r = sheet->list.getRowPosition (index, false);
        // The point is a quarter of the width left of the centre: in a row 600 wide, at 150 from
        // its left edge.
        return sheet->list.localPointToGlobal (r.getCentre()).translated (-r.getWidth() / 4, 0);
    };
    const auto isStaleFocus = [&]
    {
        // A focused component inside a row whose control the list no longer shows.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        auto* row = focused != nullptr ? focused->findParentComponentOfClass<ControllerSheet::Row>() : nullptr;
        // A ListBox reuses its row components, so a Row can still carry the entry of a control
        // that the filter took out. Its id then has no index.
        return row != nullptr && rowIndex (row->entry.parameterId) < 0;
    };

    // The steps set these flags and the checks after run() read them. Where a step returns the
    // assignment itself, each poll rewrites the flag, which ends with the result of the last poll.
    bool armedFromKnob = false, escapeClosed = false, closeClosed = false, outsideClosed = false, shiftEscapeKept = false;
    bool typedFilter = false, learnedByWord = false, applied = false, staleFocus = false;
    bool keysKeptFocus = false, offTookFocus = false;
    int tabs = 0;
    // Looked up by text at each use, since a rescan can drop a word and leave an older pointer
    // dangling. Null means the device is no longer listed.
    const auto deviceWord = [&] (const char* name) -> orvane::midi::ControllerWord*
    {
        for (auto& w : sheet->deviceWords)
            if (w->getButtonText() == name)
                return w.get();
        return nullptr;
    };
    juce::Image shot100, shot75, shotMapping;
    juce::String fieldMessage;

    brimvault::test::Script script;
    // Returns a function, so the position is worked out when the step runs and not while the
    // script is being built, when the sheet is still closed. The id is captured by value because
    // the parameter is gone by then.
    const auto rowCentre = [&] (const char* id) { return [&, id] { return rowScreenCentre (rowIndex (id)); }; };
    const auto centreOf = [] (juce::Component& c) { return [&c] { return screenCentre (c); }; };
    // Null when the list has no component for that row, so the steps below test the result before
    // using it.
    const auto rowOf = [&] (const char* id)
    {
        return dynamic_cast<ControllerSheet::Row*> (sheet->list.getComponentForRowNumber (rowIndex (id)));
    };

    script.add ({ "editor showing", 3000, [&] { return editor->isShowing(); } });
    script.add ({ "focus the window", 20, [&] {
        xFocus ((unsigned long) editor->getPeer()->getNativeHandle());
        return true;
    } });
    script.pause (300);

    // A knob's right-click menu: "Learn controller" opens the sheet armed.
    script.click ("right-click the knob", centreOf (editor->knob), [] { return menuWindow() != nullptr; }, 3);
    script.pause (400); // a menu ignores a click in its first quarter second
    script.click ("choose Learn controller", [&] {
        // The menu's window may already have closed when this is called; an empty rectangle then
        // avoids a null pointer.
        const auto menu = menuWindow() != nullptr ? menuWindow()->getScreenBounds() : juce::Rectangle<int>();
        return juce::Point<int> (menu.getCentreX(), menu.getY() + 14); // the first item
    }, [&] { return armedFromKnob = sheet->isVisible() && engine->getArmedParameter() == "drive" && sheet->getSelectedId() == "drive"; });
    script.pause (300);
    script.add ({ "screenshot 100 %", 20, [&] {
        // Scale 1.0 keeps image pixels equal to editor coordinates, which the pixel probes at the
        // end rely on.
        shot100 = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        return true;
    } });

    // Escape closes; Shift+Escape does not. Without a window manager the
    // X focus went with the menu's window: give it back to the editor's.
    script.add ({ "focus the window again", 20, [&] {
        xFocus ((unsigned long) editor->getPeer()->getNativeHandle());
        return true;
    } });
    script.pause (100);
    script.add ({ "shift+escape", 20, [&] { xKey (XK_Escape, true, false); return true; } });
    // That nothing happens cannot be polled for. The pause gives a wrong close time to show before
    // the next step looks.
    script.pause (300);
    script.add ({ "still open", 20, [&] { shiftEscapeKept = sheet->isVisible(); return true; } });
    script.key ("escape", [] { xKey (XK_Escape, false, false); },
                [&] { return escapeClosed = ! sheet->isVisible() && engine->getArmedParameter().isEmpty(); });

    script.add ({ "open", 20, [&] { sheet->open(); return true; } });
    script.click ("click Close", centreOf (sheet->closeWord), [&] { return closeClosed = ! sheet->isVisible(); });

    script.add ({ "open", 20, [&] { sheet->open(); return true; } });
    // In the sheet's coordinates, and outside the panel, which starts at (80, 40) at this size.
    script.click ("click outside", [&] { return sheet->localPointToGlobal (juce::Point<int> (20, 20)); },
                  [&] { return outsideClosed = ! sheet->isVisible(); });

    // A row armed for learning, then a filter that leaves it out: Tab never
    // reaches the Cancel word of that row's slot past the end of the list.
    script.add ({ "open", 20, [&] { sheet->open(); return true; } });
    script.click ("select Curve", rowCentre ("curve"), [&] { return rowOf ("curve") != nullptr && rowOf ("curve")->learnWord.isShowing(); });
    script.click ("click Learn", [&] { return rowOf ("curve") != nullptr ? screenCentre (rowOf ("curve")->learnWord) : juce::Point<int>(); },
                  [&] { return learnedByWord = engine->getArmedParameter() == "curve" && rowOf ("curve")->cancelWord.isVisible(); });
    script.click ("click the search field", centreOf (sheet->searchField), [&] { return sheet->searchField.hasKeyboardFocus (false); });
    script.add ({ "type", 20, [&] { xType ("ceil"); return true; } });
    script.add ({ "list filtered", 1500, [&] { return typedFilter = sheet->getRows().size() == 1 && sheet->getRows()[0].name == "Ceiling"; } });
    // Runs once per poll. A key event arrives later than the call that sends it, so each poll
    // first checks where the previous Tab left the focus, then sends the next one, 40 in all.
    script.add ({ "tab around the sheet", 4000, [&] {
        staleFocus = staleFocus || isStaleFocus();
        xKey (XK_Tab, false, false);
        return ++tabs >= 40;
    } });
    script.pause (100);
    // The loop above ends as it sends the 40th Tab, so the focus from that one is checked here.
    script.add ({ "last tab", 20, [&] { staleFocus = staleFocus || isStaleFocus(); return true; } });
    // Curve is still armed from the Learn click; end that before the steps that edit a mapping.
    script.add ({ "end the learn", 20, [&] { engine->cancelLearn(); return true; } });

    // A mapped control's fields: a CC typed and Return applies it.
    script.add ({ "clear the filter", 20, [&] { sheet->searchField.setText ({}, true); return true; } });
    script.add ({ "all rows back", 1000, [&] { return sheet->getRows().size() == 18; } });
    script.click ("click the Ceiling row", rowCentre ("ceiling"), [&] { return sheet->getSelectedId() == "ceiling" && sheet->ccField.isShowing(); });
    script.click ("click the CC field", centreOf (sheet->ccField), [&] { return sheet->ccField.hasKeyboardFocus (false); });
    script.add ({ "type a CC and Return", 20, [&] {
        xKey ('a', false, true); // the click placed the caret: select the old number
        xType ("21");
        xKey (XK_Return, false, false);
        return true;
    } });
    // Editing the CC must leave the rest of the mapping alone, hence the highResolution check. The
    // message is copied on each poll so that a failure can print it after the script has moved on.
    script.add ({ "applied", 1500, [&] {
        for (const auto& m : engine->getMappings())
            if (m.parameter == "ceiling")
                applied = m.cc == 21 && m.highResolution;
        fieldMessage = sheet->getFieldMessage();
        return applied && fieldMessage == "Mapping updated.";
    } });
    script.pause (200);
    script.add ({ "screenshot mapping", 20, [&] {
        shotMapping = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        return true;
    } });

    // A rescan keeps the focus on a device word that is still listed, and
    // hands it to the first word when the focused device went away.
    script.add ({ "focus Keys", 20, [&] { deviceWord ("Keys")->grabKeyboardFocus(); return true; } });
    script.add ({ "Pads unplugged, rescan", 20, [&] {
        {
            // The inner block releases the lock before rescan(), which may read the device list on
            // this same thread; a std::mutex cannot be locked twice by one thread.
            std::lock_guard<std::mutex> g (devices->lock);
            devices->listed.removeIf ([] (const juce::MidiDeviceInfo& d) { return d.name == "Pads"; });
        }
        sheet->rescan();
        return true;
    } });
    script.add ({ "Keys keeps the focus", 500, [&] {
        return keysKeptFocus = deviceWord ("Pads") == nullptr && deviceWord ("Keys") != nullptr
                            && deviceWord ("Keys")->hasKeyboardFocus (false);
    } });
    script.add ({ "Keys unplugged, rescan", 20, [&] {
        {
            std::lock_guard<std::mutex> g (devices->lock);
            devices->listed.clear();
        }
        sheet->rescan();
        return true;
    } });
    // With no devices left, Off is the word that remains to take the focus.
    script.add ({ "Off takes the focus", 500, [&] {
        return offTookFocus = deviceWord ("Keys") == nullptr && deviceWord ("Off")->hasKeyboardFocus (false);
    } });

    script.add ({ "75 %", 20, [&] { sheet->chooseSize (75); return true; } });
    // 75 % of 1040 is 780. Both widths are awaited, so the screenshot cannot catch the sheet still
    // at its old size.
    script.add ({ "resized", 1000, [&] { return editor->getWidth() == 780 && sheet->getWidth() == 780; } });
    script.pause (300);
    script.add ({ "screenshot 75 %", 20, [&] {
        shot75 = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        return true;
    } });
    // The calls above only queue steps; this runs them in order.
    script.run();

    // Lists the steps that timed out by name, which points to the cause when several flags below
    // fail together.
    EXPECT_TRUE (script.timedOut.isEmpty()) << script.timedOut.joinIntoString (", ");
    std::cout << "clicks made again: " << script.retries << std::endl;
    EXPECT_TRUE (armedFromKnob) << "the knob's Learn controller opens the sheet armed";
    EXPECT_TRUE (shiftEscapeKept) << "Shift+Escape is not Escape";
    EXPECT_TRUE (escapeClosed);
    EXPECT_TRUE (closeClosed);
    EXPECT_TRUE (outsideClosed);
    EXPECT_TRUE (typedFilter);
    EXPECT_EQ (tabs, 40);
    EXPECT_FALSE (staleFocus) << "Tab reached a row past the end of the list";
    EXPECT_TRUE (applied) << fieldMessage;
    EXPECT_TRUE (learnedByWord);
    EXPECT_TRUE (keysKeptFocus) << "a device word still listed keeps its focus";
    EXPECT_TRUE (offTookFocus);

    // Pixel probes: the backdrop dims the editor, the panel is filled, and
    // at 75 % the panel is where the layout puts it.
    ASSERT_TRUE (shot100.isValid() && shot75.isValid() && shotMapping.isValid());
    // The editor's fill has 0x1a, or 26, as its strongest channel, a brightness of about 0.10.
    // Below 0.05 the backdrop must have more than halved it.
    EXPECT_LT (shot100.getPixelAt (20, 20).getBrightness(), 0.05f);
    // Well inside the panel, which spans 80 to 959 across and 40 to 599 down. Setting the alpha
    // bits leaves just the colour to compare.
    EXPECT_EQ (shot100.getPixelAt (300, 500).getARGB() | 0xff000000, 0xff0b0d11u);
    EXPECT_EQ (shot75.getWidth(), 780);
    // At 75 % the panel is (60, 30, 660, 420), so (72, 410) is inside it and x = 58 below is two
    // pixels left of its edge.
    EXPECT_EQ (shot75.getPixelAt (62 + 10, 30 + 380).getARGB(), 0xff0b0d11u);
    EXPECT_NE (shot75.getPixelAt (58, 200).getARGB(), 0xff0b0d11u) << "left of the panel is backdrop";

    save (shot100, "sheet-100.png");
    save (shot75, "sheet-75.png");
    save (shotMapping, "sheet-mapping.png");

    // Taken down in reverse of construction: the sheet refers to the engine, editor and keeper,
    // the keeper to the editor, and the editor to the engine. The editor's pointer is cleared
    // first so that it never dangles.
    editor->sheet = nullptr;
    sheet.reset();
    keeper.reset();
    editor.reset();
    engine.reset();
}
