#pragma once

#include <brimvault/engine/LimiterEngine.h>
#include <brimvault/processor/MeterFeed.h>

#include <array>

namespace brimvault::processor
{

// Gathers one meter frame of the limited signal (peaks, sums of squares,
// the engine's gain reductions, the true-peak hold) and lines the input
// peak up with the output by delaying it a whole number of frames. The
// true-peak hold rises from the last prepare or reset; the rest starts again
// with every frame. Audio thread after prepare; allocates nothing.
class MeterFrameAccumulator
{
public:
    // The engine's latency in frames, rounded, at most 15 (the delay ring holds 16).
    static int inputPeakDelayFor (int latencySamples, int frameLengthSamples) noexcept;

    void prepare (int frameLengthSamples, int inputPeakDelayFrames) noexcept;
    void reset() noexcept;

    // Samples still missing from the current frame.
    int getRoom() const noexcept                 { return frameLength - fill; }
    bool isFull() const noexcept                 { return fill >= frameLength; }
    int getFrameLength() const noexcept          { return frameLength; }
    int getInputPeakDelay() const noexcept       { return inputPeakDelay; }

    // Adds m <= getRoom() limited samples; second is the right channel or
    // silence for a mono output. The input peak is linear, after the drive
    // gain; the true peak is the output meter's since its last take.
    void add (const float* left, const float* second, int m, float inputPeakAfterDrive,
              const engine::EngineBlockStats& stats, double truePeak) noexcept;

    // Completes the frame with the output meter's loudness (LUFS; -200 when
    // undefined) and starts the next.
    MeterFrame take (double shortTermLufs, double momentaryLufs) noexcept;

    // The largest |x[i]| of n samples (0 for none), eight at a time;
    // plainPeakOf() is the one-at-a-time loop it equals to the bit.
    static float peakOf (const float* x, int n) noexcept;
    static float plainPeakOf (const float* x, int n) noexcept;

    // Peaks and sums of squares (in sample order, from 0) of a frame's
    // piece of both channels.
    struct StereoSums
    {
        float peakLeft = 0.0f, peakSecond = 0.0f;
        double sumLeft = 0.0, sumSecond = 0.0;
    };

    static StereoSums stereoSumsOf (const float* left, const float* second, int n) noexcept;

private:
    void startFrame() noexcept;

    int frameLength = 373;
    int inputPeakDelay = 3;
    int fill = 0;
    float inPeak = 0.0f, outPeak = 0.0f, leftPeak = 0.0f, rightPeak = 0.0f;
    double reductionA = 0.0, reductionB = 0.0;   // dB
    double sumLeft = 0.0, sumRight = 0.0;
    double truePeakHold = 0.0;                   // linear
    std::array<float, 16> inputPeakRing {};
    int inputPeakIndex = 0;
};

} // namespace brimvault::processor
