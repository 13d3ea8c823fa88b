/*
 * Builds the options menu, computes the area of its key and maps key presses to shortcuts. The
 * menu is a snapshot: ticks are read while it is built, but the actions run later, when an item is
 * picked. Each action therefore goes through whileOpen, which drops it if the editor has been
 * deleted in the meantime. Actions that change shared settings open them again instead of keeping
 * the object used for the ticks.
 */
#include <brimvault/editor/shell/OptionsMenu.h>

#include <brimvault/editor/shell/BrimvaultAudioProcessorEditor.h>
#include <brimvault/editor/shell/Version.h>

#include <brimvault/engine/LimiterEngine.h>
#include <orvane/midi/SheetTheme.h>
#include <tolvek5/settings/SharedSettings.h>

#include <cmath>

namespace brimvault::editor
{

namespace
{
    using Editor = BrimvaultAudioProcessorEditor;
    using SafeEditor = juce::Component::SafePointer<Editor>;

    // An item's action, run only while its editor still exists.
    std::function<void()> whileOpen (Editor& editor, std::function<void (Editor&)> action)
    {
        // The SafePointer turns null when the editor is deleted, where a captured reference would
        // dangle. The action is moved in, so the returned function owns everything it needs.
        return [safe = SafeEditor (&editor), action = std::move (action)]
        {
            if (auto* e = safe.getComponent())
                action (*e);
        };
    }

    juce::PopupMenu::Item item (const juce::String& text, bool ticked, std::function<void()> action)
    {
        juce::PopupMenu::Item i (text);
        i.setTicked (ticked);
        i.setAction (std::move (action));
        return i;
    }

    juce::PopupMenu windowSizeMenu (Editor& editor)
    {
        juce::PopupMenu menu;
        for (double step : windowSizeSteps)
        {
            // The window width is a whole number of pixels, so its ratio rarely equals the step
            // exactly. With a step of 1.25, a ratio of 1.254 is ticked and 1.27 is not; a width
            // between steps may leave every entry unticked.
            const bool ticked = std::abs ((float) editor.getWidth() / (float) designWidth - (float) step) < 0.01f;
            // As the sheet's size words do: constrained, fitted to the
            // display, the host's answer awaited before the size is saved.
            menu.addItem (item (juce::String (juce::roundToInt (step * 100.0)) + " %", ticked, whileOpen (editor, [step] (Editor& e)
            {
                // The step is captured by value because the loop variable is gone by the time the
                // item is clicked.
                e.getEditorSize().applyChosenSize ({ juce::roundToInt (designWidth * step), juce::roundToInt (designHeight * step) });
            })));
        }
        return menu;
    }
} // namespace

juce::String versionLine()
{
    return juce::String (productName) + " " + productVersion + "  (engine " + brimvault::engine::LimiterEngine::versionString() + ")";
}

juce::Rectangle<int> optionsKeyArea (int editorWidth)
{
    const float s = (float) editorWidth / (float) designWidth;
    // Position and size are rounded separately, with halves going to the even number. At 1.5 times
    // the design width the area is 1425, 8, 39, 39 (7.5 becomes 8); at half width the top edge of
    // 2.5 becomes 2.
    const auto r = [s] (float v) { return orvane::midi::roundHalfEven ((double) (v * s)); };
    return { r (950.0f), r (5.0f), r (26.0f), r (26.0f) };
}

juce::PopupMenu buildOptionsMenu (Editor& editor)
{
    const auto settings = tolvek5::settings::SharedSettings::open();
    const bool checkingForUpdates = settings.getBool (tolvek5::settings::settingsKey::checkForUpdates);
    // The interval is in seconds: 30 fps is about 0.033, which lies above the threshold and counts
    // as reduced.
    const bool reduced = editor.getFrameInterval() > 0.02;
    const bool tooltipsOn = editor.getTooltipHost().getWindow().areCardsEnabled();

    juce::PopupMenu menu;
    menu.addItem (item ("Controller...", false, whileOpen (editor, [] (Editor& e) { e.openControllerSheet(); })));
    menu.addSubMenu ("Window size", windowSizeMenu (editor));
    menu.addItem (item ("Reset the loudness meter", false, whileOpen (editor, [] (Editor& e)
    {
        // The menu just raises a flag and does not touch the meter's values itself.
        e.getProcessor().getReadouts().resetLoudness.store (true);
    })));
    menu.addItem (item ("Reduce visual effects (30 fps)", reduced, whileOpen (editor, [] (Editor& e)
    {
        // Decided from the interval at the time of the click, not from the tick, so a change made
        // while the menu was open is taken into account.
        e.setFrameInterval (e.getFrameInterval() < 0.02 ? Editor::reducedFrameInterval : Editor::normalFrameInterval);
    })));
    menu.addItem (item ("Show tooltips", tooltipsOn, whileOpen (editor, [] (Editor& e)
    {
        auto& host = e.getTooltipHost();
        const bool show = ! host.getWindow().areCardsEnabled();
        host.getWindow().setCardsEnabled (show);
        // Must follow setCardsEnabled, so that the button is updated from the new state.
        host.updateToggleButton();
        tolvek5::settings::SharedSettings::open().setShowTooltips (show); // every open editor follows
    })));
    menu.addSeparator();
    // The tick as shown: a second editor may have changed the key since.
    menu.addItem (item ("Check for updates", checkingForUpdates, whileOpen (editor, [checkingForUpdates] (Editor&)
    {
        // A menu that showed a tick writes false even if the key is already false, so the click
        // does what the user saw.
        tolvek5::settings::SharedSettings::open().setValue (tolvek5::settings::settingsKey::checkForUpdates, ! checkingForUpdates);
    })));
    menu.addSeparator();
    // Disabled and without an action: the line can be read but not picked.
    menu.addItem (versionLine(), false, false, nullptr);
    return menu;
}

Shortcut shortcutFor (const juce::KeyPress& key, bool advancedShown) noexcept
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();

    if (mods.isCtrlDown())
    {
        // Both letter cases are accepted, so the match does not depend on how the key code reports
        // Shift or Caps Lock.
        if (code == 'Z' || code == 'z')
            return mods.isShiftDown() ? Shortcut::redo : Shortcut::undo;
        if (code == 'Y' || code == 'y')
            return Shortcut::redo;
    }

    // Escape counts only without modifiers and while the advanced view is shown; otherwise the
    // result is none.
    if (code == juce::KeyPress::escapeKey && advancedShown && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
        return Shortcut::closeAdvanced;

    return Shortcut::none;
}

} // namespace brimvault::editor
