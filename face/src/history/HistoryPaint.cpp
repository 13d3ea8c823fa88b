#include "HistoryPaint.h"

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

juce::Colour mixColour (juce::Colour a, juce::Colour b, float t) noexcept
{
    const auto channel = [t] (juce::uint8 x, juce::uint8 y) {
        const float fx = x / 255.0f, fy = y / 255.0f;
        return fx + (fy - fx) * t;
    };
    return juce::Colour::fromFloatRGBA (channel (a.getRed(), b.getRed()), channel (a.getGreen(), b.getGreen()),
                                        channel (a.getBlue(), b.getBlue()), 1.0f);
}

juce::Colour heatColour (float db) noexcept
{
    static constexpr float stops[] = { 0.0f, 1.0f, 2.0f, 3.0f, 4.5f, 6.0f, 9.0f, 12.0f, 15.0f };
    static constexpr juce::uint32 colours[] = { 0xff4a1418, 0xffa8201f, 0xffdc3420, 0xfff65420, 0xffff7424,
                                                0xffff9030, 0xffffb448, 0xffffd77c, 0xfffff4d2 };
    if (! (db == db))
        return juce::Colour (colours[8]);

    db = limit (db, 0.0f, 15.0f);
    for (int i = 1; i < 9; ++i)
        if (stops[i] >= db)
            return mixColour (juce::Colour (colours[i - 1]), juce::Colour (colours[i]),
                              (db - stops[i - 1]) / (stops[i] - stops[i - 1]));
    return juce::Colour (colours[8]);
}

juce::String formatSigned (double value, int decimals)
{
    if (! std::isfinite (value))
        return "0";

    const double magnitude = std::abs (value);
    // A whole number is rounded here: the framework's zero-decimal conversion
    // prints the value unrounded ("0.97").
    const juce::String text = decimals <= 0 ? juce::String ((juce::int64) std::round (magnitude))
                                            : juce::String (magnitude, decimals);
    if (value < 0.0 && text.getDoubleValue() != 0.0)
        return juce::String::charToString (juce::juce_wchar (0x2212)) + text;
    return text;
}

int labelDecimals (double value) noexcept
{
    return std::abs (value - std::round (value)) <= 0.05 ? 0 : 1;
}

void useDesignUnits (juce::Graphics& g, float scale, juce::Rectangle<int> clip)
{
    if (clip.getWidth() > 0 && clip.getHeight() > 0)
        g.reduceClipRegion (clip);
    g.addTransform (juce::AffineTransform::scale (scale));
}

void paintBackdrop (juce::Graphics& g, juce::Rectangle<float> rect)
{
    const juce::Colour sheen (0xffd6e4ffu);
    g.setColour (juce::Colour (0xff04060bu));
    g.fillRect (rect);

    juce::ColourGradient gradient (sheen.withAlpha (0.05f), 0.0f, 0.0f, sheen.withAlpha (0.0f), 748.8f, 736.0f, false);
    gradient.addColour (0.22, sheen.withAlpha (0.022f));
    gradient.addColour (0.48, sheen.withAlpha (0.006f));
    g.setGradientFill (gradient);
    g.fillRect (rect);
}

void paintTopShade (juce::Graphics& g, juce::Rectangle<float> rect)
{
    const auto top = rect.getIntersection ({ 0.0f, 36.0f, 1040.0f, 7.0f });
    if (! top.isEmpty())
    {
        juce::ColourGradient shade (juce::Colours::black.withAlpha ((juce::uint8) 0x8c), 0.0f, 36.0f,
                                    juce::Colours::black.withAlpha ((juce::uint8) 0), 0.0f, 43.0f, false);
        shade.addColour (0.3, juce::Colours::black.withAlpha ((juce::uint8) 0x38));
        g.setGradientFill (shade);
        g.fillRect (top);
    }

    const auto bottom = rect.getIntersection ({ 0.0f, 519.0f, 1040.0f, 1.0f });
    if (! bottom.isEmpty())
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
        g.fillRect (bottom);
    }
}

