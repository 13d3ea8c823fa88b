/*
 * Checks the glass look-and-feel without a window: its glow-image cache, its fonts, its accent
 * colours and what it paints for buttons and sliders. The cache tests read two signals together:
 * the render counter, and image equality, which in JUCE means sharing the same pixel data. The
 * painting tests draw a control into a transparent picture and read pixels back. Each test gets a
 * new fixture, so neither render counts nor accents carry over from another test.
 */
#include <tolvek5/glass/GlassLookAndFeel.h>

#include <gtest/gtest.h>

using tolvek5::glass::GlassLookAndFeel;

namespace
{
struct Glass : ::testing::Test
{
    // Declared before lnf, so JUCE is running while the look-and-feel is built and until after it
    // is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    GlassLookAndFeel lnf;
};

juce::Image paint (juce::Component& c)
{
    // The component needs non-zero bounds before this call. The image starts fully transparent, so
    // any alpha read from it comes from the component's own drawing.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// The largest alpha in a picture.
int maxAlpha (const juce::Image& image)
{
    int best = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            best = juce::jmax (best, (int) image.getPixelAt (x, y).getAlpha());
    return best;
}
} // namespace

TEST_F (Glass, AlternatingSizesReuseTheirImages)
{
    const auto a = lnf.getGlowImage (20, 1.0f);
    const auto b = lnf.getGlowImage (40, 1.0f);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (lnf.getGlowImage (20, 1.0f), a);
        EXPECT_EQ (lnf.getGlowImage (40, 1.0f), b);
    }
    // Twelve requests, two renders: the ten in the loop were all hits.
    EXPECT_EQ (lnf.getGlowRenderCount(), 2);
    // Canvas: body max(n, 8) with a margin of ceil(0.3 n) each side.
    EXPECT_EQ (a.getWidth(), 20 + 2 * 6);
    // Size 4 is raised to 8, its margin is ceil(2.4) = 3, and the 14 units at scale 2 give 28
    // pixels.
    EXPECT_EQ (lnf.getGlowImage (4, 2.0f).getWidth(), (8 + 2 * 3) * 2);
}

TEST_F (Glass, ATwentyFifthSizeEvictsTheLeastRecentlyUsed)
{
    // Fills the cache to its 24 entries, with size 1 the oldest.
    for (int size = 1; size <= 24; ++size)
        lnf.getGlowImage (size, 1.0f);
    const auto first = lnf.getGlowImage (1, 1.0f); // size 2 is now the oldest
    const auto third = lnf.getGlowImage (3, 1.0f);
    // Still 24: asking for sizes 1 and 3 again renewed their place without rendering.
    ASSERT_EQ (lnf.getGlowRenderCount(), 24);

    lnf.getGlowImage (25, 1.0f);
    EXPECT_EQ (lnf.getGlowRenderCount(), 25);
    EXPECT_EQ (lnf.getGlowImage (1, 1.0f), first);
    EXPECT_EQ (lnf.getGlowImage (3, 1.0f), third);
    EXPECT_EQ (lnf.getGlowRenderCount(), 25);
    // Asked for last, because this miss adds an entry and so pushes out another size.
    lnf.getGlowImage (2, 1.0f);
    EXPECT_EQ (lnf.getGlowRenderCount(), 26) << "size 2 was evicted";
}

TEST_F (Glass, AccentAndScaleChangesBeyondAStepRenderAgain)
{
    struct Case
    {
        const char* name;
        juce::Colour accent;
        float scale;
        bool rendersAgain;
    };
    // The hue case within a step moves 0.01, under a quarter of the 1/24 (about 0.042) that must
    // render again.
    const juce::Colour base = juce::Colour::fromHSV (0.25f, 0.5f, 0.5f, 1.0f);
    const Case cases[] = {
        { "same accent", base, 1.0f, false },
        { "hue within a step", juce::Colour::fromHSV (0.25f + 0.01f, 0.5f, 0.5f, 1.0f), 1.0f, false },
        { "brightness within a step", juce::Colour::fromHSV (0.25f, 0.5f, 0.52f, 1.0f), 1.0f, false },
        { "hue a step away", juce::Colour::fromHSV (0.25f + 1.0f / 24.0f, 0.5f, 0.5f, 1.0f), 1.0f, true },
        { "saturation a step away", juce::Colour::fromHSV (0.25f, 0.5f + 1.0f / 16.0f, 0.5f, 1.0f), 1.0f, true },
        { "another pixel scale", base, 2.0f, true },
    };
    for (const auto& c : cases)
    {
        // A new object per case, so that an image cached for one case can't count as a hit in the
        // next.
        GlassLookAndFeel fresh;
        fresh.setAccent (base, base.brighter());
        const auto before = fresh.getGlowImage (30, 1.0f);
        fresh.setAccent (c.accent, c.accent.brighter());
        const auto after = fresh.getGlowImage (30, c.scale);
        EXPECT_EQ (after != before, c.rendersAgain) << c.name;
        EXPECT_EQ (fresh.getGlowRenderCount(), c.rendersAgain ? 2 : 1) << c.name;
    }
}

