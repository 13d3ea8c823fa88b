#include <brimvault/face/Face.h>

#include <brimvault/face/Palette.h>

#include <cmath>

namespace brimvault::ui
{
// The advanced settings card, whole, into its own image over the overlay
// region: for now the card with its shadow, outline and top highlight; its
// controls join it with the panel's item groups.
void Face::paintAdvancedPanel (float layerScale)
{
    const auto area = overlayRegion() * layerScale;
    const auto pixels = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (area.getX()), (int) std::floor (area.getY()),
                                                                  (int) std::ceil (area.getRight()), (int) std::ceil (area.getBottom()));
    advancedImage.image = juce::Image (juce::Image::ARGB, std::max (1, pixels.getWidth()), std::max (1, pixels.getHeight()), true,
                                       juce::SoftwareImageType());
    advancedImage.pixels = pixels;
    advancedImage.scale = layerScale;

    Cv cv { &advancedImage.image, layerScale, (float) pixels.getX() / layerScale, (float) pixels.getY() / layerScale, {}, {} };

    const juce::Rectangle<float> card { 132.0f, 346.0f, 592.0f, 166.0f };
    const auto cardPath = roundedRectPath (card, 8.0f);
    drawShadow (advancedImage.image, layerScale, cardPath, palette::shadow.withAlpha ((juce::uint8) 191), 40.0f,
                { -cv.originX, 18.0f - cv.originY }, {});

    auto& g = cv.graphics();
    g.setColour (palette::card.withAlpha ((juce::uint8) 247));
    g.fillPath (cardPath);
    g.setColour (juce::Colour (0xff353b46));
    g.strokePath (roundedRectPath ({ 132.5f, 346.5f, 591.0f, 165.0f }, 8.0f), juce::PathStrokeType (1.0f));
    g.setColour (palette::white.withAlpha ((juce::uint8) 15));
    g.fillRect (140.0f, 347.0f, 576.0f, 1.0f);
}
} // namespace brimvault::ui
