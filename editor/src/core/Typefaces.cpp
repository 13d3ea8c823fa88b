/*
 * Turns text styles into fonts and installs the default look and feel. A style picks a face, the
 * face is loaded once from the embedded resources, and a factor measured from its outline makes
 * capitals come out at the height the style's metrics ask for. Typefaces and factors live in the
 * shared Cache, which is created on first use, also by the look and feel's constructor when it
 * loads its face.
 */
#include <brimvault/assets/Assets.h>
#include <brimvault/editor/Type.h>

#include <cstring>

namespace brimvault::ui::type
{
namespace
{
const char* fileNameOf (int face) noexcept
{
    switch (face)
    {
        case archivoRegular: return "ArchivoBrimvault-400.ttf";
        case archivoSemibold: return "ArchivoBrimvault-600.ttf";
        case plexMono: return "IBMPlexMono-Regular.ttf";
        default: return nullptr;
    }
}

// Moves and closed sub-paths alone do not count: without a segment there is no height to measure.
bool hasSegments (const juce::Path& path)
{
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::quadraticTo
            || it.elementType == juce::Path::Iterator::cubicTo)
            return true;
    return false;
}
} // namespace

//==============================================================================
Cache* Cache::instance = nullptr;

Cache& Cache::getInstance()
{
    if (instance == nullptr)
        instance = new Cache();
    return *instance;
}

Cache* Cache::getInstanceWithoutCreating() noexcept
{
    return instance;
}

// After this the next getInstance() builds a fresh, empty cache.
Cache::~Cache()
{
    if (instance == this)
        instance = nullptr;
}

//==============================================================================
std::atomic<ArchivoDefault*> ArchivoDefault::instance { nullptr };

ArchivoDefault& ArchivoDefault::getInstance()
{
    if (auto* existing = instance.load())
        return *existing;

    // The constructor runs while `instance` is still null, so it must not call getInstance(),
    // which would recurse.
    auto* created = new ArchivoDefault();
    instance.store (created);
    return *created;
}

ArchivoDefault* ArchivoDefault::getInstanceWithoutCreating() noexcept
{
    return instance.load();
}

ArchivoDefault::ArchivoDefault()
{
    // Without the embedded face the framework's own sans-serif face stays.
    if (auto face = loadTypeface (archivoRegular))
        setDefaultSansSerifTypeface (face);

    juce::LookAndFeel::setDefaultLookAndFeel (this);
}

ArchivoDefault::~ArchivoDefault()
{
    // Detached first, so that JUCE stops using this object before it is gone.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    auto* self = this;
    instance.compare_exchange_strong (self, nullptr);
}

juce::Typeface::Ptr ArchivoDefault::getTypefaceForFont (const juce::Font& font)
{
    // Only bold fonts that name the default sans-serif are redirected; an explicitly named
    // typeface goes to the base class, as does bold when the semibold face fails to load.
    if (font.isBold() && font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        if (auto semibold = loadTypeface (archivoSemibold))
            return semibold;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
int faceFor (const TextStyle& style) noexcept
{
    if (style.kind == 1)
        return plexMono;
    return style.weight >= 600 ? archivoSemibold : archivoRegular;
}

// Must test `kind` as faceFor() does, or a face would be scaled by the other kind's metrics.
const KindMetrics& metricsFor (const TextStyle& style) noexcept
{
    return style.kind == 1 ? monospaceMetrics : proportionalMetrics;
}

juce::Typeface::Ptr loadTypeface (int face)
{
    // A null entry means not loaded yet, so a failed load is tried again on the next call.
    auto& entry = Cache::getInstance().typefaces[face];

    if (entry == nullptr)
    {
        const char* wanted = fileNameOf (face);

        for (int i = 0; wanted != nullptr && i < assets::resourceCount(); ++i)
        {
            if (std::strcmp (assets::originalFileName (i), wanted) != 0)
                continue;

            int size = 0;
            if (const char* data = assets::findResource (assets::resourceName (i), size); data != nullptr && size > 0)
                entry = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
            break;
        }
    }

    return entry;
}

juce::Font fontAt (int face, float height)
{
    if (auto typeface = loadTypeface (face))
        return juce::Font (typeface).withHeight (height);
    return juce::Font (height);
}

// Returns the multiplier from style size to font height. If the metrics ask for 0.70 and H
// measures 0.63, the factor is 1.111: size 18 gives font height 20 and capitals 12.6 high, which
// is 0.70 x 18.
float capHeight (const TextStyle& style)
{
    const int face = faceFor (style);
    auto& factors = Cache::getInstance().sizeFactors;

    // The face alone is enough as key, because it also settles which metrics apply.
    if (const auto hit = factors.find (face); hit != factors.end())
        return hit->second;

    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (fontAt (face, 100.0f), "H", 0.0f, 0.0f, 1.0e10f, false);
    juce::Path outline;
    glyphs.createPath (outline);

    // The cap height as a fraction of the font height; a plausible guess when
    // there is no outline to measure.
    float measured = hasSegments (outline) ? -outline.getBounds().getY() / 100.0f : 0.63f;
    // Negated to catch NaN as well as zero, which the division below could not take.
    if (! (measured > 0.0f))
        measured = 0.63f;
    const float factor = metricsFor (style).capHeight / measured;

    factors[face] = factor;
    return factor;
}

juce::Font fontFor (const TextStyle& style, float scale)
{
    const float factor = capHeight (style);
    // JUCE multiplies the kerning factor by the font height, which already holds `factor`;
    // dividing it out leaves tracking x size x scale, the same step shapeText() uses.
    return fontAt (faceFor (style), factor * scale * style.size).withExtraKerningFactor (style.tracking / factor);
}
} // namespace brimvault::ui::type
