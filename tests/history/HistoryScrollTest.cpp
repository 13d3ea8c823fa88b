#include "HistoryFixture.h"

#include <limits>
#include <random>

using namespace brimvault::test;

namespace
{
struct BallisticsStep
{
    const char* what;
    int frames;          // new frames pushed before the step, each with the values below
    float reductionDb;
    double peakDb;
    double dt;
    float grReadout, grHold, peakLeft;
};
} // namespace

// Peaks fall at 24 dB/s, the reduction readout at 20 dB/s; the time step is
// held to 0 .. 0.1 s whatever the caller hands in.
TEST (HistoryScrollTest, ReadoutBallistics)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const BallisticsStep steps[] = {
        { "first frame", 1, 3.0f, 0.0, 0.0, 3.0f, 3.0f, 0.0f },
        { "no frames, 50 ms", 0, 0.0f, 0.0, 0.05, 2.0f, 3.0f, -1.2f },
        { "a late tick counts as 0.1 s", 0, 0.0f, 0.0, 0.5, 0.0f, 3.0f, -3.6f },
        { "a negative step is 0", 0, 0.0f, 0.0, -1.0, 0.0f, 3.0f, -3.6f },
        { "a NaN step is 0", 0, 0.0f, 0.0, nan, 0.0f, 3.0f, -3.6f },
        { "no floor under the peaks", 0, 0.0f, 0.0, 0.1, 0.0f, 3.0f, -6.0f },
        { "a new peak above the fall", 2, 10.0f, -3.0, 0.0625, 10.0f, 10.0f, -3.0f },
        { "a lower frame: the readout falls", 1, 1.0f, -20.0, 0.0625, 8.75f, 10.0f, -4.5f },
        { "falls to the newest frames' value", 8, 8.0f, -20.0, 0.0625, 8.0f, 10.0f, -6.0f },
    };

    HistoryView view;
    for (const auto& s : steps)
    {
        const std::vector<MeterFrame> batch ((size_t) s.frames, steadyFrame (s.peakDb, -20.0, s.reductionDb));
        tick (view, batch, s.dt);
        EXPECT_NEAR (view.getGrReadout(), s.grReadout, 1.0e-4f) << s.what;
        EXPECT_NEAR (view.getGrHold(), s.grHold, 1.0e-4f) << s.what;
        EXPECT_NEAR (view.getPeakLeft(), s.peakLeft, 1.0e-4f) << s.what;
        EXPECT_NEAR (view.getPeakRight(), s.peakLeft, 1.0e-4f) << s.what;
    }
}

// The hold stays 2 s, then falls at 20 dB/s but never below the readout.
TEST (HistoryScrollTest, HoldFallsAfterTwoSecondsDownToTheReadout)
{
    HistoryView view;
    tick (view, { steadyFrame (-200.0, -200.0, 6.0f) }, 0.0);
    const std::vector<MeterFrame> low { steadyFrame (-200.0, -200.0, 1.0f) };

    for (int i = 1; i <= 32; ++i) // exactly 2 s in binary-exact steps
    {
        tick (view, low, 0.0625);
        ASSERT_EQ (view.getGrHold(), 6.0f) << i;
    }

    const float expected[] = { 4.75f, 3.5f, 2.25f, 1.0f, 1.0f, 1.0f };
    for (float e : expected)
    {
        tick (view, low, 0.0625);
        EXPECT_FLOAT_EQ (view.getGrHold(), e);
        EXPECT_FLOAT_EQ (view.getGrReadout(), 1.0f);
    }

    // A new maximum holds again for 2 s.
    tick (view, { steadyFrame (-200.0, -200.0, 7.0f) }, 0.0625);
    tick (view, low, 1.0);
    EXPECT_EQ (view.getGrHold(), 7.0f);
    EXPECT_FLOAT_EQ (view.getGrReadout(), 5.0f);

    view.clear();
    EXPECT_EQ (view.getGrHold(), 0.0f);
    EXPECT_EQ (view.getGrReadout(), 0.0f);
}

