#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Reading what the user types into a value field. Pure; any thread.
namespace brimvault::ui
{
// The number a typed text begins with, as the value fields read it: U+2212
// counts as "-", a comma is the decimal point when the text has no point,
// every character but digits, ".", "-" and "+" is dropped, and the rest is
// read as an optionally signed decimal number up to the first character that
// does not continue it (a lone sign or point reads as 0). Nothing for a text
// that keeps no digit, sign or point.
std::optional<double> readTypedNumber (const juce::String& typed);

// The plain value a typed text sets on the parameter with this ID, limited to
// start..end, or nothing when the text changes nothing. For "release" the
// number is a time: milliseconds when the text says "ms" or the number is 10
// or more, else seconds; a time of 0 or less changes nothing.
std::optional<float> typedPlainValue (const juce::String& parameterID, const juce::String& typed, float start, float end);
} // namespace brimvault::ui
