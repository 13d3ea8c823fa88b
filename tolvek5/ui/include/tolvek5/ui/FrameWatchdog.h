#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tolvek5::ui
{

// Drives a frame through onFrame when the owner's own frame source (the
// display's vertical blank) has given none for stallSeconds. The owner writes
// lastFrameTime, in seconds on the high-resolution clock, at every frame it
// produces, including the ones driven from here.
struct FrameWatchdog : public juce::Timer
{
    std::function<void (float intervalMs)> onFrame;
    std::function<bool()> canRun; // false disarms the watchdog (the owner is hidden)
    double stallSeconds = 0.25;
    int fps = 30;
    double lastFrameTime = -1.0;
    double armedAt = -1.0;
    double lastTickTime = -1.0;
    int frameCount = 0;

    ~FrameWatchdog() override;

    // Ticks every 1000 / fps ms; stops the timer when fps is below 1.
    void start();

    // One check at the time now (seconds); the timer calls it with the clock.
    void tick (double now);

    static double nowSeconds() noexcept;

    void timerCallback() override;
};

} // namespace tolvek5::ui
