// The frame tick driven with synthetic times on a real processor's meter
// ring, and the repaint rectangles of design rectangles.

#include "ShellFixture.h"

using brimvault::test::ShellTest;

namespace
{
const brimvault::test::ShellEnvironment environment;
const brimvault::test::TemporarySettingsFolder temporaryFolder;

// A frame that carries its number in every slot, so order shows.
MeterFrame numbered (int n)
{
    MeterFrame f;
    f.values.fill ((float) n);
    return f;
}

void expectNumbered (const std::vector<MeterFrame>& frames, int count, int first)
{
    for (int i = 0; i < count; ++i)
        for (int slot = 0; slot < MeterFrame::numSlots; ++slot)
            ASSERT_EQ (frames[(size_t) i][slot], (float) (first + i)) << "frame " << i << " slot " << slot;
}

struct FrameTickTest : ShellTest
{
    void push (int first, int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (processor->getMeterFifo().push (numbered (first + i)));
    }
};
} // namespace

TEST_F (FrameTickTest, TheThrottleKeepsTicksAtLeastOneIntervalApartAndEveryCallFeedsTheWatchdog)
{
    struct Case { bool reduced; double interval; };
    const Case cases[] = { { false, 0.0125 }, { true, 0.03 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.interval);
        auto editor = openEditor();
        EXPECT_DOUBLE_EQ (editor->getFrameInterval(), 0.0125);
        if (c.reduced)
            editor->setFrameInterval (0.03);

        // A 144 Hz display: calls every 6.94 ms.
        const double start = 100.0;
        const double period = 1.0 / 144.0;
        int ran = 0;
        double lastRun = -1.0;
        for (int i = 0; i < 288; ++i)
        {
            const double now = start + i * period;
            const int before = editor->getTicksRun();
            editor->tickFrame (now);
            EXPECT_DOUBLE_EQ (editor->getWatchdog().lastFrameTime, now);

            if (editor->getTicksRun() != before)
            {
                if (lastRun >= 0.0)
                {
                    EXPECT_GE (now - lastRun, c.interval - 1.0e-12);
                }
                lastRun = now;
                ++ran;
            }
        }

        // 2 s: at most 80 (or about 33) ticks a second.
        EXPECT_LE (ran, (int) (2.0 / c.interval) + 1);
        EXPECT_GE (ran, (int) (2.0 / (c.interval + period)) - 1);
    }
}

TEST_F (FrameTickTest, TheFirstTickStepsByOneSixtiethAndLaterOnesByTheTimePassed)
{
    auto editor = openEditor();
    editor->tickFrame (5.0);
    EXPECT_DOUBLE_EQ (editor->getLastDt(), 1.0 / 60.0);
    editor->tickFrame (5.02);
    EXPECT_NEAR (editor->getLastDt(), 0.02, 1.0e-12);
    editor->tickFrame (5.025); // too early: skipped
    EXPECT_NEAR (editor->getLastDt(), 0.02, 1.0e-12);
    editor->tickFrame (5.04);
    EXPECT_NEAR (editor->getLastDt(), 0.02, 1.0e-12);
}

TEST_F (FrameTickTest, TheHistoryIsClearedOnTheFirstTickAndWhenTheFrameLengthChanges)
{
    auto editor = openEditor();
    auto& frameLength = processor->getReadouts().frameLength;
    frameLength.store (256);
    const auto& history = editor->getHistory();

    double now = 1.0;
    const auto tick = [&] { editor->tickFrame (now += 0.02); };

    push (0, 5);
    tick();
    EXPECT_EQ (history.getWriteIndex(), 4);
    push (5, 3);
    tick();
    EXPECT_EQ (history.getWriteIndex(), 7);

    // A re-prepare at 44.1 kHz: frames of another length start a new history.
    frameLength.store (235);
    push (100, 2);
    tick();
    EXPECT_EQ (history.getWriteIndex(), 1);
    EXPECT_EQ (history.frameAt (0).meanSquare, 100.0f);
    push (102, 1);
    tick();
    EXPECT_EQ (history.getWriteIndex(), 2);
}

TEST_F (FrameTickTest, AFullRingIsTakenInOneTickInOrder)
{
    auto editor = openEditor();
    push (0, MeterFifo::capacity - 1);
    EXPECT_EQ (processor->getMeterFifo().getNumReady(), 2047);

    editor->tickFrame (1.0);
    EXPECT_EQ (editor->getLastTakenFrames(), 2047);
    expectNumbered (editor->getMeterScratch(), 2047, 0);
    EXPECT_EQ (processor->getMeterFifo().getNumReady(), 0);

    // The history display got them all, in order (the mean square of both channels is kept as it is).
    const auto& history = editor->getHistory();
    ASSERT_EQ (history.getWriteIndex(), 2046);
    for (int i = 0; i < 2047; ++i)
        ASSERT_EQ (history.frameAt (i).meanSquare, (float) i) << i;

    // The next tick takes what came since, and nothing twice.
    push (5000, 3);
    editor->tickFrame (1.02);
    EXPECT_EQ (editor->getLastTakenFrames(), 3);
    expectNumbered (editor->getMeterScratch(), 3, 5000);
}

