/*
 * Checks the colour and number helpers with tables of inputs and exact expected results, leaning
 * on ends of ranges, rounding and values that are not finite. Colours are compared as whole ARGB
 * values, so alpha is checked too, and texts are compared character by character.
 */
#include <brimvault/face/Palette.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brimvault::ui;

namespace
{
// The true minus sign, not the ASCII hyphen. It is built from its code point because a plain char
// literal given to juce::String should be ASCII.
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
}

TEST (PaletteTest, MixColourBlendsChannelsAndIsAlwaysOpaque)
{
    EXPECT_EQ (mixColour (juce::Colour (0xff000000), juce::Colour (0xffffffff), 0.5f).getARGB(), 0xff808080u);
    // The inputs are half transparent, yet the result is opaque: their alpha is ignored. In the
    // line above, halfway gives 127.5, which rounds up to 128, or 0x80.
    EXPECT_EQ (mixColour (juce::Colour (0x80000000), juce::Colour (0x80ffffff), 0.0f).getARGB(), 0xff000000u);
    EXPECT_EQ (mixColour (juce::Colour (0xff102030), juce::Colour (0xff405060), 1.0f).getARGB(), 0xff405060u);
    // Past the ends the channels are limited, never wrapped.
    EXPECT_EQ (mixColour (juce::Colour (0xff000000), juce::Colour (0xffffffff), 3.0f).getARGB(), 0xffffffffu);
    EXPECT_EQ (mixColour (juce::Colour (0xff000000), juce::Colour (0xffffffff), -3.0f).getARGB(), 0xff000000u);
}

TEST (PaletteTest, HeatRampHitsItsBreakpointsAndLimitsItsInput)
{
    struct Case
    {
        float db;
        juce::uint32 argb;
    };
    // Beyond 0 and 15 the end colours hold, so 20 gives the colour of 15 and -3 that of 0. NaN
    // takes the hot end, which a plain clamp would not guarantee.
    const Case cases[] = {
        { 0.0f, 0xff4a1418 }, { 1.0f, 0xffa8201f }, { 2.0f, 0xffdc3420 }, { 3.0f, 0xfff65420 },
        { 4.5f, 0xffff7424 }, { 6.0f, 0xffff9030 }, { 9.0f, 0xffffb448 }, { 12.0f, 0xffffd77c },
        { 15.0f, 0xfffff4d2 }, { 20.0f, 0xfffff4d2 }, { -3.0f, 0xff4a1418 },
        { std::numeric_limits<float>::quiet_NaN(), 0xfffff4d2 },
        { std::numeric_limits<float>::infinity(), 0xfffff4d2 },
        { -std::numeric_limits<float>::infinity(), 0xff4a1418 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (heatColour (c.db).getARGB(), c.argb) << c.db;

    // Inside a bracket: halfway from 0xa8201f to 0xdc3420.
    EXPECT_EQ (heatColour (1.5f).getARGB(), mixColour (juce::Colour (0xffa8201f), juce::Colour (0xffdc3420), 0.5f).getARGB());
}

TEST (PaletteTest, FormatSignedTable)
{
    struct Case
    {
        double value;
        int decimals;
        juce::String text;
    };
    // The sign depends on the rounded text, not on the value: -0.4 without decimals reads "0",
    // while -0.5 rounds to 1 and keeps its minus. NaN and infinity read as zero.
    const Case cases[] = {
        { -0.04, 1, "0.0" },           // the magnitude's text is zero: no sign
        { -3.0, 0, minus + "3" },
        { 2.5, 1, "2.5" },
        { -1.0, 1, minus + "1.0" },
        { -0.25, 2, minus + "0.25" },
        { 0.97, 0, "1" },              // 0 decimals rounds; the framework's general format would give 0.97
        { -0.97, 0, minus + "1" },
        { -0.5, 0, minus + "1" },      // halves away from zero
        { 2.5, 0, "3" },
        { -0.4, 0, "0" },
        { -14.0, 0, minus + "14" },
        { 0.0, 1, "0.0" },
        { -0.0, 1, "0.0" },
        { std::numeric_limits<double>::quiet_NaN(), 1, "0.0" },
        { -std::numeric_limits<double>::infinity(), 0, "0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatSigned (c.value, c.decimals), c.text) << c.value << " / " << c.decimals;
}

TEST (PaletteTest, FormatSignedPlusTable)
{
    struct Case
    {
        double value;
        juce::String text;
    };
    // The plus follows the same rule at one decimal: 0.04 rounds to "0.0" and gets no sign, while
    // 0.05 rounds up to "+0.1".
    const Case cases[] = {
        { 0.04, "0.0" }, { -0.04, "0.0" }, { 1.2, "+1.2" }, { -2.0, minus + "2.0" }, { 0.05, "+0.1" },
        { std::numeric_limits<double>::quiet_NaN(), "0.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatSignedPlus (c.value), c.text) << c.value;
}

TEST (PaletteTest, PercentToSecondsSpansTheReleaseRange)
{
    EXPECT_NEAR (percentToSeconds (0.0f), 0.316f, 1e-6f);
    // The middle is the geometric mean of the ends: the square root of 0.316 × 3.16 is about
    // 0.9993. Each 50 percent multiplies the time by the square root of 10; a linear scale would
    // give 1.738 here.
    EXPECT_NEAR (percentToSeconds (50.0f), 0.99929f, 1e-4f);
    EXPECT_NEAR (percentToSeconds (100.0f), 3.16f, 1e-5f);
}
