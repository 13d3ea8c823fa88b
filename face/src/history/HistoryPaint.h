#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <vector>

// The level scale and the few number and layer helpers that only the history
// display uses; the colours, fills and grain are the panel's (Palette.h,
// Painters.h).
namespace brimvault::ui::historypaint
{
// Design y of a level: 0 dB at 40, 27 units per dB below it.
inline double levelY (double db) noexcept        { return 40.0 - 27.0 * db; }

// x rounded to the nearest integer, halves away from zero; NaN gives 0 and
// values beyond ±1e6 are held there, so that no conversion overflows.
inline int nearest (double x) noexcept
{
    if (! (x == x))
        return 0;
    return (int) std::round (x < -1.0e6 ? -1.0e6 : (x > 1.0e6 ? 1.0e6 : x));
}

// A value limited to lo .. hi, with NaN taken as lo.
template <typename T>
inline T limit (T x, T lo, T hi) noexcept
{
    return x >= lo ? (x <= hi ? x : hi) : lo;
}

// An alpha fraction as a byte: nearest (f × 255), held to 0 .. 255.
inline std::uint8_t alphaByte (double f) noexcept  { return (std::uint8_t) nearest (limit (f, 0.0, 1.0) * 255.0); }

inline juce::Colour withAlphaByte (juce::Colour c, int a) noexcept { return c.withAlpha ((std::uint8_t) limit (a, 0, 255)); }
inline juce::Colour withAlphaFraction (juce::Colour c, double f) noexcept { return c.withAlpha (alphaByte (f)); }

// The colour of the limiter style: Clear, Punch (any other value) or Dense.
juce::Colour styleColour (int style) noexcept;

// The columns' mix factor of the style colour against its tints.
float styleMix (int style) noexcept;

// 0 decimals for a value within 0.05 of a whole number, else 1.
int labelDecimals (double value) noexcept;

// Reduces a graphics context on a layer to clip (when it has an area) and
// scales it, so that callers draw in design units.
void useDesignUnits (juce::Graphics& g, float scale, juce::Rectangle<int> clip);

// A path's soft shadow in pixels, as the panel's drawShadow makes it, split in
// two so that the blur is made once per scale and laid on every draw pass.
struct ShadowMask
{
    juce::Rectangle<int> bounds;  // pixels of the layer
    std::vector<float> values;    // bounds' width × height, 0 .. 1
};

ShadowMask makeShadowMask (const juce::Path& path, float scale, float radius, juce::Point<float> offset);

// Lays a shadow mask (values over bounds, in pixels) into a premultiplied ARGB
// layer in a colour, within clip.
void compositeShadow (juce::Image& layer, juce::Rectangle<int> bounds, const std::vector<float>& values,
                      juce::Colour colour, juce::Rectangle<int> clip);
} // namespace brimvault::ui::historypaint
