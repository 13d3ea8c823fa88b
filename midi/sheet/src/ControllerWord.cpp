/*
 * Draws and measures one clickable word with the same style and the same shown text in both paths,
 * so the width a layout asks for matches what is painted, and redraws its look from the button's
 * current state at each paint.
 */
#include <orvane/midi/ControllerWord.h>

#include <cmath>

namespace orvane::midi
{

ControllerWord::ControllerWord (const juce::String& text, const juce::String& tooltip) : juce::Button (text)
{
    setButtonText (text);
    setName (text);
    setTooltip (tooltip);
    setTitle (text);
    if (tooltip.isNotEmpty())
        setDescription (tooltip);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

int ControllerWord::getPreferredWidth() const
{
    const auto& s = getStyle();
    // Rounding up first keeps the last glyph from being cut: at scale 1, a text 41.2 wide gives 42
    // + 2 = 44.
    return roundHalfEven (std::ceil (s.textWidth (SheetTheme::Role::word, getShownText()))) + s.px (2.0);
}

void ControllerWord::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto& s = getStyle();
    const auto& t = s.theme;
    const bool toggled = getToggleState();
    const bool focused = hasKeyboardFocus (false);
    const bool active = toggled || isMouseOver || isButtonDown || focused;
    const bool enabled = isEnabled(); // false too when a parent is disabled

    // An active word ignores quiet; that flag only dims the resting colour.
    auto colour = active ? t.text : quiet ? t.textMuted : t.textSoft;
    if (! enabled)
        colour = withAlphaTimes (colour, 0.35f);

    const auto shown = getShownText();
    s.drawText (g, SheetTheme::Role::word, shown, getLocalBounds(), colour, justification);

    if (! enabled || ! (toggled || focused))
        return;

    const int w = getWidth(), h = getHeight();
    const int length = juce::jmin (w, roundHalfEven (std::ceil (s.textWidth (SheetTheme::Role::word, shown))));
    const int thickness = juce::jmax (1, s.px (t.lineWidth));
    int x = 0;
    if (justification.testFlags (juce::Justification::right))
        x = w - length;
    else if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = w / 2 - length / 2;
    // Sits 11 units below the middle but stays inside the word: at scale 1 and thickness 1, height
    // 32 gives 27, while height 20 gives 19 instead of 21.
    const int top = juce::jmin (h / 2 + s.px (11.0), h - thickness);

    g.setColour (toggled ? t.mark : t.textMuted);
    g.fillRect (x, top, length, thickness);
}

} // namespace orvane::midi
