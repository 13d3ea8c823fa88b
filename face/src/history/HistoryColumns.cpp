/*
 * Turns stored history frames into pixel columns with a soft glow. The frames under a column are
 * folded into maxima, from which its colours, heights and line spans are derived together with its
 * neighbours' values, and its pixels are then blended layer by layer into a ring. The glow takes
 * its own path: a source cell is built from several columns, then blurred with its neighbours into
 * a second ring that the column painter reads. The row geometry must match the current plot and
 * scale before columns are rendered, and cells must be built before they are blurred, and blurred
 * before columns use them.
 */
#include <brimvault/face/history/HistoryView.h>

#include "HistoryPaint.h"

#include <brimvault/face/Painters.h>
#include <brimvault/face/Palette.h>

#include <algorithm>
#include <cmath>

// The column renderer and the gain-reduction glow. A column is one pixel wide
// and rendered once into the column ring; the glow lives in cells of glowStep
// columns, built when their columns are complete and blurred across cells.
namespace brimvault::ui
{
using historypaint::levelY;
using historypaint::limit;

namespace
{
struct Rgb
{
    float r, g, b;
};

Rgb rgbOf (juce::Colour c) noexcept         { return { c.getRed() / 255.0f, c.getGreen() / 255.0f, c.getBlue() / 255.0f }; }

Rgb lerp (Rgb a, Rgb b, float t) noexcept
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

// A premultiplied RGBA accumulator, 0 .. 1.
struct Accumulator
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    // An opaque colour laid over with coverage k.
    void lay (Rgb c, float k) noexcept
    {
        // The negated test also turns away NaN, which would otherwise spread into all four
        // channels. At k = 1 nothing of the layers below remains.
        if (! (k > 0.0f))
            return;
        r = r * (1.0f - k) + c.r * k;
        g = g * (1.0f - k) + c.g * k;
        b = b * (1.0f - k) + c.b * k;
        a = a * (1.0f - k) + k;
    }

    static std::uint32_t byteOf (float v) noexcept
    {
        return v <= 0.0f ? 0u : (v >= 1.0f ? 255u : (std::uint32_t) std::floor (v * 255.0f + 0.5f));
    }

    std::uint32_t word() const noexcept
    {
        // Alpha goes in the top byte, then red, green and blue, already multiplied by alpha: pure
        // red laid once at 0.5 gives 0x80800000.
        return (byteOf (a) << 24) | (byteOf (r) << 16) | (byteOf (g) << 8) | byteOf (b);
    }
};

// The length of [top, bottom] inside [from, to].
float overlap (float top, float bottom, float from, float to) noexcept
{
    // The result is negative when the two ranges do not meet, so callers clamp it to 0 .. 1.
    return juce::jmin (bottom, to) - juce::jmax (top, from);
}

// A line through the midpoints to the neighbours' values, half-width thick.
struct Span
{
    float from, to;
};

Span spanThrough (float y, bool hasPrev, float prevY, bool hasNext, float nextY, float half) noexcept
{
    // Two adjacent columns share the midpoint between their values, so their spans meet and a
    // steep line has no gaps. With y 100, a previous value of 120, no next one and half 0.5, the
    // span is 99.5 to 110.5.
    const float a = hasPrev ? (prevY + y) / 2.0f : y;
    const float b = hasNext ? (nextY + y) / 2.0f : y;
    return { juce::jmin (a, b, y) - half, juce::jmax (a, b, y) + half };
}

float peakY (float db) noexcept     { return juce::jmin (520.0f, (float) levelY (db)); }
// One dB of reduction is 27 units down from the 0 dB line at 40, and 16 dB or more stops at 472.
float reductionY (float db) noexcept { return 40.0f + 27.0f * limit (db, 0.0f, 16.0f); }

// The peak body fades with depth below 0 dB.
float peakBodyAlpha (float mid) noexcept
{
    // The fade has two slopes that meet at 0.18 halfway down (y 280) and end at 0.02 at y 520.
    // Above the 0 dB line it stays at 0.46.
    const float d = juce::jmin (1.0f, (mid - 40.0f) / 480.0f);
    if (d < 0.0f)
        return 0.46f;
    if (d < 0.5f)
        return 0.46f - 0.56f * d;
    return 0.18f - 0.32f * (d - 0.5f);
}
} // namespace

