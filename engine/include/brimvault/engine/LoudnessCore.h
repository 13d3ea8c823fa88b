#pragma once

#include <cstdint>
#include <vector>

namespace brimvault::engine
{

/** K-weighting biquads for one sample rate: the high shelf (b0, b1, b2, a1, a2)
    and the high-pass poles (a1, a2; its zeros are fixed at b = 1, -2, 1). */
struct KWeighting
{
    double shelf[5];
    double highPass[2];
};

/** The K-weighting for a rate: from the table at 44.1, 48, 88.2, 96, 176.4 and
    192 kHz (48 kHz holds the coefficients printed in BS.1770), otherwise by the
    bilinear transform through engineTan. */
KWeighting kWeightingFor (double sampleRate);

/** The K-weighting for any rate by the bilinear transform, never from the table. */
KWeighting computeKWeighting (double sampleRate);

/** The measuring core of the loudness meter: K-weighting per channel, 10 ms
    blocks, momentary (400 ms) and short-term (3 s) mean squares, and the two
    gated lists behind integrated loudness and loudness range.

    configure() is the only call that may allocate, and only when it is asked
    for a longer exact list than it already holds; push, reset and the getters
    never allocate. */
class LoudnessCore
{
public:
    static constexpr int maxChannels = 8;
    static constexpr int shortTermBlocks = 300;   // 3 s of 10 ms blocks
    static constexpr int momentaryBlocks = 40;    // 400 ms
    static constexpr int histogramBins = 10000;   // 0.01 LU each, from -70 LUFS
    static constexpr double gateMeanSquare = 1.1724653045822964e-7;  // -70 LUFS

    /** How push() runs the K-weighting: pairs of channels in the two lanes of
        a vector (compiled for AVX2 where the processor has it, else for the
        x86-64 baseline), the same always on the baseline, or the plain
        per-sample loop; all give the same bits. */
    enum class Path
    {
        lanes,
        baselineLanes,
        plain
    };

    explicit LoudnessCore (Path path = Path::lanes);

    /** Sets the rate (8000..768000 Hz), the channel count (1..8), the channel
        weights (each 0..16; null for the default layout) and the exact-list
        capacity (>= 0), then resets. Returns false, and measures nothing until
        the next successful call, when any of them is out of range. */
    bool configure (double sampleRate, int channels, const double* weights, int listCapacity);

    /** n samples of each configured channel; a null channel reads as silence. */
    void push (const float* const* channels, int n);

    void reset();

    /** Gated integrated loudness in LUFS; minus infinity while undefined. */
    double integrated() const;
    /** Loudness range in LU; minus infinity while undefined. */
    double range() const;

    /** Mean squares of the newest 400 ms and 3 s (0 before the first block). */
    double momentaryMeanSquare() const noexcept { return momentary; }
    double shortTermMeanSquare() const noexcept { return shortTerm; }

    bool isConfigured() const noexcept { return configured; }
    int channelCount() const noexcept { return numChannels; }
    int blockLength() const noexcept { return blockSamples; }
    int listCapacity() const noexcept { return capacity; }
    /** Infinite or not-a-number input samples since the last reset (read as 0). */
    std::int64_t nonFiniteSamples() const noexcept { return nonFinite; }
    /** Gated values in the integrated and the range list since the last reset. */
    std::int64_t integratedValueCount() const noexcept { return integratedList.count; }
    std::int64_t rangeValueCount() const noexcept { return rangeList.count; }

private:
    struct Bin
    {
        std::int64_t count;
        double sum, min, max;
    };

    struct GatingList
    {
        std::vector<double> exact;   // at least `capacity` slots; `stored` in use
        std::vector<Bin> bins;
        int stored = 0;
        int lowestBin = histogramBins, highestBin = -1;
        std::int64_t count = 0;
        double sum = 0.0;

        void clear();
        void add (double meanSquare, int capacity);
        bool exactHoldsAll() const noexcept { return count == stored; }
        template <typename Visit> void forTakenBins (double gate, Visit&& visit) const;
    };

    struct Biquads
    {
        double s1 = 0.0, s2 = 0.0;   // shelf states
        double h1 = 0.0, h2 = 0.0;   // high-pass states
    };

    void pushSegment (const float* const* channels, int offset, int n);
    double kWeight (Biquads& f, double x) const noexcept;
    void pushPlainPair (const float* x0, const float* x1, int c, int n);
    void pushPlainSingle (const float* x0, int c, int n);
    void pushLanePair (const float* x0, const float* x1, int c, int n);
    void pushLanePairWide (const float* x0, const float* x1, int c, int n);
    void kWeightLanePair (const float* x0, const float* x1, int c, int n);
    void finishBlock();
    double computeIntegrated() const;
    double computeRange() const;

    bool lanes = true;
    bool wide = false;
    bool configured = false;
    int numChannels = 0;
    int blockSamples = 0;
    int capacity = 0;
    double weight[maxChannels] {};
    KWeighting k {};

    Biquads filters[maxChannels];
    double blockSum = 0.0;
    int blockFill = 0;
    double ring[2 * shortTermBlocks] {};  // mirrored: every window is contiguous
    int ringPos = 0;
    int blockInStep = 0;
    std::int64_t steps = 0;
    double momentary = 0.0, shortTerm = 0.0;
    std::int64_t nonFinite = 0;

    GatingList integratedList;
    GatingList rangeList;
    mutable std::vector<double> rangeScratch;   // range() selects in it

    // The lists change only every 100 ms; readings in between are served from
    // here (a count of -1 marks no cached value).
    mutable std::int64_t integratedCachedFor = -1, rangeCachedFor = -1;
    mutable double integratedCached = 0.0, rangeCached = 0.0;
};

} // namespace brimvault::engine
