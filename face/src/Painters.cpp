/*
 * Paints the panel's surfaces, shadows, grain and icons, and rescales images. Functions that take
 * a Graphics work in panel units, since layerGraphics puts the scale into the transform; grain and
 * shadow change layer pixels directly through forEachPixel and work in absolute layer pixels. A
 * shadow is drawn as a coverage mask, blurred along rows by blurLine and down columns by
 * blurColumns, then mixed into the layer. Wherever a clip is accepted, an empty one means no
 * clipping.
 */
#include <brimvault/face/Painters.h>

#include <brimvault/face/Palette.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brimvault::ui
{
namespace
{
// An alpha given as a fraction becomes the nearest byte, limited to 0..255.
juce::uint8 alphaByte (float f) noexcept
{
    // Written as a negated test so that a NaN also gives 0 and does not reach lround.
    if (! (f > 0.0f))
        return 0;
    if (f >= 1.0f)
        return 255;
    return (juce::uint8) std::lround (f * 255.0f);
}

juce::Colour withAlphaFraction (juce::Colour c, float f) noexcept
{
    return c.withAlpha (alphaByte (f));
}

bool positive (juce::Rectangle<int> r) noexcept
{
    return r.getWidth() > 0 && r.getHeight() > 0;
}

juce::uint8 clampChannel (int v) noexcept
{
    return (juce::uint8) juce::jlimit (0, 255, v);
}

// Runs f (PixelARGB&, x, y) over every pixel of area (absolute layer pixels,
// already inside the layer). Layers other than ARGB are left alone.
template <typename Fn>
void forEachPixel (juce::Image& layer, juce::Rectangle<int> area, Fn&& f)
{
    // The area must already lie inside the image, because BitmapData is opened on exactly that
    // part.
    if (area.isEmpty() || layer.getFormat() != juce::Image::ARGB)
        return;

    juce::Image::BitmapData data (layer, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  juce::Image::BitmapData::readWrite);
    for (int row = 0; row < area.getHeight(); ++row)
    {
        auto* line = data.getLinePointer (row);
        // Row and column count from the area's corner, so its origin is added back to give f the
        // layer position. Noise based on x and y therefore does not depend on how the area was
        // cut.
        for (int col = 0; col < area.getWidth(); ++col)
            f (*reinterpret_cast<juce::PixelARGB*> (line + col * data.pixelStride), area.getX() + col, area.getY() + row);
    }
}

// The vertical half of the blur: the three passes of blurLine over every
// column of a w × h plane at once, row by row, so that memory is read in
// order. Each column sees exactly blurLine's additions in blurLine's order.
void blurColumns (float* plane, int w, int h, int r, std::vector<float>& scratch, std::vector<double>& sums)
{
    if (w <= 0 || h <= 0)
        return;

    scratch.resize ((size_t) w * (size_t) h);
    sums.resize ((size_t) w);
    // The divisor stays 2r + 1 even where the window hangs over the edge, so values outside the
    // plane count as zero and the borders fade.
    const double norm = 1.0 / (2 * r + 1);

    for (int pass = 0; pass < 3; ++pass)
    {
        std::fill (sums.begin(), sums.end(), 0.0);
        // Row 0's window reaches from -r to r, of which the rows from 0 to r exist; the limit h -
        // 1 covers planes shorter than that.
        for (int k = 0; k <= std::min (r, h - 1); ++k)
        {
            const float* row = plane + (size_t) k * (size_t) w;
            for (int x = 0; x < w; ++x)
                sums[(size_t) x] += row[x];
        }

        for (int j = 0; j < h; ++j)
        {
            // Results go to scratch because the plane's old rows are still needed when they leave
            // the window below.
            float* out = scratch.data() + (size_t) j * (size_t) w;
            for (int x = 0; x < w; ++x)
                out[x] = (float) (sums[(size_t) x] * norm);

            // The sums move on to row j + 1: row j + r + 1 enters and row j - r leaves. With r =
            // 2, going from row 5 to row 6 adds row 8 and removes row 3.
            if (j + r + 1 < h)
            {
                const float* add = plane + (size_t) (j + r + 1) * (size_t) w;
                for (int x = 0; x < w; ++x)
                    sums[(size_t) x] += add[x];
            }
            if (j - r >= 0)
            {
                const float* remove = plane + (size_t) (j - r) * (size_t) w;
                for (int x = 0; x < w; ++x)
                    sums[(size_t) x] -= remove[x];
            }
        }
        // The next pass must read this pass's result, so it is copied back each time.
        std::copy (scratch.begin(), scratch.begin() + (std::ptrdiff_t) w * h, plane);
    }
}
} // namespace

std::unique_ptr<juce::Graphics> layerGraphics (juce::Image& layer, float scale, juce::Rectangle<int> clip)
{
    auto g = std::make_unique<juce::Graphics> (layer);
    // The clip is set before the scale is added, so it is measured in layer pixels and not in
    // panel units.
    if (positive (clip))
        g->reduceClipRegion (clip);
    g->addTransform (juce::AffineTransform::scale (scale));
    return g;
}

//==============================================================================
juce::ColourGradient sheenGradient (float k)
{
    // The gradient is fixed to panel coordinates, not to the rectangle being filled, so
    // neighbouring surfaces share one continuous sheen. The factor k scales the alphas: the first
    // is 0.05 * 255, rounded to 13, for k = 1, and 17 for k = 1.35.
    juce::ColourGradient gradient (withAlphaFraction (palette::sheen, 0.05f * k), 0.0f, 0.0f,
                                   palette::sheen.withAlpha ((juce::uint8) 0), 748.8f, 736.0f, false);
    gradient.addColour (0.22, withAlphaFraction (palette::sheen, 0.022f * k));
    gradient.addColour (0.48, withAlphaFraction (palette::sheen, 0.006f * k));
    return gradient;
}

void paintBackdrop (juce::Graphics& g, juce::Rectangle<float> rect)
{
    g.setColour (palette::deep);
    g.fillRect (rect);
    g.setGradientFill (sheenGradient (1.0f));
    g.fillRect (rect);
}

void paintTopShade (juce::Graphics& g, juce::Rectangle<float> rect)
{
    // Cutting the fixed strip with rect allows partial painting: a rect from y = 40 to 100 gets
    // the shade from 40 to 43. The gradient keeps its ends at 36 and 43, so the pieces match a
    // full paint.
    const auto shade = rect.getIntersection ({ 0.0f, 36.0f, 1040.0f, 7.0f });
    if (! shade.isEmpty())
    {
        juce::ColourGradient gradient (palette::black.withAlpha ((juce::uint8) 0x8c), 0.0f, 36.0f,
                                       palette::black.withAlpha ((juce::uint8) 0), 0.0f, 43.0f, false);
        gradient.addColour (0.3, palette::black.withAlpha ((juce::uint8) 0x38));
        g.setGradientFill (gradient);
        g.fillRect (shade);
    }

    const auto line = rect.getIntersection ({ 0.0f, 519.0f, 1040.0f, 1.0f });
    if (! line.isEmpty())
    {
        g.setColour (palette::black.withAlpha ((juce::uint8) 0xb2));
        g.fillRect (line);
    }
}

void paintWell (juce::Graphics& g, juce::Rectangle<float> rect, bool raised)
{
    // This gradient spans rect itself, so a well has to be painted with its whole rectangle; a
    // part of it would get the full run of colours squeezed in.
    juce::ColourGradient gradient (juce::Colour (0xff15181e), 0.0f, rect.getY(), juce::Colour (0xff0c0e12), 0.0f,
                                   rect.getBottom(), false);
    gradient.addColour (0.42, palette::card);
    g.setGradientFill (gradient);
    g.fillRect (rect);
    g.setGradientFill (sheenGradient (1.35f));
    g.fillRect (rect);

    const float x = rect.getX(), y = rect.getY(), w = rect.getWidth(), h = rect.getHeight();
    // A raised surface has its rim on the top row with a faint light below it. A sunken one has
    // the light on top and a dark bottom row with a softer rim just above.
    if (raised)
    {
        g.setColour (palette::rim);
        g.fillRect (x, y, w, 1.0f);
        g.setColour (palette::white.withAlpha ((juce::uint8) 0x09));
        g.fillRect (x, y + 1.0f, w, 1.0f);
    }
    else
    {
        g.setColour (palette::white.withAlpha ((juce::uint8) 0x0f));
        g.fillRect (x, y, w, 1.0f);
        g.setColour (juce::Colour (0xff020306));
        g.fillRect (x, y + h - 1.0f, w, 1.0f);
        g.setColour (palette::rim.withAlpha ((juce::uint8) 0x8c));
        g.fillRect (x, y + h - 2.0f, w, 1.0f);
    }
}

void drawDivider (juce::Graphics& g, float x, float top, float bottom)
{
    // The dark and light lines lie side by side, so a divider takes two units from x.
    g.setColour (palette::black.withAlpha ((juce::uint8) 0x73));
    g.fillRect (x, top, 1.0f, bottom - top);
    g.setColour (palette::white.withAlpha ((juce::uint8) 0x0d));
    g.fillRect (x + 1.0f, top, 1.0f, bottom - top);
}

void drawInsetSlot (juce::Graphics& g, juce::Rectangle<float> rect)
{
    // The radius is 4 but at most half of either side, so small slots keep a valid outline.
    const float r = std::min ({ rect.getWidth() / 2.0f, rect.getHeight() / 2.0f, 4.0f });
    g.setColour (palette::white.withAlpha ((juce::uint8) 0x0d));
    // This light copy lies one unit lower and goes first; the fill covers all but a thin lip along
    // the bottom.
    g.fillPath (roundedRectPath (rect.translated (0.0f, 1.0f), r));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff07090d), 0.0f, rect.getY(), juce::Colour (0xff0c0e13), 0.0f,
                                             rect.getBottom(), false));
    g.fillPath (roundedRectPath (rect, r));
    g.setColour (palette::black.withAlpha ((juce::uint8) 0x99));
    // Two units are left free at each end to keep the straight line away from the rounded corners.
    g.fillRect (rect.getX() + 2.0f, rect.getY(), rect.getWidth() - 4.0f, 1.0f);
}

