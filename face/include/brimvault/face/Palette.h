#pragma once

#include <juce_graphics/juce_graphics.h>

// The panel's named colours, its two colour functions and its signed number
// texts, shared by the panel, the history display and the controller sheet's
// theme. Pure functions; any thread.
namespace brimvault::ui
{
// U+2212 MINUS SIGN: every negative number the panel shows starts with it.
inline const juce::String typographicMinus = juce::String::charToString ((juce::juce_wchar) 0x2212);

namespace palette
{
inline const juce::Colour shadow { 0xff010205 };     // drop shadows (knob bodies, notice card)
inline const juce::Colour white { 0xffffffff };      // highlights, icon and grain masks
inline const juce::Colour black { 0xff000000 };      // shades, dividers, pointer shadows
inline const juce::Colour deep { 0xff04060b };       // backdrop of the history area
inline const juce::Colour grid { 0xffb2c6e4 };       // grid lines of the history plot
inline const juce::Colour silver { 0xffb7bdc7 };     // peak body of the history columns
inline const juce::Colour slate { 0xff242933 };
inline const juce::Colour panel { 0xff1a1e25 };
inline const juce::Colour target { 0xffff6ad5 };     // the loudness target wherever it shows
inline const juce::Colour panelLight { 0xff1b1f26 };
inline const juce::Colour label { 0xff828a96 };      // scale and meter labels, idle key legends
inline const juce::Colour muted { 0xff939aa5 };      // mean-level body of the history columns
inline const juce::Colour plot { 0xff0a0e15 };       // history plot background
inline const juce::Colour well { 0xff101318 };
inline const juce::Colour rim { 0xff272c35 };        // edges of wells and strips
inline const juce::Colour sheet { 0xff0b0d11 };
inline const juce::Colour ice { 0xffe4eaff };        // the ceiling wherever it shows
inline const juce::Colour text { 0xfff2f5f8 };       // main text, hovered legends
inline const juce::Colour card { 0xff14161c };       // notice card, well gradients
inline const juce::Colour subText { 0xffc4cad3 };    // secondary text
inline const juce::Colour sheen { 0xffd6e4ff };      // the sheen gradient
} // namespace palette

// Red, green and blue of a + (b - a) × t on 0..1 floats, always opaque (the
// inputs' alphas are ignored; channels are limited to 0..255).
juce::Colour mixColour (juce::Colour a, juce::Colour b, float t) noexcept;

// The gain-reduction ramp: dB limited to 0..15, blended between the ramp's
// breakpoints; NaN gives the top colour. Always opaque.
juce::Colour heatColour (float db) noexcept;

// |value| with that many decimals, with U+2212 in front of a negative value
// whose text does not read as zero. With 0 decimals the nearest integer
// (halves away from zero) is written without a point. A non-finite value
// reads as 0.
juce::String formatSigned (double value, int decimals);

// |value| with one decimal, "+" or U+2212 in front unless the text reads as
// zero (0.04 gives "0.0"). A non-finite value reads as 0.
juce::String formatSignedPlus (double value);

// The seconds shown for a value on a 0..100 scale: 0.316 × 10^(v / 100).
float percentToSeconds (float v) noexcept;
} // namespace brimvault::ui
