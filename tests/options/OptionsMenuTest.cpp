/*
 * Builds the options menu with buildOptionsMenu and checks it as data: the items, their ticks, and
 * what their stored actions do to the editor, the processor and the shared settings. The menu is
 * never shown here; entries flattens the top level for inspection, and choose runs an item's
 * action directly. Since ticks are fixed when the menu is built, the tests build a new one after a
 * change they want to see. Further tests cover the key's scaled area, the shortcut table, undo
 * through key presses, and the frame tick under the open controller sheet.
 */
#include "../shell/ShellFixture.h"

#include <brimvault/editor/shell/OptionsMenu.h>
#include <orvane/midi/ControllerSheet.h>

using brimvault::editor::Shortcut;

namespace
{
const brimvault::test::ShellEnvironment environment;
const brimvault::test::TemporarySettingsFolder temporaryFolder;

using OptionsMenuTest = brimvault::test::ShellTest;

// A plain copy of the item properties the tests compare, so the checks can index a list instead of
// walking the menu again.
struct Entry
{
    juce::String text;
    bool enabled, ticked, submenu, separator;
};

// Walks the top level only: the window sizes stay inside their submenu and do not count, while
// separators do count as entries with an empty text.
std::vector<Entry> entries (const juce::PopupMenu& menu)
{
    std::vector<Entry> list;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        list.push_back ({ i.text, i.isEnabled, i.isTicked, i.subMenu != nullptr, i.isSeparator });
    }
    return list;
}

// Runs the action of the item with this text, searching the submenus too.
bool choose (const juce::PopupMenu& menu, const juce::String& text)
{
    // The second argument makes the iterator descend into submenus, which is how "160 %" is found
    // under "Window size". An item that has the text but no action is passed over, and false tells
    // the caller that nothing ran.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text && it.getItem().action != nullptr)
        {
            it.getItem().action();
            return true;
        }
    return false;
}

// Collects the texts of all ticked size items, not just the first, so that two ticks at once would
// show up as "75 %,100 %" in the joined text.
juce::StringArray tickedSizes (BrimvaultAudioProcessorEditor& editor)
{
    juce::StringArray ticked;
    const auto menu = brimvault::editor::buildOptionsMenu (editor); // the iterator keeps a reference
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text.endsWith (" %") && it.getItem().isTicked)
            ticked.add (it.getItem().text);
    return ticked;
}

// Opens the settings again for each call, so the result is the stored value and not the tick of
// some menu built earlier.
bool checkForUpdates() { return tolvek5::settings::SharedSettings::open().getBool (tolvek5::settings::settingsKey::checkForUpdates); }
} // namespace

// Pins the texts and their order. The expected flags are derived from the index: 5 and 7 are the
// separators, 1 holds the submenu and 8 is the disabled version line, so inserting an entry means
// moving these numbers along with the texts.
TEST_F (OptionsMenuTest, NineEntriesInOrder)
{
    auto editor = openEditor();
    const auto built = brimvault::editor::buildOptionsMenu (*editor);
    const auto list = entries (built);
    // An ASSERT, because the loop below indexes texts by the list's size and would read past its
    // nine elements if the menu grew.
    ASSERT_EQ (list.size(), 9u);

    const char* texts[] = { "Controller...", "Window size", "Reset the loudness meter", "Reduce visual effects (30 fps)",
                            "Show tooltips", "", "Check for updates", "", "Brimvault Limiter 1.0.9  (engine 0.0.15)" };
    for (size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (list[i].text, texts[i]);
        EXPECT_EQ (list[i].separator, i == 5 || i == 7);
        EXPECT_EQ (list[i].submenu, i == 1);
        EXPECT_EQ (list[i].enabled, i != 8) << "the version line is disabled";
    }
    EXPECT_EQ (brimvault::editor::versionLine(), "Brimvault Limiter 1.0.9  (engine 0.0.15)");

    // The sizes are gathered by their " %" ending, whether ticked or not. The space matters: no
    // other item's text ends that way.
    juce::StringArray sizes;
    const auto menu = brimvault::editor::buildOptionsMenu (*editor);
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text.endsWith (" %"))
            sizes.add (it.getItem().text);
    EXPECT_EQ (sizes, juce::StringArray ({ "75 %", "100 %", "125 %", "150 %", "160 %" }));
}

// A size is ticked only when the window has it. 780 is 0.75 of 1040 and ticks "75 %", whereas 1200
// x 738 and 1404 x 864 lie between the offered sizes and must tick nothing rather than the nearest
// one.
TEST_F (OptionsMenuTest, WindowSizeTickAtEachSize)
{
    struct Case
    {
        int width, height;
        const char* ticked; // empty: none
    };
    const Case cases[] = { { 780, 480, "75 %" }, { 1040, 640, "100 %" }, { 1300, 800, "125 %" }, { 1560, 960, "150 %" },
                           { 1664, 1024, "160 %" }, { 1200, 738, "" }, { 1404, 864, "" } };
    auto editor = openEditor();
    for (const auto& c : cases)
    {
        editor->setSize (c.width, c.height); // as a host may, past the snapping
        const auto ticked = tickedSizes (*editor);
        EXPECT_EQ (ticked.joinIntoString (","), c.ticked) << c.width;
    }
}

