// The meter-frame accumulator: one record of the meter feed from the samples of a frame.

#include <brimvault/processor/MeterFrameAccumulator.h>

#include <algorithm>
#include <cmath>

namespace brimvault::processor
{

namespace
{
double sumOfSquares (const float* x, int n) noexcept
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (double) x[i] * (double) x[i];
    return s;
}
} // namespace

int MeterFrameAccumulator::inputPeakDelayFor (int latencySamples, int frameLengthSamples) noexcept
{
    return std::clamp ((int) std::lround ((double) latencySamples / std::max (1, frameLengthSamples)), 0, 15);
}

float MeterFrameAccumulator::peakOf (const float* x, int n) noexcept
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

void MeterFrameAccumulator::prepare (int frameLengthSamples, int inputPeakDelayFrames) noexcept
{
    frameLength = frameLengthSamples;
    inputPeakDelay = inputPeakDelayFrames;
    reset();
}

void MeterFrameAccumulator::reset() noexcept
{
    startFrame();
    truePeakHold = 0.0;
    inputPeakRing.fill (0.0f);
    inputPeakIndex = 0;
}

void MeterFrameAccumulator::startFrame() noexcept
{
    inPeak = outPeak = leftPeak = rightPeak = 0.0f;
    reductionA = reductionB = 0.0;
    sumLeft = sumRight = 0.0;
    fill = 0;
}

void MeterFrameAccumulator::add (const float* left, const float* second, int m, float inputPeakAfterDrive,
                                 const engine::EngineBlockStats& stats, double truePeak) noexcept
{
    const float lp = peakOf (left, m);
    const float rp = peakOf (second, m);
    sumLeft += sumOfSquares (left, m);
    sumRight += sumOfSquares (second, m);

    inPeak = std::max (inPeak, inputPeakAfterDrive);
    outPeak = std::max (outPeak, std::max (lp, rp));
    leftPeak = std::max (leftPeak, lp);
    rightPeak = std::max (rightPeak, rp);
    reductionA = std::max (reductionA, (double) stats.peakReductionDb);
    reductionB = std::max (reductionB, (double) stats.peakReleaseReductionDb);
    truePeakHold = std::max (truePeakHold, truePeak);

    fill += m;
}

MeterFrame MeterFrameAccumulator::take (double shortTermLufs, double momentaryLufs) noexcept
{
    MeterFrame f;

    inputPeakRing[(size_t) inputPeakIndex] = inPeak;
    f[MeterFrame::inputPeakAfterDrive] = inputPeakRing[(size_t) ((inputPeakIndex - inputPeakDelay + 16) & 15)];
    inputPeakIndex = (inputPeakIndex + 1) & 15;

    f[MeterFrame::outputPeak] = outPeak;
    f[MeterFrame::leftPeak] = leftPeak;
    f[MeterFrame::rightPeak] = rightPeak;
    f[MeterFrame::leftMeanSquare] = (float) (sumLeft / frameLength);
    f[MeterFrame::rightMeanSquare] = (float) (sumRight / frameLength);
    f[MeterFrame::reductionMaxA] = (float) reductionA;
    f[MeterFrame::truePeakHold] = (float) truePeakHold;
    f[MeterFrame::meanSquareBoth] = (float) ((sumLeft + sumRight) / (2.0 * frameLength));
    f[MeterFrame::reductionMaxB] = (float) reductionB;
    f[MeterFrame::shortTermLufs] = (float) std::max (shortTermLufs, -200.0);
    f[MeterFrame::momentaryLufs] = (float) std::max (momentaryLufs, -200.0);

    startFrame();
    return f;
}

} // namespace brimvault::processor
