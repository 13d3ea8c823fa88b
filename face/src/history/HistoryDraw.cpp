#include <brimvault/face/history/HistoryView.h>

#include "HistoryCompose.h"

#include <cmath>
#include <cstring>

// The draw pass: bring the column ring and the glow up to date, restore the
// meter strip from the panel layer, lay the visible window of the ring over
// the panel's plot background into the frame layer, then the overlay lines
// and the meters.
namespace brimvault::ui
{

void HistoryView::draw (Surface& surface)
{
    if (scale <= 0.0f || columnPixels.empty())
        return;

    if (writeIndex >= 0)
    {
        rightColumn = (std::int64_t) std::floor (scrollPosition / framesPerColumn);
        keepWindowInRing();
    }

    if (scalesDirty)
        paintScales (surface);

    if (writeIndex >= 0)
        updateColumns();

    columnsDirty = readoutsDirty = false;

    const int areaTop = areaRect.getY(), areaHeight = areaRect.getHeight();
    surface.copyPanelToFrame ({ areaRect.getX(), areaTop, plotRect.getX() - areaRect.getX(), areaHeight });
    surface.copyPanelToFrame ({ plotRect.getRight(), areaTop, areaRect.getRight() - plotRect.getRight(), areaHeight });

    composePlot (surface);
    paintOverlay (surface);
    paintMeters (surface);
}

void HistoryView::updateColumns() noexcept
{
    const int m = glowStep, w = plotRect.getWidth();
    const auto u = newestRenderableColumn();
    rightColumn = juce::jmin (rightColumn, u);

    // The ring holds the columns u - ringWidth + 1 .. u.
    const auto ringStart = u - ringWidth + 1;
    const auto l0 = rightColumn - w - 2;
    const bool reset = columnsDirty || nextColumn <= firstValidColumn || nextColumn < l0 || nextColumn > u + ringWidth;
    if (reset)
    {
        // Render the whole ring, not just the window: the window may still
        // move back within the ring (see keepWindowInRing).
        const auto firstWithData = (std::int64_t) std::ceil ((double) oldestIndex / framesPerColumn);
        firstValidColumn = nextColumn = juce::jmax (juce::jmin (l0, ringStart), firstWithData);
    }

    std::int64_t glowChangedFrom = -1;
    bool glowChanged = false;
    if (! settings.reducedEffects && u >= 0)
    {
        const int r = glowRadius;
        if (reset || lastGlowCell < firstValidColumn / m - r - 1)
        {
            firstGlowCell = juce::jmax ((std::int64_t) 0, firstValidColumn / m - r);
            lastGlowCell = firstGlowCell - 1;
        }

        const auto e = (u + 1) / m - 1; // the newest complete cell
        if (e > lastGlowCell)
        {
            // At most the newest 1022 - 2r cells at once, so the ring has room.
            const auto s = juce::jmax (lastGlowCell + 1, e + 2 * r - (glowCellCount - 2));
            for (auto k = s; k <= e; ++k)
                buildGlowCell (k);
            lastGlowCell = e;

            const auto b = juce::jmax (firstGlowCell, s - r);
            for (auto k = b; k <= e; ++k)
                blurGlowCell (k);
            glowChangedFrom = (std::int64_t) m * b;
            glowChanged = true;
        }
    }

    const auto k = juce::jmax (nextColumn - m - 1, firstValidColumn, ringStart);
    const auto l = glowChanged ? juce::jmax (juce::jmin (glowChangedFrom - m - 1, k), firstValidColumn, ringStart) : k;
    firstValidColumn = juce::jmax (firstValidColumn, ringStart);

    // Only the glow's rows change in the older columns.
    const int glowHeight = (int) std::ceil ((float) glowRows * glowRowHeight + glowTop) - plotRect.getY();
    const int glowOnlyRows = l < k ? glowRowsToRender (l, glowHeight) : 0;
    for (auto c = l; c < k && glowOnlyRows > 0; ++c)
        renderColumn (c, glowOnlyRows);
    for (auto c = k; c <= u; ++c)
        renderColumn (c, 0);

    nextColumn = juce::jmax (nextColumn, u + 1);
}

void HistoryView::composePlot (Surface& surface) const
{
    auto& panel = surface.panelLayer;
    auto& frame = surface.frameLayer;
    const auto plot = plotRect.getIntersection (panel.getBounds()).getIntersection (frame.getBounds());
    if (plot != plotRect || panel.getFormat() != juce::Image::ARGB || frame.getFormat() != juce::Image::ARGB)
    {
        surface.copyPanelToFrame (plotRect);
        return;
    }

    const int w = plotRect.getWidth();
    const auto left = rightColumn - (w - 1);
    int x0 = 0, x1 = 0;
    std::int64_t first = 0;
    if (writeIndex >= 0)
    {
        first = juce::jmax (left, firstValidColumn);
        const auto last = juce::jmin (nextColumn - 1, rightColumn);
        x0 = (int) juce::jlimit ((std::int64_t) 0, (std::int64_t) w, first - left);
        x1 = (int) juce::jlimit ((std::int64_t) x0, (std::int64_t) w, last - left + 1);
    }

    const juce::Image::BitmapData from (panel, plot.getX(), plot.getY(), w, plot.getHeight(), juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (frame, plot.getX(), plot.getY(), w, plot.getHeight(), juce::Image::BitmapData::writeOnly);
    const auto ringStart = (int) (((first % ringWidth) + ringWidth) % ringWidth);

    for (int y = 0; y < plot.getHeight(); ++y)
    {
        const auto* p = reinterpret_cast<const std::uint32_t*> (from.getLinePointer (y));
        auto* f = reinterpret_cast<std::uint32_t*> (to.getLinePointer (y));
        const std::uint32_t* ringRow = columnPixels.data() + (size_t) y * (size_t) ringWidth;

        std::memcpy (f, p, (size_t) x0 * 4);
        // The window of the ring, in at most two runs around its end.
        int x = x0, position = ringStart;
        while (x < x1)
        {
            const int run = juce::jmin (x1 - x, ringWidth - position);
            historycompose::overRun (f + x, p + x, ringRow + position, run);
            x += run;
            position = 0;
        }
        std::memcpy (f + x1, p + x1, (size_t) (w - x1) * 4);
    }
}
} // namespace brimvault::ui
