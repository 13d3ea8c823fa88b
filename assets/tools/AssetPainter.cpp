// Paints the panel's artwork: keys, switches, knob bodies, value slots and the
// maker's wordmark, as 8-bit RGBA PNGs on a transparent ground.
//
//   brimvault_asset_painter OUT-DIR FILE-NAME [FILE-NAME ...]
//
// What to paint is read from each file name:
//   key-<W>x<H>-<up|down|lit>@<D>x.png     (W + 12) x (H + 12) units, a 6-unit margin
//   switch-<W>x<H>-<up|down|lit>@<D>x.png  the same, with the lamp at the left
//   knob-<R>@<D>x.png                      (2R + 18) units square, body radius R
//   slot-<W>x<H>@<D>x.png                  (W + 8) x (H + 8) units, a 4-unit margin
//   orvane-logo@<D>x.png                   101.5 x 24 units, rounded down
// D is the number of pixels per design unit. The vector recipes are those the
// panel falls back to when an image is missing, so both look alike.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <vector>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

juce::Colour alphaByte (juce::uint32 rgb, int alpha)
{
    return juce::Colour ((juce::uint32) (alpha << 24) | (rgb & 0xffffffu));
}

juce::Colour alphaFraction (juce::uint32 rgb, float f)
{
    return alphaByte (rgb, juce::jlimit (0, 255, (int) std::lround (f * 255.0f)));
}

juce::Path roundedRect (juce::Rectangle<float> r, float radius)
{
    juce::Path p;
    p.addRoundedRectangle (r, juce::jmin (radius, r.getWidth() * 0.5f, r.getHeight() * 0.5f));
    return p;
}

juce::Path circle (float cx, float cy, float r)
{
    juce::Path p;
    p.addEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    return p;
}

// Three running means per direction: a cheap, close stand-in for a Gaussian.
void blurLine (float* values, int count, int stride, int r, std::vector<float>& scratch)
{
    scratch.resize ((size_t) count);
    for (int pass = 0; pass < 3; ++pass)
    {
        double sum = 0.0;
        for (int j = -r; j <= r; ++j)
            if (j >= 0 && j < count)
                sum += values[j * stride];

        for (int j = 0; j < count; ++j)
        {
            scratch[(size_t) j] = (float) (sum / (2 * r + 1));
            const int add = j + r + 1, drop = j - r;
            if (add < count)
                sum += values[add * stride];
            if (drop >= 0)
                sum -= values[drop * stride];
        }

        for (int j = 0; j < count; ++j)
            values[j * stride] = scratch[(size_t) j];
    }
}

// A soft shadow or glow of a path (design units), composited over what the
// image already holds. Coverage fades out over the last units before the
// image's edge, so a shadow cut by the margin has no hard border.
void drawShadow (juce::Image& image, float d, const juce::Path& path, juce::Colour colour, float radius,
                 juce::Point<float> offset, float edgeFade = 1.5f)
{
    const int w = image.getWidth(), h = image.getHeight();
    juce::Image mask (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);
        g.fillPath (path, juce::AffineTransform::translation (offset).scaled (d));
    }

    std::vector<float> values ((size_t) (w * h));
    {
        const juce::Image::BitmapData bits (mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                values[(size_t) (y * w + x)] = *bits.getPixelPointer (x, y) / 255.0f;
    }

    const float sigma = radius * 0.5f * d;
    if (sigma > 0.3f)
    {
        const int r = juce::jmax (1, (int) std::floor (std::sqrt (4.0f * sigma * sigma + 1.0f) / 2.0f));
        std::vector<float> scratch;
        for (int y = 0; y < h; ++y)
            blurLine (values.data() + y * w, w, 1, r, scratch);
        for (int x = 0; x < w; ++x)
            blurLine (values.data() + x, h, w, r, scratch);
    }

    const float fadePixels = juce::jmax (1.0f, edgeFade * d);
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const float edge = (float) juce::jmin (juce::jmin (x, w - 1 - x), juce::jmin (y, h - 1 - y)) + 0.5f;
            const float fade = juce::jlimit (0.0f, 1.0f, edge / fadePixels);
            const float a = colour.getFloatAlpha() * values[(size_t) (y * w + x)] * fade * fade * (3.0f - 2.0f * fade);
            if (a < 0.001f)
                continue;

            // Premultiplied "over": source (colour × a) on top of the pixel.
            auto* p = reinterpret_cast<juce::PixelARGB*> (bits.getPixelPointer (x, y));
            const float keep = 1.0f - a;
            const auto mix = [&] (float source, juce::uint8 dest) {
                return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (source * a * 255.0f + dest * keep));
            };
            p->setARGB (mix (1.0f, p->getAlpha()), mix (colour.getFloatRed(), p->getRed()),
                        mix (colour.getFloatGreen(), p->getGreen()), mix (colour.getFloatBlue(), p->getBlue()));
        }
    }
}

