#pragma once

// Up to four moving averages in series: the engine's lookahead smoothing of gains
// and its band splits. Sizing happens in allocate(); configure(), fill() and
// process() never allocate.

#include <brimvault/engine/StereoFirHistory.h>

#include <vector>

namespace brimvault::engine
{

// How a stage turns its running sum into its mean: divided by the length
// (exact: a filled cascade gives back exactly the value it holds), or
// multiplied by the length's reciprocal, computed once at configure: within a
// rounding of the quotient and much shorter on the per-sample path. A sum of
// exactly the length gives exactly 1 either way, so a gain at rest stays unity.
enum class BoxcarScaling
{
    divide,
    reciprocal
};

class BoxcarCascade
{
public:
    static constexpr int maxStages = 4;

    // Stage proportions for a cascade of `stages` moving averages (the last stage
    // takes the remainder): fewer than 3 stages use the 2-stage row, more than 3
    // the 4-stage row.
    static const double* proportionsFor (int stages) noexcept;

    // A cascade sized for a total length of up to maxTotalLength samples.
    explicit BoxcarCascade (int maxTotalLength = 1, BoxcarScaling scaling = BoxcarScaling::divide) { allocate (maxTotalLength, scaling); }

    // Sizes every stage for a total length of up to maxTotalLength samples; the
    // cascade is then a single stage of length 1 holding 0.
    void allocate (int maxTotalLength, BoxcarScaling scaling = BoxcarScaling::divide);

    // The stage lengths for a total impulse-response length of totalLength samples
    // (capped at what allocate() allowed), split by the built-in proportions.
    void configure (int stages, int totalLength) noexcept;

    // As above with the caller's proportions; without a table (nullptr), or when
    // there are fewer samples than stages, the cascade is one moving average.
    // The rings hold 0 afterwards: the caller fills them with the value it needs.
    void configure (int stages, int totalLength, const double* proportions) noexcept;

    // Every slot of every stage holds v: the output is v until the input moves.
    void fill (double v) noexcept;

    double process (double x) noexcept
    {
        double out = x;

        for (int k = 0; k < numStages; ++k)
        {
            Stage& s = stage[k];
            double* ring = storage.data() + k * capacity;
            s.sum += out - ring[s.pos];
            ring[s.pos] = out;

            if (++s.pos == s.length)
            {
                // Once per lap the running sum is rebuilt from the ring, so
                // rounding never drifts.
                s.pos = 0;
                double exact = 0.0;
                for (int i = 0; i < s.length; ++i)
                    exact += ring[i];
                s.sum = exact;
            }

            out = reciprocal ? (s.sum == s.divisor ? 1.0 : s.sum * s.scale) : s.sum / s.divisor;
        }

        return out;
    }

    // The stage lengths configure() gives for `stages`, `totalLength` and
    // `proportions` with `capacity` slots per stage, written to lengths[0 ..
    // count - 1]; returns the count.
    static int layStages (int stages, int totalLength, const double* proportions, int capacity, int (&lengths)[maxStages]) noexcept;

    int stageCount() const noexcept { return numStages; }
    int stageLength (int k) const noexcept { return stage[k].length; }

    // Samples of the cascade's impulse response: sum of lengths - stages + 1.
    int impulseLength() const noexcept;

    // (sum of lengths - stages) / 2 samples, rounded down.
    int groupDelay() const noexcept;

    // Slots per stage that allocate() reserved: max(5, maxTotalLength + 4).
    int stageCapacity() const noexcept { return capacity; }

private:
    struct Stage
    {
        int length = 1;
        int pos = 0;
        double sum = 0.0;
        double divisor = 1.0;   // the length as a double, off the per-sample path
        double scale = 1.0;     // 1 / length
    };

    std::vector<double> storage;
    int capacity = 0;
    int numStages = 1;
    bool reciprocal = false;
    Stage stage[maxStages];
};

// The same cascade run on both channels of a stereo signal at once, left and
// right side by side: each lane computes exactly what a BoxcarCascade of the
// same configuration and scaling computes on its channel (the same sums in the
// same order, the same division or reciprocal), with one vector operation for both.
class StereoBoxcarCascade
{
public:
    static constexpr int maxStages = BoxcarCascade::maxStages;

    explicit StereoBoxcarCascade (int maxTotalLength = 1, BoxcarScaling scaling = BoxcarScaling::divide) { allocate (maxTotalLength, scaling); }

    // As BoxcarCascade::allocate(), configure() and fill(), for both lanes.
    void allocate (int maxTotalLength, BoxcarScaling scaling = BoxcarScaling::divide);
    void configure (int stages, int totalLength) noexcept;
    void fill (double v) noexcept { fill (makePair (v, v)); }
    // Each lane filled with its own value.
    void fill (StereoPair v) noexcept;

    StereoPair process (StereoPair x) noexcept
    {
        StereoPair out = x;

        for (int k = 0; k < numStages; ++k)
        {
            Stage& s = stage[k];
            StereoPair* ring = storage.data() + k * capacity;
            s.sum += out - ring[s.pos];
            ring[s.pos] = out;

            if (++s.pos == s.length)
            {
                s.pos = 0;
                StereoPair exact = makePair (0.0, 0.0);
                for (int i = 0; i < s.length; ++i)
                    exact += ring[i];
                s.sum = exact;
            }

            if (reciprocal)
            {
                const StereoPair scaled = s.sum * s.scale;
#if defined(__GNUC__)
                typedef long long Mask __attribute__ ((vector_size (16)));
                const Mask unity = s.sum == s.divisor;
                out = (StereoPair) ((unity & (Mask) makePair (1.0, 1.0)) | (~unity & (Mask) scaled));
#else
                out = makePair (leftOf (s.sum) == leftOf (s.divisor) ? 1.0 : leftOf (scaled),
                                rightOf (s.sum) == rightOf (s.divisor) ? 1.0 : rightOf (scaled));
#endif
            }
            else
            {
                out = s.sum / s.divisor;
            }
        }

        return out;
    }

    int stageCount() const noexcept { return numStages; }
    int stageLength (int k) const noexcept { return stage[k].length; }

private:
    struct Stage
    {
        int length = 1;
        int pos = 0;
        StereoPair sum = {};
        StereoPair divisor = { 1.0, 1.0 };
        StereoPair scale = { 1.0, 1.0 };
    };

    std::vector<StereoPair> storage;
    int capacity = 0;
    int numStages = 1;
    bool reciprocal = false;
    Stage stage[maxStages];
};

} // namespace brimvault::engine
