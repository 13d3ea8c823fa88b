/*
 * Supplies the rounding, colour and text helpers that the sheet paints with. Fonts come from the
 * theme when it provides them and otherwise from the built-in set, and both measuring and drawing
 * go through the same font and letter case.
 */
#include <orvane/midi/SheetTheme.h>

#include <tolvek5/glass/GlassLookAndFeel.h>

#include <cmath>

namespace orvane::midi
{

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Infinity and NaN give 0, and the
// clamp keeps the cast within the range of int.
int roundHalfEven (double x) noexcept
{
    if (! std::isfinite (x))
        return 0;
    return (int) std::nearbyint (juce::jlimit (-1.0e9, 1.0e9, x)); // the default rounding mode: halves to even
}

// Scales the present alpha instead of replacing it: 255 times 0.55 gives 140.
juce::Colour withAlphaTimes (juce::Colour colour, float factor) noexcept
{
    return colour.withAlpha ((juce::uint8) juce::jlimit (0, 255, roundHalfEven (colour.getAlpha() * (double) factor)));
}

juce::Font SheetStyle::font (SheetTheme::Role role) const
{
    // The theme's function receives the scale and is expected to apply it; its result is used
    // unchanged.
    if (theme.font)
        return theme.font (role, scale);

    switch (role)
    {
        case SheetTheme::Role::title: return tolvek5::glass::makeFontWithKerning (12.0f * scale, 0.2f, false);
        case SheetTheme::Role::label: return tolvek5::glass::makeFontWithKerning (10.0f * scale, 0.12f, false);
        case SheetTheme::Role::note:  return tolvek5::glass::makeFont (11.0f * scale, false);
        case SheetTheme::Role::text:
        case SheetTheme::Role::number:
        case SheetTheme::Role::word:
        default:                return tolvek5::glass::makeFont (13.0f * scale, false);
    }
}

juce::String SheetStyle::displayText (SheetTheme::Role role, const juce::String& text) const
{
    if ((role == SheetTheme::Role::title && theme.upperTitles) || (role == SheetTheme::Role::label && theme.upperLabels))
        return text.toUpperCase();
    return text;
}

// Measures the text as it will be drawn, after any change to capitals, since capitals take a
// different width.
float SheetStyle::textWidth (SheetTheme::Role role, const juce::String& text) const
{
    return font (role).getStringWidthFloat (displayText (role, text));
}

void SheetStyle::drawText (juce::Graphics& g, SheetTheme::Role role, const juce::String& text, juce::Rectangle<int> area,
                           juce::Colour colour, juce::Justification justification) const
{
    g.setColour (colour);
    g.setFont (font (role));
    g.drawText (displayText (role, text), area.toFloat(), justification, true);
}

const SheetStyle& SheetStyle::fallback()
{
    // Built at the first call and shared from then on.
    static const SheetStyle style;
    return style;
}

} // namespace orvane::midi
