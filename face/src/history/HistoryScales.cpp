/*
 * Draws the history display's fixed scales into the panel layer, and its changing lines, notices
 * and meters into the frame layer. HistoryView::draw runs paintScales only while scalesDirty is
 * set, copies the panel into the frame, and then calls paintOverlay and paintMeters, which
 * therefore paint over fresh pixels and have nothing to erase. Levels are placed 27 units per dB
 * below 40 throughout, which keeps grid, labels, lines and bars on the same rows. areaRect and
 * plotRect are in layer pixels, whereas the fills are in design units.
 */
#include <brimvault/editor/Type.h>
#include <brimvault/face/history/HistoryView.h>

#include "HistoryPaint.h"

#include <brimvault/face/Painters.h>
#include <brimvault/face/Palette.h>

#include <cmath>

// The static scales (into the panel layer), and the overlay lines, notices
// and meters drawn over the composed plot (into the frame layer). All
// coordinates are design units; the graphics contexts carry the layer scale.
namespace brimvault::ui
{
using namespace historypaint;

namespace
{
const type::TextStyle scaleLabelStyle { 400, 10.0f, 0.0f, false, 0 };
const type::TextStyle meterLabelStyle { 600, 10.0f, 0.08f, false, 0 };
const type::TextStyle noticeHeadingStyle { 600, 16.0f, 0.08f, false, 0 };
const type::TextStyle noticeBodyStyle { 400, 13.0f, 0.0f, false, 0 };

const juce::Colour labelGrey = palette::label, ice = palette::ice, targetPink = palette::target,
    plotColour = palette::plot, gridColour = palette::grid, shadowColour = palette::shadow, cardColour = palette::card,
    lineShadow = palette::deep, headingColour = palette::text, bodyColour = palette::subText, white = palette::white,
    black = palette::black;
const juce::Colour wellColour (0xff0d1016u), tickColour (0xff3a404au), cardBorder (0xff353b46u);

// -1 dB gives 67 and -0.3 dB gives 48; NaN gives row 0, so callers test for an unset target first.
int levelRow (double db) noexcept       { return nearest (levelY (db)); }

// The x of a time grid line, i seconds back.
int timeColumn (int i) noexcept         { return nearest (736.0 - i * 736.0 / 5.0); }

void fill (juce::Graphics& g, float x, float y, float w, float h, juce::Colour c)
{
    g.setColour (c);
    g.fillRect (x, y, w, h);
}

void text (juce::Image& layer, float scale, const type::TextStyle& style, const juce::String& s,
           juce::Point<float> pen, juce::Colour colour, juce::Rectangle<int> clip)
{
    type::drawText (layer, scale, style, s, pen.x, pen.y, colour, clip);
}

juce::Point<float> rightAligned (const type::TextStyle& style, const juce::String& s, float x, float baseline)
{
    return type::placeText (style, s, x, baseline, type::alignRight, false);
}

juce::Point<float> centred (const type::TextStyle& style, const juce::String& s, float x, float baseline)
{
    const auto m = type::measureText (style, s);
    // Centres the ink rather than the advance, on a whole unit: ink from 1 to 21 about x = 778
    // gives pen 768. The ink's middle ends up more than 0 and at most 1 unit right of x.
    return { std::floor (x + 1.0f - (m.inkLeft + m.inkRight) / 2.0f), baseline };
}

// The pen that puts the ink's left edge at x.
juce::Point<float> inkLeftAt (const type::TextStyle& style, const juce::String& s, float x, float baseline)
{
    return { std::ceil (x - type::measureText (style, s).inkLeft - 0.000001f), baseline };
}

// The level ticks with a label: every 3 dB from -3 while their rows lie within 48 .. 492.
template <typename Visit>
void forEachLevelTick (Visit&& visit)
{
    for (int db = -3; db >= -60; db -= 3)
    {
        const int row = levelRow (db);
        // Rows grow as db falls, so the first one past 492 ends the loop: -15 lies at 445, -18
        // would lie at 526.
        if (row > 492)
            break;
        if (row >= 48)
            visit (db, row);
    }
}

// A recessed slot for a meter bar, from 40 down to 494. The side lines begin at 41 so that they
// don't blend with the translucent top line in the corners, and the light line at 494 lies just
// below the slot.
void paintWell (juce::Graphics& g, float x, float width)
{
    fill (g, x, 40.0f, width, 454.0f, wellColour);
    fill (g, x, 40.0f, width, 1.0f, withAlphaByte (black, 0xb2));
    fill (g, x, 41.0f, 1.0f, 453.0f, withAlphaByte (black, 0x66));
    fill (g, x, 494.0f, width, 1.0f, withAlphaByte (white, 0x0d));
    fill (g, x + width - 1.0f, 41.0f, 1.0f, 453.0f, withAlphaByte (white, 0x06));
}

// A vertical gradient between the meters' top (40) and floor (494).
juce::ColourGradient meterGradient (juce::Colour topColour, juce::Colour middle, double at, juce::Colour bottomColour)
{
    // Anchored to the slot, not to the bar, so a given height has the same colour at any level and
    // a short bar shows only the lower colours. A middle stop at 0.4 lies at 40 + 0.4 × 454 =
    // 221.6.
    juce::ColourGradient gradient (topColour, 0.0f, 40.0f, bottomColour, 0.0f, 494.0f, false);
    gradient.addColour (at, middle);
    return gradient;
}

// 0 dB and above give 40, the full bar; from about -16.8 dB down the row is 494, which leaves a
// bar no height. -10 dB gives 310.
int meterRow (float db) noexcept        { return limit (levelRow (juce::jmax (db, -60.0f)), 40, 494); }
} // namespace

void HistoryView::paintScales (Surface& surface)
{
    scalesDirty = false;
    auto& layer = surface.panelLayer;
    if (! layer.isValid())
        return;

    const auto style = styleColour (settings.style);
    {
        juce::Graphics g (layer);
        useDesignUnits (g, scale, areaRect);

        // The backdrop covers the area's edge pixels whole, so that painting
        // the scales again (a new target, say) gives the same pixels there.
        paintBackdrop (g, areaRect.toFloat() / scale);
        fill (g, 0.0f, 36.0f, 736.0f, 484.0f, plotColour);

        g.saveState();
        // Given in design units, as the transform is already in force. It holds the glow and the
        // grid lines to the plot until restoreState, after which the wells to the right can be
        // painted.
        g.reduceClipRegion (juce::Rectangle<int> (0, 36, 736, 484));
        // A radial glow centred 40 units below the plot's bottom edge; its alpha falls from 41
        // (0.16 × 255 = 40.8) at the centre to 0 at a distance of 620 units.
        g.setGradientFill (juce::ColourGradient (style.withAlpha (alphaByte (0.16)), 596.0f, 560.0f,
                                                 style.withAlpha ((juce::uint8) 0), -24.0f, 560.0f, true));
        g.fillRect (juce::Rectangle<float> (0.0f, 36.0f, 736.0f, 484.0f));

        for (int k = 3; k <= 60; k += 3)
        {
            const int y = nearest (40.0 + 27.0 * k);
            if (y >= 519)
                break;
            fill (g, 0.0f, (float) y, 736.0f, 1.0f, withAlphaFraction (gridColour, k % 6 == 0 ? 0.085 : 0.05));
        }
        for (int i = 1; i <= 4; ++i)
            fill (g, (float) timeColumn (i), 36.0f, 1.0f, 484.0f, withAlphaFraction (gridColour, 0.06));
        g.restoreState();

        fill (g, 736.0f, 36.0f, 1.0f, 484.0f, withAlphaFraction (black, 0.55));
        fill (g, 737.0f, 36.0f, 1.0f, 484.0f, withAlphaFraction (white, 0.035));
        paintTopShade (g, { 0.0f, 36.0f, 890.0f, 484.0f });

        // These places and widths are repeated in paintMeters and in the centres of the meter
        // names below, so a well can't be moved alone.
        paintWell (g, 798.0f, 10.0f);
        paintWell (g, 810.0f, 10.0f);
        paintWell (g, 830.0f, 22.0f);
        paintWell (g, 766.0f, 24.0f);

        for (int db = 0;; --db)
        {
            const int y = levelRow (db);
            if (y > 494)
                break;
            const float length = db % 3 == 0 ? 4.0f : 2.0f;
            fill (g, 763.0f - length, (float) y, length, 1.0f, tickColour);
        }

        fill (g, 758.0f, (float) levelRow (settings.ceilingDb), 5.0f, 1.0f, withAlphaByte (ice, 0xe6));
        if (! std::isnan (settings.targetLevel))
            fill (g, 758.0f, (float) levelRow (settings.targetLevel), 5.0f, 1.0f, targetPink);
    }

    addGrain (layer, areaRect, 1.0f);

    // Labels; those within 13 units of the ceiling's label give way to it.
    const int c = levelRow (settings.ceilingDb);
    // A ceiling of -0.3 dB lies at row 48, only 8 units down, so the 0 is left out; at -1 dB, row
    // 67, both fit.
    if (c - 40 >= 13)
        text (layer, scale, scaleLabelStyle, "0", rightAligned (scaleLabelStyle, "0", 757.0f, 48.0f), labelGrey, areaRect);

    forEachLevelTick ([&] (int db, int row) {
        if (std::abs (row - c) < 13)
            return;
        const auto s = formatSigned (db, 0);
        text (layer, scale, scaleLabelStyle, s, rightAligned (scaleLabelStyle, s, 757.0f, (float) nearest (row + 3.99)),
              labelGrey, areaRect);
    });

    const auto ceilingText = formatSigned (settings.ceilingDb, labelDecimals (settings.ceilingDb));
    // The row is held to at least 44, so a ceiling of 0 dB gets baseline 48, the place the 0 label
    // would have taken.
    text (layer, scale, scaleLabelStyle, ceilingText,
          rightAligned (scaleLabelStyle, ceilingText, 757.0f, (float) nearest (juce::jmax (44, c) + 3.99)), ice, areaRect);

    if (! std::isnan (settings.targetLevel))
    {
        const int m = levelRow (settings.targetLevel);
        if (m > 40 && m < 494)
        {
            const auto targetText = formatSigned (settings.targetLevel, labelDecimals (settings.targetLevel));
            text (layer, scale, scaleLabelStyle, targetText,
                  type::placeText (scaleLabelStyle, targetText, 862.0f, (float) nearest (m + 3.99), type::alignLeft, false),
                  targetPink, areaRect);
        }
    }

    for (int i = 1; i <= 4; ++i)
    {
        const auto s = typographicMinus + juce::String (i) + " s";
        text (layer, scale, scaleLabelStyle, s, centred (scaleLabelStyle, s, (float) timeColumn (i), 510.0f), labelGrey, areaRect);
    }

    const std::pair<const char*, float> meterNames[] = { { "GR", 778.0f }, { "OUT", 809.0f }, { "LUFS", 841.0f } };
    for (const auto& [name, x] : meterNames)
        text (layer, scale, meterLabelStyle, name, centred (meterLabelStyle, name, x, 510.0f), labelGrey, areaRect);
}

// Works from back to front: target dashes, loudness line, ceiling lines, codec tag, and last the
// notice. The notice dims the whole plot, so anything drawn after it would stand out undimmed.
void HistoryView::paintOverlay (Surface& surface)
{
    auto& layer = surface.frameLayer;
    if (! layer.isValid())
        return;

    {
        juce::Graphics g (layer);
        useDesignUnits (g, scale, plotRect);

        if (! std::isnan (settings.targetLevel))
        {
            const auto y = (float) levelRow (settings.targetLevel);
            for (int x = 0; x < 736; x += 9)
                fill (g, (float) x, y, (float) juce::jmin (5, 736 - x), 1.0f, withAlphaByte (targetPink, 0xf2));
        }

        if (writeIndex >= 0)
        {
            // The short-term loudness, one point per whole pixel step; silence
            // and gaps break the line.
            juce::Path line;
            bool stroking = false;
            const int w = plotRect.getWidth(), step = juce::jmax (1, nearest (scale));
            for (int p = 0; p < w; p += step)
            {
                // The same mapping as in composePlot: the last pixel is rightColumn, the first
                // rightColumn - (w - 1). A change in one must be made in the other, or the line
                // slides off the columns it belongs to.
                const auto c = rightColumn - (w - p - 1);
                // stroking needn't be reset here: c only rises and the valid columns are one
                // unbroken range, so skipped ones lie before or after the whole line.
                if (c < firstValidColumn || c >= nextColumn)
                    continue;
                const auto col = sampleColumn (c);
                if (! col.hasData || col.shortTerm < -120.0f)
                {
                    stroking = false;
                    continue;
                }
                // The pixel's centre, divided by scale because the context multiplies by it again;
                // layer pixel 100 at scale 2 becomes 50.25. The level isn't rounded to a row,
                // which keeps the curve smooth.
                const juce::Point<float> point (((float) (p + plotRect.getX()) + 0.5f) / scale, (float) levelY (col.shortTerm));
                if (stroking)
                    line.lineTo (point);
                else
                    line.startNewSubPath (point);
                stroking = true;
            }

            // The wider dark stroke goes first, so 0.75 units of it show on each side of the pink
            // one.
            g.setColour (withAlphaByte (lineShadow, 0x59));
            g.strokePath (line, juce::PathStrokeType (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setColour (targetPink);
            g.strokePath (line, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        const auto iceLine = withAlphaByte (ice, 0xe6);
        if (settings.codecMarginActive)
        {
            const auto y = (float) levelRow (settings.effectiveCeilingDb);
            for (int x = 0; x < 736; x += 5)
                fill (g, (float) x, y, 2.0f, 1.0f, iceLine);
        }
        fill (g, 0.0f, (float) levelRow (settings.ceilingDb), 736.0f, 1.0f, iceLine);
    }

    if (settings.codecMarginActive)
    {
        const auto tag = "CODEC " + formatSigned (settings.effectiveCeilingDb, 1) + " dBTP";
        const auto m = type::measureText (meterLabelStyle, tag);
        // Sets the ink's right end about 10 units in from the plot's edge at 736; ink reaching
        // 118.4 past the pen gives 607.
        text (layer, scale, meterLabelStyle, tag,
              { std::floor (726.0f - m.inkRight + 0.000001f), (float) (levelRow (settings.effectiveCeilingDb) + 14) },
              ice, plotRect);
    }

    const auto notice = [&] (float dim, const char* heading, const char* body) {
        paintNoticeCard (surface, dim);
        text (layer, scale, noticeHeadingStyle, heading, inkLeftAt (noticeHeadingStyle, heading, 152.0f, 474.0f),
              headingColour, plotRect);
        text (layer, scale, noticeBodyStyle, body, inkLeftAt (noticeBodyStyle, body, 152.0f, 496.0f), bodyColour, plotRect);
    };

    if (settings.bypassed)
        notice (0.6f, "BYPASSED", "You hear the input, untouched.");
    else if (settings.listenMode == 2)
        notice (0.3f, "LISTENING TO DELTA", "Only what the limiter removes. Your master is not playing.");
}

void HistoryView::paintNoticeCard (Surface& surface, float dim)
{
    auto& layer = surface.frameLayer;
    const juce::Rectangle<float> card (132.0f, 448.0f, 592.0f, 64.0f);
    const auto cardPath = roundedRectPath (card, 8.0f);

    {
        juce::Graphics g (layer);
        useDesignUnits (g, scale, plotRect);
        // Dimmed before the shadow and the card, which would otherwise be veiled along with the
        // plot.
        fill (g, 0.0f, 36.0f, 736.0f, 484.0f, withAlphaFraction (plotColour, dim));
    }

    // The blur is the costly part and depends only on the scale.
    if (noticeShadow.scale != scale)
    {
        auto mask = makeShadowMask (cardPath, scale, 24.0f, { 0.0f, 10.0f });
        noticeShadow.bounds = mask.bounds;
        noticeShadow.mask = std::move (mask.values);
        // The scale is the only key of this cache, which works because the card, radius and offset
        // are constants; one that varied would have to join the test.
        noticeShadow.scale = scale;
    }
    compositeShadow (layer, noticeShadow.bounds, noticeShadow.mask, withAlphaByte (shadowColour, 0xb2), plotRect);

    juce::Graphics g (layer);
    useDesignUnits (g, scale, plotRect);
    g.setColour (withAlphaByte (cardColour, 0xf7));
    g.fillPath (cardPath);
    g.setColour (cardBorder);
    g.strokePath (roundedRectPath ({ 132.5f, 448.5f, 591.0f, 63.0f }, 8.0f),
                  juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    fill (g, 140.0f, 449.0f, 576.0f, 1.0f, withAlphaByte (white, 0x0f));
}

// Expects empty wells: draw has just copied the strips beside the plot from the panel layer, so
// bars can shrink without anything being erased here.
void HistoryView::paintMeters (Surface& surface) const
{
    auto& layer = surface.frameLayer;
    if (! layer.isValid())
        return;

    juce::Graphics g (layer);
    useDesignUnits (g, scale, areaRect);
    const auto style = styleColour (settings.style);

    // The mean bar is painted over the peak bar, so the flat peak colour shows just between the
    // two levels: from 148 to 310 for a peak of -4 and a mean of -10.
    const auto levelMeter = [&] (float x, float peak, float mean) {
        const int yP = meterRow (peak);
        if (yP < 494)
            fill (g, x, (float) yP, 10.0f, (float) (494 - yP), mixColour (style, plotColour, 0.45f));

        const int yM = meterRow (mean);
        if (yM < 494)
        {
            g.setGradientFill (meterGradient (mixColour (style, white, 0.45f), style, 0.4, mixColour (style, plotColour, 0.35f)));
            g.fillRect (x, (float) yM, 10.0f, (float) (494 - yM));
        }

        if (settings.maxTruePeakDb > -100.0f)
            fill (g, x, (float) meterRow (settings.maxTruePeakDb), 10.0f, 1.0f, ice);
    };
    levelMeter (798.0f, peakLeft, meanLeft);
    levelMeter (810.0f, peakRight, meanRight);

    if (shortTermNow > -100.0f)
    {
        const int y = meterRow (shortTermNow);
        g.setGradientFill (meterGradient (mixColour (targetPink, white, 0.45f), targetPink, 0.35,
                                          mixColour (targetPink, plotColour, 0.45f)));
        g.fillRect (830.0f, (float) y, 22.0f, (float) (494 - y));
    }

    if (! std::isnan (settings.targetLevel))
    {
        const float y = (float) levelRow (settings.targetLevel) + 0.5f;
        if (y > 40.0f && y < 494.0f)
        {
            juce::Path triangle;
            triangle.addTriangle (853.0f, y, 859.0f, y - 4.0f, 859.0f, y + 4.0f);
            g.setColour (targetPink);
            g.fillPath (triangle);
        }
    }

    // Dimmed while bypassed: the reduction is not what the listener hears.
    const auto dimmed = [this] (juce::Colour c) {
        return settings.bypassed ? c.withAlpha ((juce::uint8) nearest (c.getAlpha() * 0.22)) : c;
    };
    // Reduction grows downwards from 40; 6 dB is 162 units, and the bar stops at 16 dB, or 432,
    // within the well. NaN counts as 0 and draws nothing.
    const float depth = limit (grReadout, 0.0f, 16.0f);
    if (27.0f * depth > 0.0f)
        fill (g, 766.0f, 40.0f, 24.0f, (float) nearest (27.0 * depth), dimmed (heatColour (limit (grReadout, 2.5f, 16.0f))));

    // Two units thick, starting where a bar of the held depth would end: 6 dB puts it at 202.
    if (grHold > 0.05f)
        fill (g, 766.0f, (float) nearest (40.0 + 27.0 * limit (grHold, 0.0f, 16.0f)), 24.0f, 2.0f,
              dimmed (mixColour (heatColour (4.0f), white, 0.25f)));
}
} // namespace brimvault::ui