//==============================================================================
juce::Path roundedRectPath (juce::Rectangle<float> rect, float r)
{
    juce::Path path;
    path.addRoundedRectangle (rect, std::min ({ r, rect.getWidth() / 2.0f, rect.getHeight() / 2.0f }));
    return path;
}

bool insideRoundedRect (juce::Rectangle<float> rect, float r, juce::Point<float> point) noexcept
{
    // With r limited to half of each side, the inner rectangle used below cannot turn inside out.
    r = std::max (0.0f, std::min ({ r, rect.getWidth() / 2.0f, rect.getHeight() / 2.0f }));
    const float left = rect.getX() + r, right = rect.getRight() - r;
    const float top = rect.getY() + r, bottom = rect.getBottom() - r;
    // dx and dy measure how far the point lies outside the rectangle shrunk by r, and are 0 within
    // its span. For a 10 by 10 square with r = 4, the point (1, 1) gives 3 and 3, and 18 > 16 puts
    // it outside; (2, 2) gives 8 and is inside.
    const float dx = std::max ({ left - point.x, 0.0f, point.x - right });
    const float dy = std::max ({ top - point.y, 0.0f, point.y - bottom });
    return dx * dx + dy * dy <= r * r;
}

juce::Point<float> pointOnArc (juce::Point<float> centre, float radius, float degrees) noexcept
{
    // Degrees run clockwise from the top: 0 is straight up and 90 points right. The cosine is
    // subtracted because y grows downwards.
    const float a = juce::degreesToRadians (degrees);
    return { centre.x + std::sin (a) * radius, centre.y - std::cos (a) * radius };
}