HistoryView::Column HistoryView::sampleColumn (std::int64_t c) const noexcept
{
    Column col;
    const auto begin = (std::int64_t) std::floor ((double) c * framesPerColumn);
    // Neighbouring columns use the same floored boundary, so at 2.5 frames per column, column 1
    // takes frames 2 to 4 and column 2 takes 5 and 6. Below one frame per column the minimum of
    // one frame makes columns repeat a frame instead of being empty.
    const auto end = juce::jmax (begin + 1, (std::int64_t) std::floor ((double) (c + 1) * framesPerColumn));

    // writeIndex is itself a readable frame. A column whose range is not held in full stays
    // without data, so no partial maximum is shown.
    if (begin < oldestIndex || end - 1 > writeIndex)
        return col;

    col.hasData = true;
    for (auto i = begin; i < end; ++i)
    {
        const auto& h = frameAt (i);
        col.grA = juce::jmax (col.grA, h.grA);
        col.grB = juce::jmax (col.grB, h.grB);
        col.peak = juce::jmax (col.peak, h.peakHoldDb);
        col.rms = juce::jmax (col.rms, h.rmsDb);
        col.shortTerm = juce::jmax (col.shortTerm, h.shortTermLufs);
    }
    // Capping grB at grA keeps the darkened part within the reduction fill when the row is shaded.
    col.grB = juce::jmin (col.grB, col.grA);
    return col;
}

float HistoryView::heatAround (std::int64_t c, const Column& col) const noexcept
{
    // The same reach as the glow step, so the colour changes no faster than the glow.
    float heat = col.grA;
    // The colour also depends on columns to the right, so newly completed columns can change the
    // heat of up to glowStep columns before them.
    for (auto i = c - glowStep; i <= c + glowStep; ++i)
        if (i != c)
            if (const auto other = sampleColumn (i); other.hasData)
                heat = juce::jmax (heat, other.grA);
    return heat;
}

void HistoryView::layOutRows()
{
    const int height = plotRect.getHeight(), plotTop = plotRect.getY();
    rowGeometry.resize ((size_t) height);

    for (int i = 0; i < height; ++i)
    {
        auto& row = rowGeometry[(size_t) i];
        // Dividing by scale turns device pixels into design units: at scale 2, pixel row 80 spans
        // 40 to 40.5. These values depend on plotRect, scale and the glow grid, so a change to
        // those calls for a new layout.
        row.top = (float) (i + plotTop) / scale;
        row.bottom = (float) (i + plotTop + 1) / scale;
        row.mid = (row.top + row.bottom) / 2.0f;
        row.peakBodyAlpha = peakBodyAlpha (row.mid);

        // The mean body darkens from -8 dB (y 256) down.
        const float e = limit ((row.mid - 256.0f) / 264.0f, 0.0f, 1.0f);
        row.meanMix = juce::jmin (1.0f, 2.0f * e);
        // Both halves meet at 0.2 when e is 0.5 (y 388), where meanMix also reaches 1, and the
        // body ends at 0.02.
        row.meanAlpha = e < 0.5f ? 0.52f - 0.64f * e : 0.2f - 0.36f * (e - 0.5f);

        // The position is counted between glow row centres: 2.25 means rows 2 and 3 with a
        // fraction of 0.25. Above the first centre it is negative, and the clamps below then use
        // row 0 unmixed.
        const float v = ((float) (i + plotTop) + 0.5f - glowTop) / glowRowHeight - 0.5f;
        row.glow = row.bottom > 41.0f && v < (float) (glowRows - 1);
        row.glowRow0 = juce::jmax (0, (int) std::floor (v));
        row.glowRow1 = juce::jmin (row.glowRow0 + 1, glowRows - 1);
        row.glowFraction = limit (v - (float) row.glowRow0, 0.0f, 1.0f);
        row.glowCoverage = limit ((row.bottom - juce::jmax (row.top, 41.0f)) * scale, 0.0f, 1.0f);
    }
}