// The menu's sizes do what the sheet's size words do: they go through the
// size keeper, which fits them to the display and says so.
TEST_F (OptionsMenuTest, WindowSizesAreFittedToTheDisplay)
{
    auto editor = openEditor();
    auto& keeper = editor->getEditorSize();
    // Stands in for the real screen, so the result does not depend on the machine. The usable area
    // comes to 1888 x 1016: 1664 would fit in width, but 1024 is 8 too high, which leaves 1560 x
    // 960 as the largest offered size that fits.
    keeper.displayOverride = [] { return tolvek5::ui::EditorSize::DisplayArea { 1920 - 32, 1080 - 64, true }; };

    ASSERT_TRUE (choose (brimvault::editor::buildOptionsMenu (*editor), "160 %"));
    EXPECT_EQ (editor->getWidth(), 1560) << "1664 x 1024 does not fit a 1920 x 1080 screen";
    EXPECT_EQ (editor->getHeight(), 960);
    EXPECT_EQ (keeper.statusText, "Window fitted to this display");

    ASSERT_TRUE (choose (brimvault::editor::buildOptionsMenu (*editor), "75 %"));
    EXPECT_EQ (editor->getWidth(), 780);
    // A size that fits must also clear the message left by the fitted one before it.
    EXPECT_EQ (keeper.statusText, "");

    keeper.displayOverride = {};
    ASSERT_TRUE (choose (brimvault::editor::buildOptionsMenu (*editor), "160 %"));
    EXPECT_EQ (editor->getWidth(), 1664) << "without a display nothing is fitted";
}

TEST_F (OptionsMenuTest, TicksAndActions)
{
    auto editor = openEditor();
    // Builds a new menu on each call, so it reports the current state. An unknown text gives false
    // as well, so an EXPECT_FALSE on a misspelt text would pass unnoticed.
    const auto tickOf = [&] (const char* text)
    {
        const auto menu = brimvault::editor::buildOptionsMenu (*editor);
        for (const auto& e : entries (menu))
            if (e.text == text)
                return e.ticked;
        return false;
    };

    // The tick and the frame interval must change together: choosing the item moves the interval
    // from 0.0125 s to 0.03 s, and choosing it again brings the old value back.
    EXPECT_FALSE (tickOf ("Reduce visual effects (30 fps)"));
    ASSERT_TRUE (choose (brimvault::editor::buildOptionsMenu (*editor), "Reduce visual effects (30 fps)"));
    EXPECT_DOUBLE_EQ (editor->getFrameInterval(), 0.03);
    EXPECT_TRUE (tickOf ("Reduce visual effects (30 fps)"));
    ASSERT_TRUE (choose (brimvault::editor::buildOptionsMenu (*editor), "Reduce visual effects (30 fps)"));
    EXPECT_DOUBLE_EQ (editor->getFrameInterval(), 0.0125);

    // Cleared first, so a true afterwards can only come from the menu's action.
    processor->getReadouts().resetLoudness.store (false);
    ASSERT_TRUE (choose (brimvault::editor::buildOptionsMenu (*editor), "Reset the loudness meter"));
    EXPECT_TRUE (processor->getReadouts().resetLoudness.load());

    EXPECT_TRUE (tickOf ("Check for updates")) << "a missing key reads as on";
    ASSERT_TRUE (choose (brimvault::editor::buildOptionsMenu (*editor), "Check for updates"));
    EXPECT_FALSE (checkForUpdates());
    EXPECT_FALSE (tickOf ("Check for updates"));
    ASSERT_TRUE (choose (brimvault::editor::buildOptionsMenu (*editor), "Check for updates"));
    EXPECT_TRUE (checkForUpdates());

    // The tick the menu was built with decides, even when the key changed since.
    const auto stale = brimvault::editor::buildOptionsMenu (*editor);
    // Makes menu and settings disagree: the stale menu was built with the tick on, and the key is
    // now off. The action writes the opposite of its own tick, which is false; flipping the stored
    // value would have given true.
    tolvek5::settings::SharedSettings::open().setValue (tolvek5::settings::settingsKey::checkForUpdates, false);
    ASSERT_TRUE (choose (stale, "Check for updates"));
    EXPECT_FALSE (checkForUpdates());
    // Puts the key back to on, the state the menu had before the stale case.
    tolvek5::settings::SharedSettings::open().setValue (tolvek5::settings::settingsKey::checkForUpdates, true);

    // Takes whatever state it finds as the starting point and checks relative to it, so the test
    // holds for either default. The first choice must change both the tooltip window and the
    // stored key, and the second must restore the window.
    const bool shown = tickOf ("Show tooltips");
    EXPECT_EQ (shown, editor->getTooltipHost().getWindow().areCardsEnabled());
    ASSERT_TRUE (choose (brimvault::editor::buildOptionsMenu (*editor), "Show tooltips"));
    EXPECT_EQ (editor->getTooltipHost().getWindow().areCardsEnabled(), ! shown);
    EXPECT_EQ (tolvek5::settings::SharedSettings::open().getBool (tolvek5::settings::settingsKey::showTooltips), ! shown);
    ASSERT_TRUE (choose (brimvault::editor::buildOptionsMenu (*editor), "Show tooltips"));
    EXPECT_EQ (editor->getTooltipHost().getWindow().areCardsEnabled(), shown);
}

