#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace tolvek5::ui
{

// The parts of a tooltip card; any may be empty.
struct CardParts
{
    juce::String heading, body, detail, hint;
};

// A tip already split for the card: U+001F heading U+001E body U+001E detail
// U+001E hint.
inline constexpr juce::juce_wchar cardTextStart = 0x1f;
inline constexpr juce::juce_wchar cardTextSeparator = 0x1e;

struct CardStyle
{
    juce::Colour background { 0xff0f1115 }, border { 0xff2e343d }, shadow { 0x8c000000 };
    juce::Colour headingColour { 0xffeef1f4 }, bodyColour { 0xffc5cbd3 }, detailColour { 0xff9aa1ab };
    float cornerRadius = 4.0f;
    bool upperCaseHeading = true, boldHeading = true;
    float headingKerning = 0.08f;
    float headingHeight = 10.5f, bodyHeight = 12.5f, detailHeight = 11.5f;
    float margin = 6.0f;
    bool adaptiveColours = true;
    std::function<juce::Font (float height, bool bold)> fontProvider; // empty: the glass font
};

namespace detail
{
    struct Avoid
    {
        juce::Rectangle<float> area;
        float weight = 1.0f;
    };

    // Where a card of the given size goes next to the target: the cheapest of
    // the candidate spots above, below, right and left that stays inside the
    // parent area, leaves the target free and covers the least of the avoids.
    juce::Rectangle<float> placeCard (juce::Point<float> cardSize, juce::Rectangle<float> target,
                                      juce::Rectangle<float> parentArea, float margin, bool preferBelow,
                                      const std::vector<Avoid>& avoids,
                                      std::optional<juce::Rectangle<float>> largeArea = std::nullopt);
} // namespace detail

CardParts splitTip (const juce::String& text);
CardParts parseTip (const juce::String& text);
juce::String toCardText (const CardParts&);
juce::String capitaliseFirst (const juce::String&);
juce::String tipKey (const juce::Component* component, const juce::String& tip);

// The text of one part as the card lays it out: numbers kept with their
// units, " = " kept whole, no single word alone on a last line.
juce::String keepTogether (const juce::String& part);
void appendBlock (juce::AttributedString&, const juce::String& part, const juce::Font&, juce::Colour);

juce::TextLayout buildLayout (const juce::String& tip, float width, const CardStyle&);

// The look of the tooltip card window: text rules, size, placement, painting.
class TooltipCardLookAndFeel : public juce::LookAndFeel_V4
{
public:
    struct Anchor
    {
        juce::Rectangle<int> bounds; // in the card window's parent coordinates
        bool control = false;        // a slider, button or combo box
        float gap = 0.0f;            // band above and below the anchor to keep free
    };

    TooltipCardLookAndFeel();

    float cardTextWidth (const juce::String& tip);
    juce::Point<int> cardSize (const juce::String& tip);

    juce::Rectangle<int> getTooltipBounds (const juce::String& tip, juce::Point<int> mousePos, juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& tip, int width, int height) override;

    std::optional<juce::Colour> getBackdropColour() const { return backdropHeld ? std::optional<juce::Colour> (backdrop) : std::nullopt; }

    CardStyle style;
    std::function<std::optional<Anchor> (const juce::String& tip, juce::Point<int> mousePos)> anchorProvider;
    std::function<std::vector<detail::Avoid> (juce::Rectangle<int> anchor)> avoidProvider;
    std::function<std::optional<juce::Colour>()> backdropProvider;

    static constexpr float maxTextWidth = 278.0f;

private:
    juce::String cachedTip;
    float cachedWidth = 0.0f;
    bool widthCached = false;
    juce::Colour backdrop;
    bool backdropHeld = false;
};

} // namespace tolvek5::ui