void polylinePath (juce::Path& path, std::initializer_list<juce::Point<float>> points)
{
    // Each call begins its own sub-path and keeps what the path already holds, so several strokes
    // can be collected in one icon.
    bool first = true;
    for (auto p : points)
    {
        if (first)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
        first = false;
    }
}

//==============================================================================
float hashNoise (int x, int y) noexcept
{
    // Unsigned arithmetic wraps by definition, so overflow and negative coordinates are fine. The
    // result depends on x and y alone, which makes repainted grain match what was there.
    std::uint32_t h = (std::uint32_t) y * 668265263u + (std::uint32_t) x * 374761393u;
    h ^= h >> 13;
    h *= 1274126177u;
    h ^= h >> 16;
    // Three separate groups of ten bits give three values from 0 to 1. Their sum, less 1.5 and
    // divided by 1.5, lies in -1..1 and falls near 0 more often than near the ends.
    const float a = (float) ((h >> 10) & 1023u) / 1023.0f;
    const float b = (float) (h & 1023u) / 1023.0f;
    const float c = (float) ((h >> 20) & 1023u) / 1023.0f;
    return (a + b + c - 1.5f) / 1.5f;
}

void addGrain (juce::Image& layer, juce::Rectangle<int> rect, float amount)
{
    forEachPixel (layer, rect.getIntersection (layer.getBounds()), [amount] (juce::PixelARGB& p, int x, int y) {
        const std::uint32_t m = (std::uint32_t) y * 0xc2b2ae3du;
        std::uint32_t o = ((std::uint32_t) x * 0x85ebca77u) ^ m;
        o ^= o >> 15;
        o *= 0x9e3779b1u;
        // Two bytes add up to 0..510, so n lies in -1..1 with values near 0 the most frequent.
        const float n = (float) ((((o >> 8) ^ (o >> 21)) & 255u) + ((o ^ (o >> 13)) & 255u)) / 255.0f - 1.0f;
        // The amount is the largest shift in channel steps: 2 moves a channel by -2 to 2, and an
        // amount below 0.5 rounds to no change. All three colours get the same shift, so the noise
        // has no tint of its own.
        const int t = (int) std::round (n * amount);
        if (t != 0)
            p.setARGB (p.getAlpha(), clampChannel (p.getRed() + t), clampChannel (p.getGreen() + t),
                       clampChannel (p.getBlue() + t));
    });
}