// A hash of the pixel position in -1 .. 1, so the grain is the same on every run.
float hashNoise (juce::uint32 x, juce::uint32 y)
{
    juce::uint32 h = y * 668265263u + x * 374761393u;
    h ^= h >> 13;
    h *= 1274126177u;
    h ^= h >> 16;
    return ((float) ((h >> 10) & 1023) / 1023.0f + (float) (h & 1023) / 1023.0f + (float) ((h >> 20) & 1023) / 1023.0f - 1.5f) / 1.5f;
}

// Grain inside a disc (design units), multiplying the colour channels.
void addDiscGrain (juce::Image& image, float d, float cx, float cy, float r, float amount)
{
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readWrite);
    const int x0 = juce::jmax (0, (int) std::floor ((cx - r) * d)), x1 = juce::jmin (image.getWidth(), (int) std::ceil ((cx + r) * d));
    const int y0 = juce::jmax (0, (int) std::floor ((cy - r) * d)), y1 = juce::jmin (image.getHeight(), (int) std::ceil ((cy + r) * d));

    for (int y = y0; y < y1; ++y)
    {
        for (int x = x0; x < x1; ++x)
        {
            const float dx = (float) x + 0.5f - cx * d, dy = (float) y + 0.5f - cy * d;
            if (dx * dx + dy * dy > r * r * d * d)
                continue;

            auto* p = reinterpret_cast<juce::PixelARGB*> (bits.getPixelPointer (x, y));
            const float f = 1.0f + hashNoise ((juce::uint32) x, (juce::uint32) y) * amount * 140.0f / 255.0f;
            const auto scaled = [&] (juce::uint8 c) {
                // Premultiplied: a channel may not pass its alpha.
                return (juce::uint8) juce::jlimit (0, (int) p->getAlpha(), (int) std::floor (c * f + 0.5f));
            };
            p->setARGB (p->getAlpha(), scaled (p->getRed()), scaled (p->getGreen()), scaled (p->getBlue()));
        }
    }
}

