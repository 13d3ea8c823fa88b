// The advanced settings card over the history display: ATTACK, CURVE,
// DITHER with NOISE SHAPING, and under DELIVERY the CONTAIN and CODEC MARGIN
// switches with the codec status line.
//
// The card's soft shadow (a 40-unit blur the size of the whole overlay
// region) is by far the dearest drawing of the panel, so the card is painted
// in two layers. The plate (shadow, card, outline, highlight, captions,
// divider and the ATTACK knob's body) never changes at a scale and is
// painted once per scale into advancedPlate. Every later repaint (an ATTACK
// drag frame, a switch, the codec status moving) copies the plate back over
// the card's pixels and draws only the controls on it.

#include "ItemStyles.h"

#include <brimvault/face/Knob.h>
#include <brimvault/face/Palette.h>
#include <brimvault/face/PanelItems.h>
#include <brimvault/processor/BrimvaultAudioProcessor.h>

#include <cmath>
#include <cstring>

namespace brimvault::ui
{
namespace
{
using items::caption10;
using items::regular11;
using items::regular13;

const juce::Rectangle<float> cardRect = Face::advancedCardArea();
const juce::Colour outlineColour { 0xff353b46u };

// The smallest pixel rectangle holding a design rectangle at a scale.
juce::Rectangle<int> enclosingPixels (juce::Rectangle<float> r, float scale)
{
    const int left = (int) std::floor (r.getX() * scale);
    const int top = (int) std::floor (r.getY() * scale);
    const int right = (int) std::ceil (r.getRight() * scale);
    const int bottom = (int) std::ceil (r.getBottom() * scale);
    return { left, top, right - left, bottom - top };
}

Face::Cv contextOn (juce::Image& image, juce::Rectangle<int> pixels, float scale, juce::Rectangle<int> clip = {})
{
    Face::Cv cv;
    cv.layer = &image;
    cv.scale = scale;
    cv.originX = (float) pixels.getX() / scale;
    cv.originY = (float) pixels.getY() / scale;
    cv.clip = clip;
    return cv;
}

// Rows of `from` into `to` over rect (both images the same size and format).
void copyPixels (juce::Image& from, juce::Image& to, juce::Rectangle<int> rect)
{
    rect = rect.getIntersection (from.getBounds()).getIntersection (to.getBounds());
    if (rect.isEmpty())
        return;

    const juce::Image::BitmapData src (from, rect.getX(), rect.getY(), rect.getWidth(), rect.getHeight(),
                                       juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (to, rect.getX(), rect.getY(), rect.getWidth(), rect.getHeight(),
                                 juce::Image::BitmapData::writeOnly);
    const size_t rowBytes = (size_t) (rect.getWidth() * src.pixelStride);

    for (int y = 0; y < rect.getHeight(); ++y)
        std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), rowBytes);
}

bool switchOn (const juce::RangedAudioParameter* p)
{
    return p != nullptr && p->getValue() > 0.5f;
}
} // namespace

void Face::paintAdvancedPlate (juce::Rectangle<int> pixels, float layerScale)
{
    advancedPlate.image = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
    advancedPlate.pixels = pixels;
    advancedPlate.scale = layerScale;

    auto cv = contextOn (advancedPlate.image, pixels, layerScale);
    const auto card = roundedRectPath (cardRect, 8.0f);

    drawShadow (advancedPlate.image, layerScale, card, palette::shadow.withAlpha ((juce::uint8) 191), 40.0f,
                { -cv.originX, 18.0f - cv.originY }, {});

    auto& g = cv.graphics();
    g.setColour (palette::card.withAlpha ((juce::uint8) 247));
    g.fillPath (card);
    g.setColour (outlineColour);
    g.drawRoundedRectangle ({ 132.5f, 346.5f, 591.0f, 165.0f }, 8.0f, 1.0f);
    g.setColour (palette::white.withAlpha ((juce::uint8) 15));
    g.fillRect (140.0f, 347.0f, 576.0f, 1.0f);

    drawText (cv, "panel.title", caption10, "ADVANCED", 148.0f, 370.0f, type::alignLeft, false, palette::text);
    drawText (cv, "panel.attack.label", caption10, "ATTACK", 180.0f, 398.0f, type::alignCentre, false, palette::label);
    if (! drawKnobImage (cv, 180.0f, 444.0f, smallKnob))
        drawKnobBody (cv, 180.0f, 444.0f, smallKnob);

    drawText (cv, "panel.curve.label", caption10, "CURVE", 228.0f, 398.0f, type::alignLeft, false, palette::label);
    drawText (cv, "panel.dither.label", caption10, "DITHER", 228.0f, 454.0f, type::alignLeft, false, palette::label);
    g.setColour (palette::rim);
    g.fillRect (548.0f, 388.0f, 1.0f, 100.0f);
    drawText (cv, "panel.delivery.label", caption10, "DELIVERY", 560.0f, 398.0f, type::alignLeft, false,
              palette::label);
}

