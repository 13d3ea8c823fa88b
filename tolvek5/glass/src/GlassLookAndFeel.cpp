/*
 * Paints buttons, combo boxes, labels and sliders in a dark glass style by layering gradients,
 * translucent strips and strokes over plain shapes. The draw callbacks work out geometry and
 * state, then hand the surfaces to the two panel painters or fetch a knob image from a small
 * cache. The accent pair set by setAccent is shared by them all; the cache compares a rounded form
 * of it on each request, so a new accent needs no explicit flush. Cache and counters have no lock,
 * so painting has to stay on one thread.
 */
#include <tolvek5/glass/GlassLookAndFeel.h>

#include <cmath>

namespace tolvek5::glass
{

using juce::Colour;
using juce::Graphics;
using juce::Rectangle;

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // Takes alpha as 0 to 255, while alphaf takes a fraction: 0.11 becomes 28. A value outside the
    // range would wrap in the cast.
    Colour alpha (Colour c, int a) { return c.withAlpha ((juce::uint8) a); }
    Colour alphaf (Colour c, float a) { return c.withAlpha ((juce::uint8) juce::roundToInt (a * 255.0f)); }

    bool disabled (const juce::Component& c)
    {
        auto* parent = c.getParentComponent();
        return ! c.isEnabled() || (parent != nullptr && ! parent->isEnabled());
    }

    // A 38 % layer around the painting of a disabled control.
    struct DisabledLayer
    {
        // The state is read once and kept in a const, so the begin and end calls stay paired even
        // if the control is enabled or disabled in between.
        DisabledLayer (Graphics& graphics, const juce::Component& c) : g (graphics), on (disabled (c))
        {
            if (on)
                g.beginTransparencyLayer (0.38f);
        }
        ~DisabledLayer()
        {
            if (on)
                g.endTransparencyLayer();
        }
        Graphics& g;
        const bool on;
    };

    // Never below 1, so knob images are not rendered coarser than one pixel per unit.
    float physicalScale (Graphics& g)
    {
        return juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    }

    // Angles are in radians, clockwise from twelve o'clock, as JUCE defines them for arcs.
    void strokeArc (Graphics& g, float cx, float cy, float radius, float from, float to, float width)
    {
        juce::Path p;
        p.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The arc is symmetrical about the top, since it runs from -halfAngle to halfAngle.
    void strokeGlowArc (Graphics& g, float c, float radius, float halfAngle, float width, Colour colour, float a)
    {
        g.setColour (alphaf (colour, a));
        strokeArc (g, c, c, radius, -halfAngle, halfAngle, width);
    }

    // Rounds to the nearest of the given steps per unit: 0.3 in 24 steps is 7.2, rounded to 7, so
    // 7/24 or about 0.292.
    float quantise (float x, float steps) { return std::round (x * steps) / steps; }

    void drawImageCentred (Graphics& g, const juce::Image& image, float scale, juce::Point<float> centre)
    {
        // The image is measured in physical pixels; dividing by the scale it was rendered at gives
        // its logical size, so it lands on the screen about one to one.
        const float w = (float) image.getWidth() / scale, h = (float) image.getHeight() / scale;
        g.drawImage (image, Rectangle<float> (centre.x - w * 0.5f, centre.y - h * 0.5f, w, h));
    }
} // namespace

juce::Font makeFont (float height, bool bold)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), bold ? "Bold" : "Regular", height);
}

juce::Font makeFontWithKerning (float height, float extraKerning, bool bold)
{
    return makeFont (height, bold).withExtraKerningFactor (extraKerning);
}

