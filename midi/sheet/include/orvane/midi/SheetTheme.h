#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvane::midi
{

// The controller sheet's colours, corner and line sizes, text case and scale
// bounds, and optionally its fonts. Passed by value and copied.
struct SheetTheme
{
    // Text roles; the font callback receives them as these numbers.
    enum class Role : int
    {
        title = 0,  // the sheet title
        text = 1,   // control names, the search field, the empty-list text
        number = 2, // numeric fields and columns
        word = 3,   // every ControllerWord
        label = 4,  // headers and field labels
        note = 5    // status line, notices, hints, small signs
    };

    // Font of a role at a scale; empty means the built-in glass fonts.
    std::function<juce::Font (Role, float scale)> font;

    juce::Colour backdrop { 0xcc000000 };
    juce::Colour panel { 0xff0b0d11 };
    juce::Colour field { 0xff050608 };
    juce::Colour outline { 0xff272c35 };
    juce::Colour line { 0xff1a1e25 };
    juce::Colour text { 0xfff2f5f8 };
    juce::Colour textSoft { 0xffc4cad3 };
    juce::Colour textMuted { 0xff79818c };
    juce::Colour textDim { 0xff4e555f };
    juce::Colour title { 0xffc4cad3 };
    juce::Colour mark { 0xfff2f5f8 };
    juce::Colour accent { 0xff86d4f2 };
    float cornerRadius = 8.0f; // design units
    float lineWidth = 1.0f;    // design units, at least one pixel
    bool upperTitles = true;
    bool upperLabels = true;
    float minScale = 0.75f;
    float maxScale = 2.0f;
};

// The sheet's one rounding rule: to the nearest integer, halves to even
// (at scale 0.75, 10.5 becomes 10 and 169.5 becomes 170).
int roundHalfEven (double x) noexcept;

// A colour with its alpha multiplied by a factor, capped at 255.
juce::Colour withAlphaTimes (juce::Colour colour, float factor) noexcept;

// A theme at the sheet's current scale: what the sheet and its words draw with.
struct SheetStyle
{
    SheetTheme theme;
    float scale = 1.0f;

    // n design units at the current scale, rounded.
    int px (double n) const noexcept { return roundHalfEven (n * (double) scale); }

    juce::Font font (SheetTheme::Role role) const;
    juce::String displayText (SheetTheme::Role role, const juce::String& text) const;
    float textWidth (SheetTheme::Role role, const juce::String& text) const;
    void drawText (juce::Graphics& g, SheetTheme::Role role, const juce::String& text, juce::Rectangle<int> area,
                   juce::Colour colour, juce::Justification justification) const;

    // The default theme at scale 1.0, for words that have no style of their own.
    static const SheetStyle& fallback();
};

} // namespace orvane::midi
