#pragma once

#include <brimvault/editor/Type.h>
#include <brimvault/face/Key.h>

// Text styles and small readers the item groups share.
namespace brimvault::ui::items
{
inline const type::TextStyle regular11 { 400, 11.0f, 0.0f, false, 0 };
inline const type::TextStyle semibold11 { 600, 11.0f, 0.0f, false, 0 };
inline const type::TextStyle regular13 { 400, 13.0f, 0.0f, false, 0 };
inline const type::TextStyle regular16 { 400, 16.0f, 0.0f, false, 0 };
inline const type::TextStyle regular32 { 400, 32.0f, 0.0f, false, 0 };
inline const type::TextStyle caption10 { 600, 10.0f, 0.08f, false, 0 };

inline bool hovered (const juce::Button& b)
{
    const auto s = b.getState();
    return s == juce::Button::buttonOver || s == juce::Button::buttonDown;
}

// A key item's state: the key's bits with the item's lit condition.
inline juce::String keyState (const Key& key, bool lit)
{
    return juce::String (key.stateBits (lit));
}
} // namespace brimvault::ui::items