GlassLookAndFeel::GlassLookAndFeel()
{
    using namespace palette;
    const Colour clear (0x00000000);

    setColour (juce::ResizableWindow::backgroundColourId, window);
    setColour (juce::Label::textColourId, textDim);
    setColour (juce::Label::textWhenEditingColourId, text);
    setColour (juce::Slider::textBoxTextColourId, text);
    setColour (juce::Slider::textBoxBackgroundColourId, clear);
    setColour (juce::Slider::textBoxOutlineColourId, clear);
    setColour (juce::TextEditor::backgroundColourId, surface);
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::TextEditor::outlineColourId, clear);
    setColour (juce::TextEditor::focusedOutlineColourId, clear);
    setColour (juce::ComboBox::backgroundColourId, surface);
    setColour (juce::ComboBox::textColourId, textDim);
    setColour (juce::ComboBox::outlineColourId, clear);
    setColour (juce::ComboBox::arrowColourId, arrow);
    setColour (juce::PopupMenu::backgroundColourId, surface);
    setColour (juce::PopupMenu::textColourId, textDim);

    // Sets the colour ids that depend on the accent, so they are kept in one place for later
    // changes too.
    setAccent (Colour (0xffff4a2b), Colour (0xffff7861));
}

GlassLookAndFeel::~GlassLookAndFeel() = default;

// Updates the stored pair and the colour ids derived from it, but repaints nothing; components
// show the change at their next paint. Slider text boxes that already exist keep the editing
// outline that createSliderTextBox gave them.
void GlassLookAndFeel::setAccent (Colour a, Colour b)
{
    accent = a;
    accentBright = b;
    setColour (juce::PopupMenu::highlightedBackgroundColourId, alpha (accent, 0xe6));
    setColour (juce::PopupMenu::highlightedTextColourId, palette::textOnAccent);
    setColour (juce::TextEditor::highlightColourId, alpha (accent, 0x59));
    setColour (juce::CaretComponent::caretColourId, accent);
}

float GlassLookAndFeel::getValueFontHeight (const juce::Slider& slider)
{
    // The pointer is null when the slider never set the property, which counts as not tight.
    const auto* v = slider.getProperties().getVarPointer (tightValueProperty);
    return v != nullptr && (bool) *v ? 10.5f : 13.5f;
}

//==============================================================================
Colour GlassLookAndFeel::glowColourKey() const
{
    // Rounding the accent lets nearly equal colours share a cached knob. The default accent has a
    // hue of about 0.024, a saturation of 0.83 and a value of 1, which become 1/24, 13/16 and 1.
    float h = 0.0f, s = 0.0f, v = 0.0f;
    accent.getHSB (h, s, v);
    return Colour::fromHSV (quantise (h, 24.0f), quantise (s, 16.0f), quantise (v, 16.0f), 1.0f);
}

// Looks for a slot by size alone, then checks whether its colour and scale still fit. If they do
// not, the same slot is rendered again, so a size never takes up two slots. Only a size not in the
// cache evicts another, namely the least recently used.
juce::Image GlassLookAndFeel::getGlowImage (int size, float scale)
{
    const auto key = glowColourKey();

    int slot = -1, oldest = 0;
    for (int i = 0; i < glowCacheSlots; ++i)
    {
        if (glowCache[(size_t) i].size == size)
        {
            slot = i;
            break;
        }
        // Slots never used have lastUse 0 and real uses count from 1, so empty slots are filled
        // before any image is dropped. The strict comparison picks the lowest index among equals.
        if (glowCache[(size_t) i].lastUse < glowCache[(size_t) oldest].lastUse)
            oldest = i;
    }

    if (slot >= 0)
    {
        auto& hit = glowCache[(size_t) slot];
        if (hit.colourKey == key.getARGB() && juce::approximatelyEqual (hit.scale, scale))
        {
            // A hit has to refresh the stamp too, or a knob in constant use would age and be
            // evicted.
            hit.lastUse = ++glowUseCounter;
            return hit.image;
        }
    }
    else
    {
        slot = oldest;
    }

    auto& entry = glowCache[(size_t) slot];
    entry.size = size;
    entry.colourKey = key.getARGB();
    entry.scale = scale;
    entry.image = renderGlow (size, scale, key);
    ++glowRenderCount;
    entry.lastUse = ++glowUseCounter;
    return entry.image;
}

