#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BrimvaultAudioProcessorEditor;

// The editor's options menu and keyboard shortcuts. Message thread only.
namespace brimvault::editor
{
// The menu behind the panel's options key, built afresh at every press so
// that its ticks show the current state. Every item holds a safe pointer to
// the editor: the menu is shown asynchronously and may outlive the editor,
// and an item whose editor is gone does nothing.
juce::PopupMenu buildOptionsMenu (BrimvaultAudioProcessorEditor& editor);

// The steps of the "Window size" submenu, as fractions of the design size.
inline constexpr double windowSizeSteps[] = { 0.75, 1.0, 1.25, 1.5, 1.6 };

// The disabled line at the end: "Brimvault Limiter 1.0.9  (engine 0.0.15)".
juce::String versionLine();

// The options key's design rectangle (950, 5, 26, 26) at an editor width,
// each value rounded to the nearest integer, halves to even.
juce::Rectangle<int> optionsKeyArea (int editorWidth);

enum class Shortcut
{
    none,         // not the editor's: the key goes on to the host
    undo,         // Ctrl+Z (with Alt too)
    redo,         // Ctrl+Shift+Z, Ctrl+Y
    closeAdvanced // Escape without Shift, Ctrl or Alt while the advanced panel is open
};
Shortcut shortcutFor (const juce::KeyPress& key, bool advancedShown) noexcept;
} // namespace brimvault::editor