int HistoryView::glowRowsToRender (std::int64_t fromColumn, int limitRows) const noexcept
{
    // Every cell these columns used before or use now; below their extent
    // the glow is 0 and was 0.
    int extent = 0;
    // The scan starts one cell early because a column in the left half of its cell blends with the
    // cell before. The mask wraps cell numbers into the ring, which needs glowCellCount to be a
    // power of two.
    for (auto k = juce::jmax (firstGlowCell, fromColumn / glowStep - 1); k <= lastGlowCell; ++k)
        extent = juce::jmax (extent, glowBlurredExtent[(size_t) (k & (glowCellCount - 1))]);

    // Pixel row i reads glow rows floor (v) and the one after it.
    const float below = ((float) extent + 0.5f) * glowRowHeight + glowTop - (float) plotRect.getY() - 0.5f;
    return juce::jlimit (0, limitRows, (int) std::ceil (below) + 1);
}

// Everything a column's rows share: its colours, the heights of its levels
// and reduction (design units), the line spans through its neighbours and
// the two glow cells it lies between.
struct HistoryView::ColumnPaint
{
    Rgb style, peakBody, rmsDeep, rmsTop, rmsLine, fill, fillTop;
    float yPeak, yRms, depth, yGr, depthB;
    Span peakSpan, rmsSpan, edgeSpan;
    bool glow;
    const float* cellA;
    const float* cellB;
    float fx;
};

HistoryView::ColumnPaint HistoryView::paintFor (std::int64_t c, const Column& col) const noexcept
{
    const auto prev = sampleColumn (c - 1), next = sampleColumn (c + 1);
    const auto style = historypaint::styleColour (settings.style);
    const float mixAmount = historypaint::styleMix (settings.style);
    const auto fillColour = heatColour (heatAround (c, col));

    ColumnPaint p {};
    p.style = rgbOf (style);
    p.peakBody = rgbOf (mixColour (style, juce::Colour (0xffb7bdc7u), mixAmount));
    p.rmsDeep = rgbOf (mixColour (style, juce::Colour (0xff939aa5u), mixAmount));
    p.rmsTop = rgbOf (mixColour (style, juce::Colour (0xff939aa5u), 0.5f));
    p.rmsLine = rgbOf (mixColour (style, juce::Colour (0xff0a0e15u), 0.1f));
    p.fill = rgbOf (fillColour);
    p.fillTop = rgbOf (mixColour (fillColour, juce::Colour (0xff0a0e15u), 0.12f));

    p.yPeak = peakY (col.peak);
    p.yRms = peakY (col.rms);
    // For 6 dB the depth is 162 and the edge lies at y 202.
    p.depth = 27.0f * limit (col.grA, 0.0f, 16.0f);
    p.yGr = 40.0f + p.depth;
    p.depthB = 27.0f * limit (col.grB, 0.0f, 16.0f);

    // The last argument is half the line's thickness, so the peak, mean and edge lines are 1, 1.5
    // and 1.25 units thick. Neighbours without data are ignored by the span.
    p.peakSpan = spanThrough (p.yPeak, prev.hasData, peakY (prev.peak), next.hasData, peakY (next.peak), 0.5f);
    p.rmsSpan = spanThrough (p.yRms, prev.hasData, peakY (prev.rms), next.hasData, peakY (next.rms), 0.75f);
    p.edgeSpan = spanThrough (p.yGr, prev.hasData, reductionY (prev.grA), next.hasData, reductionY (next.grA), 0.625f);

    // When this is false both cell pointers stay null from the value initialisation, so shadeRow
    // must test it before reading them.
    p.glow = ! settings.reducedEffects && lastGlowCell >= firstGlowCell;
    if (p.glow)
    {
        // Positions are counted between cell centres. If glowStep were 8, column 12 would give
        // 1.0625: cells 1 and 2, with 0.0625 of the second.
        const double at = ((double) c + 0.5) / glowStep - 0.5;
        const auto n = (std::int64_t) std::floor (at);
        p.fx = (float) (at - (double) n);
        const auto cellOf = [this] (std::int64_t k) {
            // The clamp must precede the mask: past either end it repeats the outermost cell,
            // where the mask alone would pick an unrelated one.
            k = juce::jlimit (firstGlowCell, lastGlowCell, k);
            return glowBlurred.data() + (size_t) (k & (glowCellCount - 1)) * (size_t) glowRows * 4;
        };
        p.cellA = cellOf (n);
        p.cellB = cellOf (n + 1);
    }
    return p;
}

