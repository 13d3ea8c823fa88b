#pragma once

#include <juce_core/juce_core.h>

namespace orvane::updates
{

// Compares two version texts part by part, each dot-separated part by the
// number it starts with ("1.0.10" is newer than "1.0.9"); a missing part
// counts as 0 ("1.1" equals "1.1.0"). When the numbers agree, a part without
// letters after its number is newer than one with them ("2.0" after
// "2.0b1"), and two such suffixes compare alphabetically, ignoring case.
// Returns a negative number, 0 or a positive number as a is older than,
// equal to or newer than b.
int compareVersions (const juce::String& a, const juce::String& b);

// True when `candidate` names a newer version than `current`.
bool isNewerVersion (const juce::String& candidate, const juce::String& current);

// A short version text as the update service sends it: 1 to 24 characters of
// digits, dots and at most 8 ASCII letters, starting with a digit, with no
// empty part ("1.2.0", "2.0b3"). Anything else is not taken as a version.
bool isPlausibleVersionText (const juce::String& text);

} // namespace orvane::updates