void addGrain (juce::Image& layer, juce::Rectangle<int> rect, float amount)
{
    const auto area = rect.getIntersection (layer.getBounds());
    if (area.isEmpty())
        return;

    juce::Image::BitmapData data (layer, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  juce::Image::BitmapData::readWrite);
    for (int row = 0; row < area.getHeight(); ++row)
    {
        const auto y = (std::uint32_t) (area.getY() + row);
        const std::uint32_t m = y * 0xc2b2ae3du;
        auto* line = data.getLinePointer (row);

        for (int column = 0; column < area.getWidth(); ++column)
        {
            const auto x = (std::uint32_t) (area.getX() + column);
            std::uint32_t o = (x * 0x85ebca77u) ^ m;
            o ^= o >> 15;
            o *= 0x9e3779b1u;
            const float n = (float) ((((o >> 8) ^ (o >> 21)) & 255u) + ((o ^ (o >> 13)) & 255u)) / 255.0f - 1.0f;
            const int t = (int) std::round (n * amount);
            if (t == 0)
                continue;

            auto* p = reinterpret_cast<juce::PixelARGB*> (line + column * data.pixelStride);
            p->setARGB (p->getAlpha(),
                        (juce::uint8) limit (p->getRed() + t, 0, 255),
                        (juce::uint8) limit (p->getGreen() + t, 0, 255),
                        (juce::uint8) limit (p->getBlue() + t, 0, 255));
        }
    }
}

juce::Path roundedRectPath (juce::Rectangle<float> rect, float radius)
{
    juce::Path p;
    p.addRoundedRectangle (rect, juce::jmin (radius, rect.getWidth() / 2.0f, rect.getHeight() / 2.0f));
    return p;
}

void blurLine (float* values, int count, int stride, int r, float* scratch) noexcept
{
    if (count <= 0 || r <= 0)
        return;

    const float norm = 1.0f / (float) (2 * r + 1);
    for (int pass = 0; pass < 3; ++pass)
    {
        // Running sum of the window j - r .. j + r; outside the line counts as 0.
        double sum = 0.0;
        for (int j = 0; j < juce::jmin (r, count); ++j)
            sum += values[j * stride];

        for (int j = 0; j < count; ++j)
        {
            if (j + r < count)
                sum += values[(j + r) * stride];
            if (j - r - 1 >= 0)
                sum -= values[(j - r - 1) * stride];
            scratch[j] = (float) (sum * norm);
        }

        for (int j = 0; j < count; ++j)
            values[j * stride] = scratch[j];
    }
}

ShadowMask makeShadowMask (const juce::Path& path, float scale, float radius, juce::Point<float> offset)
{
    ShadowMask result;
    const float sigma = radius * 0.5f * scale;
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
        const int r = juce::jmax (1, (int) std::floor (std::sqrt (4.0f * sigma * sigma + 1.0f) / 2.0f));
        std::vector<float> scratch ((size_t) juce::jmax (w, h));
        for (int y = 0; y < h; ++y)
            blurLine (result.values.data() + y * w, w, 1, r, scratch.data());
        for (int x = 0; x < w; ++x)
            blurLine (result.values.data() + x, h, w, r, scratch.data());
    }
    return result;
}

void compositeShadow (juce::Image& layer, const ShadowMask& mask, juce::Colour colour, juce::Rectangle<int> clip)
{
    auto area = mask.bounds.getIntersection (layer.getBounds());
    if (clip.getWidth() > 0 && clip.getHeight() > 0)
        area = area.getIntersection (clip);
    if (area.isEmpty() || mask.values.empty())
        return;

    const float alpha = colour.getAlpha() / 255.0f;
    const float cr = colour.getRed(), cg = colour.getGreen(), cb = colour.getBlue();
    juce::Image::BitmapData data (layer, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  juce::Image::BitmapData::readWrite);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        const float* m = mask.values.data() + (size_t) ((area.getY() + y - mask.bounds.getY()) * mask.bounds.getWidth()
                                                        + area.getX() - mask.bounds.getX());
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const float a = alpha * m[x];
            if (a < 0.001f)
                continue;

            auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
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