void addRoundedGrain (juce::Image& layer, float scale, juce::Rectangle<float> rect, float radius, float amount,
                      juce::Rectangle<int> clip)
{
    const auto shape = rect * scale;
    const float r = radius * scale;
    // Rounding outwards takes in every pixel the shape touches; the test per pixel below decides
    // which of them change.
    auto area = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (shape.getX()), (int) std::floor (shape.getY()),
                                                          (int) std::ceil (shape.getRight()), (int) std::ceil (shape.getBottom()))
                    .getIntersection (layer.getBounds());
    if (positive (clip))
        area = area.getIntersection (clip);

    // For an amount of 0.2, k is about 0.11, so channels are multiplied by 0.89 to 1.11. Being a
    // factor, the grain leaves black untouched and grows with brightness.
    const float k = amount * 140.0f / 255.0f;
    forEachPixel (layer, area, [&] (juce::PixelARGB& p, int x, int y) {
        // The pixel's centre decides, so the grain has a hard edge.
        if (! insideRoundedRect (shape, r, { (float) x + 0.5f, (float) y + 0.5f }))
            return;
        const float f = 1.0f + hashNoise (x, y) * k;
        const auto scaled = [f] (int c) { return clampChannel ((int) std::floor ((float) c * f + 0.5f)); };
        p.setARGB (p.getAlpha(), scaled (p.getRed()), scaled (p.getGreen()), scaled (p.getBlue()));
    });
}

void blurLine (float* values, int count, int stride, int r, std::vector<float>& scratch)
{
    if (count <= 0)
        return;

    scratch.resize ((size_t) count);
    // With r = 1, one pass turns 0 0 3 0 0 into 0 1 1 1 0. Values beyond the ends count as zero,
    // so the line darkens there.
    const double norm = 1.0 / (2 * r + 1);
    // The stride is the distance between neighbours in values: 1 walks along a row, and the
    // plane's width would walk down a column.
    const auto at = [values, stride] (int i) -> float& { return values[(std::ptrdiff_t) i * stride]; };

    for (int pass = 0; pass < 3; ++pass)
    {
        double sum = 0.0; // of the window j - r .. j + r
        for (int k = 0; k <= std::min (r, count - 1); ++k)
            sum += at (k);

        for (int j = 0; j < count; ++j)
        {
            // The mean is stored before the window moves, and into scratch, because at (j - r)
            // must still give the old value when it is subtracted.
            scratch[(size_t) j] = (float) (sum * norm);
            if (j + r + 1 < count)
                sum += at (j + r + 1);
            if (j - r >= 0)
                sum -= at (j - r);
        }
        for (int j = 0; j < count; ++j)
            at (j) = scratch[(size_t) j];
    }
}

