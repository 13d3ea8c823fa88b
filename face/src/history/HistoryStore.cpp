/*
 * Stores metering frames in a ring and works out from them the scroll position and number readouts
 * of a history display. push cleans and appends frames, and advance, called once per tick with the
 * elapsed time, updates the readouts and moves the view a little behind the newest frame. Frame
 * indices keep counting up, while a mask picks the slot. settingsChanged and redrawAll raise dirty
 * flags, which advance reports as a need to repaint. redrawAll also sets the geometry that
 * converts frames to columns, so it has to run again when the surface changes.
 */
#include <brimvault/face/history/HistoryView.h>

#include "HistoryPaint.h"

#include <brimvault/face/Painters.h>
#include <brimvault/face/Palette.h>

#include <algorithm>
#include <cmath>

namespace brimvault::ui
{
using historypaint::limit;

namespace
{
// Frames arrive from another program's audio: anything non-finite or absurd
// is held to what the display can show, so that no NaN reaches a column.
constexpr float fullScaleDb = 60.0f;

float decibelsOf (float linear) noexcept
{
    // Written as a negated comparison so that NaN takes this branch along with zero and negatives.
    // The floor is continuous with the formula: 1.0e-10 is -200 dB.
    if (! (linear > 1.0e-10f))
        return -200.0f;
    // Infinity is cut to 1.0e3 before the logarithm, which gives 60 dB.
    return juce::jmin (fullScaleDb, 20.0f * std::log10 (juce::jmin (linear, 1.0e3f)));
}

float meanSquareOf (float x) noexcept      { return limit (x, 0.0f, 1.0e6f); }
float reductionOf (float db) noexcept      { return limit (db, 0.0f, 200.0f); }
float loudnessOf (float lufs) noexcept     { return limit (lufs, -200.0f, fullScaleDb); }

// Whether a setting moved: exactly one of the two is NaN, or both are numbers
// more than (or, inclusive, at least) tolerance apart.
bool differs (float a, float b, float tolerance, bool inclusive = false) noexcept
{
    const bool nanA = std::isnan (a), nanB = std::isnan (b);
    // Comparisons with NaN are false, so without this test a value going from a number to NaN
    // would pass as unchanged.
    if (nanA || nanB)
        return nanA != nanB;
    const float d = std::abs (a - b);
    return inclusive ? d >= tolerance : d > tolerance;
}

// What the scales show of a target level: its row and its label.
bool targetScaleDiffers (float a, float b)
{
    if (! differs (a, b, 1.0e-4f, true))
        return false;
    if (std::isnan (a) || std::isnan (b))
        return true;

    using namespace historypaint;
    // A move that changes neither the pixel row nor the label text leaves the scales as they are.
    return nearest (levelY (a)) != nearest (levelY (b))
        || formatSigned (a, labelDecimals (a)) != formatSigned (b, labelDecimals (b));
}
} // namespace

HistoryView::HistoryView()
{
    frames.fill (HistoryFrame {});
    // Spreads 256 entries evenly over 0 to 15, so entry 17 holds the colour of 1.0 and entry 255
    // that of 15.0.
    for (int i = 0; i < 256; ++i)
        heatMap[(size_t) i] = heatColour ((float) i * 15.0f / 255.0f);
}

void HistoryView::clear() noexcept
{
    frames.fill (HistoryFrame {});
    writeIndex = -1;
    oldestIndex = 0;
    scrollPosition = 0.0;
    firstValidColumn = nextColumn = 0;
    columnsDirty = true;
    // Indices restart at 0, so a readout index left from before would make updateReadouts skip the
    // new frames.
    newestReadoutIndex = -1;
    grReadout = grHold = 0.0f;
}

int HistoryView::push (const MeterFrame* incoming, int count) noexcept
{
    if (incoming == nullptr || count <= 0)
        return 0;

    for (int i = 0; i < count; ++i)
        appendFrame (incoming[i]);

    // Added in 64 bits so that a huge count cannot overflow before the cap applies.
    framesSinceTick = (int) juce::jmin ((std::int64_t) framesSinceTick + count, (std::int64_t) capacity * 64);
    return count;
}

void HistoryView::appendFrame (const MeterFrame& f) noexcept
{
    ++writeIndex;
    // The mask equals a modulo only while capacity is a power of two.
    auto& h = frames[(size_t) (writeIndex & (capacity - 1))];
    h = HistoryFrame {};

    h.outPeakDb = decibelsOf (f[MeterFrame::outputPeak]);
    h.leftPeakDb = decibelsOf (f[MeterFrame::leftPeak]);
    h.rightPeakDb = decibelsOf (f[MeterFrame::rightPeak]);
    h.meanSquare = meanSquareOf (f[MeterFrame::meanSquareBoth]);
    h.leftMeanSquare = meanSquareOf (f[MeterFrame::leftMeanSquare]);
    h.rightMeanSquare = meanSquareOf (f[MeterFrame::rightMeanSquare]);
    h.grA = reductionOf (f[MeterFrame::reductionMaxA]);
    // Holds the second reduction to the first, so grB never exceeds grA.
    h.grB = juce::jmin (h.grA, reductionOf (f[MeterFrame::reductionMaxB]));
    h.shortTermLufs = loudnessOf (f[MeterFrame::shortTermLufs]);
    h.momentaryLufs = loudnessOf (f[MeterFrame::momentaryLufs]);
    h.truePeakDb = decibelsOf (f[MeterFrame::truePeakHold]);

    // The hold of a frame needs its successor, so the previous one is settled now.
    if (writeIndex - 1 >= oldestIndex)
    {
        // The settled hold is the highest of a frame and its two neighbours: for peaks of -3, -9
        // and -6 dB the middle frame gets -3.
        float held = juce::jmax (frameAt (writeIndex - 1).outPeakDb, h.outPeakDb);
        if (writeIndex - 2 >= oldestIndex)
            held = juce::jmax (held, frameAt (writeIndex - 2).outPeakDb);
        frames[(size_t) ((writeIndex - 1) & (capacity - 1))].peakHoldDb = held;
    }
    // Provisional, until the next frame arrives and settles it.
    h.peakHoldDb = h.outPeakDb;

    double sum = 0.0;
    int n = 0;
    // Averages up to nine frames including this one, whose meanSquare must therefore already be
    // stored.
    for (auto i = juce::jmax (oldestIndex, writeIndex - 8); i <= writeIndex; ++i, ++n)
        sum += frameAt (i).meanSquare;
    h.rmsDb = (float) (10.0 * std::log10 (juce::jmax (1.0e-20, sum / (n < 2 ? 1 : n))));

    // The frame capacity places back has just been overwritten, so it leaves the readable range.
    oldestIndex = juce::jmax (oldestIndex, writeIndex - (capacity - 1));
}

void HistoryView::settingsChanged (const Settings& s) noexcept
{
    const bool styleChanged = s.style != settings.style;
    const bool ceilingChanged = differs (s.ceilingDb, settings.ceilingDb, 1.0e-4f);

    if (styleChanged || ceilingChanged || targetScaleDiffers (s.targetLevel, settings.targetLevel))
        scalesDirty = true;

    if (styleChanged || ceilingChanged || s.reducedEffects != settings.reducedEffects)
        columnsDirty = true;

    if (s.bypassed != settings.bypassed || s.codecMarginActive != settings.codecMarginActive
        || s.listenMode != settings.listenMode
        || differs (s.effectiveCeilingDb, settings.effectiveCeilingDb, 0.001f)
        || differs (s.maxTruePeakDb, settings.maxTruePeakDb, 0.001f)
        || differs (s.integratedLufs, settings.integratedLufs, 0.001f))
        readoutsDirty = true;

    // Stored last, because the tests above need the previous values.
    settings = s;
}

void HistoryView::updateReadouts (double dt) noexcept
{
    const auto fdt = (float) dt;

    if (writeIndex >= 0 && writeIndex != newestReadoutIndex)
    {
        float newL = -200.0f, newR = -200.0f, newGr = 0.0f;
        // Takes the frames since the last readout, but at most the newest 65.
        for (auto i = juce::jmax (oldestIndex, newestReadoutIndex + 1, writeIndex - 64); i <= writeIndex; ++i)
        {
            const auto& h = frameAt (i);
            newL = juce::jmax (newL, h.leftPeakDb);
            newR = juce::jmax (newR, h.rightPeakDb);
            newGr = juce::jmax (newGr, h.grA);
        }

        // About 0.3 s of mean level.
        double sumL = 0.0, sumR = 0.0;
        int n = 0;
        for (auto i = juce::jmax (oldestIndex, writeIndex - 56); i <= writeIndex; ++i, ++n)
        {
            sumL += frameAt (i).leftMeanSquare;
            sumR += frameAt (i).rightMeanSquare;
        }
        const double d = n < 2 ? 1.0 : n;

        // Rises at once and falls at 24 dB per second.
        peakLeft = juce::jmax (peakLeft - 24.0f * fdt, newL);
        peakRight = juce::jmax (peakRight - 24.0f * fdt, newR);
        meanLeft = (float) (10.0 * std::log10 (juce::jmax (1.0e-20, sumL / d)));
        meanRight = (float) (10.0 * std::log10 (juce::jmax (1.0e-20, sumR / d)));

        grReadout = juce::jmax (grReadout - 20.0f * fdt, newGr);
        // An equal reduction also restarts the two-second hold.
        if (newGr >= grHold)
        {
            grHold = newGr;
            holdTime = 0.0;
        }

        shortTermNow = frameAt (writeIndex).shortTermLufs;
        momentaryNow = frameAt (writeIndex).momentaryLufs;
        newestReadoutIndex = writeIndex;
        readoutsMoving = true;
    }
    else
    {
        peakLeft -= 24.0f * fdt;
        peakRight -= 24.0f * fdt;
        grReadout = juce::jmax (0.0f, grReadout - 20.0f * fdt);
        readoutsMoving = grReadout > 0.0f || peakLeft > -60.0f;
    }

    holdTime += dt;
    // After the hold the figure falls at 20 dB per second, but not below the live readout.
    if (holdTime > 2.0)
        grHold = juce::jmax (grHold - 20.0f * fdt, grReadout);
}

bool HistoryView::advance (double dt) noexcept
{
    dt = limit (dt, 0.0, 0.1);
    updateReadouts (dt);

    if (writeIndex < 0)
        return scalesDirty || readoutsMoving || readoutsDirty;

    const auto previousRight = rightColumn;

    // Remembers the largest recent batch of frames, fading with a 1.5 s time constant, so that
    // bursty delivery doesn't leave the view without frames to scroll into.
    arrivalPeak = juce::jmax (arrivalPeak * std::exp (-dt / 1.5), (double) framesSinceTick);
    framesSinceTick = 0;
    lag = arrivalPeak + 1.5 + 3.0 * framesPerColumn;

    // Glide at the nominal frame rate and close the rest at 3 per second;
    // snap when far off (the first frames, a long stall).
    double target = (double) writeIndex + 0.5 - lag;
    if (scrollPosition > 0.0 && std::abs (target - scrollPosition) <= 400.0)
    {
        // With dt at 0.016 the view moves 3 frames, then closes 4.8% of the remaining gap.
        const double nominal = scrollPosition + 187.5 * dt;
        target = nominal + (target - nominal) * juce::jmin (1.0, 3.0 * dt);
    }

    scrollPosition = juce::jmin ((double) writeIndex + 0.5, target);
    rightColumn = (std::int64_t) std::floor (scrollPosition / framesPerColumn);
    keepWindowInRing();

    return rightColumn != previousRight || readoutsMoving || columnsDirty || scalesDirty || readoutsDirty;
}

std::int64_t HistoryView::newestRenderableColumn() const noexcept
{
    // A column's colour looks glowStep columns ahead, so the newest complete
    // column is held back by that many.
    return (std::int64_t) std::floor ((double) (writeIndex + 1) / framesPerColumn) - 1 - glowStep;
}

void HistoryView::keepWindowInRing() noexcept
{
    // The ring keeps ringWidth - plot width columns beyond the plot. A view
    // trailing the newest column by more than that (large host blocks, a
    // stalled tick) would show columns that have already left the ring, so
    // the view catches up instead.
    if (scale <= 0.0f || ringWidth <= 0 || writeIndex < 0)
        return;

    const auto lowest = newestRenderableColumn() - (ringWidth - plotRect.getWidth());
    if (rightColumn < lowest)
    {
        rightColumn = lowest;
        // Aims at the middle of the column, so that the next floor gives the same column despite
        // rounding, and never moves the view back.
        scrollPosition = juce::jmax (scrollPosition, ((double) lowest + 0.5) * framesPerColumn);
    }
}

void HistoryView::redrawAll (const Surface& surface)
{
    scale = surface.scale;
    plotRect = surface.pixelRect ({ 0.0f, 36.0f, 736.0f, 484.0f });
    areaRect = surface.pixelRect ({ 0.0f, 36.0f, 890.0f, 484.0f });

    // The negated test also catches a NaN scale. The zero set below is what makes keepWindowInRing
    // return early.
    if (! (scale > 0.0f) || plotRect.getWidth() <= 0 || plotRect.getHeight() <= 0)
    {
        // Nothing to draw into yet.
        scale = 0.0f;
        columnPixels.clear();
        return;
    }

    // The plot spans 937.5 frames, which is 5 s at the 187.5 frames per second used in advance.
    framesPerColumn = 937.5 / plotRect.getWidth();
    // At scale 1 a plot 736 pixels wide gets 768 ring columns, leaving 32 for the view to trail
    // by.
    ringWidth = plotRect.getWidth() + (int) std::ceil (24.0f * scale) + 8;
    columnPixels.assign ((size_t) ringWidth * (size_t) plotRect.getHeight(), 0u);
    firstValidColumn = nextColumn = 0;
    scalesDirty = columnsDirty = true;

    glowStep = juce::jmax (1, (int) std::round (2.0f * scale));
    glowTop = 41.0f * scale;
    glowRowHeight = (float) glowStep;
    glowRows = (int) std::ceil (465.0f * scale / (float) glowStep) + 2;
    // Sigma is counted in glow rows, not pixels: at scale 1 it is 9 / 2 = 4.5, giving a radius of
    // 14 and a kernel of 29 weights.
    const float sigma = 9.0f * scale / (float) glowStep;
    glowRadius = (int) std::ceil (3.0f * sigma);

    glowKernel.assign ((size_t) (2 * glowRadius + 1), 0.0f);
    float total = 0.0f;
    for (int i = -glowRadius; i <= glowRadius; ++i)
        total += glowKernel[(size_t) (i + glowRadius)] = std::exp (-(float) (i * i) / (2.0f * sigma * sigma));
    // Makes the weights sum to 1, so that blurring spreads the glow without changing its total.
    for (auto& w : glowKernel)
        w /= total;

    glowSource.assign ((size_t) glowRows * 4 * glowCellCount, 0.0f);
    glowBlurred.assign ((size_t) glowRows * 4 * glowCellCount, 0.0f);
    glowSourceExtent.fill (0);
    glowBlurredExtent.fill (0);
    lastGlowCell = -1;

    layOutRows();
}
} // namespace brimvault::ui
