/*
 * Checks a tooltip card from its text to its pixels. A plain tip is split into heading, body and
 * detail, or read back from the packed card form, then its spaces are bound, its lines laid out
 * and the narrowest fitting width chosen. The placement tests call placeCard() directly with
 * rectangles, and later ones reach placement through getTooltipBounds(), with or without an anchor
 * from the owner. The last test draws a card and reads its colour back.
 */
#include <tolvek5/ui/TooltipCard.h>

#include <gtest/gtest.h>

using namespace tolvek5::ui;

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

const juce::String nbsp = juce::String::charToString (0xa0);

struct TooltipCardLook : ::testing::Test
{
    // As a fixture member it is built before the test body and outlives the look-and-feels and
    // layouts made there, which need JUCE to be initialised.
    juce::ScopedJuceInitialiser_GUI gui;
};

// The text of each line of a layout.
juce::StringArray linesOf (const juce::TextLayout& layout, const juce::String& laidOut)
{
    juce::StringArray lines;
    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        // The range counts characters of the string that was laid out, not of the original tip.
        // Callers must therefore pass the text after splitting and binding, or the lines come out
        // shifted.
        const auto range = layout.getLine (i).stringRange;
        lines.add (laidOut.substring (range.getStart(), range.getEnd()));
    }
    return lines;
}
} // namespace