void drawShadow (juce::Image& layer, float scale, const juce::Path& path, juce::Colour colour, float radius,
                 juce::Point<float> offset, juce::Rectangle<int> clip)
{
    // The negated test on scale also rejects a NaN.
    if (! layer.isValid() || layer.getFormat() != juce::Image::ARGB || path.isEmpty() || ! (scale > 0.0f))
        return;

    // The blur's sigma is half the radius in layer pixels: a radius of 9 gives 4.5 at scale 1 and
    // 9 at scale 2.
    float sigma = radius * 0.5f * scale;
    if (! std::isfinite (sigma) || sigma < 0.0f)
        sigma = 0.0f;
    // The cap bounds the padding, and with it the size of the mask.
    sigma = std::min (sigma, 1000.0f);
    // Room for the blur to fade out: sigma 4.5 gives 14 + 2 = 16 pixels on each side, more than
    // the 12 that three passes of radius 4 can spread.
    const int pad = (int) std::ceil (3.0f * sigma) + 2;

    const auto bounds = path.getBounds().translated (offset.x, offset.y) * scale;
    // Checked before the casts below, since converting a float beyond int's range is undefined.
    if (! bounds.isFinite() || std::abs (bounds.getX()) > 1.0e6f || std::abs (bounds.getBottom()) > 1.0e6f
        || std::abs (bounds.getRight()) > 1.0e6f || std::abs (bounds.getY()) > 1.0e6f)
        return;

    const int x0 = (int) std::floor (bounds.getX()), y0 = (int) std::floor (bounds.getY());
    const int x1 = (int) std::ceil (bounds.getRight()), y1 = (int) std::ceil (bounds.getBottom());
    // The mask may stick out of the layer; it is cut to the layer for writing, not for blurring.
    const juce::Rectangle<int> mask (x0 - pad, y0 - pad, std::max (0, x1 - x0 + 2 * pad), std::max (0, y1 - y0 + 2 * pad));

    auto target = mask.getIntersection (layer.getBounds());
    // The clip narrows the written pixels and leaves the mask whole, so a clipped repaint gives
    // the same shadow values as a full one.
    if (positive (clip))
        target = target.getIntersection (clip);
    if (mask.isEmpty() || target.isEmpty())
        return;

    const int w = mask.getWidth(), h = mask.getHeight();
    juce::Image coverage (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
    {
        // The inner scope ends the Graphics before the mask's bytes are read.
        juce::Graphics g (coverage);
        g.setColour (juce::Colours::white);
        // Scales the path, then moves it so that the mask's corner becomes pixel (0, 0).
        g.fillPath (path, juce::AffineTransform (scale, 0.0f, offset.x * scale - (float) mask.getX(),
                                                 0.0f, scale, offset.y * scale - (float) mask.getY()));
    }

    std::vector<float> plane ((size_t) w * (size_t) h);
    {
        const juce::Image::BitmapData bytes (coverage, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
        {
            const auto* line = bytes.getLinePointer (y);
            for (int x = 0; x < w; ++x)
                plane[(size_t) y * (size_t) w + (size_t) x] = (float) line[x * bytes.pixelStride] / 255.0f;
        }
    }

    // Below this the smallest box, radius 1, would blur far more than asked, so the mask keeps its
    // plain edges.
    if (sigma > 0.3f)
    {
        // Three box passes come close to a Gaussian when the box is sqrt (4 sigma^2 + 1) wide.
        // Sigma 4.5 asks for 9.06, and halving and rounding down gives r = 4, a box of 9.
        const int r = std::max (1, (int) std::floor (std::sqrt (4.0f * sigma * sigma + 1.0f) / 2.0f));
        std::vector<float> scratch;
        // A box blur can be split by direction, so rows and columns are done one after the other
        // on the same plane.
        for (int y = 0; y < h; ++y)
            blurLine (plane.data() + (size_t) y * (size_t) w, w, 1, r, scratch);
        std::vector<double> sums;
        blurColumns (plane.data(), w, h, r, scratch, sums);
    }

    const float alpha = colour.getFloatAlpha();
    const int cr = colour.getRed(), cg = colour.getGreen(), cb = colour.getBlue();
    forEachPixel (layer, target, [&] (juce::PixelARGB& p, int x, int y) {
        // The target lies within the mask, so the position less the mask's corner is a valid
        // index.
        const float a = alpha * plane[(size_t) (y - mask.getY()) * (size_t) w + (size_t) (x - mask.getX())];
        // Skips pixels the shadow barely reaches, and a NaN as well.
        if (! (a >= 0.001f))
            return;
        // Both ends lie in 0..255, so adding a half and truncating rounds to nearest.
        const auto toward = [a] (int c, int to) { return (int) ((float) c + (float) (to - c) * a + 0.5f); };
        // The shadow can raise a pixel's alpha but not lower it, so opaque pixels stay opaque and
        // transparent ones take on the shadow's own.
        const int newAlpha = std::max ((int) p.getAlpha(), (int) std::floor (std::min (a, 1.0f) * 255.0f));
        // Premultiplied: no channel may end above alpha.
        const auto limited = [newAlpha] (int c) { return (juce::uint8) juce::jlimit (0, newAlpha, c); };
        p.setARGB ((juce::uint8) newAlpha, limited (toward (p.getRed(), cr)), limited (toward (p.getGreen(), cg)),
                   limited (toward (p.getBlue(), cb)));
    });
}

//==============================================================================
juce::Path iconPath (const juce::String& name)
{
    // Icons are drawn around the origin, ready to be moved into place. An unknown name leaves the
    // path empty.
    juce::Path p;
    const auto line = [&p] (float x0, float y0, float x1, float y1) {
        p.startNewSubPath (x0, y0);
        p.lineTo (x1, y1);
    };

    if (name == "left")
        polylinePath (p, { { 2.0f, -4.0f }, { -2.0f, 0.0f }, { 2.0f, 4.0f } });
    else if (name == "right")
        polylinePath (p, { { -2.0f, -4.0f }, { 2.0f, 0.0f }, { -2.0f, 4.0f } });
    else if (name == "down")
        polylinePath (p, { { -4.0f, -2.0f }, { 0.0f, 2.0f }, { 4.0f, -2.0f } });
    else if (name == "minus")
        line (-4.5f, 0.0f, 4.5f, 0.0f);
    else if (name == "plus")
    {
        line (-4.5f, 0.0f, 4.5f, 0.0f);
        line (0.0f, -4.5f, 0.0f, 4.5f);
    }
    else if (name == "close")
    {
        line (-4.0f, -4.0f, 4.0f, 4.0f);
        line (4.0f, -4.0f, -4.0f, 4.0f);
    }
    else if (name == "copy")
    {
        p.addRoundedRectangle (-2.5f, -2.5f, 8.0f, 8.0f, 1.5f);
        polylinePath (p, { { -5.5f, 2.5f }, { -5.5f, -4.0f }, { -4.5f, -5.5f }, { 2.5f, -5.5f } });
    }
    else if (name == "undo" || name == "redo")
    {
        p.startNewSubPath (-4.5f, -2.5f);
        p.lineTo (1.5f, -2.5f);
        // Centre 0.75 and radius 3.25 put the arc's ends at y = -2.5 and y = 4, where the two
        // straight lines meet it. The last argument, false, continues the line instead of starting
        // a new piece.
        p.addCentredArc (1.5f, 0.75f, 3.25f, 3.25f, 0.0f, 0.0f, juce::MathConstants<float>::pi, false);
        p.lineTo (-2.5f, 4.0f);
        polylinePath (p, { { -2.0f, -5.0f }, { -4.5f, -2.5f }, { -2.0f, 0.0f } });
        // Redo is undo mirrored left to right.
        if (name == "redo")
            p.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f));
    }
    else if (name == "dots")
    {
        for (float x : { -4.5f, 0.0f, 4.5f })
            p.addEllipse (x - 1.4f, -1.4f, 2.8f, 2.8f);
    }
    else if (name == "power")
    {
        // The arc runs from 0.565 to 2 pi - 0.565, which leaves a gap of about 65 degrees at the
        // top for the upright line.
        p.addCentredArc (0.0f, 0.5f, 4.5f, 4.5f, 0.0f, 0.5654867f, 5.717699f, true);
        line (0.0f, -5.0f, 0.0f, -0.5f);
    }
    return p;
}

