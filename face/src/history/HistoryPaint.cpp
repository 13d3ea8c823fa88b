/*
 * Turns a path into a blurred coverage mask and lays such a mask over a layer in a colour, besides
 * choosing style colours, label precision and the drawing scale. makeShadowMask does the slow part
 * and returns plain floats with their pixel bounds, which a caller can keep and hand to
 * compositeShadow again and again. The mask is in layer pixels for one scale and is never resized,
 * so a new scale needs a new mask.
 */
#include "HistoryPaint.h"

#include <brimvault/face/Painters.h>

#include <algorithm>

namespace brimvault::ui::historypaint
{
juce::Colour styleColour (int style) noexcept
{
    if (style == 0)
        return juce::Colour (0xffa6dcffu);
    if (style == 2)
        return juce::Colour (0xff4a84ffu);
    return juce::Colour (0xff22ccffu);
}

float styleMix (int style) noexcept
{
    if (style == 0)
        return 0.62f;
    if (style == 2)
        return 0.36f;
    return 0.6f;
}

int labelDecimals (double value) noexcept
{
    // So -1.04 is labelled without decimals, while -0.9 keeps one.
    return std::abs (value - std::round (value)) <= 0.05 ? 0 : 1;
}

void useDesignUnits (juce::Graphics& g, float scale, juce::Rectangle<int> clip)
{
    // The clip is in layer pixels, so it has to be applied before the transform; afterwards the
    // same numbers would be read as design units.
    if (clip.getWidth() > 0 && clip.getHeight() > 0)
        g.reduceClipRegion (clip);
    g.addTransform (juce::AffineTransform::scale (scale));
}

ShadowMask makeShadowMask (const juce::Path& path, float scale, float radius, juce::Point<float> offset)
{
    ShadowMask result;
    const float sigma = radius * 0.5f * scale;
    // Room for the blur's spread, three sigmas and two spare pixels a side: radius 24 at scale 1
    // gives sigma 12 and a pad of 38.
    const int pad = (int) std::ceil (3.0f * sigma) + 2;

    const auto bounds = path.getBounds().translated (offset.x, offset.y) * scale;
    const int x0 = (int) std::floor (bounds.getX()) - pad, y0 = (int) std::floor (bounds.getY()) - pad;
    const int x1 = (int) std::ceil (bounds.getRight()) + pad, y1 = (int) std::ceil (bounds.getBottom()) + pad;
    const int w = juce::jmax (0, x1 - x0), h = juce::jmax (0, y1 - y0);
    if (w == 0 || h == 0)
        return result;

    juce::Image coverage (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics g (coverage);
        g.setColour (juce::Colours::white);
        g.fillPath (path, juce::AffineTransform (scale, 0.0f, offset.x * scale - (float) x0,
                                                 0.0f, scale, offset.y * scale - (float) y0));
    }

    result.bounds = { x0, y0, w, h };
    result.values.resize ((size_t) w * (size_t) h);
    {
        const juce::Image::BitmapData data (coverage, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                result.values[(size_t) (y * w + x)] = *(data.getPixelPointer (x, y)) / 255.0f;
    }

    if (sigma > 0.3f)
    {
        // The whole number nearest to the solution of r × (r + 1) = sigma²; sigma 12 gives sqrt
        // (577) / 2 = 12.01, so r is 12.
        const int r = juce::jmax (1, (int) std::floor (std::sqrt (4.0f * sigma * sigma + 1.0f) / 2.0f));
        std::vector<float> scratch;
        for (int y = 0; y < h; ++y)
            ui::blurLine (result.values.data() + y * w, w, 1, r, scratch);
        for (int x = 0; x < w; ++x)
            ui::blurLine (result.values.data() + x, h, w, r, scratch);
    }
    return result;
}

void compositeShadow (juce::Image& layer, juce::Rectangle<int> bounds, const std::vector<float>& values,
                      juce::Colour colour, juce::Rectangle<int> clip)
{
    auto area = bounds.getIntersection (layer.getBounds());
    if (clip.getWidth() > 0 && clip.getHeight() > 0)
        area = area.getIntersection (clip);
    if (area.isEmpty() || values.size() < (size_t) bounds.getWidth() * (size_t) bounds.getHeight())
        return;

    const float alpha = colour.getAlpha() / 255.0f;
    const float cr = colour.getRed(), cg = colour.getGreen(), cb = colour.getBlue();
    juce::Image::BitmapData data (layer, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  juce::Image::BitmapData::readWrite);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        // The mask row is indexed from the bounds' own corner, since the clipped area may begin
        // further right or down.
        const float* m = values.data() + (size_t) ((area.getY() + y - bounds.getY()) * bounds.getWidth()
                                                   + area.getX() - bounds.getX());
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const float a = alpha * m[x];
            if (a < 0.001f)
                continue;

            auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
            // The larger alpha is kept rather than a sum, so an opaque pixel stays opaque. A red
            // of 100 under a black shadow at a = 0.5 becomes 50.
            const int newAlpha = juce::jmax ((int) p->getAlpha(), (int) std::floor (a * 255.0f));
            // Held to the alpha, so that the layer stays validly premultiplied.
            const auto toward = [a, newAlpha] (float c, float target) {
                return (juce::uint8) juce::jmin (newAlpha, (int) std::round (c + (target - c) * a));
            };
            p->setARGB ((juce::uint8) newAlpha, toward (p->getRed(), cr), toward (p->getGreen(), cg),
                        toward (p->getBlue(), cb));
        }
    }
}
} // namespace brimvault::ui::historypaint