void strokeArc (juce::Graphics& g, float cx, float cy, float r, float from, float to, float width, juce::Colour c)
{
    juce::Path p;
    p.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
    g.setColour (c);
    g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

enum class KeyState { up, down, lit };

// A key or switch of W × H units, drawn at (6, 6) in its image.
void paintKey (juce::Image& image, float d, float w, float h, KeyState state, bool isSwitch)
{
    const juce::Rectangle<float> key (6.0f, 6.0f, w, h);
    const auto outline = roundedRect (key, juce::jmin (w * 0.5f, h * 0.5f, 4.0f));

    // Margin: a raised key throws a soft shadow, a pressed one sits almost flat,
    // a lit one adds a faint glow of its own colour.
    if (state == KeyState::down)
        drawShadow (image, d, outline, alphaFraction (0x000000, 0.35f), 2.0f, { 0.0f, 0.5f });
    else
        drawShadow (image, d, outline, alphaFraction (0x000000, 0.55f), 5.0f, { 0.0f, 1.5f });
    if (state == KeyState::lit)
        drawShadow (image, d, outline, alphaFraction (0x2aa8ff, 0.2f), 8.0f, { 0.0f, 0.0f });

    const auto inner = juce::Rectangle<float> (key.getX() + 2.5f, key.getY() + 2.5f, juce::jmax (0.0f, w - 5.0f), juce::jmax (0.0f, h - 5.0f));
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (d));

        g.setColour (juce::Colour (0xff16181c));
        g.fillPath (outline);

        const juce::Colour face (state == KeyState::lit ? 0xff1f4a6c : state == KeyState::down ? 0xff1d2026 : 0xff2a2e35);

        // The face is lit from above: lighter at the top when raised, darker when pressed.
        const auto top = state == KeyState::down ? face.darker (0.12f) : face.brighter (0.08f);
        const auto bottom = state == KeyState::down ? face.brighter (0.04f) : face.darker (0.1f);
        g.setGradientFill (juce::ColourGradient (top, 0.0f, inner.getY(), bottom, 0.0f, inner.getBottom(), false));
        g.fillPath (roundedRect (inner, 1.5f));

        const int highlight = state == KeyState::lit ? 0x24 : state == KeyState::up ? 0x14 : 0x06;
        const float lineWidth = juce::jmax (0.0f, inner.getWidth() - 3.0f);
        g.setColour (alphaByte (0xffffff, highlight));
        g.fillRect (inner.getX() + 1.5f, inner.getY(), lineWidth, 0.75f);
        g.setColour (alphaByte (0x000000, state == KeyState::down ? 0x20 : 0x38));
        g.fillRect (inner.getX() + 1.5f, inner.getBottom() - 0.75f, lineWidth, 0.75f);
    }

    if (! isSwitch)
        return;

    // The lamp, centred in the 18 units left of the legend; lit, it glows.
    const float lx = key.getX() + 10.0f, ly = key.getCentreY(), lr = 3.0f;
    if (state == KeyState::lit)
        drawShadow (image, d, circle (lx, ly, lr), alphaFraction (0x22ccff, 0.6f), 5.0f, { 0.0f, 0.0f });

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (d));
    g.setColour (alphaByte (0x000000, state == KeyState::lit ? 0x40 : 0x70));
    g.fillPath (circle (lx, ly + 0.4f, lr + 0.8f));

    if (state == KeyState::lit)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe6f8ff), lx - 0.8f, ly - 0.9f,
                                                 juce::Colour (0xff22b8f0), lx + lr, ly + lr, true));
        g.fillPath (circle (lx, ly, lr));
    }
    else
    {
        const bool down = state == KeyState::down;
        g.setGradientFill (juce::ColourGradient (juce::Colour (down ? 0xff08090c : 0xff0b0d11), lx, ly - lr,
                                                 juce::Colour (down ? 0xff121419 : 0xff191c22), lx, ly + lr, false));
        g.fillPath (circle (lx, ly, lr));
        strokeArc (g, lx, ly, lr - 0.4f, pi * 0.6f, pi * 1.4f, 0.6f, alphaByte (0xffffff, 0x18));
    }
}