void drawIcon (juce::Graphics& g, const juce::String& name, float cx, float cy, juce::Colour colour)
{
    const auto path = iconPath (name);
    // An empty path, as an unknown name gives, draws nothing.
    if (path.isEmpty())
        return;

    g.setColour (colour);
    const auto at = juce::AffineTransform::translation (cx, cy);
    // The dots are closed discs and need filling; the other icons are outlines drawn with a
    // 1.5-unit stroke.
    if (name == "dots")
        g.fillPath (path, at);
    else
        g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), at);
}

//==============================================================================
namespace
{
struct Span
{
    int first = 0;               // first source index covered
    std::vector<double> weights; // overlap of each covered source index, in order
};

// For every destination index, the source indexes [i × ratio, (i + 1) × ratio)
// covers and by how much.
std::vector<Span> coverageSpans (int sourceSize, int targetSize)
{
    std::vector<Span> spans ((size_t) targetSize);
    // Shrinking 5 to 2 gives a ratio of 2.5: the first target covers sources 0 to 2 with weights
    // 1, 1, 0.5 and the second covers 2 to 4 with 0.5, 1, 1. targetSize must be above zero, which
    // rescaleImage checks first.
    const double ratio = (double) sourceSize / (double) targetSize;
    for (int i = 0; i < targetSize; ++i)
    {
        // Both limits guard against rounding: the end stays within the source, and the first index
        // on its last element.
        const double from = i * ratio, to = std::min ((double) sourceSize, (i + 1) * ratio);
        auto& span = spans[(size_t) i];
        span.first = std::min (sourceSize - 1, (int) std::floor (from));
        for (int s = span.first; s < sourceSize && (double) s < to; ++s)
            span.weights.push_back (std::min ((double) s + 1.0, to) - std::max ((double) s, from));
    }
    return spans;
}
} // namespace

