/*
 * Packs a key's look into one small number that the item groups turn into text; a lit key held
 * down gives 1 + 2 + 4 = 7.
 */
#include <brimvault/face/Key.h>

namespace brimvault::ui
{
Key::Key (const juce::String& name) : juce::Button (name)
{
    setTitle (name);
    setMouseClickGrabsKeyboardFocus (false);
}

int Key::stateBits (bool flag) const
{
    const auto state = getState();
    int bits = flag ? 1 : 0;
    if (state == buttonOver || state == buttonDown)
        bits |= 2;
    if (state == buttonDown)
        bits |= 4;
    if (! isEnabled()) // false too when a parent is disabled
        bits |= 8;
    return bits;
}
} // namespace brimvault::ui
