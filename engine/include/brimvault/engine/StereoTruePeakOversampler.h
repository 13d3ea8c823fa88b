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
    using Instructions = TruePeakOversampler::Instructions;

    explicit StereoTruePeakOversampler (Instructions instructions = Instructions::widest) noexcept;

    // Clears histories, the peaks and the sample count.
    void reset() noexcept;

    // One stereo sample; a non-finite sample is read as 0. left and right get
    // the true peaks of the input latency() calls back.
    void process (double x0, double x1, Result& left, Result& right) noexcept
    {
        if (wide)
            processWide (x0, x1, left, right);
        else
            processBaseline (x0, x1, left, right);
    }

    bool usesWideVectors() const noexcept { return wide; }

    static constexpr int latency() noexcept { return TruePeakOversampler::latency(); }

private:
    void processBaseline (double x0, double x1, Result& left, Result& right) noexcept;
    void processWide (double x0, double x1, Result& left, Result& right) noexcept;
    template <typename Q>
    void run (double x0, double x1, Result& left, Result& right) noexcept;

    // Every history holds (left, right) pairs and is linear: new values go in
    // at one end, and when the buffer is used up the values still needed move
    // back to its start, so every window is contiguous without a mirrored
    // copy. Sizes in pairs: stage 1 reads its 44 newest inputs newest first
    // and inputs 44 to 87 back oldest first; stages 2 and 3 keep 17 values
    // before each call's new ones.
    static constexpr int spare = 64;
    static constexpr int newestKept = 43;
    static constexpr int newestSize = newestKept + 1 + spare;
    static constexpr int orderedKept = 87;
    static constexpr int orderedSize = orderedKept + 1 + spare;
    static constexpr int stageKept = 17;
    static constexpr int stage2Size = stageKept + 2 * spare;
    static constexpr int stage3Size = stageKept + 4 * spare;

    // Coefficients doubled for unity gain: stage 1's 44 each twice (a vector
    // then holds taps k and k + 1 for both channels), the 35-tap stages' nine
    // each four times.
    alignas (64) double coeff1[2 * 44];
    alignas (64) double coeff23[4 * 9];

    alignas (64) double newest[2 * newestSize];
    alignas (64) double ordered[2 * orderedSize];
    alignas (64) double stage2[2 * stage2Size];
    alignas (64) double stage3[2 * stage3Size];
    // The last call's eight magnitudes at eight times the rate, in time order.
    alignas (64) double lastPeaks[16];
    int newestAt = 0;    // pair index of the newest input in `newest`
    int orderedEnd = 0;  // one past the newest input in `ordered`
    int stage2End = 0;
    int stage3End = 0;
    std::int64_t count = 0;

    bool wide = false;
};

} // namespace brimvault::engine