juce::Image rescaleImage (const juce::Image& image, int width, int height)
{
    if (! image.isValid() || width <= 0 || height <= 0)
        return {};

    // Converting to ARGB guarantees the four bytes per pixel that the loops below read. Its
    // colours are premultiplied by alpha, so transparent pixels do not bleed colour into the
    // average.
    const auto source = image.convertedToFormat (juce::Image::ARGB);
    juce::Image result (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    // Coverage splits into a horizontal and a vertical part, so each is worked out once and
    // multiplied per pixel.
    const auto columns = coverageSpans (source.getWidth(), width);
    const auto rows = coverageSpans (source.getHeight(), height);

    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (result, juce::Image::BitmapData::writeOnly);

    for (int j = 0; j < height; ++j)
    {
        const auto& rowSpan = rows[(size_t) j];
        for (int i = 0; i < width; ++i)
        {
            const auto& colSpan = columns[(size_t) i];
            double sum[4] = { 0.0, 0.0, 0.0, 0.0 };
            double total = 0.0;
            for (size_t dy = 0; dy < rowSpan.weights.size(); ++dy)
            {
                const auto* line = from.getLinePointer (rowSpan.first + (int) dy);
                for (size_t dx = 0; dx < colSpan.weights.size(); ++dx)
                {
                    const double weight = rowSpan.weights[dy] * colSpan.weights[dx];
                    const auto* px = line + (colSpan.first + (int) dx) * from.pixelStride;
                    for (int c = 0; c < 4; ++c)
                        sum[c] += px[c] * weight;
                    // Dividing by the collected weight gives a true average for enlarging too,
                    // where a target pixel covers less than one source pixel.
                    total += weight;
                }
            }
            auto* out = to.getLinePointer (j) + i * to.pixelStride;
            // Adding a half and rounding down gives the nearest byte; without any weight the pixel
            // stays clear.
            for (int c = 0; c < 4; ++c)
                out[c] = total > 0.0 ? clampChannel ((int) std::floor (sum[c] / total + 0.5)) : 0;
        }
    }
    return result;
}
} // namespace brimvault::ui
