// The meter-frame accumulator: one record of the meter feed from the samples of a frame.

#include <brimvault/processor/MeterFrameAccumulator.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace brimvault::processor
{

namespace
{
// Running maxima of |x| side by side. The largest of a set is the same in
// whatever order it is taken (std::max keeps the first of equal values and
// skips a not-a-number in every order), so the lanes give the plain loop's
// answer to the bit.
constexpr int peakLanes = 8;

#if defined(__GNUC__)
typedef float Floats4 __attribute__ ((vector_size (16)));
typedef std::int32_t Bits4 __attribute__ ((vector_size (16)));

// std::max (a, b) in each lane: a < b ? b : a.
inline Floats4 maxOf (Floats4 a, Floats4 b) noexcept
{
    const Bits4 takeB = (Bits4) (a < b);
    return (Floats4) (((Bits4) b & takeB) | ((Bits4) a & ~takeB));
}

inline Floats4 magnitude (Floats4 v) noexcept
{
    return (Floats4) ((Bits4) v & 0x7fffffff);
}

inline void peakLanesOf (const float* x, int n, float (&lanes)[peakLanes]) noexcept
{
    Floats4 lo {}, hi {};

    for (int i = 0; i + peakLanes <= n; i += peakLanes)
    {
        Floats4 a, b;
        std::memcpy (&a, x + i, sizeof a);
        std::memcpy (&b, x + i + 4, sizeof b);
        lo = maxOf (lo, magnitude (a));
        hi = maxOf (hi, magnitude (b));
    }

    std::memcpy (lanes, &lo, sizeof lo);
    std::memcpy (lanes + 4, &hi, sizeof hi);
}
#else
inline void peakLanesOf (const float* x, int n, float (&lanes)[peakLanes]) noexcept
{
    for (int i = 0; i + peakLanes <= n; i += peakLanes)
        for (int k = 0; k < peakLanes; ++k)
            lanes[k] = std::max (lanes[k], std::abs (x[i + k]));
}
#endif

inline float finishPeak (const float* x, int n, const float (&lanes)[peakLanes]) noexcept
{
    float p = 0.0f;

    for (float v : lanes)
        p = std::max (p, v);

    for (int i = n - n % peakLanes; i < n; ++i)
        p = std::max (p, std::abs (x[i]));

    return p;
}
} // namespace

int MeterFrameAccumulator::inputPeakDelayFor (int latencySamples, int frameLengthSamples) noexcept
{
    return std::clamp ((int) std::lround ((double) latencySamples / std::max (1, frameLengthSamples)), 0, 15);
}

float MeterFrameAccumulator::peakOf (const float* x, int n) noexcept
{
    float lanes[peakLanes] {};
    peakLanesOf (x, n, lanes);
    return finishPeak (x, n, lanes);
}

float MeterFrameAccumulator::plainPeakOf (const float* x, int n) noexcept
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

MeterFrameAccumulator::StereoSums MeterFrameAccumulator::stereoSumsOf (const float* left, const float* second, int n) noexcept
{
    // The two sums of squares, each in sample order as one channel alone
    // would add them; side by side so that the two chains of adds overlap.
    StereoSums s;

    for (int i = 0; i < n; ++i)
    {
        s.sumLeft += (double) left[i] * (double) left[i];
        s.sumSecond += (double) second[i] * (double) second[i];
    }

    s.peakLeft = peakOf (left, n);
    s.peakSecond = peakOf (second, n);
    return s;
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
    const auto sums = stereoSumsOf (left, second, m);
    const float lp = sums.peakLeft;
    const float rp = sums.peakSecond;
    sumLeft += sums.sumLeft;
    sumRight += sums.sumSecond;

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