TEST_F (OptionsMenuTest, ControllerOpensOneSheetAndLearnArmsIt)
{
    auto editor = openEditor();
    EXPECT_EQ (editor->getControllerSheet(), nullptr) << "made on first use";

    ASSERT_TRUE (choose (brimvault::editor::buildOptionsMenu (*editor), "Controller..."));
    auto* sheet = editor->getControllerSheet();
    ASSERT_NE (sheet, nullptr);
    EXPECT_TRUE (sheet->isVisible());
    EXPECT_EQ (sheet->getParentComponent(), editor.get());
    EXPECT_EQ (sheet->getRows().size(), 17u);
    // Closed here so that the visibility check after learnController proves a reopening and not
    // the state left by the menu.
    sheet->close();

    editor->learnController ("drive");
    EXPECT_EQ (editor->getControllerSheet(), sheet) << "the same sheet serves every opening";
    EXPECT_TRUE (sheet->isVisible());
    EXPECT_EQ (processor->getMidiLearn().getArmedParameter(), "drive");
    // Called by hand in place of the timer, so the test need not wait for a tick.
    sheet->timerCallback(); // the sheet picks the armed control up on its next tick
    EXPECT_EQ (sheet->getSelectedId(), "drive");

    editor.reset();
    EXPECT_EQ (processor->getMidiLearn().getArmedParameter(), "") << "closing the editor ends the learn";
}

// The menu is shown asynchronously and may outlive its editor.
TEST_F (OptionsMenuTest, AnActionAfterTheEditorIsGoneDoesNothing)
{
    auto editor = openEditor();
    // The menu is held by value and so survives the editor. Its actions must notice for themselves
    // that the editor has gone.
    const auto menu = brimvault::editor::buildOptionsMenu (*editor);
    editor.reset();

    // Running every action covers the submenu's sizes too. The two values compared afterwards, the
    // stored key and the processor's flag, live outside the editor and would still show a change
    // made by an action that went ahead.
    const bool updatesBefore = checkForUpdates();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().action != nullptr)
            it.getItem().action();
    EXPECT_EQ (checkForUpdates(), updatesBefore);
    EXPECT_FALSE (processor->getReadouts().resetLoudness.load());
}