TEST_F (FrameTickTest, AWrappedRingIsReadInTwoRunsInOrder)
{
    auto editor = openEditor();

    // Move both indices near the ring's end, then write across it.
    push (0, 1900);
    editor->tickFrame (1.0);
    ASSERT_EQ (editor->getLastTakenFrames(), 1900);

    push (10000, 400); // 148 at the end of the ring, 252 from its start
    editor->tickFrame (1.02);
    EXPECT_EQ (editor->getLastTakenFrames(), 400);
    expectNumbered (editor->getMeterScratch(), 400, 10000);
}

TEST_F (FrameTickTest, BeforeTheFirstPaintATickDrainsTheRingButDrawsNothing)
{
    auto editor = openEditor();
    push (0, 20);
    editor->tickFrame (1.0);
    EXPECT_EQ (editor->getLastTakenFrames(), 20);
    EXPECT_FALSE (editor->getSurface().frameLayer.isValid());
    EXPECT_EQ (editor->getSurface().pixelWidth, 0);
}

TEST (RepaintArea, DesignRectanglesBecomeWindowAreasGrownByTwoPixelsAndClipped)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<float> design;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        // 100 %
        { 1040, 640, { 10, 10, 0, 0 }, { 8, 8, 4, 4 } },          // a point still repaints 4 x 4
        { 1040, 640, { 0, 36, 890, 484 }, { 0, 34, 892, 488 } },  // the history area, clipped at the left
        { 1040, 640, { 950, 5, 26, 26 }, { 948, 3, 30, 30 } },
        { 1040, 640, { 1030, 630, 40, 40 }, { 1028, 628, 12, 12 } },
        { 1040, 640, { 1100, 10, 20, 20 }, {} },                   // outside: nothing
        { 1040, 640, { -50, -50, 10, 10 }, {} },
        // 75 %: fractions round outwards
        { 780, 480, { 10, 10, 0, 0 }, { 5, 5, 5, 5 } },            // 7.5 lies inside the pixel 7..8
        { 780, 480, { 0, 36, 890, 484 }, { 0, 25, 670, 367 } },    // 0..667.5 x 27..390
        { 780, 480, { 950, 5, 26, 26 }, { 710, 1, 24, 25 } },      // 712.5..732 x 3.75..23.25
        { 780, 480, { 243, 549, 78, 78 }, { 180, 409, 63, 64 } },  // 182.25..240.75 x 411.75..470.25
    };

    for (const auto& c : cases)
        EXPECT_EQ (BrimvaultAudioProcessorEditor::repaintAreaFor (c.design, c.width, c.height), c.expected)
            << c.width << ": " << c.design.toString();
}

TEST_F (FrameTickTest, TheWatchdogSharesTheTicksClockAndStepsInOnlyAfterAStall)
{
    auto editor = openEditor();
    auto& watchdog = editor->getWatchdog();
    EXPECT_DOUBLE_EQ (watchdog.stallSeconds, 0.25);
    EXPECT_EQ (watchdog.fps, 30);
    EXPECT_EQ (watchdog.getTimerInterval(), 33);
    ASSERT_TRUE (watchdog.canRun);
    EXPECT_FALSE (watchdog.canRun()); // not on screen
    EXPECT_FALSE (editor->isShowing());

    // As if shown: a display frame just now keeps the watchdog quiet; after
    // a quarter second without one, its own tick drives a frame.
    watchdog.canRun = [] { return true; };
    editor->tickFrame (tolvek5::ui::FrameWatchdog::nowSeconds());
    const int ticks = editor->getTicksRun();
    watchdog.timerCallback();
    EXPECT_EQ (watchdog.frameCount, 0);
    EXPECT_EQ (editor->getTicksRun(), ticks);

    juce::Thread::sleep (300);
    watchdog.timerCallback();
    EXPECT_EQ (watchdog.frameCount, 1);
    EXPECT_EQ (editor->getTicksRun(), ticks + 1);

    // The driven frame counts as a frame: the next one waits another stall.
    watchdog.timerCallback();
    EXPECT_EQ (watchdog.frameCount, 1);
}
