/*
 * Turns tooltip text into a card with heading, body, detail and hint, then sizes, places and
 * paints it. Text arrives either plain, to be split by punctuation, or packed by toCardText;
 * parseTip accepts both, so buildLayout treats them alike. getTooltipBounds measures the text,
 * collects an anchor and areas to avoid from optional callbacks, and lets placeCard score the
 * possible positions. drawTooltip lays the text out again at the same width, so measuring and
 * painting have to share style and padding.
 */
#include <tolvek5/ui/TooltipCard.h>

#include <tolvek5/glass/GlassLookAndFeel.h>

#include <cmath>

namespace tolvek5::ui
{

namespace
{
    const juce::String emDashSeparator = juce::String (" ") + juce::String::charToString (0x2014) + " ";
    constexpr juce::juce_wchar noBreakSpace = 0xa0;

    const juce::StringArray& unitList()
    {
        static const juce::StringArray units { "%", "dB", "dBFS", "dBTP", "Hz", "kHz", "ms", "s", "LU", "LUFS", "x", "st" };
        return units;
    }

    // The test for A to Z matters because text without letters, such as "12", also equals its own
    // upper-case form and must not pass as a heading.
    bool isAllCapitalsHeading (const juce::String& text)
    {
        if (text.isEmpty() || text != text.toUpperCase())
            return false;
        for (auto c : text)
            if (c >= 'A' && c <= 'Z')
                return true;
        return false;
    }

    juce::Font fontFor (const CardStyle& style, float height, bool bold)
    {
        return style.fontProvider ? style.fontProvider (height, bold) : glass::makeFont (height, bold);
    }

    float rectangleGap (juce::Rectangle<float> a, juce::Rectangle<float> b)
    {
        const float dx = juce::jmax (0.0f, juce::jmax (a.getX() - b.getRight(), b.getX() - a.getRight()));
        const float dy = juce::jmax (0.0f, juce::jmax (a.getY() - b.getBottom(), b.getY() - a.getBottom()));
        return std::sqrt (dx * dx + dy * dy);
    }

