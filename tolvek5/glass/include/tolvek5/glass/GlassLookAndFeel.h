#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace tolvek5::glass
{

// A font of the default typeface (whatever the default look-and-feel maps the
// sans-serif face to) in the style "Bold" or "Regular".
juce::Font makeFont (float height, bool bold);
juce::Font makeFontWithKerning (float height, float extraKerning, bool bold);

// Colours of the glass look.
namespace palette
{
    inline const juce::Colour window { 0xff050608 };
    inline const juce::Colour surface { 0xff1b1f26 };
    inline const juce::Colour surfaceRaised { 0xff242933 };
    inline const juce::Colour edge { 0xff272c35 };
    inline const juce::Colour tick { 0xff4e555f };
    inline const juce::Colour arrow { 0xff79818c };
    inline const juce::Colour textDim { 0xffc4cad3 };
    inline const juce::Colour text { 0xfff2f5f8 };
    inline const juce::Colour textOnAccent { 0xff0b0d11 };
    inline const juce::Colour track { 0xff10141a };
    inline const juce::Colour white { 0xffffffff };
    inline const juce::Colour black { 0xff000000 };
} // namespace palette

// On a slider, asks for the tight (10.5) value font instead of 13.5.
inline constexpr const char* tightValueProperty = "t5TightValue";

// The dark glass look: glass and accent panels behind buttons and combo boxes,
// glass sliders with a pre-rendered knob body kept in a small image cache.
class GlassLookAndFeel : public juce::LookAndFeel_V4
{
public:
    GlassLookAndFeel();
    ~GlassLookAndFeel() override;

    void setAccent (juce::Colour accent, juce::Colour accentBright);
    juce::Colour getAccent() const noexcept { return accent; }
    juce::Colour getAccentBright() const noexcept { return accentBright; }

    static float getValueFontHeight (const juce::Slider&);

    void paintGlassPanel (juce::Graphics&, juce::Rectangle<float>, float cornerRadius, bool highlighted, bool down) const;
    void paintAccentPanel (juce::Graphics&, juce::Rectangle<float>, juce::Colour accentColour,
                           juce::Colour brightAccent, float cornerRadius, bool down) const;

    // The knob body of diameter size at the given pixel scale, rendered once
    // per size for the current accent hue and reused.
    juce::Image getGlowImage (int size, float scale);

    static constexpr int glowCacheSlots = 24;
    juce::int64 getGlowUseCounter() const noexcept { return glowUseCounter; }
    int getGlowRenderCount() const noexcept { return glowRenderCount; }

    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    // Popup menus
    juce::Font getPopupMenuFont() override;

    // Combo boxes
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    // Labels
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // Sliders
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

private:
    struct GlowSlot
    {
        int size = 0;
        juce::uint32 colourKey = 0;
        juce::Image image;
        float scale = 0.0f;
        juce::int64 lastUse = 0;
    };

    juce::Colour glowColourKey() const;
    juce::Image renderGlow (int size, float scale, juce::Colour key) const;

    juce::int64 glowUseCounter = 0;
    std::array<GlowSlot, glowCacheSlots> glowCache;
    juce::Colour accent { 0xffff4a2b };
    juce::Colour accentBright { 0xffff7861 };
    int glowRenderCount = 0;

    JUCE_DECLARE_NON_COPYABLE (GlassLookAndFeel)
};

} // namespace tolvek5::glass
