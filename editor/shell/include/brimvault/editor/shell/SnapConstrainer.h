#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brimvault::editor
{
// Puts every size it is asked to check on one of the five scale steps, by the
// requested width alone; the position stays. Its limits and aspect ratio are
// what the framework and the host read; checkBounds does not apply them.
class SnapConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;
};
} // namespace brimvault::editor