// A knob body of radius R, centred in its (2R + 18)-unit image.
void paintKnob (juce::Image& image, float d, float bodyRadius)
{
    // The two knobs of the panel: the large DRIVE knob and the small ones.
    const bool large = bodyRadius >= 30.0f;
    const float R = bodyRadius, c = large ? 26.0f : 12.5f, ridge = large ? 4.0f : 3.0f;
    const float cx = R + 9.0f, cy = R + 9.0f;

    drawShadow (image, d, circle (cx, cy, R), alphaByte (0x010205, 0xb2), 9.0f, { 0.0f, 4.0f }, 3.0f);

    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (d));
        g.setColour (juce::Colour (0xff121519));
        g.fillPath (circle (cx, cy, R));

        // Knurl at the rim, lit from above (angles clockwise from the positive x axis).
        const int n = (int) std::lround (R * 5.6f);
        for (int i = 0; i < n; ++i)
        {
            const float theta = 2.0f * pi * (float) i / (float) n;
            const float s = 0.5f - 0.5f * std::sin (theta);
            const juce::Line<float> line (cx + std::cos (theta) * (R - ridge), cy + std::sin (theta) * (R - ridge),
                                          cx + std::cos (theta) * R, cy + std::sin (theta) * R);
            g.setColour (i % 2 == 1 ? alphaFraction (0xffffff, 0.06f * s + 0.025f) : alphaFraction (0x000000, 0.12f * (1.0f - s) + 0.18f));
            g.drawLine (line, 1.0f);
        }

        juce::ColourGradient cap (juce::Colour (0xff272a31), 0.0f, cy - c, juce::Colour (0xff131519), 0.0f, cy + c, false);
        cap.addColour (0.5, juce::Colour (0xff1b1e24));
        g.setGradientFill (cap);
        g.fillPath (circle (cx, cy, c));
    }

    addDiscGrain (image, d, cx, cy, c, 0.2f);

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (d));
    const float quarter = pi * 0.5f;
    strokeArc (g, cx, cy, c, 3.3929203f + quarter, 6.031858f + quarter, 1.0f, alphaByte (0xffffff, 0x26));
    strokeArc (g, cx, cy, c, 0.15707964f + quarter, 2.984513f + quarter, 1.0f, alphaByte (0x000000, 0x80));
    strokeArc (g, cx, cy, R - 0.5f, 3.6128316f + quarter, 5.811947f + quarter, 1.0f, alphaByte (0xffffff, 0x14));

    if (! large)
        return;

    // The large knob's cap holds a recessed centre inside its pointer's travel.
    g.setColour (juce::Colour (0xff090b0f));
    g.fillPath (circle (cx, cy, 20.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff030407), 0.0f, cy + 19.0f, juce::Colour (0xff0b0d12), 0.0f, cy - 19.0f, false));
    g.fillPath (circle (cx, cy, 19.0f));
    strokeArc (g, cx, cy, 20.0f, 0.6f * pi, 1.4f * pi, 1.0f, alphaByte (0xffffff, 23));
}

// A value slot of W × H units, drawn at (4, 4) in its image.
void paintSlot (juce::Image& image, float d, float w, float h)
{
    const juce::Rectangle<float> slot (4.0f, 4.0f, w, h);
    const float r = juce::jmin (w * 0.5f, h * 0.5f, 4.0f);

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (d));
    g.setColour (alphaByte (0xffffff, 0x0d));
    g.fillPath (roundedRect (slot.translated (0.0f, 1.0f), r));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff07090d), 0.0f, slot.getY(), juce::Colour (0xff0c0e13), 0.0f, slot.getBottom(), false));
    g.fillPath (roundedRect (slot, r));
    g.setColour (alphaByte (0x000000, 0x99));
    g.fillRect (slot.getX() + 2.0f, slot.getY(), w - 4.0f, 1.0f);
}

