#pragma once

#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The PRESET and TARGET pop-up menus: built by pure functions a test can walk
// with juce::PopupMenu::MenuItemIterator, shown asynchronously beside their
// key, and applied when the menu returns. Message thread only.
namespace brimvault::ui::menus
{
// "Name    TAG −8": the preset's name (ASCII hyphens kept), four spaces, its
// tag, one space and its loudness target with U+2212.
juce::String presetItemText (int index);

// The fifteen factory presets, IDs 1..15, the current one ticked.
juce::PopupMenu buildPresetMenu (int currentPreset);

// A result r > 0 loads preset r - 1 (its own undo step; DRIVE never moves);
// 0 (dismissed) or anything out of range does nothing.
void applyPresetChoice (BrimvaultAudioProcessor& processor, int result);

// The four target kinds, IDs 1..4, kind + 1 ticked.
juce::PopupMenu buildTargetMenu (int currentKind);

// A result r > 0 switches the target to kind r - 1 with its value repaired
// for the kind; 0 or anything out of range does nothing.
void applyTargetChoice (BrimvaultAudioProcessor& processor, int result);

// The callbacks the shown menus run. They act only while `key` still exists:
// a menu that returns after the editor (and with it the key) has gone does
// nothing, even when the processor has gone too.
std::function<void (int)> presetMenuCallback (BrimvaultAudioProcessor& processor, juce::Component& key);
std::function<void (int)> targetMenuCallback (BrimvaultAudioProcessor& processor, juce::Component& key);

// Builds and shows each menu beside its key and returns at once. The preset
// index is read once, under the processor's state lock.
void showPresetMenu (BrimvaultAudioProcessor& processor, juce::Component& key);
void showTargetMenu (BrimvaultAudioProcessor& processor, juce::Component& key);
} // namespace brimvault::ui::menus
