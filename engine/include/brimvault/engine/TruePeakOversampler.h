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

    // Which code path runs the filters: the x86-64 baseline, AVX2 (256-bit
    // vectors) where the processor has it, or the widest it offers (as avx2,
    // with the block path on eight-double vectors where it has AVX-512),
    // chosen when the detector is made. All give bit-identical results.
    enum class Instructions
    {
        widest,
        baseline,
        avx2
    };

    explicit TruePeakOversampler (Instructions instructions = Instructions::widest) noexcept;

    // Clears histories, the peak ring and the sample count.
    void reset() noexcept;

    // One input sample. A non-finite sample is read as 0.
    Result process (double x) noexcept
    {
        return wide ? processWide (x) : processBaseline (x);
    }

    // n samples at once: output[i] is what process (input[i]) would return in
    // turn, bit for bit, and the state afterwards is the same. The filters run
    // stage by stage over the whole block, so the work of neighbouring samples
    // overlaps instead of waiting on the last sample's stores. Allocates
    // nothing; its working buffers (about 14 kB) are on the stack.
    void process (const double* input, Result* output, int n) noexcept
    {
        if (octets)
            processBlockOctets (input, output, n);
        else if (wide)
            processBlockWide (input, output, n);
        else
            processBlockBaseline (input, output, n);
    }

    // True when process() runs on vectors of four doubles or more.
    bool usesWideVectors() const noexcept { return wide; }
    // True when the block form runs on eight-double vectors.
    bool usesOctets() const noexcept { return octets; }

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
    // values (their 17 older taps plus the new values of the last calls).
    static constexpr int ring1 = outer1;
    static constexpr int ring23 = 32;

    Result processBaseline (double x) noexcept;
    Result processWide (double x) noexcept;
    template <typename Tag>
    Result run (double x) noexcept;
    void processBlockBaseline (const double* input, Result* output, int n) noexcept;
    void processBlockWide (const double* input, Result* output, int n) noexcept;
    void processBlockOctets (const double* input, Result* output, int n) noexcept;
    template <typename Tag>
    void runBlock (const double* input, Result* output, int n) noexcept;

    // Input samples per pass of runBlock(); its linear buffers live on the stack.
    static constexpr int blockLength = 128;
    // Samples of history runBlock() keeps of stage 1's and stage 2's
    // interpolated values: as many as the rings of stages 2 and 3 hold.
    static constexpr int history2Samples = ring23 / 2;
    static constexpr int history3Samples = ring23 / 4;

    // Coefficients doubled for unity interpolation gain. Stage 1 keeps the first
    // half of its symmetric taps, once and (for the block path) four times side
    // by side; stages 2 and 3 keep each of their first nine taps two and four
    // times side by side, ready to multiply a vector of outputs.
    alignas (64) double coeff1[outer1 / 2];
    alignas (64) double coeff1Lanes[4 * outer1 / 2];
    alignas (64) double coeff2[2 * outer2 / 2];
    alignas (64) double coeff3[4 * outer2 / 2];

    // Mirrored rings: every value is written at i and i + length, so any window
    // of up to `length` values is contiguous. Stage 1 keeps its inputs twice,
    // newest first and oldest first, so that both halves of its symmetric taps
    // read forwards; stages 2 and 3 run oldest first and take each call's new
    // values in one vector store, so the next calls can load them back whole.
    alignas (64) double history1[2 * ring1];
    alignas (64) double history1Reversed[2 * ring1];
    alignas (64) double history2[2 * ring23];
    alignas (64) double history3[2 * ring23];
    int pos1 = 0;
    int pos1Reversed = 0;
    int pos2 = 0;
    int pos3 = 0;

    // Magnitudes at eight times the rate, mirrored like the histories.
    alignas (64) double peaks[64];
    int writeIndex = 0;
    std::int64_t count = 0;

    bool wide = false;
    bool octets = false;
};

} // namespace brimvault::engine