// The maker's wordmark, "orvane" in lower case: monoline letters built from
// circles and straight strokes on an x-height of 10 letter units.
juce::Path wordmark()
{
    juce::Path centre;
    float x = 0.0f;
    const float gap = 3.3f;

    const auto bowl = [&centre] (float left) { centre.addEllipse (left, 0.0f, 9.0f, 10.0f); };

    // o
    bowl (x);
    x += 9.0f + gap;

    // r: stem and a shoulder rising to the x-height
    centre.startNewSubPath (x, 10.0f);
    centre.lineTo (x, 0.0f);
    centre.startNewSubPath (x, 5.0f);
    centre.addCentredArc (x + 4.5f, 5.0f, 4.5f, 5.0f, 0.0f, 1.5f * pi, 2.0f * pi, false);
    x += 5.5f + gap;

    // v
    centre.startNewSubPath (x, 0.0f);
    centre.lineTo (x + 4.25f, 10.0f);
    centre.lineTo (x + 8.5f, 0.0f);
    x += 8.5f + gap;

    // a: single-storey bowl and stem
    bowl (x);
    centre.startNewSubPath (x + 9.0f, 0.0f);
    centre.lineTo (x + 9.0f, 10.0f);
    x += 9.0f + gap;

    // n: stem and arch
    centre.startNewSubPath (x, 10.0f);
    centre.lineTo (x, 0.0f);
    centre.startNewSubPath (x, 5.0f);
    centre.addCentredArc (x + 4.25f, 5.0f, 4.25f, 5.0f, 0.0f, 1.5f * pi, 2.5f * pi, false);
    centre.lineTo (x + 8.5f, 10.0f);
    x += 8.5f + gap;

    // e: bar, then the bowl round from its right end, open at the lower right
    centre.startNewSubPath (x, 5.0f);
    centre.lineTo (x + 9.0f, 5.0f);
    centre.addCentredArc (x + 4.5f, 5.0f, 4.5f, 5.0f, 0.0f, 0.5f * pi, 0.5f * pi - 2.0f * pi + 0.85f, false);

    juce::Path outline;
    juce::PathStrokeType (2.1f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (outline, centre);
    return outline;
}

void paintLogo (juce::Image& image, float d)
{
    auto mark = wordmark();
    const auto bounds = mark.getBounds();

    // Fit the 101.5 × 24-unit box with air around, left-aligned, centred vertically.
    const float f = juce::jmin ((101.5f - 5.0f) / bounds.getWidth(), (24.0f - 9.0f) / bounds.getHeight());
    mark.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                             .scaled (f)
                             .translated (1.5f, 12.0f - bounds.getHeight() * f * 0.5f));

    const auto placed = mark.getBounds();
    drawShadow (image, d, mark, alphaByte (0x000000, 0x80), 1.5f, { 0.0f, 0.75f }, 0.5f);

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (d));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff2f5f8), 0.0f, placed.getY(), juce::Colour (0xffb7bdc7), 0.0f, placed.getBottom(), false));
    g.fillPath (mark);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
}

int fail (const juce::String& message)
{
    std::fprintf (stderr, "brimvault_asset_painter: %s\n", message.toRawUTF8());
    return 1;
}

int paint (const juce::File& dir, const std::string& name)
{
    static const std::regex keyName (R"((key|switch)-(\d+)x(\d+)-(up|down|lit)@(\d)x\.png)");
    static const std::regex knobName (R"(knob-(\d+)@(\d)x\.png)");
    static const std::regex slotName (R"(slot-(\d+)x(\d+)@(\d)x\.png)");
    static const std::regex logoName (R"(orvane-logo@(\d)x\.png)");

    std::smatch m;
    juce::Image image;
    const auto make = [&image] (float unitsWide, float unitsHigh, float d) {
        image = juce::Image (juce::Image::ARGB, (int) std::floor (unitsWide * d), (int) std::floor (unitsHigh * d), true, juce::SoftwareImageType());
    };

    if (std::regex_match (name, m, keyName))
    {
        const float w = std::stof (m[2]), h = std::stof (m[3]), d = std::stof (m[5]);
        const auto state = m[4] == "up" ? KeyState::up : m[4] == "down" ? KeyState::down : KeyState::lit;
        make (w + 12.0f, h + 12.0f, d);
        paintKey (image, d, w, h, state, m[1] == "switch");
    }
    else if (std::regex_match (name, m, knobName))
    {
        const float r = std::stof (m[1]), d = std::stof (m[2]);
        make (2.0f * r + 18.0f, 2.0f * r + 18.0f, d);
        paintKnob (image, d, r);
    }
    else if (std::regex_match (name, m, slotName))
    {
        const float w = std::stof (m[1]), h = std::stof (m[2]), d = std::stof (m[3]);
        make (w + 8.0f, h + 8.0f, d);
        paintSlot (image, d, w, h);
    }
    else if (std::regex_match (name, m, logoName))
    {
        const float d = std::stof (m[1]);
        make (101.5f, 24.0f, d);
        paintLogo (image, d);
    }
    else
    {
        return fail ("no artwork is known by the name " + juce::String (name));
    }

    const auto file = dir.getChildFile (juce::String (name));
    if (! writePng (image, file))
        return fail ("cannot write " + file.getFullPathName());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return fail ("usage: brimvault_asset_painter OUT-DIR FILE-NAME ...");

    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));
    if (! dir.createDirectory())
        return fail ("cannot create " + dir.getFullPathName());

    for (int i = 2; i < argc; ++i)
        if (paint (dir, argv[i]) != 0)
            return 1;

    return 0;
}