void Face::paintAdvancedControls (Cv& cv)
{
    drawKey (cv, "panel.close", { 690, 356, 22, 22 }, 4, {}, "close", false, palette::ice, &keys[25]);

    const auto& attack = *knobs[5];
    const bool active = attack.knob.isMouseButtonDown() || attack.dragging;
    drawKnob (cv, attack, 180.0f, 444.0f, smallKnob);
    if (editField != 5)
        drawText (cv, "panel.attack.value", regular13, formatKnobValue (attack), 180.0f, 486.0f, type::alignCentre,
                  true, active ? palette::text : palette::subText);

    const int curve = items::choiceIndex (curveParam);
    drawKey (cv, "curve.smooth", { 228, 406, 86, 26 }, 1, "SMOOTH", {}, curve == 0, palette::ice, &keys[26]);
    drawKey (cv, "curve.converter", { 318, 406, 86, 26 }, 1, "CONVERTER", {}, curve == 1, palette::ice, &keys[27]);

    static const char* const ditherCaptions[] = { "OFF", "24 BIT", "16 BIT" };
    const int dither = items::choiceIndex (ditherParam);
    for (int w = 0; w < 3; ++w)
        drawKey (cv, "dither." + juce::String (w), { 228.0f + 60.0f * (float) w, 462, 56, 26 }, 1, ditherCaptions[w],
                 {}, dither == w, palette::ice, &keys[(size_t) (28 + w)]);

    drawKey (cv, "toggle.contain", { 560, 406, 120, 26 }, 3, "CONTAIN", {}, switchOn (containParam), palette::ice,
             &keys[31]);
    drawKey (cv, "toggle.noise", { 416, 462, 120, 26 }, 3, "NOISE SHAPING", {}, switchOn (noiseShapingParam),
             palette::ice, &keys[32]);
    drawKey (cv, "toggle.codec", { 560, 462, 120, 26 }, 3, "CODEC MARGIN", {}, switchOn (codecMarginParam),
             palette::ice, &keys[33]);

    const auto& readouts = processor.getReadouts();
    if (switchOn (codecMarginParam) && readouts.codecMarginDb.load() > 0.05f)
    {
        const juce::String held ("now held at");
        drawText (cv, "panel.codec.status1", regular11, held, 560.0f, 504.0f, type::alignLeft, false, palette::label);
        const float x2 = std::round (560.0f + type::measureText (regular11, held).inkRight + 4.0f);
        drawText (cv, "panel.codec.status2", regular11, formatSigned (readouts.effectiveCeilingDb.load(), 1) + " dBTP",
                  x2, 504.0f, type::alignLeft, false, palette::text);
    }
}

void Face::paintAdvancedPanel (float layerScale)
{
    const auto pixels = enclosingPixels (overlayRegion(), layerScale);
    const bool samePlate = advancedPlate.image.isValid() && advancedPlate.pixels == pixels
                        && std::abs (advancedPlate.scale - layerScale) <= 1.0e-4f;

    if (! samePlate)
        paintAdvancedPlate (pixels, layerScale);

    // A new scale starts from the whole plate; otherwise only the card's
    // pixels go back to the plate, and the shadow around them stays as it is.
    const bool sameImage = samePlate && advancedImage.image.isValid() && advancedImage.pixels == pixels
                        && std::abs (advancedImage.scale - layerScale) <= 1.0e-4f;
    const auto card = enclosingPixels (cardRect, layerScale) - pixels.getPosition();

    advancedControlsOnly = sameImage;
    if (sameImage)
    {
        copyPixels (advancedPlate.image, advancedImage.image, card);
    }
    else
    {
        advancedImage.image = advancedPlate.image.createCopy();
        advancedImage.pixels = pixels;
        advancedImage.scale = layerScale;
    }

    auto cv = contextOn (advancedImage.image, pixels, layerScale, card);
    paintAdvancedControls (cv);
}
} // namespace brimvault::ui