    float overlapArea (juce::Rectangle<float> a, juce::Rectangle<float> b)
    {
        const auto i = a.getIntersection (b);
        return i.getWidth() * i.getHeight();
    }
} // namespace

//==============================================================================
juce::String capitaliseFirst (const juce::String& text)
{
    if (text.isEmpty())
        return text;
    const auto first = text[0];
    if (! juce::CharacterFunctions::isLowerCase (first))
        return text;
    return juce::String::charToString (juce::CharacterFunctions::toUpperCase (first)) + text.substring (1);
}

// Takes a heading off first, at a dash or else at the first line break, then cuts the remaining
// first line into body and detail.
CardParts splitTip (const juce::String& original)
{
    const auto text = original.trim();
    const int lineBreak = text.indexOfChar ('\n');

    int separator = text.indexOf (emDashSeparator);
    int separatorLength = emDashSeparator.length();
    if (separator < 0)
    {
        const int hyphen = text.indexOf (" - ");
        // A plain hyphen is common inside sentences, so it ends a heading only after capitals:
        // "GAIN - sets level" splits, "Low - high range" does not.
        if (hyphen >= 0 && isAllCapitalsHeading (text.substring (0, hyphen)))
        {
            separator = hyphen;
            separatorLength = 3;
        }
    }

    CardParts parts;
    juce::String rest;
    bool hasHeading = false;

    if (separator >= 1 && separator <= 47 && (lineBreak < 0 || separator < lineBreak))
    {
        parts.heading = text.substring (0, separator).trim();
        rest = text.substring (separator + separatorLength).trim();
        hasHeading = true;
    }
    else if (lineBreak > 0)
    {
        const auto firstLine = text.substring (0, lineBreak).trim();
        const auto after = text.substring (lineBreak + 1).trim();
        if (firstLine.length() <= 40 && after.isNotEmpty())
        {
            parts.heading = firstLine;
            rest = after;
            hasHeading = true;
        }
        else
        {
            rest = text;
        }
    }
    else
    {
        rest = text;
    }

    const int restBreak = rest.indexOfChar ('\n');
    const auto summary = (restBreak < 0 ? rest : rest.substring (0, restBreak)).trim();
    const auto more = restBreak < 0 ? juce::String() : rest.substring (restBreak + 1).trim();

    // "Sets the level. Click to reset." gives the body "Sets the level." and the detail "Click to
    // reset.". A number such as 0.5 is not cut, because a space must follow the point.
    const int period = summary.indexOf (". ");
    if (period > 0 && summary.substring (period + 2).trim().isNotEmpty())
    {
        parts.body = summary.substring (0, period + 1);
        parts.detail = summary.substring (period + 2).trim();
    }
    else
    {
        parts.body = summary;
    }

    // Later lines join the body, not the detail: "A. B" followed by a line "C" gives a body of
    // "A." and "C" with the detail "B".
    if (more.isNotEmpty())
        parts.body << "\n" << more;

    if (hasHeading)
        parts.body = capitaliseFirst (parts.body);
    parts.detail = capitaliseFirst (parts.detail);
    return parts;
}

CardParts parseTip (const juce::String& text)
{
    if (! text.startsWithChar (cardTextStart))
        return splitTip (text);

    juce::StringArray fields;
    const auto body = text.substring (1);
    int start = 0;
    for (;;)
    {
        const int next = body.indexOfChar (start, cardTextSeparator);
        if (next < 0)
        {
            fields.add (body.substring (start));
            break;
        }
        fields.add (body.substring (start, next));
        start = next + 1;
    }

    CardParts parts;
    // Indexing a juce::StringArray past its end yields an empty string, so packed text with fewer
    // than four fields leaves the later parts empty.
    parts.heading = fields[0];
    parts.body = fields[1];
    parts.detail = fields[2];
    parts.hint = fields[3];
    return parts;
}

// Inverse of the packed branch of parseTip. Separators are written even around empty parts,
// because position decides the meaning; a part containing cardTextSeparator would shift the fields
// after it.
juce::String toCardText (const CardParts& parts)
{
    const auto sep = juce::String::charToString (cardTextSeparator);
    return juce::String::charToString (cardTextStart) + parts.heading + sep + parts.body + sep + parts.detail + sep + parts.hint;
}

// Identifies a tip by component address and heading, so a tip whose body follows a live value
// keeps its key. Without a heading the full text takes part, and changed text means a new key.
juce::String tipKey (const juce::Component* component, const juce::String& tip)
{
    if (tip.isEmpty())
        return {};
    const auto heading = parseTip (tip).heading;
    return juce::String::toHexString ((juce::pointer_sized_int) component).toLowerCase() + "|"
           + (heading.isNotEmpty() ? heading : tip);
}

//==============================================================================
juce::String keepTogether (const juce::String& part)
{
    // Numbers keep their units: "-12 dBTP", "400 ms".
    juce::String out;
    const int n = part.length();
    for (int i = 0; i < n; ++i)
    {
        const auto c = part[i];
        // In "-12 dBTP," the space follows a digit and the next word is "dBTP,"; without its comma
        // that is in the unit list, so the space becomes a no-break space. The word itself is
        // copied by later passes.
        if (c == ' ' && i > 0 && juce::CharacterFunctions::isDigit (part[i - 1]))
        {
            int end = i + 1;
            while (end < n && ! juce::CharacterFunctions::isWhitespace (part[end]))
                ++end;
            auto word = part.substring (i + 1, end);
            while (word.isNotEmpty() && juce::String (".,;:)").containsChar (word.getLastCharacter()))
                word = word.dropLastCharacters (1);
            if (unitList().contains (word))
            {
                out << juce::String::charToString (noBreakSpace);
                continue;
            }
        }
        out << juce::String::charToString (c);
    }

    const auto nbsp = juce::String::charToString (noBreakSpace);
    out = out.replace (" = ", nbsp + "=" + nbsp);

    // Hyphenated words: the layout breaks only at white space, so they stay
    // whole without a joiner (the fonts have no glyph for one).

    // No single word alone on the last line of a wrapped line.
    juce::StringArray lines;
    lines.addTokens (out, "\n", {});
    for (auto& line : lines)
    {
        int spaces = 0;
        for (auto c : line)
            spaces += c == ' ' ? 1 : 0;
        // The last two words are tied once a line has three ordinary spaces, so "Turn the level
        // down" keeps "level down" together while a line of three words can still break at either
        // space.
        if (spaces > 2)
        {
            const int last = line.lastIndexOfChar (' ');
            line = line.substring (0, last) + nbsp + line.substring (last + 1);
        }
    }
    return lines.joinIntoString ("\n");
}

void appendBlock (juce::AttributedString& text, const juce::String& part, const juce::Font& font, juce::Colour colour)
{
    if (part.isEmpty())
        return;
    const auto kept = keepTogether (part);
    text.append (text.getNumAttributes() > 0 ? "\n" + kept : kept, font, colour);
}

juce::TextLayout buildLayout (const juce::String& tip, float width, const CardStyle& style)
{
    const auto parts = parseTip (tip);

    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    text.setLineSpacing (2.0f);

    appendBlock (text, style.upperCaseHeading ? parts.heading.toUpperCase() : parts.heading,
                 fontFor (style, style.headingHeight, style.boldHeading).withExtraKerningFactor (style.headingKerning),
                 style.headingColour);
    appendBlock (text, parts.body, fontFor (style, style.bodyHeight, false), style.bodyColour);
    appendBlock (text, parts.detail, fontFor (style, style.detailHeight, false), style.detailColour);
    appendBlock (text, parts.hint, fontFor (style, style.detailHeight, false), style.detailColour);

    juce::TextLayout layout;
    layout.createLayout (text, width, 10000000.0f);
    return layout;
}

//==============================================================================
TooltipCardLookAndFeel::TooltipCardLookAndFeel() = default;

// Finds a narrow width that needs no more lines than maxTextWidth does, which evens out the lines
// of a wrapped card. The result is kept for the latest tip, since sizing and painting both ask for
// it.
float TooltipCardLookAndFeel::cardTextWidth (const juce::String& tip)
{
    if (widthCached && tip == cachedTip)
        return cachedWidth;

    const auto linesAt = [&] (float w) { return buildLayout (tip, w, style).getNumLines(); };

    const auto full = buildLayout (tip, maxTextWidth, style);
    const int n = full.getNumLines();
    float a = std::ceil (full.getWidth()) + 1.0f;

    while (a < maxTextWidth && linesAt (a) > n)
        a += 2.0f;
    a = juce::jmin (a, maxTextWidth);

    float width = a;
    if (n >= 2)
    {
        float c = juce::jmax (40.0f, 0.45f * a);
        if (linesAt (c) <= n)
        {
            width = c;
        }
        else
        {
            // Bisection in which a fits within n lines and c does not. With a at 201, c starts at
            // 90.45 and the first mid is 145; it stops once the two are within a pixel or after
            // nine steps.
            for (int step = 0; step < 9 && a - c > 1.0f; ++step)
            {
                const float mid = std::floor ((c + a) * 0.5f);
                if (linesAt (mid) <= n)
                    a = mid;
                else
                    c = mid;
            }
            width = a;
        }
    }

    cachedTip = tip;
    cachedWidth = width;
    widthCached = true;
    return width;
}

// The padding has to agree with drawTooltip, which starts the text at 11, 8. A layout of 150.3 by
// 40 gives a card of 175 by 56, as fractions are rounded up.
juce::Point<int> TooltipCardLookAndFeel::cardSize (const juce::String& tip)
{
    const auto layout = buildLayout (tip, cardTextWidth (tip), style);
    return { (int) std::ceil (layout.getWidth() + 24.0f), (int) std::ceil (layout.getHeight() + 16.0f) };
}

juce::Rectangle<int> TooltipCardLookAndFeel::getTooltipBounds (const juce::String& tip, juce::Point<int> mouse, juce::Rectangle<int> parentArea)
{
    // While backdropHeld is true the sampled colour is reused, so successive cards look alike. A
    // provider that returns nothing leaves the flag unset and is asked again next time.
    if (style.adaptiveColours && ! backdropHeld && backdropProvider)
        if (auto colour = backdropProvider())
        {
            backdrop = *colour;
            backdropHeld = true;
        }

    const auto size = cardSize (tip).toFloat();
    const auto m = mouse.toFloat();
    const auto parent = parentArea.toFloat();

    std::optional<Anchor> anchor;
    if (anchorProvider)
        anchor = anchorProvider (tip, mouse);

    std::vector<detail::Avoid> avoids;
    juce::Rectangle<float> target;
    bool preferBelow = false;
    std::optional<juce::Rectangle<float>> largeArea;
    const auto aroundMouse = juce::Rectangle<float> (52.0f, 52.0f).withCentre (m);

    if (! anchor)
    {
        target = aroundMouse;
        preferBelow = m.y < parent.getY() + parent.getHeight() * 0.5f;
    }
    else
    {
        const auto a = anchor->bounds.toFloat();
        // Standing beside a big display would put the card far from the pointer, so it is handled
        // as a surface to sit on. In a 1000 by 600 parent the limits are 72000 square pixels or a
        // height of 270; controls are exempt.
        const bool large = ! anchor->control
                           && (a.getWidth() * a.getHeight() > 0.12f * parent.getWidth() * parent.getHeight()
                               || a.getHeight() > 0.45f * parent.getHeight());
        if (large)
        {
            target = aroundMouse;
            preferBelow = m.y < a.getCentreY();
            largeArea = a;
            avoids.push_back ({ { m.x - 70.0f, m.y - 70.0f, 140.0f, 140.0f }, 2.5f });
        }
        else
        {
            target = a;
            preferBelow = false;
            if (anchor->gap > 0.0f)
            {
                // Reserves the strips directly above and below the anchor. Their weight counts as
                // strong in placeCard, which then also tries positions beyond them.
                avoids.push_back ({ { a.getX(), a.getY() - anchor->gap, a.getWidth(), anchor->gap }, 4.0f });
                avoids.push_back ({ { a.getX(), a.getBottom(), a.getWidth(), anchor->gap }, 4.0f });
            }
        }
    }

    if (avoidProvider)
        for (auto& avoid : avoidProvider (anchor ? anchor->bounds : juce::Rectangle<int>()))
            avoids.push_back (avoid);

    return detail::placeCard (size, target, parent, style.margin, preferBelow, avoids, largeArea).getSmallestIntegerContainer();
}

void TooltipCardLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& tip, int width, int height)
{
    auto background = style.background, border = style.border;
    if (style.adaptiveColours && backdropHeld)
    {
        // The backdrop gives the hue, but brightness is fixed, dark for the fill and lighter for
        // the border; the saturation cap keeps a vivid backdrop from giving a vivid card.
        const float hue = backdrop.getHue(), saturation = juce::jmin (backdrop.getSaturation(), 0.45f);
        background = juce::Colour::fromHSV (hue, saturation, 0.075f, 1.0f);
        border = juce::Colour::fromHSV (hue, saturation * 0.6f, 0.25f, 1.0f);
    }

    const float w = (float) width, h = (float) height, radius = style.cornerRadius;
    g.setColour (style.shadow);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, radius + 1.0f);
    g.setColour (background);
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, radius);
    g.setColour (border);
    g.drawRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, radius, 1.0f);

    const auto layout = buildLayout (tip, cardTextWidth (tip), style);
    layout.draw (g, { 11.0f, 8.0f, juce::jmax (0.0f, w - 22.0f), juce::jmax (0.0f, h - 16.0f) });
}