// Draws the knob into a new image with a margin on each side for its shadow. The layers go from
// back to front: shadow, body, sheen, rim, lower shade and top glow, so their order decides what
// stays visible.
juce::Image GlassLookAndFeel::renderGlow (int size, float s, Colour key) const
{
    using namespace palette;
    const float e = (float) juce::jmax (size, 8);
    // For size 16 the margin is 4.8 rounded up to 5, so the side is 26 units, or 52 pixels at
    // scale 2.
    const float m = std::ceil (0.3f * e);
    const float side = e + 2.0f * m;
    const int pixels = juce::jmax (1, (int) std::ceil (side * s));

    // Cleared to transparent, so the area around the knob lets the background through.
    juce::Image image (juce::Image::ARGB, pixels, pixels, true);
    Graphics g (image);
    // From here on, all coordinates are logical units and the transform does the scaling to
    // pixels.
    g.addTransform (juce::AffineTransform::scale (s));

    const float c = side * 0.5f, r = e * 0.5f;
    const float top = c - r, bottom = c + r;

    // Shadow
    {
        const float radius = 0.9f * m + r;
        // A radial gradient whose centre lies 0.11 r below the knob, so the shadow shows more
        // underneath. The added stops shape the fall-off, which would otherwise be linear.
        juce::ColourGradient shadow (alpha (black, 0x7a), c, c + 0.11f * r, alpha (black, 0), c + radius, c + 0.11f * r, true);
        shadow.addColour (0.6, alpha (black, 0x52));
        shadow.addColour (0.78, alpha (black, 0x21));
        shadow.addColour (0.91, alpha (black, 0x0a));
        g.setGradientFill (shadow);
        g.fillEllipse (c - radius, c + 0.11f * r - radius, radius * 2.0f, radius * 2.0f);
    }

    // Body
    const Rectangle<float> body (c - r, c - r, e, e);
    {
        juce::ColourGradient grad (surfaceRaised.brighter (0.1f), c, top, surface.darker (0.16f), c, bottom, false);
        grad.addColour (0.52, surfaceRaised.darker (0.03f));
        g.setGradientFill (grad);
        g.fillEllipse (body);
    }

    // Sheen inside the body
    {
        // Limits the sheen, which is filled as a rectangle, to the round body; the clip ends with
        // this block, so the rim is not cut by it.
        Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addEllipse (body);
        g.reduceClipRegion (clip);
        g.setGradientFill (juce::ColourGradient (alpha (white, 0x11), c, top, alpha (white, 0), c, top + 0.42f * e, false));
        g.fillRect (Rectangle<float> (c - r, top, e, 0.42f * e));
    }

    // Rim
    g.setColour (alpha (black, 0x1a));
    // The inset is half the stroke width, so for larger knobs the outer edge of the stroke meets
    // the edge of the body. Below a radius of about 9 the width stays at 1.
    g.drawEllipse (body.reduced (0.055f * r), juce::jmax (1.0f, 0.11f * r));
    g.setColour (alpha (edge, 0xf2));
    g.drawEllipse (body.reduced (0.5f), 1.1f);

    // Lower shade
    g.setColour (alpha (black, 0x57));
    // Centred on pi, which is the bottom of the circle, and reaching 1.15 radians to either side.
    strokeArc (g, c, c, r - 0.8f, pi - 1.15f, pi + 1.15f, 1.2f);

    // Top glow
    float h = 0.0f, sat = 0.0f, v = 0.0f;
    key.getHSB (h, sat, v);
    // Keeps the hue of the key but only 16 % of its saturation, and lifts the brightness into 0.55
    // to 0.95, so even a dark accent gives a pale glow.
    const auto glow = Colour::fromHSV (h, sat * 0.16f, juce::jlimit (0.0f, 1.0f, 0.4f * v + 0.55f), 1.0f);
    // Three strokes on the same radius, each shorter, thinner and stronger than the last, add up
    // to a light that fades towards its ends.
    strokeGlowArc (g, c, r - 1.0f, 1.45f, 1.6f, glow, 0.12f);
    strokeGlowArc (g, c, r - 1.0f, 1.15f, 1.3f, glow, 0.3f);
    strokeGlowArc (g, c, r - 1.0f, 0.8f, 1.0f, glow, 0.6f);

    return image;
}

