/*
 * Shapes, measures, places and paints single lines of text on juce images. Measuring and painting
 * share shapeText(), but measuring runs at a fixed scale and painting at the caller's, so metrics
 * do not vary with the drawing scale. Painting turns the shaped outline into a coverage mask kept
 * in the shared Cache, then mixes the colour in through a weight table, so one mask serves every
 * colour.
 */
#include <brimvault/editor/Type.h>

#include <cmath>
#include <cwctype>

namespace brimvault::ui::type
{
namespace
{
// Shaping at this scale makes measurements precise to a sixteenth of a unit.
constexpr float measureScale = 16.0f;

// Colour is left out because the mask does not depend on it. Rounding makes close values share a
// mask: sizes 12.001 and 12.004 both become 12.00.
juce::String spriteKey (const juce::String& text, int face, const TextStyle& style, float scale)
{
    return text + "|" + juce::String (face) + "|" + juce::String (style.size, 2) + "|" + juce::String (style.tracking, 3)
         + "|" + juce::String (scale, 3);
}

// The offset stored in the sprite is relative to the text origin on the baseline. Text without
// ink, such as spaces, gives an invalid image, which drawText() caches and skips.
TextSprite rasterise (const ShapedText& shaped)
{
    juce::Path outline;
    shaped.glyphs.createPath (outline);

    const auto bounds = outline.getBounds();
    TextSprite sprite;
    if (! (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f))
        return sprite;

    // One pixel of air on the top and left, and at least one on the bottom and right.
    sprite.x = (int) std::floor (bounds.getX()) - 1;
    sprite.y = (int) std::floor (bounds.getY()) - 1;
    const int w = juce::jmax (1, (int) std::ceil (bounds.getRight()) - sprite.x + 1);
    const int h = juce::jmax (1, (int) std::ceil (bounds.getBottom()) - sprite.y + 1);

    sprite.image = juce::Image (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (sprite.image);
    g.setColour (juce::Colours::white);
    g.fillPath (outline, juce::AffineTransform::translation ((float) -sprite.x, (float) -sprite.y));
    return sprite;
}

// The caller must have cut `area` to both the target and the mask, as nothing is bounds-checked
// here. The colour's alpha is already in `table`, and the pixel's own alpha is not read: a touched
// ARGB pixel ends up opaque.
template <typename Pixel>
void blend (juce::Image::BitmapData& target, const juce::Image::BitmapData& mask, juce::Rectangle<int> area,
            juce::Point<int> maskOrigin, const std::array<juce::uint8, 256>& table, juce::Colour colour)
{
    const int cr = colour.getRed(), cg = colour.getGreen(), cb = colour.getBlue();

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const juce::uint8* coverage = mask.getPixelPointer (area.getX() - maskOrigin.x, y - maskOrigin.y);

        for (int x = area.getX(); x < area.getRight(); ++x, coverage += mask.pixelStride)
        {
            const int w = table[*coverage];
            if (w <= 0)
                continue;

            auto* p = reinterpret_cast<Pixel*> (target.getPixelPointer (x, y));
            const int keep = 255 - w;
            p->setARGB (255, (juce::uint8) ((p->getRed() * keep + cr * w) / 255),
                        (juce::uint8) ((p->getGreen() * keep + cg * w) / 255),
                        (juce::uint8) ((p->getBlue() * keep + cb * w) / 255));
        }
    }
}
} // namespace

juce::String displayedText (const TextStyle& style, const juce::String& text)
{
    return style.uppercase ? text.toUpperCase() : text;
}

// Takes text already in its drawn case. capHeight() returns a multiplier, not a height; times the
// size it gives the font height.
ShapedText shapeText (const TextStyle& style, const juce::String& text, float scale)
{
    ShapedText shaped;
    const float factor = capHeight (style);
    shaped.glyphs.addCurtailedLineOfText (fontAt (faceFor (style), factor * scale * style.size), text, 0.0f, 0.0f, 1.0e10f, false);

    const float step = style.tracking * style.size * scale;
    const int count = shaped.glyphs.getNumGlyphs();

    for (int i = 0; i < count; ++i)
        shaped.glyphs.getGlyph (i).moveBy ((float) i * step, 0.0f);

    // Includes the tracking after the last glyph; measureText() takes it off again, drawText()
    // leaves it in its rectangle.
    if (count > 0)
        shaped.width = shaped.glyphs.getGlyph (count - 1).getRight() + step;

    return shaped;
}

TextMetrics measureText (const TextStyle& style, const juce::String& rawText)
{
    // Measured as drawn: an upper-case style measures the upper-cased text.
    const auto text = displayedText (style, rawText);
    if (text.isEmpty())
        return {};

    const auto shaped = shapeText (style, text, measureScale);
    juce::Path outline;
    shaped.glyphs.createPath (outline);
    const auto ink = outline.getBounds();

    TextMetrics m;
    m.advance = shaped.width / measureScale - style.tracking * style.size;
    m.inkLeft = ink.getX() / measureScale;
    m.inkRight = ink.getRight() / measureScale;
    // y grows downwards from the baseline, so the top is negated: ink starting at -112 gives 112 /
    // 16 = 7 above it.
    m.inkTop = -ink.getY() / measureScale;
    m.inkBottom = ink.getBottom() / measureScale;
    return m;
}

juce::Point<float> placeText (const TextStyle& style, const juce::String& text, float x, float y, int alignment, bool stableDigits)
{
    const auto m = measureText (style, text);

    // Stable text is set by its advance, since ink edges shift as digits change; left-aligned text
    // then keeps x as it is.
    if (stableDigits)
    {
        if (alignment == alignCentre)
        {
            // Centred by the ink of the same text with every digit a zero, and
            // moved by the text's own advance: equal-width digits never move it.
            juce::String copy;
            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
                copy += std::iswdigit ((wint_t) *p) ? juce::juce_wchar ('0') : *p;

            // With both advances 21 and the zeros' ink from 1 to 19, an anchor of 100 gives 100 -
            // 10.5 + 0.5 = 90, which centres that ink on the anchor.
            const auto q = measureText (style, copy);
            x -= m.advance / 2.0f;
            x -= (q.inkLeft + q.inkRight) / 2.0f - q.advance / 2.0f;
        }
        else if (alignment == alignRight)
        {
            x -= m.advance;
        }
    }
    else if (alignment == alignLeft)
    {
        // Rounded up to keep ink from starting left of the anchor: anchor 10 and inkLeft 0.6 give
        // 9.4, then 10. Right alignment rounds down to stay inside its edge.
        x = std::ceil (x - m.inkLeft - 1.0e-6f);
    }
    else if (alignment == alignCentre)
    {
        x -= (m.inkLeft + m.inkRight) / 2.0f;
    }
    else if (alignment == alignRight)
    {
        x = std::floor (x - m.inkRight + 1.0e-6f);
    }

    return { std::floor (x + 0.5f), std::floor (y + 0.5f) };
}

// A gamma below 1 lifts partial coverage, more for bright colours: coverage 128 becomes 163 for
// opaque white and 142 for opaque black. Entry 0 stays 0 and entry 255 becomes the colour's alpha.
std::array<juce::uint8, 256> coverageTable (juce::Colour colour) noexcept
{
    const float r = colour.getFloatRed(), g = colour.getFloatGreen(), b = colour.getFloatBlue();
    const float brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    const double gamma = brightness > 0.3f ? 0.65 : 0.85;
    const double alpha = colour.getAlpha() / 255.0;

    std::array<juce::uint8, 256> table {};
    for (int i = 0; i < 256; ++i)
    {
        const auto v = (int) (std::pow (i / 255.0, gamma) * 255.0 * alpha + 0.5);
        table[(size_t) i] = (juce::uint8) juce::jlimit (0, 255, v);
    }
    return table;
}

juce::Rectangle<float> drawText (juce::Image& target, float scale, const TextStyle& style, const juce::String& rawText,
                                 float x, float y, juce::Colour colour, juce::Rectangle<int> clip)
{
    const auto text = displayedText (style, rawText);
    if (text.isEmpty() || ! (scale > 0.0f) || ! target.isValid())
        return {};

    // Needed even when the sprite is cached, as the returned width comes from it.
    const auto shaped = shapeText (style, text, scale);
    const int face = faceFor (style);

    auto& sprites = Cache::getInstance().sprites;
    const auto key = spriteKey (text, face, style, scale);
    auto found = sprites.find (key);

    if (found == sprites.end())
    {
        // A bound on memory: when full, start afresh rather than track use.
        if (sprites.size() > Cache::spriteLimit)
            sprites.clear();
        found = sprites.emplace (key, rasterise (shaped)).first;
    }

    const auto& sprite = found->second;
    const int px = juce::roundToInt (scale * x);
    const int py = juce::roundToInt (scale * y);

    if (sprite.image.isValid())
    {
        const juce::Point<int> origin (px + sprite.x, py + sprite.y);
        auto area = juce::Rectangle<int> (origin.x, origin.y, sprite.image.getWidth(), sprite.image.getHeight())
                        .getIntersection (target.getBounds());
        // An empty clip means no clipping, not an empty result.
        if (clip.getWidth() > 0 && clip.getHeight() > 0)
            area = area.getIntersection (clip);

        if (! area.isEmpty())
        {
            const auto table = coverageTable (colour);
            const juce::Image::BitmapData mask (sprite.image, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData pixels (target, juce::Image::BitmapData::readWrite);

            // Other formats are left unpainted but still get the rectangle.
            if (target.getFormat() == juce::Image::ARGB)
                blend<juce::PixelARGB> (pixels, mask, area, origin, table, colour);
            else if (target.getFormat() == juce::Image::RGB)
                blend<juce::PixelRGB> (pixels, mask, area, origin, table, colour);
        }
    }

    // x is the position snapped to whole pixels, y the one asked for: at scale 2, x = 10.3 lands
    // on pixel 21 and returns 10.5. The height comes from the metrics, not the ink.
    const auto& metrics = metricsFor (style);
    return { (float) px / scale, y - style.size * metrics.ascent, shaped.width / scale,
             (metrics.ascent + metrics.descent) * style.size };
}
} // namespace brimvault::ui::type
