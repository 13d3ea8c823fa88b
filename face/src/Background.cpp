// The panel's static background: the three tonal bands, grain, the logo and
// product caption, the right column's captions and lines, the strip's
// dividers and captions, and the bodies of the five strip knobs. Painted into
// the panel layer only by repaintAll; the render pass restores it under every
// redrawn item by copying rows.

#include "ItemStyles.h"

#include <brimvault/assets/Assets.h>
#include <brimvault/face/Knob.h>
#include <brimvault/face/Palette.h>
#include <brimvault/face/PanelItems.h>

#include <cmath>

namespace brimvault::ui
{
namespace
{
using items::caption10;
using items::regular11;

const type::TextStyle title13 { 600, 13.0f, 0.1538f, false, 0 };
const type::TextStyle lightTitle13 { 400, 13.0f, 0.1538f, false, 0 };

// The logo file for a scale: the density at or above it, up to 3.
int logoDensity (float scale) noexcept
{
    return scale <= 1.0f ? 1 : scale <= 2.0f ? 2 : 3;
}

// The logo decoded for a scale: as decoded at its own density, resized
// (area-averaged) to 101 × 24 units otherwise. Null when the file is missing
// or does not decode.
juce::Image loadLogo (float scale)
{
    const int density = logoDensity (scale);
    const auto file = "orvane-logo@" + juce::String (density) + "x.png";

    int size = 0;
    const char* data = brimvault::assets::findByFileName (file.toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return {};

    auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
    if (! image.isValid())
        return {};

    image = image.convertedToFormat (juce::Image::ARGB);
    if (std::abs (scale - (float) density) < 0.001f)
        return image;

    return rescaleImage (image, juce::roundToInt (101.0f * scale), juce::roundToInt (24.0f * scale));
}

void paintBands (juce::Graphics& g)
{
    const juce::Rectangle<float> history { 0, 36, 1040, 484 };
    g.setColour (palette::deep);
    g.fillRect (history);
    g.setGradientFill (sheenGradient (1.0f));
    g.fillRect (history);
    paintTopShade (g, history);

    paintWell (g, { 0, 0, 1040, 36 }, false);
    paintWell (g, { 0, 520, 1040, 120 }, true);
}

void paintDriveBodyFallback (Face::Cv& cv)
{
    drawKnobBody (cv, 282.0f, 588.0f, largeKnob);

    auto& g = cv.graphics();
    g.setColour (juce::Colour (0xff090b0fu));
    g.fillEllipse (262, 568, 40, 40);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff030407u), 0, 607, juce::Colour (0xff0b0d12u), 0, 569, false));
    g.fillEllipse (263, 569, 38, 38);

    juce::Path ring;
    ring.addCentredArc (282, 588, 20, 20, 0.0f, 0.6f * juce::MathConstants<float>::pi,
                        1.4f * juce::MathConstants<float>::pi, true);
    g.setColour (palette::white.withAlpha ((juce::uint8) 23));
    g.strokePath (ring, juce::PathStrokeType (1.0f));
}
} // namespace

void Face::paintBackground (Surface& surface)
{
    paintedStyle = styleIndex();

    // The bands meet inside pixel rows at most scales (y 36 is row 57.6 at
    // 1.6), where each band covers the row only in part: start from one
    // opaque colour, so that a repaint never shows through to the last one.
    surface.panelLayer.clear (surface.panelLayer.getBounds(), palette::deep);

    Cv cv;
    cv.layer = &surface.panelLayer;
    cv.scale = surface.scale;
    auto& g = cv.graphics();

    paintBands (g);
    addGrain (surface.panelLayer, { 0, 0, surface.panelLayer.getWidth(), surface.panelLayer.getHeight() }, 1.0f);

    // The logo is decoded and resized once per scale; a missing file keeps
    // whatever the cache held.
    const float s = surface.scale;
    if (backgroundCache.image.isNull() || std::abs (backgroundCache.scale - s) > 0.001f)
    {
        backgroundCache.scale = s;
        if (auto logo = loadLogo (s); logo.isValid())
            backgroundCache.image = logo;
    }

    if (backgroundCache.image.isValid())
    {
        juce::Graphics pixels (surface.panelLayer);
        pixels.drawImageAt (backgroundCache.image, juce::roundToInt (16.0f * s), juce::roundToInt (6.0f * s));
    }

    drawDivider (g, 129.0f, 11.0f, 25.0f);

    // "LIMITER" starts 8 units after the ink of "BRIMVAULT", whatever its width.
    drawText (cv, "hdr.product", title13, "BRIMVAULT", 141.0f, 22.0f, type::alignLeft, false, palette::text);
    const float x0 = type::placeText (title13, "BRIMVAULT", 141.0f, 22.0f, type::alignLeft, false).x;
    const float r = type::measureText (title13, "BRIMVAULT").inkRight;
    drawText (cv, "hdr.productDim", lightTitle13, "LIMITER", std::floor (x0 + r + 0.5f) + 8.0f, 22.0f, type::alignLeft,
              false, palette::label);

    drawText (cv, "col.integrated.label", caption10, "INTEGRATED", 904.0f, 54.0f, type::alignLeft, false, palette::label);

    static const char* const rowLabels[] = { "Short-term", "Momentary", "Range", "Max peak", "Max GR" };
    for (int row = 0; row < 5; ++row)
        drawText (cv, "col.row" + juce::String (row) + ".label", regular11, rowLabels[row], 904.0f,
                  131.0f + 19.0f * (float) row, type::alignLeft, false, palette::subText);

    g.setColour (palette::rim);
    g.fillRect (904.0f, 226.0f, 120.0f, 1.0f);
    g.fillRect (904.0f, 372.0f, 120.0f, 1.0f);
    g.fillRect (890.0f, 40.0f, 1.0f, 470.0f);

    drawText (cv, "col.target.label", caption10, "TARGET", 904.0f, 248.0f, type::alignLeft, false, palette::label);
    drawText (cv, "col.listen.label", caption10, "LISTEN", 904.0f, 394.0f, type::alignLeft, false, palette::label);

    for (const float x : { 222.0f, 343.0f, 666.0f, 875.0f })
        drawDivider (g, x, 532.0f, 630.0f);

    drawText (cv, "strip.style.label", caption10, "STYLE", 111.0f, 542.0f, type::alignCentre, false, palette::label);
    drawText (cv, "drive.label", caption10, "DRIVE", 282.0f, 542.0f, type::alignCentre, false, palette::subText);
    drawText (cv, "strip.quality.label", caption10, "QUALITY", 768.0f, 542.0f, type::alignCentre, false, palette::label);

    if (! drawKnobImage (cv, 282.0f, 588.0f, largeKnob))
        paintDriveBodyFallback (cv);

    for (int j = 0; j < 4; ++j)
    {
        const float cx = 390.0f + 76.0f * (float) j;
        if (! drawKnobImage (cv, cx, 581.0f, smallKnob))
            drawKnobBody (cv, cx, 581.0f, smallKnob);
    }
}
} // namespace brimvault::ui
