#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brimvault::ui
{
// One of the panel's 35 keys: an invisible button for input and
// accessibility. The panel's items draw it from its state (stateBits), so
// paintButton draws nothing. Clicking does not take the keyboard focus;
// onClick runs on release over the key, and keyboard or accessibility presses
// trigger it too. Message thread only.
class Key : public juce::Button
{
public:
    explicit Key (const juce::String& name);

    // The key's state as item state-key bits: 1 = flag (lit or selected, as the
    // caller decides), 2 = over or down, 4 = down, 8 = disabled (itself or a parent).
    int stateBits (bool flag) const;

protected:
    void paintButton (juce::Graphics&, bool, bool) override {}
};
} // namespace brimvault::ui