//==============================================================================
void GlassLookAndFeel::paintGlassPanel (Graphics& g, Rectangle<float> rect, float radius, bool highlighted, bool down) const
{
    using namespace palette;
    const float x = rect.getX(), y = rect.getY(), w = rect.getWidth(), h = rect.getHeight();
    // More than half the height would be no valid corner, so low panels end up with fully round
    // ends.
    const float k = juce::jmin (h * 0.5f, radius);

    Colour topColour, bottomColour;
    if (! down)
    {
        // Only a raised panel casts a shadow. It reaches past the rectangle at the sides and
        // below, so callers have to leave a little room.
        g.setColour (alpha (black, 0x42));
        g.fillRoundedRectangle (x, y + 1.1f, w, h, k);
        g.setColour (alpha (black, 0x1a));
        g.fillRoundedRectangle (x - 0.6f, y + 1.4f, w + 1.2f, h + 1.2f, k + 0.6f);
        topColour = highlighted ? surfaceRaised.brighter (0.07f) : surfaceRaised;
        bottomColour = surface.darker (0.1f);
    }
    else
    {
        // Pressed, the gradient is turned round: the darker end is at the top, which makes the
        // panel look sunken.
        topColour = surface.darker (0.1f);
        bottomColour = surface.darker (0.02f);
    }

    juce::Path body;
    body.addRoundedRectangle (rect, k);
    g.setGradientFill (juce::ColourGradient (topColour, x, y, bottomColour, x, y + h, false));
    g.fillPath (body);

    {
        // The highlights below are plain rectangles; clipping them to the body gives them its
        // rounded corners.
        Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (body);
        if (! down)
        {
            g.setColour (alphaf (white, highlighted ? 0.16f : 0.11f));
            g.fillRect (Rectangle<float> (x + 1.0f, y + 0.8f, w - 2.0f, 1.0f));
            g.setGradientFill (juce::ColourGradient (alphaf (white, highlighted ? 0.07f : 0.05f), x, y,
                                                     alpha (white, 0), x, y + 0.38f * h, false));
            g.fillRect (Rectangle<float> (x, y, w, 0.38f * h));
        }
        else
        {
            // A shadow falling in from the upper edge, fading out at 45 % of the height.
            juce::ColourGradient inner (alpha (black, 0x4c), x, y, alpha (black, 0), x, y + 0.45f * h, false);
            inner.addColour (0.45, alpha (black, 0x1f));
            g.setGradientFill (inner);
            g.fillRect (Rectangle<float> (x, y, w, 0.45f * h));
            g.setColour (alpha (white, 0x0d));
            g.fillRect (Rectangle<float> (x, y + h - 1.2f, w, 1.2f));
        }
    }

    g.setColour (alpha (edge, 0xf2));
    // Inset by 0.4 on every side with the radius reduced by the same amount, so the outline stays
    // parallel to the body.
    g.drawRoundedRectangle (x + 0.4f, y + 0.4f, w - 0.8f, h - 0.8f, k - 0.4f, 1.0f);
}