//==============================================================================
namespace detail
{

// Builds positions around t, drops those that leave the usable area or overlap t, and returns the
// cheapest. Base costs are a few hundredths, so a sizeable overlap with an avoid area outweighs
// the preferred side.
juce::Rectangle<float> placeCard (juce::Point<float> cardSize, juce::Rectangle<float> t, juce::Rectangle<float> p,
                                  float margin, bool preferBelow, const std::vector<Avoid>& avoids,
                                  std::optional<juce::Rectangle<float>> largeArea)
{
    const float w = cardSize.x, h = cardSize.y;
    // Caps the margin at a quarter of the parent, so a tiny parent keeps some usable area: a
    // margin of 8 in a height of 20 becomes 5.
    const float e = juce::jmin (margin, p.getWidth() / 4.0f, p.getHeight() / 4.0f);
    const auto u = juce::Rectangle<float> (p.getX() + e, p.getY() + e,
                                           juce::jmax (0.0f, p.getWidth() - 2.0f * e), juce::jmax (0.0f, p.getHeight() - 2.0f * e));
    // For a card larger than the usable area, the outer jmax keeps the upper limit from falling
    // below the lower one, as jlimit requires, and pins the card to the left or top edge.
    const float xMin = u.getX(), xMax = juce::jmax (u.getX(), u.getRight() - w);
    const float yMin = u.getY(), yMax = juce::jmax (u.getY(), u.getBottom() - h);
    const auto clampX = [&] (float x) { return juce::jlimit (xMin, xMax, x); };
    const auto clampY = [&] (float y) { return juce::jlimit (yMin, yMax, y); };

    enum class Side { above, below, right, left, corner };
    struct Candidate
    {
        juce::Rectangle<float> r;
        float cost;
        Side side;
    };
    std::vector<Candidate> candidates;

    const float xs[] = { t.getCentreX() - w * 0.5f, t.getX(), t.getRight() - w };
    for (int i = 0; i < 3; ++i)
    {
        // The card may slide along the edge of t but not towards it. One without room above stays
        // out of bounds and is rejected later, instead of being pushed over t.
        const float x = clampX (xs[i]);
        const float extra = i == 0 ? 0.0f : 0.01f;
        candidates.push_back ({ { x, t.getY() - 8.0f - h, w, h }, extra + (preferBelow ? 0.03f : 0.0f), Side::above });
        candidates.push_back ({ { x, t.getBottom() + 8.0f, w, h }, extra + (preferBelow ? 0.0f : 0.03f), Side::below });
    }
    const float ys[] = { t.getCentreY() - h * 0.5f, t.getY(), t.getBottom() - h };
    for (int i = 0; i < 3; ++i)
    {
        const float y = clampY (ys[i]);
        const float extra = i == 0 ? 0.0f : 0.01f;
        candidates.push_back ({ { t.getRight() + 8.0f, y, w, h }, extra + 0.05f, Side::right });
        candidates.push_back ({ { t.getX() - 8.0f - w, y, w, h }, extra + 0.06f, Side::left });
    }

    // Moved past the strong avoids they overlap.
    for (size_t i = 0; i < 12; ++i)
    {
        // A copy, not a reference, because the push_back below can reallocate candidates. The
        // loop's 12 covers the six above and below and the six beside, so moved cards are not
        // moved again.
        const auto c = candidates[i];
        std::optional<juce::Rectangle<float>> box;
        // Overlapped strong areas are merged into one box, so a single move clears them. With
        // strips of 20 around t, a card above it goes from 8 to 28 pixels away.
        for (const auto& avoid : avoids)
            if (avoid.weight >= 1.5f && c.r.intersects (avoid.area))
                box = box ? box->getUnion (avoid.area) : avoid.area;
        if (! box)
            continue;

        auto moved = c.r;
        switch (c.side)
        {
            case Side::above: moved.setY (box->getY() - 8.0f - h); break;
            case Side::below: moved.setY (box->getBottom() + 8.0f); break;
            case Side::right: moved.setX (box->getRight() + 8.0f); break;
            case Side::left: moved.setX (box->getX() - 8.0f - w); break;
            case Side::corner: break;
        }
        candidates.push_back ({ moved, c.cost + 0.02f, c.side });
    }

    if (largeArea)
    {
        const auto a = *largeArea;
        const float left = clampX (a.getX() + 8.0f), right = clampX (a.getRight() - 8.0f - w);
        const float top = clampY (a.getY() + 8.0f), bottom = clampY (a.getBottom() - 8.0f - h);
        for (auto corner : { juce::Point<float> (left, top), { right, top }, { left, bottom }, { right, bottom } })
            candidates.push_back ({ { corner.x, corner.y, w, h }, 0.04f, Side::corner });
    }

    constexpr float slack = 0.001f;
    const auto inside = [&] (juce::Rectangle<float> r) {
        return r.getX() >= u.getX() - slack && r.getY() >= u.getY() - slack
               && r.getRight() <= u.getRight() + slack && r.getBottom() <= u.getBottom() + slack;
    };

    std::optional<juce::Rectangle<float>> best;
    float bestScore = 0.0f;
    for (const auto& c : candidates)
    {
        if (! inside (c.r) || overlapArea (c.r, t) > 0.0f)
            continue;

        float score = c.cost;
        for (const auto& avoid : avoids)
        {
            const float avoidArea = avoid.area.getWidth() * avoid.area.getHeight();
            // Overlap counts as a share of the smaller rectangle: covering half of a weight 1
            // button adds 0.5, far more than the side preferences. The floor of 1 avoids dividing
            // by zero.
            score += avoid.weight * overlapArea (c.r, avoid.area) / juce::jmax (1.0f, juce::jmin (avoidArea, w * h));
        }
        score += juce::jmax (0.0f, rectangleGap (c.r, t) - 8.0f) / 500.0f;

        // A later candidate has to win by more than 0.0001, so near ties go to the one pushed
        // first, whatever the rounding.
        if (! best || score < bestScore - 0.0001f)
        {
            best = c.r;
            bestScore = score;
        }
    }

    if (best)
        return *best;

    // No candidate qualified, so the card goes to the side with more room and is clamped into
    // view, even if it then covers part of t.
    const float roomBelow = u.getBottom() - t.getBottom(), roomAbove = t.getY() - u.getY();
    const float y = roomBelow >= roomAbove ? t.getBottom() + 8.0f : t.getY() - 8.0f - h;
    return { clampX (t.getCentreX() - w * 0.5f), clampY (y), w, h };
}

} // namespace detail

} // namespace tolvek5::ui
