#include <brimvault/face/ValueField.h>

namespace brimvault::ui
{
ValueField::ValueField() : juce::TextEditor (juce::String(), 0)
{
    // The framework runs these from its posted messages, in posting order;
    // each reads the stamp its own post left.
    onFocusLost = [this] {
        if (onFocusLossPosted)
            onFocusLossPosted (lostAt);
    };
    onReturnKey = [this] {
        if (onReturnPosted)
            onReturnPosted (returnAt);
    };
    onEscapeKey = [this] {
        if (onEscapePosted)
            onEscapePosted (escapeAt);
    };
}

void ValueField::focusLost (FocusChangeType cause)
{
    lostAt = generation;
    juce::TextEditor::focusLost (cause);
}

void ValueField::returnPressed()
{
    returnAt = generation;
    juce::TextEditor::returnPressed();
}

void ValueField::escapePressed()
{
    escapeAt = generation;
    juce::TextEditor::escapePressed();
}
} // namespace brimvault::ui
