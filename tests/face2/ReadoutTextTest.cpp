/*
 * Checks the functions that turn meter readings, targets and learn progress into the panel's
 * texts, colours and change keys. They are called directly with plain values, without a processor
 * or a window, mostly from tables of inputs and expected results. Texts are rounded to a tenth,
 * and many rows sit on either side of a rounding step or a range limit. The keys are compared with
 * each other only, so their actual values are free to change.
 */
#include <brimvault/face/Palette.h>
#include <brimvault/face/ReadoutText.h>

#include <gtest/gtest.h>

#include <limits>

using namespace brimvault::ui;
using namespace brimvault::ui::readout;

namespace
{
// Built from the code point, so the expected texts do not depend on the encoding of this source
// file.
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
const juce::String dot = juce::String::charToString ((juce::juce_wchar) 0x00b7);
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();
} // namespace

TEST (ReadoutText, LoudnessShowsOneDecimalOrThePlaceholderButNeverNanOrAnOverlongText)
{
    struct Case { double value; juce::String text; };
    // The limits differ by sign because the minus takes a place: "−99.9" and "999.9" are both five
    // characters, the longest text shown. 3.25 is exact in binary, so that row pins a tie, which
    // goes to 3.2 and not 3.3.
    const Case cases[] = {
        { -14.04, minus + "14.0" },
        { -0.04, "0.0" },            // no sign on a text that reads zero
        { 3.25, "3.2" },
        { -99.94, minus + "99.9" },
        { -99.95, placeholder },     // would read −100.0 and start left of its item
        { -100.0, placeholder },
        { -187.3, placeholder },     // a quiet tail: momentary and short-term are not gated
        { -1.0e9, placeholder },
        { -1.0e8, placeholder },
        { 999.9, "999.9" },
        { 1000.0, placeholder },
        { notANumber, placeholder },
        { infinity, placeholder },
        { -infinity, placeholder },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (loudnessText (c.value), c.text);
    }
}