// Uses the two colours it is given, not the stored accent, so a caller can paint a panel in any
// pair. The brighter one colours the top and the other the bottom.
void GlassLookAndFeel::paintAccentPanel (Graphics& g, Rectangle<float> rect, Colour a, Colour b, float radius, bool down) const
{
    using namespace palette;
    const float x = rect.getX(), y = rect.getY(), w = rect.getWidth(), h = rect.getHeight();
    const float k = juce::jmin (h * 0.5f, radius);

    if (! down)
    {
        g.setColour (alpha (black, 0x38));
        g.fillRoundedRectangle (x, y + 1.1f, w, h, k);
    }

    g.setColour (alpha (a, 0x38));
    // The halo extends 1.8 beyond the rectangle on all sides and is painted before the body, which
    // covers its middle.
    g.fillRoundedRectangle (x - 1.8f, y - 1.8f, w + 3.6f, h + 3.6f, k + 1.8f);

    juce::Path body;
    body.addRoundedRectangle (rect, k);
    g.setGradientFill (juce::ColourGradient (down ? b.darker (0.08f) : b.brighter (0.18f), x, y,
                                             down ? a.darker (0.25f) : a.darker (0.15f), x, y + h, false));
    g.fillPath (body);

    {
        Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (body);

        juce::ColourGradient sheen (alphaf (white, down ? 0.18f : 0.42f), x, y, alpha (white, 0), x, y + 0.55f * h, false);
        sheen.addColour (0.38, alphaf (white, down ? 0.1f : 0.22f));
        g.setGradientFill (sheen);
        g.fillRect (Rectangle<float> (x, y, w, 0.55f * h));

        g.setGradientFill (juce::ColourGradient (alpha (white, 0), x, y + 0.76f * h, alpha (white, 0x2e), x, y + h, false));
        g.fillRect (Rectangle<float> (x, y + 0.76f * h, w, 0.24f * h));

        g.setColour (alpha (a.darker (0.55f), 0x73));
        g.fillRect (Rectangle<float> (x, y + h - 1.4f, w, 1.4f));

        // Pressed, a dark tint of the accent is laid over the sheen, so the upper half looks
        // recessed.
        if (down)
        {
            juce::ColourGradient inner (alpha (a.darker (0.62f), 0x6b), x, y, alpha (a.darker (0.62f), 0), x, y + 0.48f * h, false);
            inner.addColour (0.45, alpha (a.darker (0.62f), 0x29));
            g.setGradientFill (inner);
            g.fillRect (Rectangle<float> (x, y, w, 0.48f * h));
        }
    }

    g.setColour (alphaf (b.brighter (0.35f), down ? 0.3f : 0.6f));
    g.drawRoundedRectangle (rect.reduced (0.9f), k - 0.9f, 1.1f);
}

//==============================================================================
void GlassLookAndFeel::drawButtonBackground (Graphics& g, juce::Button& button, const Colour&, bool highlighted, bool down)
{
    // Declared first so that it is destroyed last among the locals, after everything below has
    // been painted into the layer.
    DisabledLayer layer (g, button);
    // Leaves two units around the panel for shadow and focus ring; the clamp keeps tiny buttons
    // from giving a negative size. A height of 28 gives 24 and a radius of 12.
    const Rectangle<float> area (2.0f, 2.0f, (float) juce::jmax (0, button.getWidth() - 4), (float) juce::jmax (0, button.getHeight() - 4));
    const float radius = area.getHeight() * 0.5f;

    // The accent panel sits 0.6 further in on each side than the glass one. Its halo of 1.8 then
    // starts 0.8 inside the button's edge and is not cut off.
    if (button.getToggleState())
        paintAccentPanel (g, { 2.6f, 2.6f, juce::jmax (0.0f, area.getWidth() - 1.2f), juce::jmax (0.0f, area.getHeight() - 1.2f) },
                          accent, accentBright, radius, down);
    else
        paintGlassPanel (g, area, radius, highlighted, down);

    if (button.hasKeyboardFocus (false))
    {
        g.setColour (alpha (accent, 0xa6));
        // The ring lies 0.6 inside the button on all four sides: its width is the button's less
        // 1.2. The radius of half the panel height plus 1.4 is exactly half the ring's height.
        g.drawRoundedRectangle (0.6f, 0.6f, area.getWidth() + 2.8f, area.getHeight() + 2.8f, radius + 1.4f, 1.2f);
    }
}

juce::Font GlassLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeFontWithKerning (10.5f, 0.08f, true);
}

void GlassLookAndFeel::drawButtonText (Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    // Text is painted in a separate callback from the background, so it needs its own layer to be
    // dimmed as well.
    DisabledLayer layer (g, button);
    g.setFont (getTextButtonFont (button, button.getHeight()));
    const Rectangle<int> area (4, 0, juce::jmax (0, button.getWidth() - 8), button.getHeight());
    const auto text = button.getButtonText();

    if (button.getToggleState())
    {
        // A dark copy one unit lower, painted first, makes the label look engraved in the accent
        // panel.
        g.setColour (alpha (accent.darker (0.55f), 0x8c));
        g.drawFittedText (text, area.translated (0, 1), juce::Justification::centred, 1, 0.0f);
        g.setColour (palette::textOnAccent);
    }
    else
    {
        g.setColour (highlighted ? palette::text : palette::textDim);
    }
    g.drawFittedText (text, area, juce::Justification::centred, 1, 0.0f);
}

