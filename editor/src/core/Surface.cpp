/*
 * Converts rectangles from design units to whole pixels and copies regions of the panel layer over
 * the frame layer. Both operations clip to the pixels that exist, so a rectangle reaching past the
 * edge is cut and one wholly outside has no effect.
 */
#include <brimvault/editor/Surface.h>

#include <cmath>
#include <cstring>

namespace brimvault::ui
{
juce::Rectangle<int> Surface::pixelRect (juce::Rectangle<float> design) const noexcept
{
    // Edges round outwards so that partly covered pixels are included: at scale 1.5, x 3 and width
    // 4 give 4.5 to 10.5, hence pixels 4 to 11.
    const float x0 = std::floor (design.getX() * scale), y0 = std::floor (design.getY() * scale);
    const float x1 = std::ceil ((design.getX() + design.getWidth()) * scale);
    const float y1 = std::ceil ((design.getY() + design.getHeight()) * scale);
    if (std::isnan (x0) || std::isnan (y0) || std::isnan (x1) || std::isnan (y1))
        return {};

    // Clamped while still float, so that no value outside int is converted.
    const float left = juce::jmax (0.0f, x0), top = juce::jmax (0.0f, y0);
    const float right = juce::jmin ((float) pixelWidth, x1), bottom = juce::jmin ((float) pixelHeight, y1);

    // A rectangle beyond the surface ends up reversed: with a width of 100, x from 120 to 130
    // gives left 120 and right 100.
    if (right - left < 0.0f || bottom - top < 0.0f)
        return {};

    return { (int) left, (int) top, (int) (right - left), (int) (bottom - top) };
}

void Surface::copyPanelToFrame (juce::Rectangle<int> pixels)
{
    if (! panelLayer.isValid() || ! frameLayer.isValid())
        return;

    const auto area = pixels.getIntersection (panelLayer.getBounds()).getIntersection (frameLayer.getBounds());
    if (area.isEmpty())
        return;

    const juce::Image::BitmapData from (panelLayer, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    // Write-only suits this because every pixel of the area is overwritten. Both views start at
    // the area's corner, so the same x and y address the same pixel in each.
    juce::Image::BitmapData to (frameLayer, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                juce::Image::BitmapData::writeOnly);

    if (from.pixelFormat == to.pixelFormat && from.pixelStride == to.pixelStride)
    {
        // Copied row by row because the two layers may have different line strides; only the
        // area's own pixels are copied, not any padding.
        const auto rowBytes = (size_t) (area.getWidth() * from.pixelStride);
        for (int y = 0; y < area.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
        return;
    }

    // Layers of different formats (never made by the editor) still get the right colours.
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            to.setPixelColour (x, y, from.getPixelColour (x, y));
}
} // namespace brimvault::ui