TEST (ReadoutText, RowsShowTheirReadingsAndPlaceholders)
{
    Readings r;
    r.shortTermLufs = -9.26f;
    r.momentaryLufs = -250.0f;
    r.loudnessRange = 4.44f;
    r.maxTruePeakDb = -1.02f;
    r.maxGainReductionDb = 3.46f;

    EXPECT_EQ (rowText (0, r), minus + "9.3");
    EXPECT_EQ (rowText (1, r), placeholder);
    EXPECT_EQ (rowText (2, r), "4.4");
    EXPECT_EQ (rowText (3, r), minus + "1.0");
    // Gain reduction is held as a positive amount and gets its minus only in the text: 3.46 reads
    // −3.5.
    EXPECT_EQ (rowText (4, r), minus + "3.5");

    // The sign follows the rounded figure: 0.049 reads a bare 0.0, while 0.05 reads −0.1. Bypass
    // hides even a valid reading, here 12 dB.
    struct GrCase { float gr; bool bypassed; juce::String text; };
    for (const auto& c : { GrCase { 0.049f, false, "0.0" }, GrCase { 0.0f, false, "0.0" },
                           GrCase { 0.05f, false, minus + "0.1" }, GrCase { 12.0f, true, placeholder },
                           GrCase { std::numeric_limits<float>::quiet_NaN(), false, placeholder } })
    {
        SCOPED_TRACE (c.gr);
        r.maxGainReductionDb = c.gr;
        r.bypassed = c.bypassed;
        EXPECT_EQ (rowText (4, r), c.text);
    }

    // The range is never the placeholder while it is a range at all.
    for (const float range : { 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        r.loudnessRange = range;
        EXPECT_EQ (rowText (2, r), "0.0");
    }

    // Rows run from 0 to 4; an index past them gives the placeholder, or an empty unit, instead of
    // failing.
    EXPECT_EQ (rowText (5, r), placeholder);
    EXPECT_STREQ (rowUnit (3), "dBTP");
    EXPECT_STREQ (rowUnit (7), "");
}

TEST (ReadoutText, RowColoursAreTheirPaletteColoursMovedTowardWhite)
{
    EXPECT_EQ (rowColour (0).getARGB(), 0xffffade8u);    // 255, 173, 232
    EXPECT_EQ (rowColour (2), rowColour (0));
    EXPECT_EQ (rowColour (3), palette::ice);

    const auto heat = heatColour (4.0f);
    const auto gr = rowColour (4);
    // A quarter of the way to 255 in each channel: 100 would become 138.75. The tolerance of 0.51
    // leaves room for rounding to a whole channel value.
    EXPECT_NEAR (gr.getGreen(), heat.getGreen() + (255 - heat.getGreen()) * 0.25, 0.51);
    EXPECT_NEAR (gr.getBlue(), heat.getBlue() + (255 - heat.getBlue()) * 0.25, 0.51);
    EXPECT_EQ (gr.getAlpha(), 255);
}

TEST (ReadoutText, IntegratedColourAndNoteFollowTheDistanceToTheTarget)
{
    struct Case { double integrated, target; juce::String note; juce::Colour colour; };
    // Under the target the colour stays pure up to 1 LU and is fully muted from 4 LU on. At 2.5
    // under it is (2.5 - 1) / (4 - 1) = 0.5 of the way, hence the even mix.
    const Case cases[] = {
        { -9.04, -9.0, "on target", palette::target },
        { -10.96, -11.0, "on target", palette::target },      // rounded to −11.0 first
        { -9.0, -8.0, "1.0 under target", palette::target },  // within 1 LU: still pure pink
        { -7.0, -8.0, "1.0 over target", palette::target },
        { -9.0, -5.0, "4.0 under target", palette::muted },
        { -20.0, -5.0, "15.0 under target", palette::muted },
        { -4.0, -8.0, "4.0 over target", palette::white },
        { -10.5, -8.0, "2.5 under target", mixColour (palette::target, palette::muted, 0.5f) },
        { -12.0, notANumber, "", palette::target },                  // target off
        { -1.0e9, -8.0, "", palette::target },                // nothing measured yet
        { notANumber, -8.0, "", palette::target },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.integrated) + " against " + juce::String (c.target));
        EXPECT_EQ (integratedNote (c.integrated, c.target), c.note);
        EXPECT_EQ (integratedColour (c.integrated, c.target).getARGB(), c.colour.getARGB());
    }

    // The key changes with what either item shows, and not below a tenth.
    EXPECT_EQ (integratedKey (-9.04, -9.0), integratedKey (-9.01, -9.0));
    // −9.04 shows as −9.0 but −9.06 as −9.1, so the item has to be drawn again.
    EXPECT_NE (integratedKey (-9.04, -9.0), integratedKey (-9.06, -9.0));
    EXPECT_NE (integratedKey (-9.0, -9.0), integratedKey (-9.0, -8.0));
}

