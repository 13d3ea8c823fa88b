#include <brimvault/editor/Type.h>

#include <gtest/gtest.h>

using namespace brimvault::ui::type;

TEST (TypefaceTest, EveryFaceLoadsFromItsEmbeddedFileOnce)
{
    const char* families[] = { "Archivo", "Archivo", "IBM Plex Mono" };

    for (int face = 0; face < 3; ++face)
    {
        SCOPED_TRACE (face);
        const auto typeface = loadTypeface (face);
        ASSERT_NE (typeface, nullptr);
        EXPECT_TRUE (typeface->getName().startsWith (families[face])) << typeface->getName();
        EXPECT_EQ (loadTypeface (face), typeface);
    }

    // The two Archivo weights are different faces.
    const auto regular = fontAt (archivoRegular, 100.0f), semibold = fontAt (archivoSemibold, 100.0f);
    EXPECT_GT (semibold.getStringWidthFloat ("Hamburg"), regular.getStringWidthFloat ("Hamburg"));

    // An unknown face index falls back to the framework's font rather than failing.
    EXPECT_EQ (loadTypeface (7), nullptr);
    EXPECT_FLOAT_EQ (fontAt (7, 12.0f).getHeight(), 12.0f);
}

TEST (TypefaceTest, StylesPickTheirFaceByKindThenWeight)
{
    struct Case
    {
        int weight, kind, face;
    };
    const Case cases[] = { { 400, 0, 0 }, { 599, 0, 0 }, { 600, 0, 1 }, { 900, 0, 1 },
                           { 400, 1, 2 }, { 600, 1, 2 }, { 600, 2, 1 }, { 400, -1, 0 } };

    for (const auto& c : cases)
    {
        TextStyle style;
        style.weight = c.weight;
        style.kind = c.kind;
        EXPECT_EQ (faceFor (style), c.face) << c.weight << " " << c.kind;
    }
}

TEST (TypefaceTest, CapHeightFactorsMakeCapitalsAFixedFractionOfTheSize)
{
    struct Case
    {
        int weight, kind;
        float capFraction;
    };
    const Case cases[] = { { 400, 0, 0.686f }, { 600, 0, 0.686f }, { 400, 1, 0.698f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.weight + c.kind);
        TextStyle style;
        style.weight = c.weight;
        style.kind = c.kind;
        style.size = 100.0f;

        // The real faces set capitals lower than their font height: the factor enlarges them.
        const float factor = capHeight (style);
        EXPECT_GT (factor, 0.95f);
        EXPECT_LT (factor, 1.35f);
        EXPECT_EQ (Cache::getInstance().sizeFactors.at (faceFor (style)), factor);

        // Whatever the face, "H" of size 100 stands capFraction × 100 units tall on the baseline.
        const auto h = measureText (style, "H");
        EXPECT_NEAR (h.inkTop, c.capFraction * 100.0f, 0.35f);
        EXPECT_NEAR (h.inkBottom, 0.0f, 0.35f);

        // The font of a style is its size times the factor times the scale high.
        EXPECT_NEAR (fontFor (style, 2.0f).getHeight(), factor * 200.0f, 1.0e-3f);
    }
}

TEST (TypefaceTest, FontForTurnsTrackingIntoKerning)
{
    TextStyle style;
    style.weight = 600;
    style.size = 13.0f;
    style.tracking = 0.1538f;

    const auto font = fontFor (style, 1.5f);
    EXPECT_NEAR (font.getExtraKerningFactor() * font.getHeight(), style.tracking * style.size * 1.5f, 1.0e-4f);
}
