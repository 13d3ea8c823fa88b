#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

// The panel's drawing primitives: layer access, fills and plates, geometry,
// pixel grain, the soft shadow, icons and image rescaling. Every routine works
// in design units of the 1040 × 640 canvas unless it says pixels; a layer pixel
// is a design unit times the layer's scale. Layers are premultiplied ARGB
// software images. Message thread only (they draw into the editor's layers);
// none of them keeps state between calls.
namespace brimvault::ui
{
// A graphics context on the layer in design units: reduced to the pixel
// rectangle clip when it has a positive size, then scaled by scale. Held by
// pointer because the framework's context can be neither copied nor moved.
std::unique_ptr<juce::Graphics> layerGraphics (juce::Image& layer, float scale, juce::Rectangle<int> clip);

//==============================================================================
// Fills and plates, each on a context in design units.

// The faint light from the top left: sheen at alpha 0.05 k, 0.022 k, 0.006 k, 0.
juce::ColourGradient sheenGradient (float k);

// deep, then the sheen at intensity 1.
void paintBackdrop (juce::Graphics& g, juce::Rectangle<float> rect);

// The shade under the header (y 36 to 43) and the line at y 519, where rect meets them.
void paintTopShade (juce::Graphics& g, juce::Rectangle<float> rect);

// A recessed (or raised) well with its edge lines.
void paintWell (juce::Graphics& g, juce::Rectangle<float> rect, bool raised);

// A two-pixel groove from top to bottom at x.
void drawDivider (juce::Graphics& g, float x, float top, float bottom);

// The vector plate for a value slot whose image is missing.
void drawInsetSlot (juce::Graphics& g, juce::Rectangle<float> rect);

//==============================================================================
// Geometry.

// A rounded rectangle whose corner radius is min (r, width / 2, height / 2).
juce::Path roundedRectPath (juce::Rectangle<float> rect, float r);

// The point's distance to rect shrunk by r on each side is at most r.
bool insideRoundedRect (juce::Rectangle<float> rect, float r, juce::Point<float> point) noexcept;

// 0° is straight up; angles grow clockwise.
juce::Point<float> pointOnArc (juce::Point<float> centre, float radius, float degrees) noexcept;

// The first point starts a sub-path, the others are joined by lines.
void polylinePath (juce::Path& path, std::initializer_list<juce::Point<float>> points);

//==============================================================================
// Pixels. Rectangles here are layer pixels unless they say design units.

// Hash of a pixel position, -1 to 1; the same pixel always gets the same value.
float hashNoise (int x, int y) noexcept;

// Adds hashed noise of ±amount to red, green and blue of every pixel of rect
// (limited to the layer), each channel limited to 0..255; alpha unchanged.
void addGrain (juce::Image& layer, juce::Rectangle<int> rect, float amount);

// Multiplies red, green and blue by 1 + hashNoise × amount × 140 / 255 for every
// pixel whose centre lies inside the rounded rectangle rect (design units) at
// the scale, limited to the layer and to clip when it has a positive size.
void addRoundedGrain (juce::Image& layer, float scale, juce::Rectangle<float> rect, float radius, float amount,
                      juce::Rectangle<int> clip);

// Three running-mean passes of radius r over count floats spaced stride apart;
// positions outside the line count as 0. scratch is resized to count as needed.
// Cost is linear in count whatever r is.
void blurLine (float* values, int count, int stride, int r, std::vector<float>& scratch);

// The soft shadow (or glow) of a path (design units) moved by offset, blurred
// with sigma = radius × 0.5 × scale pixels and composited into the layer in
// colour, limited to the layer and to clip when it has a positive size. Colour
// channels never end above alpha, so the layer stays valid premultiplied ARGB.
void drawShadow (juce::Image& layer, float scale, const juce::Path& path, juce::Colour colour, float radius,
                 juce::Point<float> offset, juce::Rectangle<int> clip);

//==============================================================================
// The icon set: "left", "right", "down", "minus", "plus", "close", "copy",
// "undo", "redo", "dots" (filled), "power". Stroked 1.5 units wide around
// (cx, cy); any other name draws nothing.
void drawIcon (juce::Graphics& g, const juce::String& name, float cx, float cy, juce::Colour colour);

// The icon's path around (0, 0); empty for a name outside the set.
juce::Path iconPath (const juce::String& name);

// Area-averaged resampling to width × height (ARGB): every destination pixel is
// the overlap-weighted mean of the source pixels it covers. A null image for a
// null source or an empty size.
juce::Image rescaleImage (const juce::Image& image, int width, int height);

//==============================================================================
// A knob's geometry in design units.
struct KnobSpec
{
    float ringRadius;  // inner radius of the tick ring
    float tickLength;
    int tickCount;
    float bodyRadius;
    float ridgeLength; // knurl lines at the body's rim
    float capRadius;
    float pointerInner;
    float pointerOuter;
    float pointerWidth;
};

inline constexpr KnobSpec largeKnob { 33.0f, 6.0f, 31, 30.0f, 4.0f, 26.0f, 20.5f, 25.0f, 3.0f };
inline constexpr KnobSpec smallKnob { 19.0f, 5.0f, 21, 16.0f, 3.0f, 12.5f, 5.0f, 10.75f, 2.0f };
} // namespace brimvault::ui