std::uint32_t HistoryView::shadeRow (const ColumnPaint& p, int i) const noexcept
{
    // Layers from the back: peak body, mean body, mean line, peak line, glow,
    // reduction fill (darkened down to the slow release's depth), its edge.
    const Rgb darken = rgbOf (juce::Colour (0xff0a0e15u));
    const Rgb edgeTint { 1.0f, 0.95686275f, 0.8784314f };
    const float s = scale;

    const auto& row = rowGeometry[(size_t) i];
    const float top = row.top, bottom = row.bottom, mid = row.mid;
    Accumulator acc;

    // Where the reduction fill covers the whole row it hides every layer
    // under it (exactly: they are multiplied by 0), so those are skipped.
    const bool inFill = top < p.yGr && bottom > 40.0f;
    // Multiplying by the scale turns a covered length into a share of the pixel. At scale 2, a row
    // from 201.5 to 202 with yGr at 201.75 gets 0.5, which smooths the edge.
    const float fillCoverage = inFill ? limit ((juce::jmin (bottom, p.yGr) - juce::jmax (top, 40.0f)) * s, 0.0f, 1.0f) : 0.0f;

    if (fillCoverage < 1.0f)
    {
        acc.lay (p.peakBody, limit ((bottom - juce::jmax (top, p.yPeak)) * s, 0.0f, 1.0f) * row.peakBodyAlpha);
        acc.lay (lerp (p.rmsTop, p.rmsDeep, row.meanMix), limit ((bottom - juce::jmax (top, p.yRms)) * s, 0.0f, 1.0f) * row.meanAlpha);
        acc.lay (p.rmsLine, limit (overlap (top, bottom, p.rmsSpan.from, p.rmsSpan.to) * s, 0.0f, 1.0f));
        acc.lay (p.style, limit (overlap (top, bottom, p.peakSpan.from, p.peakSpan.to) * s, 0.0f, 1.0f) * 0.42f);

        if (p.glow && row.glow)
        {
            const int j0 = row.glowRow0 * 4, j1 = row.glowRow1 * 4;
            const float fy = row.glowFraction, cv = row.glowCoverage;
            float g[4];
            for (int ch = 0; ch < 4; ++ch)
            {
                const float a0 = p.cellA[j0 + ch], a1 = p.cellA[j1 + ch];
                const float b0 = p.cellB[j0 + ch], b1 = p.cellB[j1 + ch];
                // Each cell is interpolated down its rows first, then the two are mixed across by
                // fx, and the result is used at half strength.
                g[ch] = 0.5f * ((1.0f - p.fx) * (a0 + (a1 - a0) * fy) + p.fx * (b0 + (b1 - b0) * fy));
            }
            // The glow is already premultiplied, so its colour is added as it is; lay would
            // multiply it by alpha a second time.
            const float keep = 1.0f - cv * g[3];
            acc.r = acc.r * keep + cv * g[0];
            acc.g = acc.g * keep + cv * g[1];
            acc.b = acc.b * keep + cv * g[2];
            acc.a = acc.a * keep + cv * g[3];
        }
    }

    if (inFill)
    {
        // A row straddling y 40 can be in the fill even at depth 0, so that case avoids the
        // division.
        const float u = p.depth > 0.0f ? limit ((mid - 40.0f) / p.depth, 0.0f, 1.0f) : 1.0f;
        acc.lay (lerp (p.fillTop, p.fill, u), fillCoverage);
        acc.lay (darken, limit ((juce::jmin (bottom, 40.0f + p.depthB) - juce::jmax (top, 40.0f)) * s, 0.0f, 1.0f) * 0.14f);
    }

    const float edge = limit (overlap (top, bottom, p.edgeSpan.from, p.edgeSpan.to) * s, 0.0f, 1.0f);
    if (edge > 0.0f)
    {
        // The edge takes its heat from the height of the row, not from the column: at y 202 it has
        // the colour for 6 dB. A steep edge therefore changes colour along its length.
        const float t = limit ((mid - 40.0f) / 27.0f, 0.0f, 15.0f);
        acc.lay (lerp (rgbOf (heatColour (t)), edgeTint, 0.35f), edge);
    }

    return acc.word();
}