juce::Font GlassLookAndFeel::getPopupMenuFont()
{
    return makeFont (13.0f, false);
}

// Ignores the button rectangle JUCE passes in and places the arrow from the right edge of the box.
void GlassLookAndFeel::drawComboBox (Graphics& g, int width, int height, bool isButtonDown, int, int, int, int, juce::ComboBox& box)
{
    const Rectangle<float> rect (0.8f, 0.8f, (float) width - 1.6f, (float) height - 1.6f);
    paintGlassPanel (g, rect, 8.0f, box.isMouseOver (false), isButtonDown);

    // Passing true also counts focus held by a child, such as the text editor of an editable box.
    if (box.hasKeyboardFocus (true))
    {
        g.setColour (alpha (accent, 0xa6));
        g.drawRoundedRectangle (rect, 8.0f, 1.0f);
    }

    // The arrow is 8 units wide and 4.5 high, with its tip 14.8 from the right edge.
    const float w = (float) width, mid = ((float) height - 1.6f) * 0.5f;
    juce::Path chevron;
    chevron.startNewSubPath (w - 18.8f, mid - 0.7f);
    chevron.lineTo (w - 14.8f, mid + 3.8f);
    chevron.lineTo (w - 10.8f, mid - 0.7f);
    g.setColour (palette::arrow);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font GlassLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeFontWithKerning (10.5f, 0.06f, true);
}

// Starts from the label the base class allocates and adjusts it; the slider that asked for it
// takes ownership. Colours set on the label itself win over those of the look-and-feel.
juce::Label* GlassLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, palette::text);
    label->setColour (juce::Label::backgroundColourId, Colour (0x00000000));
    label->setColour (juce::Label::outlineColourId, Colour (0x00000000));
    label->setColour (juce::Label::backgroundWhenEditingColourId, palette::surface);
    label->setColour (juce::Label::outlineWhenEditingColourId, alpha (accent, 0x99));
    return label;
}

// Tells slider value boxes from other labels by their parent, and leaves the others to the base
// class.
void GlassLookAndFeel::drawLabel (Graphics& g, juce::Label& label)
{
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());
    if (slider == nullptr)
    {
        LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    // The open text editor shows the value itself; painting here too would put the old text behind
    // it.
    if (label.isBeingEdited())
        return;

    g.setColour (alpha (palette::text, disabled (label) ? 0x66 : 0xff));
    g.setFont (makeFont (getValueFontHeight (*slider), true));
    g.drawFittedText (label.getText(), label.getLocalBounds(), label.getJustificationType(), 1, 0.0f);
}

// Must pick the same font as drawLabel for slider values, or code that asks for the label's font
// would get a size different from the one painted.
juce::Font GlassLookAndFeel::getLabelFont (juce::Label& label)
{
    if (auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent()))
        return makeFont (getValueFontHeight (*slider), true);
    return label.getFont();
}