TEST_F (Glass, SliderLabelsUseTheValueFont)
{
    juce::Slider plain, tight;
    tight.getProperties().set (tolvek5::glass::tightValueProperty, true);
    plain.setLookAndFeel (&lnf);
    tight.setLookAndFeel (&lnf);

    juce::Label onPlain, onTight, alone;
    plain.addChildComponent (onPlain);
    tight.addChildComponent (onTight);
    alone.setFont (juce::Font (17.0f));

    EXPECT_FLOAT_EQ (lnf.getLabelFont (onPlain).getHeight(), 13.5f);
    EXPECT_TRUE (lnf.getLabelFont (onPlain).isBold());
    EXPECT_FLOAT_EQ (lnf.getLabelFont (onTight).getHeight(), 10.5f);
    EXPECT_FLOAT_EQ (lnf.getLabelFont (alone).getHeight(), 17.0f);
    EXPECT_FLOAT_EQ (lnf.getPopupMenuFont().getHeight(), 13.0f);
    EXPECT_FALSE (lnf.getPopupMenuFont().isBold());

    juce::TextButton button;
    juce::ComboBox box;
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 30).getExtraKerningFactor(), 0.08f);
    EXPECT_FLOAT_EQ (lnf.getComboBoxFont (box).getExtraKerningFactor(), 0.06f);
    plain.setLookAndFeel (nullptr);
    tight.setLookAndFeel (nullptr);
}

TEST_F (Glass, ADisabledButtonIsDrawnAt38Percent)
{
    juce::TextButton button ("APPLY");
    button.setLookAndFeel (&lnf);
    button.setBounds (0, 0, 120, 32);

    // A point of the panel's body, away from the text.
    const int enabled = paint (button).getPixelAt (10, 16).getAlpha();
    button.setEnabled (false);
    const auto picture = paint (button);
    button.setLookAndFeel (nullptr);

    // The fade is measured against an opaque point: 0.38 × 255 = 96.9, so alpha 95 to 98 passes
    // below.
    ASSERT_EQ (enabled, 255);
    EXPECT_NEAR (picture.getPixelAt (10, 16).getAlpha(), 0.38 * 255.0, 2.0);
    EXPECT_LT (maxAlpha (picture), 200) << "nothing is drawn at full opacity";
}

TEST_F (Glass, ALinearSliderAtItsMinimumShowsNoValueFill)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lnf);
    slider.setBounds (0, 0, 200, 24);
    slider.setRange (0.0, 1.0);

    // How red the track is at a point two thirds of the way along the left half.
    const auto redAt = [&] (double value) {
        slider.setValue (value, juce::dontSendNotification);
        const auto c = paint (slider).getPixelAt (40, 12);
        // Near zero for a grey track and large for a reddish fill, so one number separates the
        // two.
        return (int) c.getRed() - (int) c.getBlue();
    };
    EXPECT_LT (redAt (0.0), 20) << "track colour only";
    EXPECT_GT (redAt (0.8), 100) << "the accent fill";
    slider.setLookAndFeel (nullptr);
}

TEST_F (Glass, AccentColoursFollowSetAccent)
{
    lnf.setAccent (juce::Colour (0xff112233), juce::Colour (0xff445566));
    // Only the alpha differs from the accent: 0xe6 is 230 of 255, about 90 %, and 0x59 on the next
    // line is 89, about 35 %.
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xe6112233));
    EXPECT_EQ (lnf.findColour (juce::TextEditor::highlightColourId), juce::Colour (0x59112233));
    EXPECT_EQ (lnf.findColour (juce::CaretComponent::caretColourId), juce::Colour (0xff112233));
    EXPECT_EQ (lnf.findColour (juce::ComboBox::arrowColourId), juce::Colour (0xff79818c));
}
