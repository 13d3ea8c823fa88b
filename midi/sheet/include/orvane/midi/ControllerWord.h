#pragma once

#include <orvane/midi/SheetTheme.h>

namespace orvane::midi
{

// The sheet's clickable word: plain text, brighter while active (toggled on,
// hovered, pressed or focused), underlined while toggled on or focused.
// Message thread only.
class ControllerWord : public juce::Button
{
public:
    ControllerWord (const juce::String& text, const juce::String& tooltip);

    // Width of the shown text plus two design units, in pixels.
    int getPreferredWidth() const;

    const SheetStyle* style = nullptr; // null: the fallback style
    juce::Justification justification = juce::Justification::centredLeft;
    bool quiet = false;
    juce::String shownText; // empty: the button text

    const SheetStyle& getStyle() const noexcept { return style != nullptr ? *style : SheetStyle::fallback(); }
    juce::String getShownText() const { return shownText.isNotEmpty() ? shownText : getButtonText(); }

protected:
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
};

} // namespace orvane::midi
