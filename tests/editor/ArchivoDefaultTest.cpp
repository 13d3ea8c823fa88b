#include <brimvault/editor/Type.h>

#include <gtest/gtest.h>

using namespace brimvault::ui::type;

TEST (ArchivoDefaultTest, InstallsArchivoAsTheDefaultSansSerifFaceUntilDeleted)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    ASSERT_EQ (ArchivoDefault::getInstanceWithoutCreating(), nullptr);

    auto& lnf = ArchivoDefault::getInstance();
    EXPECT_EQ (&ArchivoDefault::getInstance(), &lnf);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &lnf);

    const auto typeface = lnf.getTypefaceForFont (juce::Font (14.0f));
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface, loadTypeface (archivoRegular));

    delete &lnf;
    EXPECT_EQ (ArchivoDefault::getInstanceWithoutCreating(), nullptr);
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), static_cast<juce::LookAndFeel*> (&lnf));
}

namespace
{
// The ink a text leaves: the sum of the coverage of every pixel it touches,
// drawn white on black through the framework's own text path.
double inkOf (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 1200, 90, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawSingleLineText (text, 8, 66);
    }
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    double ink = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ink += pixels.getPixelColour (x, y).getFloatAlpha();
    return ink;
}
} // namespace

// Controls that ask the default sans-serif face for bold (buttons, combo
// boxes, slider values, tooltip headings) must come out in the 600 face:
// measured by the pixels drawn, not by the font object's flags.
TEST (ArchivoDefaultTest, BoldTextDrawsInTheSemiboldFace)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    auto& lnf = ArchivoDefault::getInstance();
    ASSERT_NE (loadTypeface (archivoRegular), nullptr);
    ASSERT_NE (loadTypeface (archivoSemibold), nullptr);

    const juce::String text ("Bold and Regular 0123 LIMIT");
    const float height = 40.0f;
    const auto sans = juce::Font::getDefaultSansSerifFontName();

    const double bold = inkOf (juce::Font (sans, "Bold", height), text);
    const double regular = inkOf (juce::Font (sans, "Regular", height), text);
    const double face600 = inkOf (juce::Font (loadTypeface (archivoSemibold)).withHeight (height), text);
    const double face400 = inkOf (juce::Font (loadTypeface (archivoRegular)).withHeight (height), text);

    EXPECT_NEAR (bold, face600, face600 * 1e-6);
    EXPECT_NEAR (regular, face400, face400 * 1e-6);
    // The 600 face covers about a quarter more than the 400 face.
    EXPECT_GT (bold, regular * 1.15) << "bold " << bold << ", regular " << regular;

    delete &lnf;
}