// The key's area is given for a width of 1040 and scales with the width. Exact halves go to the
// even neighbour: at 780 the factor is 0.75, so 950 becomes 712.5 and then 712, while 26 becomes
// 19.5 and then 20. Plain rounding up would give 713.
TEST (OptionsKeyArea, ScaledWithHalvesToEven)
{
    struct Case
    {
        int width;
        juce::Rectangle<int> area;
    };
    const Case cases[] = {
        { 1040, { 950, 5, 26, 26 } },
        { 780, { 712, 4, 20, 20 } },    // 712.5, 3.75, 19.5
        { 1300, { 1188, 6, 32, 32 } },  // 1187.5, 6.25, 32.5
        { 1560, { 1425, 8, 39, 39 } },  // 7.5
        { 1664, { 1520, 8, 42, 42 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (brimvault::editor::optionsKeyArea (c.width), c.area) << c.width;
}

// Ctrl is required for undo and redo; adding Shift to Z turns undo into redo, whereas Y is redo
// with or without it. Alt beside Ctrl changes nothing. Escape counts only without modifiers and
// only while the advanced panel is shown.
TEST (Shortcuts, KeyTable)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    struct Case
    {
        KeyPress key;
        bool advanced;
        Shortcut expected;
    };
    const int ctrl = ModifierKeys::ctrlModifier, shift = ModifierKeys::shiftModifier, alt = ModifierKeys::altModifier;
    const Case cases[] = {
        { KeyPress ('z', ctrl, 'z'), false, Shortcut::undo },                     // the X11 codes
        { KeyPress ('Z', ctrl | shift, 'Z'), false, Shortcut::redo },
        { KeyPress ('y', ctrl, 'y'), false, Shortcut::redo },
        { KeyPress ('Y', ctrl | shift, 'Y'), false, Shortcut::redo },
        { KeyPress ('z', ctrl | alt, 'z'), false, Shortcut::undo },
        { KeyPress ('z'), false, Shortcut::none },
        { KeyPress ('y', alt, 'y'), false, Shortcut::none },
        { KeyPress (KeyPress::escapeKey), true, Shortcut::closeAdvanced },
        { KeyPress (KeyPress::escapeKey), false, Shortcut::none },
        { KeyPress (KeyPress::escapeKey, shift, 0), true, Shortcut::none },       // Shift+Escape is not Escape
        { KeyPress (KeyPress::escapeKey, ctrl, 0), true, Shortcut::none },
        { KeyPress (KeyPress::escapeKey, alt, 0), true, Shortcut::none },
        { KeyPress (KeyPress::spaceKey), true, Shortcut::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ (brimvault::editor::shortcutFor (c.key, c.advanced), c.expected) << c.key.getTextDescription();
}

// Both changes carry the name "Drive" and still have to stay separate steps, so the value goes 12,
// 6, 0 on undo and 6, 12 on redo. Ctrl+Shift+Z and Ctrl+Y are used in turn to show that they share
// one history.
TEST_F (OptionsMenuTest, UndoAndRedoTwoNamedSteps)
{
    auto editor = openEditor();
    auto& drive = *processor->getValueTreeState().getParameter ("drive");
    processor->setParameterInTransaction ("drive", 6.0f, "Drive");
    processor->setParameterInTransaction ("drive", 12.0f, "Drive");
    // getValue is normalised to 0..1, so it is converted back to the parameter's own range before
    // comparing.
    const auto plain = [&] { return drive.convertFrom0to1 (drive.getValue()); };
    ASSERT_FLOAT_EQ (plain(), 12.0f);

    const int ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', ctrl, 'z')));
    EXPECT_FLOAT_EQ (plain(), 6.0f);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', ctrl, 'z')));
    EXPECT_FLOAT_EQ (plain(), 0.0f);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('Z', ctrl | shift, 'Z')));
    EXPECT_FLOAT_EQ (plain(), 6.0f);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('y', ctrl, 'y')));
    EXPECT_FLOAT_EQ (plain(), 12.0f);
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('z'))) << "other keys go on to the host";
    EXPECT_FLOAT_EQ (plain(), 12.0f);
}

// The return value matters as much as the panel: false lets the key travel on to the host, so
// Escape may be consumed only when there is a panel to close.
TEST_F (OptionsMenuTest, EscapeClosesTheAdvancedPanel)
{
    auto editor = openEditor();
    auto& face = editor->getFace();
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "nothing to close";

    face.setAdvancedShown (true);
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (face.advancedShown);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (face.advancedShown);
}

// Under the open sheet the frame tick keeps drawing the layers but asks the
// window for no repaint; once the sheet closes, repaints come again.
TEST_F (OptionsMenuTest, NoRepaintsUnderTheOpenSheet)
{
    auto editor = openEditor();
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        editor->paint (g); // builds the layers
    }

    // The clock is passed in, so nothing depends on real time. Each step of 0.02 s is longer than
    // the full-rate frame interval of 0.0125 s.
    double now = 10.0;
    const auto tickWithFrames = [&]
    {
        // Non-silent levels give the meters and the history something to draw on each tick.
        MeterFrame f = MeterFrame::silent();
        f[MeterFrame::outputPeak] = 0.5f;
        f[MeterFrame::reductionMaxA] = 3.0f;
        for (int i = 0; i < 3; ++i)
            processor->getMeterFifo().push (f);
        editor->tickFrame (now += 0.02);
    };

    // Ten ticks run first, so the growth measured next belongs to the running display and not to
    // its first frames.
    for (int i = 0; i < 10; ++i)
        tickWithFrames();
    const int before = editor->getRepaintsAsked();
    tickWithFrames();
    EXPECT_GT (editor->getRepaintsAsked(), before) << "the history moves and is repainted";

    editor->openControllerSheet();
    // Read after the sheet has opened, so repaints asked for by the opening itself are not counted
    // against the ticks.
    const int open = editor->getRepaintsAsked();
    const int ticks = editor->getTicksRun();
    for (int i = 0; i < 10; ++i)
        tickWithFrames();
    EXPECT_EQ (editor->getTicksRun(), ticks + 10) << "the ticks still run";
    EXPECT_EQ (editor->getRepaintsAsked(), open);

    editor->getControllerSheet()->close();
    tickWithFrames();
    EXPECT_GT (editor->getRepaintsAsked(), open);
}
