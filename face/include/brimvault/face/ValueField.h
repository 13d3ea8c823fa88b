#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brimvault::ui
{
// The panel's click-to-type value editor. The framework's text editor posts
// its focus-lost, Return and Escape callbacks as messages that arrive later
// and unconditionally, so a message posted while one field was open can reach
// the next field. This editor stamps each of them with the generation that was
// current when it was posted; the callbacks receive that stamp, and the panel
// ignores a stamp that is no longer current. Message thread only.
class ValueField : public juce::TextEditor
{
public:
    ValueField();

    // Raised by the panel at every opening.
    int generation = 0;

    // Each gets the generation current when the framework posted it.
    std::function<void (int generation)> onReturnPosted;
    std::function<void (int generation)> onEscapePosted;
    std::function<void (int generation)> onFocusLossPosted;

    void focusLost (FocusChangeType cause) override;
    void returnPressed() override;
    void escapePressed() override;

private:
    int lostAt = -1, returnAt = -1, escapeAt = -1;
};
} // namespace brimvault::ui
