#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace brimvault::test
{

// The editor's constrainer: one of five sizes of the 1040 x 640 design,
// chosen by the requested width alone (a tie keeps the earlier step).
struct SnapConstrainer : juce::ComponentBoundsConstrainer
{
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&, const juce::Rectangle<int>&,
                      bool, bool, bool, bool) override
    {
        const double steps[] = { 0.75, 1.0, 1.25, 1.5, 1.6 };
        const double w = bounds.getWidth();
        double step = 1.0;
        for (double s : steps)
            if (std::abs (w - 1040.0 * step) > std::abs (w - 1040.0 * s))
                step = s;
        bounds.setSize (juce::roundToInt (1040.0 * step), juce::roundToInt (640.0 * step));
    }
};

// A plug-in editor with the product's size limits and snapping.
struct SnappingEditor : juce::AudioProcessorEditor
{
    explicit SnappingEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        constrainer.setSizeLimits (780, 480, 1664, 1024);
        constrainer.setFixedAspectRatio (1.625);
        setConstrainer (&constrainer);
        setSize (1040, 640);
    }
    ~SnappingEditor() override { setConstrainer (nullptr); }

    SnapConstrainer constrainer;
};

} // namespace brimvault::test