//==============================================================================
void GlassLookAndFeel::drawLinearSlider (Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const bool horizontal = style == juce::Slider::LinearHorizontal;
    // Bar styles and sliders with two or three values are not handled here and keep the stock
    // look.
    if (! horizontal && style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    using namespace palette;
    DisabledLayer layer (g, slider);

    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    const float thickness = 5.0f;
    // The track stops four units short of each end and is never shorter than 8, even in a very
    // small slider.
    const float length = juce::jmax (8.0f, (horizontal ? fw : fh) - 8.0f);

    Rectangle<float> trackRect;
    if (horizontal)
        trackRect = { fx + (fw - length) * 0.5f, fy + (fh - thickness) * 0.5f, length, thickness };
    else
        trackRect = { fx + (fw - thickness) * 0.5f, fy + (fh - length) * 0.5f, thickness, length };

    // Track with its inner shadow and lower highlight
    g.setColour (track);
    g.fillRoundedRectangle (trackRect, 2.5f);
    if (horizontal)
    {
        g.setColour (alpha (black, 0x73));
        // Starts and ends 1.5 inside the track, so the straight line does not stick out over the
        // rounded ends.
        g.fillRect (Rectangle<float> (trackRect.getX() + 1.5f, trackRect.getY(), length - 3.0f, 1.2f));
        g.setColour (alpha (white, 0x0f));
        g.fillRect (Rectangle<float> (trackRect.getX() + 1.5f, trackRect.getBottom(), length - 3.0f, 1.0f));
    }
    else
    {
        g.setColour (alpha (black, 0x73));
        g.fillRect (Rectangle<float> (trackRect.getX(), trackRect.getY() + 1.5f, 1.2f, length - 3.0f));
        g.setColour (alpha (white, 0x0f));
        g.fillRect (Rectangle<float> (trackRect.getRight(), trackRect.getY() + 1.5f, 1.0f, length - 3.0f));
    }

    // Value fill from the minimum end to the thumb
    juce::Point<float> thumb;
    Rectangle<float> fill;
    if (horizontal)
    {
        // Holds the thumb on the track, which is shorter than the slider area: with x 0 and width
        // 100 the track runs from 4 to 96, so a position of 98 is drawn at 96.
        const float pos = juce::jlimit (trackRect.getX(), trackRect.getRight(), sliderPos);
        fill = { trackRect.getX(), trackRect.getY(), pos - trackRect.getX(), thickness };
        thumb = { pos, trackRect.getCentreY() };
    }
    else
    {
        const float pos = juce::jlimit (trackRect.getY(), trackRect.getBottom(), sliderPos);
        // The minimum of a vertical slider is at the bottom, so the fill runs from the thumb
        // downwards.
        fill = { trackRect.getX(), pos, thickness, trackRect.getBottom() - pos };
        thumb = { trackRect.getCentreX(), pos };
    }

    // A fill of one unit or less is left out; otherwise its wider halo would show at the minimum.
    if ((horizontal ? fill.getWidth() : fill.getHeight()) > 1.0f)
    {
        g.setColour (alpha (accent, 0x33));
        g.fillRoundedRectangle (fill.expanded (2.0f), 4.5f);
        // From lower left to upper right, which puts the brighter accent at the thumb end in both
        // orientations.
        g.setGradientFill (juce::ColourGradient (accent, fill.getBottomLeft(), accentBright, fill.getTopRight(), false));
        g.fillRoundedRectangle (fill, 2.5f);
    }

    // Thumb
    const float across = (float) (horizontal ? slider.getHeight() : slider.getWidth());
    // The size follows the slider's breadth less 4, cut to a whole number: 22 gives 18, while 30
    // is held at 20. Whole sizes also keep the number of cache entries small.
    const int thumbSize = across < 16.0f ? 12 : juce::jlimit (12, 20, (int) (across - 4.0f));
    const float scale = physicalScale (g);
    drawImageCentred (g, getGlowImage (thumbSize, scale), scale, thumb);

    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (alpha (text, 0xa6));
        g.drawRoundedRectangle (fx + 1.0f, fy + 1.0f, fw - 2.0f, fh - 2.0f, 4.0f, 1.2f);
    }

    // Mark across the travel through the thumb centre
    const float half = 0.21f * (float) thumbSize;
    // Painted after the knob image, since it belongs on top of it and is not part of the cached
    // picture.
    g.setColour (alpha (text, 0xeb));
    if (horizontal)
        g.drawLine (thumb.x, thumb.y - half, thumb.x, thumb.y + half, 1.6f);
    else
        g.drawLine (thumb.x - half, thumb.y, thumb.x + half, thumb.y, 1.6f);
}

