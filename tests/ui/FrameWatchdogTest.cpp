/*
 * Drives the watchdog with a made-up clock and checks when it stands in for missing display
 * frames. The helper run() moves the clock in 33 ms steps, writes the display frames that are due
 * into lastFrameTime, calls tick() and collects what comes back through onFrame. The tests compare
 * those times and intervals with the 0.25 s stall limit; the last one looks at the timer's own
 * interval instead.
 */
#include <tolvek5/ui/FrameWatchdog.h>

#include <gtest/gtest.h>

#include <vector>

using tolvek5::ui::FrameWatchdog;

namespace
{
struct Driven
{
    double at;
    float intervalMs;
};

// Ticks the watchdog every 33 ms from t = 0 to the end; the display gives a
// frame at each time in displayFrames, and every driven frame counts as a
// frame too when the owner records it (as the editor does).
std::vector<Driven> run (double endSeconds, const std::vector<double>& displayFrames, bool recordDriven,
                         std::function<bool (double)> showing = {})
{
    FrameWatchdog w;
    std::vector<Driven> driven;
    double now = 0.0;
    // The callback runs inside tick(), so now is still the time of that tick. With recordDriven
    // the driven frame restarts the stall count; without it lastFrameTime stays old and the next
    // tick drives again.
    w.onFrame = [&] (float interval) {
        driven.push_back ({ now, interval });
        if (recordDriven)
            w.lastFrameTime = now;
    };
    if (showing)
        w.canRun = [&] { return showing (now); };

    size_t next = 0;
    for (int tick = 0; tick * 0.033 <= endSeconds; ++tick)
    {
        now = tick * 0.033;
        // Frames due since the previous tick go in first, so that tick() does not see a stall
        // which a display frame has already ended.
        while (next < displayFrames.size() && displayFrames[next] <= now)
            w.lastFrameTime = displayFrames[next++];
        w.tick (now);
    }
    return driven;
}
} // namespace

TEST (FrameWatchdog, RegularDisplayFramesAreNeverReplaced)
{
    std::vector<double> frames;
    for (double t = 0.0; t < 3.0; t += 0.016)
        frames.push_back (t);
    EXPECT_TRUE (run (3.0, frames, true).empty());
}

TEST (FrameWatchdog, NoFramesGivesOneDrivenFramePerStall)
{
    // Frames are driven at 0.264, 0.528 and 0.792 s, as 8 steps of 33 ms are the first to reach
    // 0.25 s.
    const auto driven = run (1.0, {}, true);
    ASSERT_GE (driven.size(), 3u);
    EXPECT_NEAR (driven[0].at, 0.264, 1e-9) << "first tick at least 0.25 s after arming at 0";
    EXPECT_FLOAT_EQ (driven[0].intervalMs, 1000.0f / 30.0f);
    for (size_t i = 1; i < driven.size(); ++i)
    {
        EXPECT_GE (driven[i].at - driven[i - 1].at, 0.25 - 1e-9);
        EXPECT_LE (driven[i].at - driven[i - 1].at, 0.25 + 0.033 + 1e-9);
        EXPECT_FLOAT_EQ (driven[i].intervalMs, 1000.0f / 30.0f) << "each is a new stall";
    }
}

TEST (FrameWatchdog, AnOwnerThatDoesNotRecordDrivenFramesGetsEveryTickWithMeasuredIntervals)
{
    const auto driven = run (0.5, {}, false);
    ASSERT_GE (driven.size(), 3u);
    EXPECT_FLOAT_EQ (driven[0].intervalMs, 1000.0f / 30.0f);
    EXPECT_NEAR (driven[1].intervalMs, 33.0f, 1e-3f);
}

TEST (FrameWatchdog, AStallIsMeasuredFromTheLastFrame)
{
    // Display frames until 1.0 s, then nothing.
    std::vector<double> frames;
    for (double t = 0.0; t <= 1.0; t += 0.016)
        frames.push_back (t);
    const auto driven = run (2.0, frames, true);
    ASSERT_FALSE (driven.empty());
    EXPECT_GE (driven[0].at - frames.back(), 0.25);
    EXPECT_LT (driven[0].at - frames.back(), 0.25 + 0.034);
}

TEST (FrameWatchdog, AHiddenOwnerGetsNoFramesAndIsArmedAfreshWhenShown)
{
    const auto driven = run (2.0, {}, true, [] (double now) { return now >= 1.0; });
    ASSERT_FALSE (driven.empty());
    EXPECT_GE (driven[0].at, 1.0 + 0.25) << "the stall counts from the first tick after showing";
    // Two steps of slack: arming happens at the first tick past 1.0 s, 1.023, and the stall is
    // noticed at 1.287.
    EXPECT_LT (driven[0].at, 1.0 + 0.25 + 0.067);
}

TEST (FrameWatchdog, StartFollowsTheFrameRate)
{
    juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        int fps, interval;
        bool running;
    };
    for (const auto& c : { Case { 30, 33, true }, Case { 1, 1000, true }, Case { 60, 16, true }, Case { 0, 0, false } })
    {
        FrameWatchdog w;
        w.fps = 45;
        // Starting at 45 first makes the second start() replace the interval of a running timer,
        // or stop it for 0 fps. Intervals are cut to whole milliseconds: 1000 / 60 gives 16.
        w.start();
        w.fps = c.fps;
        w.start();
        EXPECT_EQ (w.isTimerRunning(), c.running) << c.fps;
        if (c.running)
        {
            EXPECT_EQ (w.getTimerInterval(), c.interval) << c.fps;
        }
    }
}
