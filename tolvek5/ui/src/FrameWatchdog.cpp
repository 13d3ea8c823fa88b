/*
 * Fallback frame source: a timer whose ticks call onFrame once lastFrameTime is at least
 * stallSeconds old.
 */
#include <tolvek5/ui/FrameWatchdog.h>

namespace tolvek5::ui
{

FrameWatchdog::~FrameWatchdog()
{
    stopTimer();
}

void FrameWatchdog::start()
{
    if (fps < 1)
        stopTimer();
    else
        startTimer (1000 / fps);
}

double FrameWatchdog::nowSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

void FrameWatchdog::tick (double now)
{
    if (canRun && ! canRun())
    {
        armedAt = -1.0;
        lastTickTime = -1.0;
        return;
    }

    if (armedAt < 0.0)
        armedAt = now;

    if (now - juce::jmax (lastFrameTime, armedAt) < stallSeconds)
    {
        lastTickTime = -1.0;
        return;
    }

    // The first tick of a stall has no earlier tick to measure from, so it reports the nominal
    // period, 20 ms at 50 fps; later ones report the real gap, capped at 100 ms.
    const float interval = lastTickTime >= 0.0
                               ? juce::jlimit (0.0f, 100.0f, (float) ((now - lastTickTime) * 1000.0))
                               : 1000.0f / (float) juce::jmax (1, fps);
    ++frameCount;
    lastTickTime = now;
    if (onFrame)
        onFrame (interval);
}

void FrameWatchdog::timerCallback()
{
    tick (nowSeconds());
}

} // namespace tolvek5::ui