// The mean readouts average the last 57 frames (about 0.3 s); the loudness
// readouts are the newest frame's.
TEST (HistoryScrollTest, MeanLevelsAverageTheLastFiftySevenFrames)
{
    HistoryView view;
    std::vector<MeterFrame> batch (100, steadyFrame (-200.0, -40.0));
    for (size_t i = 43; i < 100; ++i)
        batch[i] = steadyFrame (-200.0, i % 2 == 0 ? -10.0 : -200.0, 0.0f, -14.0f);
    batch[98][MeterFrame::rightMeanSquare] = 0.0f;
    batch.back()[MeterFrame::momentaryLufs] = -9.0f;
    tick (view, batch, 0.016);

    // Frames 43..99: 28 at -10 dB among the 57 (27 on the right).
    EXPECT_NEAR (view.getMeanLeft(), 10.0 * std::log10 (28.0 * 0.1 / 57.0), 1.0e-4);
    EXPECT_NEAR (view.getMeanRight(), 10.0 * std::log10 (27.0 * 0.1 / 57.0), 1.0e-4);
    EXPECT_EQ (view.getShortTermNow(), -14.0f);
    EXPECT_EQ (view.getMomentaryNow(), -9.0f);
}

// The scroll jumps to writeIndex + 0.5 - lag on the first frames and when
// more than 400 frames off, and otherwise glides at the nominal frame rate
// while closing the error.
TEST (HistoryScrollTest, ScrollJumpsOnFirstFramesAndLargeGaps)
{
    HistoryView view;
    const auto jumpTarget = [&view] { return (double) view.getWriteIndex() + 0.5 - view.getLag(); };

    EXPECT_TRUE (view.advance (0.016)); // the scales still want painting
    EXPECT_EQ (view.getScrollPosition(), 0.0);

    tick (view, std::vector<MeterFrame> (200, steadyFrame (-6.0, -9.0)), 0.016);
    EXPECT_EQ (view.getLag(), 200.0 + 1.5 + 3.0); // no layout yet: one frame per column
    EXPECT_DOUBLE_EQ (view.getScrollPosition(), jumpTarget());
    EXPECT_LT (view.getScrollPosition(), 0.0);

    // While the position is not above 0 it keeps jumping.
    tick (view, std::vector<MeterFrame> (3, steadyFrame (-6.0, -9.0)), 0.016);
    EXPECT_DOUBLE_EQ (view.getScrollPosition(), jumpTarget());

    // Steady arrival at 187.5 frames a second: the glide converges, in steps near 3 frames.
    double previous = view.getScrollPosition();
    for (int i = 0; i < 600; ++i)
    {
        tick (view, std::vector<MeterFrame> (3, steadyFrame (-6.0, -9.0)), 0.016);
        const double step = view.getScrollPosition() - previous;
        previous = view.getScrollPosition();
        if (i > 0)
        {
            ASSERT_GT (step, 0.0) << i;
            ASSERT_LT (step, 6.0) << i;
        }
    }
    EXPECT_NEAR (view.getScrollPosition(), jumpTarget(), 0.5);
    EXPECT_LT (view.getScrollPosition(), (double) view.getWriteIndex() + 0.5);

    // Frames arriving far faster than the display scrolls: the error grows
    // while the view glides, and past 400 frames the view jumps.
    bool jumped = false;
    for (int i = 0; i < 20 && ! jumped; ++i)
    {
        const double before = view.getScrollPosition();
        tick (view, std::vector<MeterFrame> (100, steadyFrame (-6.0, -9.0)), 0.016);
        jumped = view.getScrollPosition() == jumpTarget();
        if (! jumped)
        {
            ASSERT_LT (view.getScrollPosition() - before, 60.0) << i;
        }
    }
    EXPECT_TRUE (jumped);

    // After clear() the first frames jump again.
    view.clear();
    tick (view, std::vector<MeterFrame> (300, steadyFrame (-6.0, -9.0)), 0.016);
    EXPECT_DOUBLE_EQ (view.getScrollPosition(), jumpTarget());
}

namespace
{
struct LayoutCase
{
    float scale;
    juce::Rectangle<int> plot, area;
    int ringWidth, glowStep, glowRows, glowRadius;
};
} // namespace

