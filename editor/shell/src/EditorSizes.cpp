/*
 * Snaps the window to fixed scale steps: the requested width picks the nearest step, and both
 * sides are then computed from that step, which keeps the design's proportions to within rounding.
 */
#include <brimvault/editor/shell/EditorSizes.h>
#include <brimvault/editor/shell/SnapConstrainer.h>

#include <cmath>

namespace brimvault::editor
{
WindowSize sizeAtStep (double step) noexcept
{
    return { (int) std::lround (designWidth * step), (int) std::lround (designHeight * step) };
}

double nearestStep (int requestedWidth) noexcept
{
    const double w = requestedWidth;
    // Starting at 1.0 lets full size win a tie with any listed step.
    double step = 1.0;

    // Strictly nearer only: a tie leaves the step found so far.
    for (double s : scaleSteps)
        if (std::abs (w - designWidth * step) > std::abs (w - designWidth * s))
            step = s;

    return step;
}

void SnapConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&,
                                   const juce::Rectangle<int>&, bool, bool, bool, bool)
{
    // The requested height is not read, so dragging just the bottom edge snaps back to the step
    // for the current width.
    const auto size = sizeAtStep (nearestStep (bounds.getWidth()));
    bounds.setSize (size.width, size.height);
}
} // namespace brimvault::editor