TEST (TooltipText, SplitTipFindsHeadingBodyAndDetail)
{
    struct Case
    {
        const char* name;
        juce::String tip;
        CardParts expected;
    };
    // An em dash or a spaced hyphen can end a heading, but the hyphen needs capitals before it, so
    // "Fast mode - uses less" stays whole. A line break ends one only if the first line has at
    // most 40 characters; the long first line here has 48. The first sentence becomes the body and
    // the rest of that line the detail, while later lines go back to the body: "first.
    // second\nthird line" gives "First.\nthird line" and "Second". Without a heading the body
    // keeps its lower case.
    const Case cases[] = {
        { "em dash heading", utf8 ("CLOSE \xe2\x80\x94 return to the plugin; Esc or click outside also closes"),
          { "CLOSE", "Return to the plugin; Esc or click outside also closes", "", "" } },
        { "line break heading, two sentences",
          "DRIVE\nHow hard the music is pushed into the wall: louder, with more work for the limiter (the heat shows it); 0 to +30 dB. Drag, Shift for fine, double-click resets.",
          { "DRIVE", "How hard the music is pushed into the wall: louder, with more work for the limiter (the heat shows it); 0 to +30 dB.",
            "Drag, Shift for fine, double-click resets.", "" } },
        { "capitals before a hyphen make a heading", "7-BIT MODE - uses seven bits", { "7-BIT MODE", "Uses seven bits", "", "" } },
        { "lower case before a hyphen does not", "Fast mode - uses less", { "", "Fast mode - uses less", "", "" } },
        { "no letters before a hyphen", "12 - 14 dB range", { "", "12 - 14 dB range", "", "" } },
        { "separator at 47 counts", utf8 ("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA \xe2\x80\x94 x"),
          { "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "X", "", "" } },
        { "separator at 48 does not", utf8 ("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA \xe2\x80\x94 x"),
          { "", utf8 ("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA \xe2\x80\x94 x"), "", "" } },
        { "separator after the line break does not", utf8 ("LEVEL\nshows the level \xe2\x80\x94 in dB"),
          { "LEVEL", utf8 ("Shows the level \xe2\x80\x94 in dB"), "", "" } },
        { "first line over 40 characters is no heading", "This first line is much too long to be a heading\nsecond line",
          { "", "This first line is much too long to be a heading\nsecond line", "", "" } },
        { "more lines join the body", "TITLE\nfirst. second\nthird line", { "TITLE", "First.\nthird line", "Second", "" } },
        { "a trailing period is no sentence break", "just one sentence.", { "", "just one sentence.", "", "" } },
        { "detail is capitalised without a heading", "one. two", { "", "one.", "Two", "" } },
        { "surrounding space is trimmed", "  CLOSE - it  ", { "CLOSE", "It", "", "" } },
    };

    for (const auto& c : cases)
    {
        const auto parts = splitTip (c.tip);
        EXPECT_EQ (parts.heading, c.expected.heading) << c.name;
        EXPECT_EQ (parts.body, c.expected.body) << c.name;
        EXPECT_EQ (parts.detail, c.expected.detail) << c.name;
        EXPECT_EQ (parts.hint, "") << c.name;
    }
}

TEST (TooltipText, CardTextFormCarriesItsPartsAsTheyStand)
{
    const CardParts parts { "HEAD", "body - with hyphen", "", "hint" };
    const auto text = toCardText (parts);
    const auto back = parseTip (text);
    EXPECT_EQ (back.heading, "HEAD");
    EXPECT_EQ (back.body, "body - with hyphen");
    EXPECT_EQ (back.detail, "");
    EXPECT_EQ (back.hint, "hint");

    // A leading 0x1f marks the packed form, so the text is not searched for a heading. Fields left
    // off the end come back empty.
    const auto shortForm = parseTip (juce::String::charToString (0x1f) + "ONLY");
    EXPECT_EQ (shortForm.heading, "ONLY");
    EXPECT_EQ (shortForm.body, "");

    EXPECT_EQ (parseTip ("CLOSE - now").heading, "CLOSE") << "plain tips are split";
}

TEST (TooltipText, TipKeyNamesControlAndHeading)
{
    // The pointer is never dereferenced here: the key holds just the address in lower-case hex, a
    // bar, and the heading, or the text itself if there is no heading.
    juce::Component* fake = reinterpret_cast<juce::Component*> (0xABCD12);
    EXPECT_EQ (tipKey (fake, ""), "");
    EXPECT_EQ (tipKey (fake, "DRIVE\nPush it"), "abcd12|DRIVE");
    EXPECT_EQ (tipKey (fake, "DRIVE\nPush it harder"), "abcd12|DRIVE") << "a readout's changing body keeps the key";
    EXPECT_EQ (tipKey (fake, "no heading here"), "abcd12|no heading here");
}

TEST (TooltipText, KeepTogetherBindsUnitsEqualsAndTheLastWord)
{
    struct Case
    {
        juce::String in, out;
    };
    // A number is bound to a known unit even when punctuation follows the unit, as in "dBTP." and
    // "dB),", but not to an ordinary noun such as "apples". An equals sign is bound on both sides.
    // The last word is bound to the one before it in a longer line, so it does not end up alone,
    // while the two words of "four five" stay free to part.
    const Case cases[] = {
        { "400 ms", "400" + nbsp + "ms" },
        { "to -12 dBTP.", "to -12" + nbsp + "dBTP." },
        { "7 apples", "7 apples" },
        { "set x = 2", "set x" + nbsp + "=" + nbsp + "2" },
        { "one two three four", "one two three" + nbsp + "four" },
        { "one two three\nfour five", "one two three\nfour five" },
        { "gain 3 dB), then", "gain 3" + nbsp + "dB), then" },
        { "double-click resets", "double-click resets" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (keepTogether (c.in), c.out) << c.in;
}

TEST_F (TooltipCardLook, NumbersStayWithTheirUnitsAndHyphenatedWordsStayWhole)
{
    CardStyle style;
    const juce::String tip = "FOO\nwait 400 ms then double-click the knob for 7 apples more or less";
    for (float width = 60.0f; width <= 280.0f; width += 3.0f)
    {
        const auto layout = buildLayout (tip, width, style);
        // Rebuilds the string that buildLayout() should have laid out, as the line ranges index
        // into it. The tip has one sentence, so there is no detail to append.
        const juce::String laidOut = "FOO\n" + keepTogether (splitTip (tip).body);
        const auto lines = linesOf (layout, laidOut);
        // Line ranges may keep or drop the blanks at a break, so ordinary spaces, line breaks and
        // no-break spaces are removed from both sides before comparing. If this check fails, the
        // line endings tested below would come from the wrong characters.
        const auto squeeze = [] (juce::String t) { return t.removeCharacters (" \n").replace (juce::String::charToString (0xa0), ""); };
        ASSERT_EQ (squeeze (lines.joinIntoString ("")), squeeze (laidOut)) << "the lines cover the text";
        if (width < 100.0f)
        {
            EXPECT_GT (lines.size(), 4);
        }
        for (const auto& line : lines)
        {
            EXPECT_FALSE (line.trimEnd().endsWith ("400")) << "width " << width;
            EXPECT_FALSE (line.trimEnd().endsWith ("double-")) << "width " << width;
        }
    }
}

TEST_F (TooltipCardLook, CardWidthIsTheNarrowestThatKeepsTheLineCount)
{
    TooltipCardLookAndFeel lnf;
    const auto lines = [&] (const juce::String& tip, float w) { return buildLayout (tip, w, lnf.style).getNumLines(); };

    const juce::String oneLine = "Short tip";
    const auto w1 = lnf.cardTextWidth (oneLine);
    EXPECT_EQ (lines (oneLine, 278.0f), 1);
    // 278 is the widest the text may get. A tip that fits on one line there takes its measured
    // width, rounded up, plus one pixel of slack.
    EXPECT_FLOAT_EQ (w1, std::ceil (buildLayout (oneLine, 278.0f, lnf.style).getWidth()) + 1.0f);

    const juce::String longer = "The limiter's attack time: shorter catches the fastest peaks, longer is gentler on the transients and the groove.";
    const int n = lines (longer, 278.0f);
    ASSERT_GE (n, 2);
    const auto w2 = lnf.cardTextWidth (longer);
    EXPECT_LT (w2, 278.0f);
    EXPECT_EQ (lines (longer, w2), n) << "keeps the line count";
    // Together with the check before it this pins the width to the pixel: w2 still gives n lines
    // and w2 - 1 gives more.
    EXPECT_GT (lines (longer, w2 - 1.0f), n) << "one pixel narrower breaks another line";

    EXPECT_FLOAT_EQ (lnf.cardTextWidth (longer), w2) << "cached";
    const auto size = lnf.cardSize (longer);
    // The card is sized from the width the lines really take at w2, not from w2 itself, plus 24 px
    // around the text.
    EXPECT_EQ (size.x, (int) std::ceil (buildLayout (longer, w2, lnf.style).getWidth() + 24.0f));
}

//==============================================================================
TEST (TooltipPlacement, CandidatesAvoidTheTargetAndStayInside)
{
    using detail::placeCard;
    const juce::Rectangle<float> wide (0, 0, 1040, 640), narrow (0, 0, 300, 640);
    const juce::Point<float> card (200, 60);

    struct Case
    {
        const char* name;
        juce::Rectangle<float> parent, target;
        bool preferBelow;
        std::vector<detail::Avoid> avoids;
        juce::Rectangle<float> expected;
    };
    // The card keeps 8 px from what it avoids and 6 px from the parent's edge. Above the first
    // target that gives y = 300 - 8 - 60 = 232, centred at x = 440 - 100 = 340; at the right edge
    // x stops at 1040 - 6 - 200 = 834. In the narrow parent neither side has room for 200 px, so a
    // strong band at 250 pushes the card up to 250 - 8 - 60 = 182. With weight 0.01 the same band
    // is simply overlapped and y stays 232.
    const Case cases[] = {
        { "above when above is preferred", wide, { 400, 300, 80, 80 }, false, {}, { 340, 232, 200, 60 } },
        { "below when below is preferred", wide, { 400, 300, 80, 80 }, true, {}, { 340, 388, 200, 60 } },
        { "below when there is no room above", wide, { 400, 20, 80, 80 }, false, {}, { 340, 108, 200, 60 } },
        { "pushed inside at the right edge", wide, { 980, 300, 50, 50 }, false, {}, { 834, 232, 200, 60 } },
        { "beside when bands block above and below", wide, { 400, 300, 80, 80 }, false,
          { { { 400, 280, 80, 20 }, 4.0f }, { { 400, 380, 80, 20 }, 4.0f } }, { 488, 310, 200, 60 } },
        { "moved past a strong avoid when nothing else fits", narrow, { 100, 300, 80, 80 }, false,
          { { { 0, 250, 300, 45 }, 4.0f }, { { 0, 385, 300, 45 }, 4.0f } }, { 40, 182, 200, 60 } },
        { "a weak avoid is only a cost", narrow, { 100, 300, 80, 80 }, false,
          { { { 0, 250, 300, 45 }, 0.01f } }, { 40, 232, 200, 60 } },
    };
    for (const auto& c : cases)
    {
        const auto r = placeCard (card, c.target, c.parent, 6.0f, c.preferBelow, c.avoids);
        EXPECT_EQ (r, c.expected) << c.name;
        EXPECT_FALSE (r.intersects (c.target)) << c.name;
        EXPECT_TRUE (c.parent.reduced (6.0f).contains (r)) << c.name;
    }
}

TEST (TooltipPlacement, WithNoRoomAnywhereTheCardGoesToTheRoomierSide)
{
    // A target that fills the parent: every candidate overlaps it.
    const auto r = detail::placeCard ({ 100, 40 }, { 0, 0, 300, 200 }, { 0, 0, 300, 200 }, 6.0f, false, {});
    // The margin still holds when the target cannot be avoided: y = 200 - 6 - 40 = 154, and x =
    // 150 - 50 = 100 is centred.
    EXPECT_EQ (r, juce::Rectangle<float> (100, 154, 100, 40)) << "below, clamped into the parent";
}

TEST_F (TooltipCardLook, AKnobsCardKeepsClearOfItsGapBands)
{
    TooltipCardLookAndFeel lnf;
    const juce::Rectangle<int> knob (400, 300, 80, 80);
    // The gap of 20 stands for strips of that height directly above and below the knob. The owner
    // supplies just the number; the strips the card must miss are spelled out below as bandAbove
    // and bandBelow.
    lnf.anchorProvider = [&] (const juce::String&, juce::Point<int>) {
        return std::optional<TooltipCardLookAndFeel::Anchor> ({ knob, true, 20.0f });
    };
    const auto tip = toCardText ({ "DRIVE", "How hard the music is pushed into the wall.", "Drag, Shift for fine.", "" });
    const auto r = lnf.getTooltipBounds (tip, { 440, 340 }, { 0, 0, 1040, 640 });

    const juce::Rectangle<int> bandAbove (400, 280, 80, 20), bandBelow (400, 380, 80, 20);
    EXPECT_FALSE (r.intersects (knob));
    EXPECT_FALSE (r.intersects (bandAbove));
    EXPECT_FALSE (r.intersects (bandBelow));
}

TEST_F (TooltipCardLook, WithoutAnAnchorTheCardGoesBelowThePointerInTheUpperHalf)
{
    TooltipCardLookAndFeel lnf;
    const auto upper = lnf.getTooltipBounds ("Plain tip", { 500, 100 }, { 0, 0, 1040, 640 });
    // With no control to stand clear of, the card keeps more than 26 px from the pointer itself.
    // The parent is 640 high, so y = 100 is in the upper half and y = 500 in the lower.
    EXPECT_GT (upper.getY(), 100 + 26);
    const auto lower = lnf.getTooltipBounds ("Plain tip", { 500, 500 }, { 0, 0, 1040, 640 });
    EXPECT_LT (lower.getBottom(), 500 - 26);
}

TEST_F (TooltipCardLook, TheCardTintFollowsTheBackdrop)
{
    TooltipCardLookAndFeel lnf;
    int asked = 0;
    lnf.backdropProvider = [&] { ++asked; return std::optional<juce::Colour> (juce::Colour (0xff2040a0)); };

    lnf.getTooltipBounds ("Tip", { 10, 10 }, { 0, 0, 400, 300 });
    lnf.getTooltipBounds ("Tip", { 10, 10 }, { 0, 0, 400, 300 });
    EXPECT_EQ (asked, 1) << "the colour is kept once obtained";

    juce::Image image (juce::Image::ARGB, 100, 40, true);
    {
        // The inner scope ends the Graphics before the pixels are read.
        juce::Graphics g (image);
        lnf.drawTooltip (g, "Tip", 100, 40);
    }
    const auto body = image.getPixelAt (50, 4);
    const auto backdrop = juce::Colour (0xff2040a0);
    // The backdrop has hue 0.625, saturation 0.8 and brightness about 0.63. The card keeps the
    // hue, caps the saturation and goes down to a fixed dark level. At brightness 0.075 a channel
    // is at most about 19 of 255, so rounding moves the hue a little, hence the tolerance.
    EXPECT_NEAR (body.getHue(), backdrop.getHue(), 0.02f);
    EXPECT_NEAR (body.getBrightness(), 0.075f, 0.01f);
    EXPECT_LE (body.getSaturation(), 0.46f);
}
