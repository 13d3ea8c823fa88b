#pragma once

// The true peaks of both channels of a stereo signal, one sample at a time:
// for each channel exactly what a TruePeakOversampler gives (the same sums in
// the same order, bit for bit), with the two channels side by side in the
// lanes of one set of vectors and their histories interleaved, so the
// per-sample work of both is done once. For callers whose input is known only
// sample by sample; a whole block goes faster through TruePeakOversampler's
// block form. No allocation anywhere: every history lives in the object.

#include <brimvault/engine/TruePeakOversampler.h>

#include <cstdint>

namespace brimvault::engine
{

class StereoTruePeakOversampler
{
public:
    using Result = TruePeakOversampler::Result;

    // Which vector instructions the filters may use: the x86-64 baseline (two
    // doubles per register), AVX2 (four) where the processor has it, or the
    // widest it offers (eight doubles per register where it has AVX-512, else
    // as avx2), chosen when the detector is made. All give the same bits.
    enum class Instructions
    {
        baseline,
        avx2,
        widest
    };

    explicit StereoTruePeakOversampler (Instructions instructions = Instructions::widest) noexcept;

    // Clears histories, the peaks and the sample count.
    void reset() noexcept;

    // One stereo sample; a non-finite sample is read as 0. left and right get
    // the true peaks of the input latency() calls back.
    void process (double x0, double x1, Result& left, Result& right) noexcept
    {
        if (path == Path::octet)
            processOctets (x0, x1, left, right);
        else if (path == Path::quad)
            processWide (x0, x1, left, right);
        else
            processBaseline (x0, x1, left, right);
    }

    // True when the filters run on vectors of four doubles or more.
    bool usesWideVectors() const noexcept { return path != Path::baseline; }
    // True when they run on vectors of eight doubles.
    bool usesOctets() const noexcept { return path == Path::octet; }

    static constexpr int latency() noexcept { return TruePeakOversampler::latency(); }

private:
    enum class Path
    {
        baseline,
        quad,
        octet
    };

    void processBaseline (double x0, double x1, Result& left, Result& right) noexcept;
    void processWide (double x0, double x1, Result& left, Result& right) noexcept;
    void processOctets (double x0, double x1, Result& left, Result& right) noexcept;
    template <typename Q>
    void run (double x0, double x1, Result& left, Result& right) noexcept;
    template <typename Q>
    void findPeaks (const Q (&mags)[4], Result& left, Result& right) noexcept;
    // Moves the values still needed back to the start of every history once
    // `spare` calls have used up the room after them.
    void shiftHistories() noexcept;

    // Every history holds (left, right) pairs and is linear: each call's new
    // values go in at one end, `step` calls after the last shift, and after
    // `spare` calls the values still needed move back to the start, all
    // histories at once, so every window is contiguous without a mirrored
    // copy. Stage 1 reads its 44 newest inputs newest first and inputs 44 to
    // 87 back oldest first; stage 2 keeps one record per call (below) and
    // reads the last eight; stage 3 keeps 17 values before each call's four.
    static constexpr int spare = 64;
    static constexpr int newestKept = 43;
    static constexpr int newestSize = newestKept + spare;     // pairs
    static constexpr int orderedKept = 87;
    static constexpr int orderedSize = orderedKept + spare;   // pairs
    static constexpr int recordsKept = 8;
    static constexpr int recordSize = 8;                      // doubles
    static constexpr int stage3Kept = 17;
    static constexpr int stage3Size = stage3Kept + 4 * spare; // pairs

    // Coefficients doubled for unity gain: stage 1's 44 each twice (a vector
    // then holds taps k and k + 1 for both channels), the 35-tap stages' nine
    // each four times.
    alignas (64) double coeff1[2 * 44];
    alignas (64) double coeff23[4 * 9];

    alignas (64) double newest[2 * newestSize];
    alignas (64) double ordered[2 * orderedSize];
    // Stage 2's input at twice the rate, two positions per call. A call's
    // record holds, in pairs, (its first position's predecessor, its first)
    // and (its first, its second), so that both the even and the odd taps of
    // the folded sums read whole vectors.
    alignas (64) double records[recordSize * (recordsKept + spare)];
    alignas (64) double stage3History[2 * stage3Size];
    // The last call's eight magnitudes at eight times the rate, in time order.
    alignas (64) double peakPairs[16];
    int step = 0;
    std::int64_t count = 0;

    Path path = Path::baseline;
};

} // namespace brimvault::engine
