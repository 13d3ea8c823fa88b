#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <map>

// The editor's typefaces and text: the three embedded faces, the style record
// every caller asks through, measuring and placing by ink, and drawing as
// cached coverage masks blended straight into a layer. Message thread only.
namespace brimvault::ui::type
{
// Typeface indexes.
enum Typeface : int
{
    archivoRegular = 0,   // Archivo 400
    archivoSemibold = 1,  // Archivo 600
    plexMono = 2          // IBM Plex Mono, regular
};

// Alignments of placeText.
enum Alignment : int
{
    alignLeft = 0,
    alignCentre = 1,
    alignRight = 2
};

// How a caller asks for text. Callers keep their styles as constants.
struct TextStyle
{
    int weight = 400;       // 400 or 600; anything from 600 up is the semibold face
    float size = 11.0f;     // design units; capitals are 0.686 × size high (0.698 × size in monospace)
    float tracking = 0.0f;  // extra space after each glyph, as a fraction of size
    bool uppercase = false; // the text is upper-cased before it is measured, placed or drawn
    int kind = 0;           // 1 = monospace; anything else is proportional
};

// Per-kind metrics, as fractions of a style's size.
struct KindMetrics
{
    float ascent, descent, capHeight;
};
constexpr KindMetrics proportionalMetrics { 0.878f, 0.21f, 0.686f };
constexpr KindMetrics monospaceMetrics { 1.025f, 0.275f, 0.698f };

// A measured text in design units at scale 1, from the pen on the baseline.
struct TextMetrics
{
    float advance = 0.0f;   // where the next text would start, without the tracking after the last glyph
    float inkLeft = 0.0f;   // horizontal extent of the outlines
    float inkRight = 0.0f;
    float inkTop = 0.0f;    // height of the outlines above the baseline, positive upwards
    float inkBottom = 0.0f; // depth below the baseline, positive downwards
};

// A text's coverage and the pixel offset of its top-left corner from the pen.
struct TextSprite
{
    juce::Image image; // single channel; null for a text without outlines
    int x = 0;
    int y = 0;
};

// A laid-out line of text and its width in pixels (tracking included).
struct ShapedText
{
    juce::GlyphArrangement glyphs;
    float width = 0.0f;
};

// The process-wide cache of typefaces, cap-height factors and text masks.
class Cache : public juce::DeletedAtShutdown
{
public:
    static Cache& getInstance();
    static Cache* getInstanceWithoutCreating() noexcept;
    ~Cache() override;

    // Past this many sprites, the next new one empties the map first.
    static constexpr size_t spriteLimit = 2048;

    std::map<int, juce::Typeface::Ptr> typefaces; // null where loading failed
    std::map<int, float> sizeFactors;
    std::map<juce::String, TextSprite> sprites;

private:
    Cache() = default;
    static Cache* instance;

    JUCE_DECLARE_NON_COPYABLE (Cache)
};

// The framework's default look-and-feel, with Archivo 400 as its sans-serif face.
class ArchivoDefault : public juce::LookAndFeel_V4, public juce::DeletedAtShutdown
{
public:
    static ArchivoDefault& getInstance();
    static ArchivoDefault* getInstanceWithoutCreating() noexcept;
    ~ArchivoDefault() override;

    // The default sans-serif face asked for in a bold style draws in the
    // embedded Archivo 600: the 400 face has no bold of its own, and the
    // framework would otherwise draw bold text in it unchanged.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    ArchivoDefault();
    static std::atomic<ArchivoDefault*> instance;

    JUCE_DECLARE_NON_COPYABLE (ArchivoDefault)
};

// The face a style draws in: plexMono for kind 1, else by weight.
int faceFor (const TextStyle& style) noexcept;
const KindMetrics& metricsFor (const TextStyle& style) noexcept;

// The embedded face, loaded once; null when its file is missing (a later call tries again).
juce::Typeface::Ptr loadTypeface (int face);

// The factor by which a style's size becomes the font height, so that its
// capitals come out at the kind's cap height whatever the face's proportions.
float capHeight (const TextStyle& style);

// A face at a font height (ascender − descender, in pixels); the framework's
// default font when the face did not load.
juce::Font fontAt (int face, float height);

// The style's font at a scale, its tracking given as an extra kerning factor.
juce::Font fontFor (const TextStyle& style, float scale);

// The text on one line at (0, 0), glyph i moved right by i × tracking × size × scale.
// The style's case is not applied here.
ShapedText shapeText (const TextStyle& style, const juce::String& text, float scale);

// The text as the style shows it (upper-cased when the style says so).
juce::String displayedText (const TextStyle& style, const juce::String& text);

TextMetrics measureText (const TextStyle& style, const juce::String& text);

// The pen position, in whole design units, that puts the text's ink at x
// (left, centred or right) on baseline y. With stableDigits a centred or right
// aligned number is placed by its advance, so that it does not jitter as its
// digits change.
juce::Point<float> placeText (const TextStyle& style, const juce::String& text, float x, float y,
                              int alignment, bool stableDigits);

// The 256-entry table turning mask coverage into blend weight for a colour:
// gamma 0.65 for bright colours, 0.85 for dark ones, scaled by the alpha.
std::array<juce::uint8, 256> coverageTable (juce::Colour colour) noexcept;

// Draws the text with its pen at (x, y) (design units, on the baseline) into
// an ARGB image at the scale, clipped to the image and to clip when clip is not
// empty; the target is treated as opaque. Returns the text's box in design
// units, or an empty rectangle when nothing could be drawn.
juce::Rectangle<float> drawText (juce::Image& target, float scale, const TextStyle& style, const juce::String& text,
                                 float x, float y, juce::Colour colour, juce::Rectangle<int> clip);
} // namespace brimvault::ui::type
