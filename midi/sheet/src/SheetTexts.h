/*
 * Holds the wording of the controller sheet as constants: tooltips, field help, messages and
 * status lines. The pointers are raw UTF-8 bytes and become displayable strings through the one
 * conversion function here. Several texts restate limits that Mapping.cpp and MidiLearn.cpp
 * enforce, so a change to those rules has to be carried over by hand.
 */
#pragma once

#include <juce_core/juce_core.h>

// The sheet's own texts. Several hold dashes and signs outside ASCII, so
// every one is read as UTF-8.
namespace orvane::midi::sheetText
{
// Building a juce::String straight from a char pointer expects plain ASCII, so a dash would come
// out garbled without this conversion.
inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Being inline, each constant is a single object shared by all the source files that include the
// header.
inline const char* const title = "Controller";
inline const char* const sheetDescription = "Map a hardware controller and choose the window size";
inline const char* const sheetTooltip = "CONTROLLER — map hardware controls; Esc or click outside closes";

inline const char* const closeTip = "CLOSE — return to the plugin; Esc or click outside also closes";
inline const char* const rescanTip = "RESCAN — find MIDI devices connected to this computer";
// The 1+33 form is the one Row::paint draws: the coarse CC, a plus sign and the coarse CC plus 32.
inline const char* const fourteenTip = "14-BIT — a pair of CCs for fine control: this CC carries the coarse value and CC+32 the fine one (shown in the list as 1+33)";
inline const char* const sevenTip = "7-BIT — one ordinary CC, 128 steps; what most knobs and faders send";
inline const char* const followTip = "FOLLOW — the control follows the button: on while held or above the middle, off below";
// A press is a value of 64 or more that follows a lower one, as MidiLearn::handleEvent decides it.
inline const char* const toggleTip = "TOGGLE — each 7-bit button press switches Off/On; release does not switch; range is unused and kept for toggle-off mode";
inline const char* const applyTip = "APPLY — save these mapping settings in this session";
inline const char* const saveDefaultTip = "DEFAULT — copy these mappings for new instances on this machine";
inline const char* const clearDefaultTip = "CLEAR DEFAULT — new instances start without mappings; this session is unchanged";

inline const char* const searchHelp = "FIND A CONTROL — filters controls by name; type to search";
// States the same limits as Mapping::isValid. Of the 120 numbers from 0 to 119 eight are reserved,
// which leaves 112; a coarse 14-bit CC must be below 32 so that its partner is 63 at most.
inline const char* const ccHelp = "CC — 0–119 except 6, 38 and 96–101; 14-bit uses 0–31 plus CC+32. RPN/NRPN and channel-mode CCs 120–127 are not supported";
inline const char* const channelHelp = "CHANNEL — 1–16, or 0 for any channel";
// A start above the end is a valid mapping: with From 100 and To 0, a controller at its top sets
// the parameter to its bottom.
inline const char* const fromHelp = "FROM — start of parameter travel; 0–100%, may exceed To for reversal; unused in toggle mode";
inline const char* const toHelp = "TO — end of parameter travel; 0–100%, may precede From for reversal; unused in toggle mode";

inline const char* const listDescription = "Arrow keys select a control; Return learns it; Delete removes its mapping";
inline const char* const listTooltip = "CONTROLS — arrows select; Return learns; Delete removes a mapping";

// The three texts for learn, remove and cancel are the tooltips of the words in each row.
inline const char* const learnTip = "LEARN — move a hardware control to bind the next CC to this parameter";
inline const char* const removeTip = "REMOVE — remove this mapping; the parameter stays at its current value";
inline const char* const cancelTip = "CANCEL — stop listening for a controller";
inline const char* const deviceTip = "DEVICE — use CC messages from this device; host automation remains available";
inline const char* const sizeTip = "WINDOW SIZE — resize the editor; this machine remembers the size";

inline const char* const enterNumbers = "Enter a number in each field.";
inline const char* const wholeNumbers = "CC and channel must be whole numbers.";
inline const char* const mappingUpdated = "Mapping updated.";
// The line break is part of the text, so whatever shows it needs room for two lines.
inline const char* const refused = "Not a usable CC. 14-bit needs 0–31;\n6, 38, 96–101 and 120–127 are reserved.";
inline const char* const toggleNote = "Toggle switches Off/On once per press; range is unused.\n7-bit only. Release does not switch.";
// Given to the engine as its status when a mapping is removed while no learn is armed.
inline const char* const mappingRemoved = "Mapping removed";

inline const char* const defaultSavedStatus = "Default saved for new instances";
inline const char* const defaultNotSaved = "Could not save default - please try again";
inline const char* const defaultSavedMessage = "Saved as the default for new instances.";
inline const char* const defaultClearedStatus = "Default cleared";
inline const char* const defaultNotCleared = "Could not clear default - please try again";
inline const char* const defaultClearedMessage = "New instances start with nothing mapped.";

inline const char* const chooseToLearn = "Choose a device to begin learning.";
inline const char* const deviceOffChoose = "Device off. Choose a device to learn from it.";
inline const char* const deviceOff = "Device off.";
// MidiLearn.cpp keeps its own constant with the same wording; changing one does not change the
// other.
inline const char* const nothingReceived = "Nothing received";
inline const char* const hint = "Pick a control, then Learn. Or right-click a control on the plugin.";
inline const char* const noMatch = "No control has that name.";
inline const char* const noControls = "No controls.";
inline const char* const noDevice = "No MIDI device connected.";
} // namespace orvane::midi::sheetText