void GlassLookAndFeel::drawRotarySlider (Graphics& g, int x, int y, int width, int height, float position,
                                         float startAngle, float endAngle, juce::Slider& slider)
{
    using namespace palette;
    DisabledLayer layer (g, slider);

    // The six units taken off leave room for the dot on the ring and the outline, both of which
    // reach past the ring.
    const auto bounds = Rectangle<int> (x, y, width, height).toFloat().reduced (6.0f);
    const float d = juce::jmin (bounds.getWidth(), bounds.getHeight());
    const auto centre = bounds.getCentre();
    const float ringRadius = d * 0.5f - 4.5f;
    // For a 72 by 72 area d is 60, the ring radius 25.5 and inner about 16.8, which asks for a
    // knob image of size 34.
    const float inner = 0.66f * ringRadius;
    // Maps the proportion 0 to 1 linearly onto the sweep between the two end angles.
    const float angle = startAngle + position * (endAngle - startAngle);

    const float scale = physicalScale (g);
    drawImageCentred (g, getGlowImage (juce::jmax (10, juce::roundToInt (2.0f * inner)), scale), scale, centre);

    const auto outline = Rectangle<float> (d + 2.0f, d + 2.0f).withCentre (centre);
    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (alphaf (text, 0.65f));
        g.drawEllipse (outline, 1.3f);
    }
    else if (slider.isMouseOverOrDragging())
    {
        g.setColour (alphaf (text, 0.25f));
        g.drawEllipse (outline, 0.8f);
    }

    // Ticks need a gap of 10.5 between knob and ring, which is reached when d is about 71; smaller
    // dials go without.
    if (ringRadius - inner >= 10.5f)
    {
        // At the smallest gap the ticks run from inner + 2.5 to inner + 5.5; with more room they
        // grow to 3.3 at most and stay clear of the ring.
        const float r0 = inner + 2.5f, r1 = juce::jmin (ringRadius - 5.0f, inner + 5.8f);
        // Twenty intervals need 21 ticks, so both ends get one; numbers 0, 5, 10, 15 and 20 are
        // stronger.
        for (int i = 0; i <= 20; ++i)
        {
            const float a = startAngle + (float) i * (endAngle - startAngle) / 20.0f;
            // Angle 0 points up and y grows downwards, hence sine for x and negated cosine for y.
            const float sx = std::sin (a), cy = -std::cos (a);
            g.setColour (alphaf (tick, i % 5 == 0 ? 0.55f : 0.32f));
            g.drawLine (centre.x + sx * r0, centre.y + cy * r0, centre.x + sx * r1, centre.y + cy * r1, 1.0f);
        }
    }

    g.setColour (alpha (edge, 0xe6));
    strokeArc (g, centre.x, centre.y, ringRadius, startAngle, endAngle, 1.6f);

    // Close to the minimum the arc would be nothing but its round caps, so it is skipped.
    if (position > 0.004f)
    {
        g.setColour (alpha (accent, 0x29));
        // A wide, faint stroke goes under the narrow bright one and shows as a glow on both sides
        // of it.
        strokeArc (g, centre.x, centre.y, ringRadius, startAngle, angle, 9.0f);
        g.setGradientFill (juce::ColourGradient (accent, centre.x - ringRadius, centre.y + ringRadius,
                                                 accentBright, centre.x + ringRadius, centre.y - ringRadius, false));
        strokeArc (g, centre.x, centre.y, ringRadius, startAngle, angle, 3.0f);
    }

    const float sx = std::sin (angle), cy = -std::cos (angle);
    g.setColour (alpha (text, 0xeb));
    // The pointer runs from 45 % to 88 % of the knob radius, so it touches neither the centre nor
    // the rim.
    g.drawLine (centre.x + sx * 0.45f * inner, centre.y + cy * 0.45f * inner,
                centre.x + sx * 0.88f * inner, centre.y + cy * 0.88f * inner, 2.0f);

    // Marks the current angle on the ring. It is painted at every position, so the minimum is
    // visible even without a value arc.
    const juce::Point<float> dot (centre.x + sx * ringRadius, centre.y + cy * ringRadius);
    g.setColour (alpha (accentBright, 0x59));
    g.fillEllipse (Rectangle<float> (9.0f, 9.0f).withCentre (dot));
    g.setColour (accentBright);
    g.fillEllipse (Rectangle<float> (4.2f, 4.2f).withCentre (dot));
}

} // namespace tolvek5::glass