TEST (HistoryScrollTest, LayoutAtEveryScale)
{
    const LayoutCase cases[] = {
        { 0.75f, { 0, 27, 552, 363 }, { 0, 27, 668, 363 }, 578, 2, 177, 11 },
        { 1.0f, { 0, 36, 736, 484 }, { 0, 36, 890, 484 }, 768, 2, 235, 14 },
        { 1.25f, { 0, 45, 920, 605 }, { 0, 45, 1113, 605 }, 958, 3, 196, 12 },
        { 1.5f, { 0, 54, 1104, 726 }, { 0, 54, 1335, 726 }, 1148, 3, 235, 14 },
        { 1.6f, { 0, 57, 1178, 775 }, { 0, 57, 1424, 775 }, 1225, 3, 250, 15 },
        { 3.2f, { 0, 115, 2356, 1549 }, { 0, 115, 2848, 1549 }, 2441, 6, 250, 15 }, // 160 % on a 2x display
    };

    for (const auto& c : cases)
    {
        HistoryView view;
        view.redrawAll (makeSurface (c.scale));
        EXPECT_EQ (view.getPlotRect(), c.plot) << c.scale;
        EXPECT_EQ (view.getAreaRect(), c.area) << c.scale;
        EXPECT_EQ (view.getRingWidth(), c.ringWidth) << c.scale;
        EXPECT_EQ (view.getGlowStep(), c.glowStep) << c.scale;
        EXPECT_EQ (view.getGlowRows(), c.glowRows) << c.scale;
        EXPECT_EQ (view.getGlowRadius(), c.glowRadius) << c.scale;
        // The plot always spans 937.5 frames, five seconds.
        EXPECT_DOUBLE_EQ (view.getFramesPerColumn() * c.plot.getWidth(), 937.5) << c.scale;

        const auto& kernel = view.getGlowKernel();
        ASSERT_EQ (kernel.size(), (size_t) (2 * c.glowRadius + 1));
        float sum = 0.0f;
        for (float w : kernel)
            sum += w;
        EXPECT_NEAR (sum, 1.0f, 1.0e-5f);
        EXPECT_FLOAT_EQ (kernel.front(), kernel.back());
    }

    // Before the first layout nothing is laid out and draw does nothing.
    HistoryView view;
    brimvault::ui::Surface empty;
    view.redrawAll (empty);
    EXPECT_EQ (view.getScale(), 0.0f);
    view.draw (empty);
}

// A host delivering frames in large blocks, an editor tick stalled for a
// quarter second, clear() and a new scale: every visible column that has
// data must have been rendered into the ring (no blank strip at the left).
TEST (HistoryScrollTest, VisibleWindowStaysInsideTheColumnRing)
{
    std::mt19937 random (1234);
    auto surface = makeSurface (1.0f);
    HistoryView view;
    view.settingsChanged ({});
    view.redrawAll (surface);

    const int blockSizes[] = { 1, 2, 16, 32, 64 }; // frames per host block (64 = 16384 samples at 48 kHz)
    int blockFrames = 32;
    double hostTime = 0.0;
    std::int64_t produced = 0;
    int blank = 0, checkedTicks = 0;

    for (int t = 0; t < 6000; ++t)
    {
        double dt = 1.0 / 60.0 + (random() % 5) * 0.001;
        if (t % 500 == 250)
            dt = 0.25 + (random() % 3) * 0.1; // a stall

        std::vector<MeterFrame> batch;
        if (t >= 4000 && t < 4800)
        {
            // Batches of 2 to 64 frames each tick, the tick time to match.
            batch.resize ((size_t) (2 + random() % 63), steadyFrame (-6.0, -12.0, 3.0f, -10.0f));
            dt = (double) batch.size() / 187.5;
        }
        else
        {
            if (t % 1000 == 0)
                blockFrames = blockSizes[random() % 5];
            hostTime += dt;
            const auto available = (std::int64_t) (hostTime * 187.5 / blockFrames) * blockFrames;
            batch.resize ((size_t) juce::jmax ((std::int64_t) 0, available - produced),
                          steadyFrame (-3.0 - (t % 40) * 0.2, -12.0, (float) (t % 90) / 10.0f, -10.0f));
            produced = juce::jmax (produced, available);
        }

        if (t == 2000)
            view.clear();
        if (t == 3000)
        {
            surface = makeSurface (1.6f);
            view.redrawAll (surface);
        }

        tick (view, batch, dt);
        view.draw (surface);

        const auto right = view.getRightColumn();
        const int w = view.getPlotRect().getWidth();
        for (auto c = right - w + 1; c <= right; ++c)
            if (view.sampleColumn (c).hasData && (c < view.getFirstValidColumn() || c >= view.getNextColumn()))
                ++blank;
        ++checkedTicks;
    }

    EXPECT_EQ (checkedTicks, 6000);
    EXPECT_EQ (blank, 0);
}