void HistoryView::renderColumn (std::int64_t c, int rows) noexcept
{
    const int height = plotRect.getHeight();
    // A count outside 1 to the plot height means the full height. With a smaller count, the rows
    // below keep their old pixels.
    if (rows < 1 || rows > height)
        rows = height;

    const auto stride = (size_t) ringWidth;
    // The second modulo keeps negative columns in range: with a ring of 100, column -1 lands in
    // slot 99.
    auto* out = columnPixels.data() + (size_t) (((c % ringWidth) + ringWidth) % ringWidth);

    const auto col = sampleColumn (c);
    if (! col.hasData)
    {
        // The slot may still hold an older column, so one without data is cleared rather than
        // skipped.
        for (int i = 0; i < rows; ++i)
            out[(size_t) i * stride] = 0u;
        return;
    }

    const auto paint = paintFor (c, col);
    for (int i = 0; i < rows; ++i)
        out[(size_t) i * stride] = shadeRow (paint, i);
}

void HistoryView::buildGlowCell (std::int64_t k) noexcept
{
    const auto cellFloats = (size_t) glowRows * 4;
    float* cell = glowSource.data() + (size_t) (k & (glowCellCount - 1)) * cellFloats;
    std::fill (cell, cell + cellFloats, 0.0f);

    // The error function takes distances divided by the deviation times the square root of 2.
    const float deviation = 9.0f * std::sqrt (2.0f);
    int extent = 0;
    for (int i = 0; i < glowStep; ++i)
    {
        const auto c = k * glowStep + i;
        const auto col = sampleColumn (c);
        if (! col.hasData)
            continue;

        const float heat = heatAround (c, col);
        const auto colour = heatMap[(size_t) limit ((int) std::round (heat / 15.0f * 255.0f), 0, 255)];
        const Rgb rgb = rgbOf (colour);
        // The band ends 6 units below the reduction edge, so a column without reduction still
        // glows between 40 and 46.
        const float yEnd = 46.0f + 27.0f * limit (col.grA, 0.0f, 16.0f);

        for (int j = 0; j < glowRows; ++j)
        {
            const float y = (((float) j + 0.5f) * glowRowHeight + glowTop) / scale;
            // The share of a Gaussian of 9 units around y that lies between 40 and yEnd.
            const float weight = (std::erfc ((y - yEnd) / deviation) - std::erfc ((y - 40.0f) / deviation)) * 0.5f
                               / (float) glowStep;
            if (weight < 1.0e-5f)
            {
                // Above yEnd a tiny weight means the band has not been reached yet, so later rows
                // may still count. Below it the weights only fall, and the loop can stop.
                if (y <= yEnd)
                    continue;
                break;
            }
            cell[j * 4 + 0] += weight * rgb.r;
            cell[j * 4 + 1] += weight * rgb.g;
            cell[j * 4 + 2] += weight * rgb.b;
            // Colours are summed already weighted, which makes the cell premultiplied. The weight
            // was divided by glowStep, so columns without data leave the cell fainter.
            cell[j * 4 + 3] += weight;
            extent = juce::jmax (extent, j + 1);
        }
    }
    // The extent is one past the last row written; the blur and glowRowsToRender rely on it to
    // leave out empty rows.
    glowSourceExtent[(size_t) (k & (glowCellCount - 1))] = extent;
}

void HistoryView::blurGlowCell (std::int64_t k) noexcept
{
    const auto cellFloats = (size_t) glowRows * 4;
    float* out = glowBlurred.data() + (size_t) (k & (glowCellCount - 1)) * cellFloats;
    std::fill (out, out + cellFloats, 0.0f);

    // The blurred cell keeps its source cells' extent: rows below it stay 0.
    int extent = 0;
    for (int i = -glowRadius; i <= glowRadius; ++i)
    {
        const auto source = k + i;
        // Cells outside the built range add nothing and the remaining weights are not rescaled, so
        // the glow weakens towards both ends.
        if (source < firstGlowCell || source > lastGlowCell)
            continue;
        const int sourceExtent = glowSourceExtent[(size_t) (source & (glowCellCount - 1))];
        extent = juce::jmax (extent, sourceExtent);

        const float w = glowKernel[(size_t) (i + glowRadius)];
        const float* in = glowSource.data() + (size_t) (source & (glowCellCount - 1)) * cellFloats;
        // Rows past the source's extent are 0, so stopping there gives the same sum with less
        // work.
        for (size_t f = 0; f < (size_t) sourceExtent * 4; ++f)
            out[f] += w * in[f];
    }
    glowBlurredExtent[(size_t) (k & (glowCellCount - 1))] = extent;
}
} // namespace brimvault::ui