TEST (ReadoutText, LearnNotesByPhase)
{
    struct Case { int phase, windows, percent; double drive; juce::String text; };
    // The window number is shown counting from one, so 0 reads "learning 1". In phase 3 the note
    // depends on whether Drive is less than 0.01 dB from 0 or 30: 0.005 counts as the end, 0.01
    // does not. Unknown phases give no text.
    const Case cases[] = {
        { 1, 0, 37, 4.0, "learning 1 " + dot + " 37 %" },
        { 1, 1, 0, 4.0, "learning 2 " + dot + " 0 %" },
        { 2, 3, 0, 12.345, "Drive set to 12.3 dB" },
        { 3, 9, 0, 0.0, "Drive at its end" },
        { 3, 9, 0, 30.0, "Drive at its end" },
        { 3, 9, 0, 0.005, "Drive at its end" },
        { 3, 9, 0, 0.01, "closest Drive kept" },
        { 3, 9, 0, 29.99, "closest Drive kept" },
        { 0, 0, 0, 5.0, "" },
        { 7, 0, 0, 5.0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (learnNoteText (c.phase, c.windows, c.percent, c.drive), c.text);
    }

    EXPECT_EQ (learnNoteColour (1), palette::subText);
    EXPECT_EQ (learnNoteColour (2), palette::subText);
    EXPECT_EQ (learnNoteColour (3), heatColour (4.0f));

    // A 0.01 dB move at either end of DRIVE changes what the note says, so
    // it must change the key.
    EXPECT_NE (learnNoteKey (3, 9, 0, 0.0), learnNoteKey (3, 9, 0, 0.01));
    EXPECT_NE (learnNoteKey (3, 9, 0, 29.99), learnNoteKey (3, 9, 0, 30.0));
    // Both round to 12.00, so a move too small to matter does not change the key.
    EXPECT_EQ (learnNoteKey (3, 9, 0, 12.001), learnNoteKey (3, 9, 0, 12.004));
    // Window count and progress stay apart however many digits each has.
    EXPECT_NE (learnNoteKey (1, 1, 23, 4.0), learnNoteKey (1, 12, 3, 4.0));
}

TEST (ReadoutText, UnityNoteShowsTheSignedGainOnlyWhileListeningToUnity)
{
    struct Case { int listen; double gain; juce::String text; };
    // The sign is chosen after rounding, so 0.04 and -0.04 both read 0.0 without one. NaN reads as
    // zero here, not as the placeholder.
    const Case cases[] = {
        { 1, 1.24, "Unity +1.2 dB" },
        { 1, -3.0, "Unity " + minus + "3.0 dB" },
        { 1, 0.04, "Unity 0.0 dB" },
        { 1, -0.04, "Unity 0.0 dB" },
        { 1, notANumber, "Unity 0.0 dB" },
        { 0, 5.0, "" },
        { 2, 5.0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (listenNoteText (c.listen, c.gain), c.text);
    }
}

TEST (ReadoutText, TargetPresetLatencyAndStyleTexts)
{
    EXPECT_EQ (targetValueText (-14.04), minus + "14.0");
    EXPECT_EQ (targetValueText (9.0), "9.0");
    EXPECT_EQ (targetValueText (notANumber), "0.0");
    EXPECT_STREQ (targetModeName (2), "Short-term max");
    // An index out of range takes the nearest end of the list.
    EXPECT_STREQ (targetModeName (-4), "Off");
    EXPECT_STREQ (targetModeName (9), "PLR");

    // Only a hyphen before a digit becomes U+2212.
    EXPECT_EQ (presetDisplayName ("Hip-hop master -8", false), "Hip-hop master " + minus + "8");
    EXPECT_EQ (presetDisplayName ("Lo-fi master -11", true), "Lo-fi master " + minus + "11 *");
    EXPECT_EQ (presetDisplayName ("Odd-", false), "Odd-");
    // The first hyphen stands before a digit and changes; the second stands before a letter and
    // stays.
    EXPECT_EQ (presetDisplayName ("-3-x", false), minus + "3-x");

    // 1234 samples / 48000 Hz = 25.708 ms. A zero or NaN rate, or a negative count, gives 0.0 ms
    // and never reaches the text as inf or nan.
    EXPECT_EQ (latencyText (1234, 48000.0), "25.7 ms");
    EXPECT_EQ (latencyText (408, 48000.0), "8.5 ms");
    EXPECT_EQ (latencyText (1234, 0.0), "0.0 ms");
    EXPECT_EQ (latencyText (1234, notANumber), "0.0 ms");
    EXPECT_EQ (latencyText (-5, 48000.0), "0.0 ms");

    EXPECT_EQ (styleColour (0).getARGB(), 0xffa6dcffu);
    EXPECT_EQ (styleColour (1).getARGB(), 0xff22ccffu);
    EXPECT_EQ (styleColour (2).getARGB(), 0xff4a84ffu);
    // Unlike the target names, an unknown style falls back to style 1, not to the last one.
    EXPECT_EQ (styleColour (5), styleColour (1));
}
