#pragma once

// True (inter-sample) peak of one channel: eight-times up-sampling through three
// half-band interpolators (175, 35 and 35 taps), then the largest magnitude in a
// window of nine eight-times-rate values centred on each input sample, refined
// by a parabola through it and its neighbours. The answer for an input sample
// comes 50 calls later. No allocation anywhere: every history lives in the object.

#include <brimvault/engine/HalfBandCoefficients.h>

#include <cstdint>

namespace brimvault::engine
{

class TruePeakOversampler
{
public:
    struct Result
    {
        bool ready;   // false for the first latency() calls after reset
        double peak;  // linear, >= 0: true peak of the input latency() calls back
    };

    TruePeakOversampler() noexcept;

    // Clears histories, the peak ring and the sample count.
    void reset() noexcept;

    // One input sample. A non-finite sample is read as 0.
    Result process (double x) noexcept;

    // Input samples between a sample and its reported peak.
    static constexpr int latency() noexcept { return 50; }

    // Delay through the three interpolators in eight-times-rate samples:
    // 8 * 43 + 4 * 8 + 2 * 8 + 7.
    static constexpr int centre() noexcept { return 399; }

private:
    static constexpr int outer1 = halfBand175OuterCount;   // 88
    static constexpr int outer2 = halfBand35OuterCount;    // 18
    static constexpr int centre1 = (halfBand175Taps - 3) / 4; // 43
    static constexpr int centre2 = (halfBand35Taps - 3) / 4;  // 8

    // Ring lengths: stage 1 keeps its 88 newest inputs; stages 2 and 3 keep 32
    // values (their 17 older taps plus up to four new values per input sample).
    static constexpr int ring1 = outer1;
    static constexpr int ring23 = 32;

    // Coefficients doubled for unity interpolation gain.
    alignas (64) double coeff1[outer1];
    alignas (64) double coeff2[outer2];

    // Mirrored rings: every value is written at i and i + length, so any window
    // of up to `length` values is contiguous. Stage 1 keeps its inputs twice,
    // newest first and oldest first, so that both halves of its symmetric taps
    // read forwards; stages 2 and 3 run oldest first.
    alignas (64) double history1[2 * ring1];
    alignas (64) double history1Reversed[2 * ring1];
    alignas (64) double history2[2 * ring23];
    alignas (64) double history3[2 * ring23];
    int pos1 = 0;
    int pos1Reversed = 0;
    int pos2 = 0;
    int pos3 = 0;

    double peaks[32];
    int writeIndex = 0;
    std::int64_t count = 0;
};

} // namespace brimvault::engine
