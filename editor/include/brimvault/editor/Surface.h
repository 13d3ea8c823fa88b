#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brimvault::ui
{
// The editor's two pixel layers and the scale that maps the 1040 × 640 design
// canvas onto them. The editor's paint makes the layers; painters draw into them.
struct Surface
{
    float scale = 0.0f;  // pixels per design unit: pixelWidth / 1040
    int pixelWidth = 0;  // of both layers
    int pixelHeight = 0;
    juce::Image panelLayer;  // the static background
    juce::Image frameLayer;  // what the window shows: the background plus every dynamic item

    // The pixels a design rectangle touches: top-left rounded down, bottom-right
    // rounded up, clipped to the layers. A rectangle wholly outside gives
    // (0, 0, 0, 0); one that only touches an edge gives a zero width or height there.
    juce::Rectangle<int> pixelRect (juce::Rectangle<float> design) const noexcept;

    // Restores the background under a pixel rectangle (clipped to the layers).
    void copyPanelToFrame (juce::Rectangle<int> pixels);
};
} // namespace brimvault::ui
