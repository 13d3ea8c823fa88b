#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <vector>

// The level scale and the few colour, number and layer helpers the history
// display draws with. The colour and fill helpers here are the history's own
// copies of the panel's drawing primitives, kept private to this folder until
// the panel's shared ones replace them.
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

// Each of red, green and blue a + (b - a) × t on 0 .. 1 floats; always opaque.
juce::Colour mixColour (juce::Colour a, juce::Colour b, float t) noexcept;

// The gain-reduction ramp, 0 .. 15 dB (NaN gives the top colour); opaque.
juce::Colour heatColour (float db) noexcept;

// |value| with that many decimals (0: the nearest whole number), with U+2212
// in front of a negative value whose text does not read as 0.
juce::String formatSigned (double value, int decimals);

// 0 decimals for a value within 0.05 of a whole number, else 1.
int labelDecimals (double value) noexcept;

// Reduces a graphics context on a layer to clip (when it has an area) and
// scales it, so that callers draw in design units.
void useDesignUnits (juce::Graphics& g, float scale, juce::Rectangle<int> clip);

// The backdrop of the history area: deep, then the sheen.
void paintBackdrop (juce::Graphics& g, juce::Rectangle<float> rect);

// The shade under the header (y 36 .. 43) and above the bottom strip (y 519 .. 520).
void paintTopShade (juce::Graphics& g, juce::Rectangle<float> rect);

// Hashed ±amount grain on red, green and blue of a pixel rectangle.
void addGrain (juce::Image& layer, juce::Rectangle<int> rect, float amount);

juce::Path roundedRectPath (juce::Rectangle<float> rect, float radius);

// Three running-mean passes of half-width r over count values spaced stride
// apart; scratch holds at least count floats.
void blurLine (float* values, int count, int stride, int r, float* scratch) noexcept;

// A path's soft shadow in pixels: its coverage blurred to a deviation of
// radius / 2 design units, offset, at a scale. Computed once, laid many times.
struct ShadowMask
{
    juce::Rectangle<int> bounds;  // pixels of the layer
    std::vector<float> values;    // bounds' width × height, 0 .. 1
};

ShadowMask makeShadowMask (const juce::Path& path, float scale, float radius, juce::Point<float> offset);

// Lays a shadow mask into a premultiplied ARGB layer in a colour, within clip.
void compositeShadow (juce::Image& layer, const ShadowMask& mask, juce::Colour colour, juce::Rectangle<int> clip);
} // namespace brimvault::ui::historypaint
