#pragma once

// What the shell benchmarks share: settings in a temporary folder, no update
// check, and the processor's side of a frame tick played by a feed of
// music-like meter frames.

#include "../../tests/support/TemporarySettingsFolder.h"

#include <brimvault/editor/shell/BrimvaultAudioProcessorEditor.h>

#include <cmath>
#include <cstdlib>

namespace brimvault::bench
{
inline const brimvault::test::TemporarySettingsFolder temporaryFolder;
inline const bool noUpdateCheck = [] { ::setenv ("ORVANE_NO_UPDATE_CHECK", "", 1); return true; }();

// Music-like meter frames: levels near full scale with a slow swell, a gain
// reduction that breathes between 0 and 7 dB, loudness around -9 LUFS.
inline MeterFrame frameAt (long n)
{
    const double t = (double) n / 187.5;
    const float swell = (float) (0.5 + 0.5 * std::sin (t * 2.1));
    const float peak = 0.55f + 0.4f * swell * (float) std::abs (std::sin (t * 31.0));
    MeterFrame f;
    f[MeterFrame::outputPeak] = peak;
    f[MeterFrame::leftPeak] = peak;
    f[MeterFrame::rightPeak] = peak * 0.93f;
    f[MeterFrame::leftMeanSquare] = 0.08f * swell + 0.01f;
    f[MeterFrame::rightMeanSquare] = 0.07f * swell + 0.01f;
    f[MeterFrame::inputPeakAfterDrive] = peak * 1.6f;
    f[MeterFrame::reductionMaxA] = 7.0f * swell * (float) std::abs (std::sin (t * 13.0));
    f[MeterFrame::truePeakHold] = 0.891f;
    f[MeterFrame::meanSquareBoth] = 0.075f * swell + 0.01f;
    f[MeterFrame::reductionMaxB] = 3.0f * swell;
    f[MeterFrame::shortTermLufs] = -9.0f - 2.0f * (1.0f - swell);
    f[MeterFrame::momentaryLufs] = -8.5f - 3.0f * (1.0f - swell);
    return f;
}

// The meter frames of 75 ticks a second at 187.5 frames a second: two or
// three into the processor's meter FIFO before each tick.
class MeterFeed
{
public:
    static constexpr double tickSeconds = 1.0 / 75.0;

    explicit MeterFeed (BrimvaultAudioProcessor& processor) : fifo (processor.getMeterFifo()) {}

    // Pushes the next tick's frames; returns that tick's time in seconds.
    double nextTick()
    {
        for (int k = 0; k < 2 + (tick++ & 1); ++k)
            fifo.push (frameAt (frame++));
        return now += tickSeconds;
    }

    // Five seconds of history, so every column is in use. The timed ticks
    // then start over at two frames.
    void warmUp (BrimvaultAudioProcessorEditor& editor)
    {
        for (int i = 0; i < 375; ++i)
            editor.tickFrame (nextTick());
        tick = 0;
    }

private:
    MeterFifo& fifo;
    long frame = 0;
    int tick = 0;
    double now = 10.0;
};
} // namespace brimvault::bench
