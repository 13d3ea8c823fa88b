/*
 * Paints keys, switches, slots and knob bodies from embedded images. A painter forms a file name
 * from the rounded design size and state, fetches the image already scaled to layer pixels from a
 * per-scale cache, and blits it with a margin around the control's rectangle. The image painters
 * return false when there is nothing to blit; drawKey then draws plain rounded rectangles itself,
 * while the callers of drawSlot and drawKnobImage have to act on the result.
 */
#include <brimvault/face/Face.h>

#include <brimvault/assets/Assets.h>
#include <brimvault/face/Palette.h>

#include <cmath>

// The painters of the embedded artwork (keys, switches, slots, knobs) with
// their caches and vector fallbacks, and the panel's text placement.
namespace brimvault::ui
{
namespace
{
// Empties a cache filled at another scale.
template <typename Cache>
void matchScale (Cache& cache, float scale)
{
    // The tolerance keeps float noise in the scale from discarding every image.
    if (std::abs (cache.scale - scale) > 1.0e-4f)
    {
        cache.images.clear();
        cache.scale = scale;
    }
}

// The asset rescaled to width × height pixels, or a null image when it is missing.
juce::Image loadAsset (const juce::String& baseName, float scale, int width, int height)
{
    // Scales up to 2 start from the @2x file and larger ones from @4x; the result is then resized
    // to the exact pixel size asked for.
    const auto fileName = baseName + (scale <= 2.0f ? "@2x.png" : "@4x.png");
    int size = 0;
    const char* data = brimvault::assets::findByFileName (fileName.toRawUTF8(), size);
    if (data == nullptr || size <= 0 || width <= 0 || height <= 0)
        return {};

    auto image = juce::ImageCache::getFromMemory (data, size);
    if (! image.isValid())
        return {};
    image = image.convertedToFormat (juce::Image::ARGB);
    if (image.getWidth() != width || image.getHeight() != height)
        image = rescaleImage (image, width, height);
    return image;
}

int nearest (float v) noexcept
{
    return (int) std::lround (v);
}
} // namespace

// Width and height count only on the first load, because the key is the name alone; they must
// therefore follow from the name and the scale. A missing asset is cached as a null image, so it
// is not searched for again at this scale. The returned reference must be used before a call at
// another scale empties the map.
juce::Image& Face::cachedAsset (Cv& cv, const juce::String& baseName, int width, int height)
{
    matchScale (imageCache, cv.scale);
    auto found = imageCache.images.find (baseName);
    if (found == imageCache.images.end())
        found = imageCache.images.emplace (baseName, loadAsset (baseName, cv.scale, width, height)).first;
    return found->second;
}

bool Face::drawAsset (Cv& cv, const juce::Image& image, float designX, float designY, float opacity)
{
    if (! image.isValid() || cv.layer == nullptr)
        return false;

    // Drawn 1:1 in pixels, without the Cv's transform.
    juce::Graphics g (*cv.layer);
    // An empty clip means the whole layer; reducing to it would hide the image.
    if (cv.clip.getWidth() > 0 && cv.clip.getHeight() > 0)
        g.reduceClipRegion (cv.clip);
    g.setOpacity (opacity);
    g.drawImageAt (image, nearest ((designX - cv.originX) * cv.scale), nearest ((designY - cv.originY) * cv.scale));
    return true;
}

bool Face::drawSlot (Cv& cv, juce::Rectangle<float> rect)
{
    // The artwork has a 4-unit margin on every side, hence the 8 added to both sizes and the 4
    // taken off the position.
    const int w = nearest (rect.getWidth()), h = nearest (rect.getHeight());
    const auto& image = cachedAsset (cv, "slot-" + juce::String (w) + "x" + juce::String (h), nearest ((float) (w + 8) * cv.scale),
                                     nearest ((float) (h + 8) * cv.scale));
    return drawAsset (cv, image, rect.getX() - 4.0f, rect.getY() - 4.0f, 1.0f);
}

bool Face::drawKnobImage (Cv& cv, float cx, float cy, const KnobSpec& spec)
{
    const int r = nearest (spec.bodyRadius);
    // The body's diameter plus a 9-unit margin on both sides: a radius of 20 gives 58 units, or 87
    // pixels at scale 1.5.
    const int size = nearest ((float) (2 * r + 18) * cv.scale);

    matchScale (knobImageCache, cv.scale);
    auto found = knobImageCache.images.find (r);
    if (found == knobImageCache.images.end())
        found = knobImageCache.images.emplace (r, loadAsset ("knob-" + juce::String (r), cv.scale, size, size)).first;

    return drawAsset (cv, found->second, cx - (float) r - 9.0f, cy - (float) r - 9.0f, 1.0f);
}

void Face::drawKey (Cv& cv, const juce::String& textKey, juce::Rectangle<float> rect, int kind, const juce::String& caption,
                    const juce::String& icon, bool lit, juce::Colour litCaption, const juce::Button* button)
{
    const float x = rect.getX(), y = rect.getY(), w = rect.getWidth(), h = rect.getHeight();
    // Without a button the key is drawn enabled, at rest and never hovered.
    const auto buttonState = button != nullptr ? button->getState() : juce::Button::buttonNormal;
    const bool enabled = button == nullptr || button->isEnabled(); // false too when a parent is disabled
    // Kind 4 has no lit artwork; when lit it keeps its up or down image and only its legend takes
    // litCaption.
    const bool litState = lit && kind != 4;
    const bool downState = ! litState && buttonState == juce::Button::buttonDown;
    const bool hovered = enabled && (buttonState == juce::Button::buttonOver || buttonState == juce::Button::buttonDown);

    const int iw = nearest (w), ih = nearest (h);
    // Lit wins over down, so a lit key looks the same while pressed. An 86 by 26 key at rest gives
    // key-86x26-up, loaded at scale 1.5 as 147 by 57 pixels including the 6-unit margins.
    const auto base = juce::String (kind == 3 ? "switch-" : "key-") + juce::String (iw) + "x" + juce::String (ih)
                    + (litState ? "-lit" : downState ? "-down" : "-up");
    const auto& image = cachedAsset (cv, base, nearest ((float) (iw + 12) * cv.scale), nearest ((float) (ih + 12) * cv.scale));

    if (! drawAsset (cv, image, x - 6.0f, y - 6.0f, enabled ? 1.0f : 0.45f))
    {
        auto& g = cv.graphics();
        g.setColour (juce::Colour (0xff16181c));
        g.fillRoundedRectangle (rect, std::min ({ w / 2.0f, h / 2.0f, 4.0f }));
        // The limits at 0 keep a key smaller than 5 units from getting a negative face size.
        const juce::Rectangle<float> face (x + 2.5f, y + 2.5f, std::max (0.0f, w - 5.0f), std::max (0.0f, h - 5.0f));
        g.setColour (juce::Colour (litState ? 0xff1f4a6cu : downState ? 0xff1d2026u : 0xff2a2e35u));
        g.fillRoundedRectangle (face, std::min ({ face.getWidth() / 2.0f, face.getHeight() / 2.0f, 1.5f }));
    }

    juce::Colour legend;
    if (litState)
        legend = juce::Colour (0xffe6f6ff);
    else if (! lit)
        legend = hovered ? palette::text : (kind >= 2 ? palette::subText : palette::label);
    else
        legend = litCaption;
    // Scales the legend's own alpha, so an opaque 255 becomes 77.
    if (! enabled)
        legend = legend.withAlpha ((juce::uint8) std::min (255, nearest ((float) legend.getAlpha() * 0.3f)));

    // An icon replaces the caption, which is then not drawn.
    if (icon.isNotEmpty())
    {
        drawIcon (cv.graphics(), icon, x + w / 2.0f, y + h / 2.0f, legend);
        return;
    }

    static const type::TextStyle captionStyle { 600, 10.0f, 0.08f, false, 0 };
    // Centres the caption between x + 18 and the right edge: a switch at x 560, 120 wide, gets 629
    // instead of 620.
    const float centre = kind == 3 ? (2.0f * x + w + 18.0f) / 2.0f : x + w / 2.0f; // right of a switch's lamp
    // The offset from the middle gives the baseline, rounded to a whole design unit: y 406 and
    // height 26 give 422.43, so 422.
    drawText (cv, textKey, captionStyle, caption, centre, (float) nearest (y + h / 2.0f + 3.43f), type::alignCentre, false,
              legend);
}

void Face::drawText (Cv& cv, const juce::String&, const type::TextStyle& style, const juce::String& text, float x, float y,
                     int alignment, bool tabular, juce::Colour colour)
{
    if (cv.layer == nullptr || text.isEmpty())
        return;
    // The pen is placed in panel coordinates first and moved by the layer's origin afterwards, so
    // callers pass the same positions for a layer that covers only part of the panel.
    const auto pen = type::placeText (style, text, x, y, alignment, tabular);
    type::drawText (*cv.layer, cv.scale, style, text, pen.x - cv.originX, pen.y - cv.originY, colour, cv.clip);
}
} // namespace brimvault::ui
