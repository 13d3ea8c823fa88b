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
