#pragma once

// Up to four moving averages in series: the engine's lookahead smoothing of gains
// and its band splits. Sizing happens in allocate(); configure(), fill() and
// process() never allocate.

#include <brimvault/engine/StereoFirHistory.h>

#include <cstddef>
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
            double* slot = storage.data() + k * capacity + s.pos;

            // Read before the slot is written: the store could alias the stage.
            double sum = s.sum + (out - *slot);
            double lap = s.lap + out;
            *slot = out;

            if (++s.pos == s.length)
            {
                // Once per lap the running sum is replaced by the sum of what
                // the ring holds now, added up from its first slot (the order
                // the lap wrote it in), so rounding never drifts.
                s.pos = 0;
                sum = lap;
                lap = 0.0;
            }

            s.sum = sum;
            s.lap = lap;
            out = reciprocal ? (sum == s.divisor ? 1.0 : sum * s.scale) : sum / s.divisor;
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
        double lap = 0.0;       // the values written since the lap began, in order
        double divisor = 1.0;   // the length as a double, off the per-sample path
        double scale = 1.0;     // 1 / length
    };

    std::vector<double> storage;
    int capacity = 0;
    int numStages = 1;
    bool reciprocal = false;
    Stage stage[maxStages];
};

// The same cascade run on `Pairs` stereo signals at once, each signal's left
// and right side by side: each lane computes exactly what a BoxcarCascade of
// the same configuration and scaling computes on its channel (the same sums in
// the same order, the same division or reciprocal), one vector operation for
// both channels of a pair, and the signals share one ring position and one lap.
template <int Pairs>
class StereoBoxcarBank
{
public:
    static constexpr int maxStages = BoxcarCascade::maxStages;
    using Frame = StereoPair[Pairs];

    explicit StereoBoxcarBank (int maxTotalLength = 1, BoxcarScaling scaling = BoxcarScaling::divide) { allocate (maxTotalLength, scaling); }

    // As BoxcarCascade::allocate(), configure() and fill(), for every lane.
    void allocate (int maxTotalLength, BoxcarScaling scaling = BoxcarScaling::divide);
    void configure (int stages, int totalLength) noexcept;
    // Each lane of every pair filled with its own value.
    void fill (StereoPair v) noexcept;

    // One sample of every pair, in place.
    void process (Frame& x) noexcept
    {
        StereoPair* const rings = storage.data();

        for (int k = 0; k < numStages; ++k)
        {
            Stage& s = stage[k];
            StereoPair* slot = rings + (static_cast<std::size_t> (k) * static_cast<std::size_t> (capacity)
                                        + static_cast<std::size_t> (s.pos)) * Pairs;

            // Everything is read before the slots are written: the stores
            // could alias the stage and the input.
            StereoPair sum[Pairs];
            StereoPair lap[Pairs];
            for (int p = 0; p < Pairs; ++p)
            {
                sum[p] = s.sum[p] + (x[p] - slot[p]);
                lap[p] = s.lap[p] + x[p];
            }
            for (int p = 0; p < Pairs; ++p)
                slot[p] = x[p];

            if (++s.pos == s.length)
            {
                s.pos = 0;
                for (int p = 0; p < Pairs; ++p)
                {
                    sum[p] = lap[p];
                    lap[p] = makePair (0.0, 0.0);
                }
            }

            for (int p = 0; p < Pairs; ++p)
            {
                s.sum[p] = sum[p];
                s.lap[p] = lap[p];
                x[p] = mean (sum[p], s);
            }
        }
    }

    int stageCount() const noexcept { return numStages; }
    int stageLength (int k) const noexcept { return stage[k].length; }

private:
    struct Stage
    {
        int length = 1;
        int pos = 0;
        StereoPair sum[Pairs] = {};
        StereoPair lap[Pairs] = {};   // the values written since the lap began, in order
        StereoPair divisor = { 1.0, 1.0 };
        StereoPair scale = { 1.0, 1.0 };
    };

    StereoPair mean (StereoPair sum, const Stage& s) const noexcept
    {
        if (! reciprocal)
            return sum / s.divisor;

        const StereoPair scaled = sum * s.scale;
#if defined(__GNUC__)
        typedef long long Mask __attribute__ ((vector_size (16)));
        const Mask unity = sum == s.divisor;
        return (StereoPair) ((unity & (Mask) makePair (1.0, 1.0)) | (~unity & (Mask) scaled));
#else
        return makePair (leftOf (sum) == leftOf (s.divisor) ? 1.0 : leftOf (scaled),
                         rightOf (sum) == rightOf (s.divisor) ? 1.0 : rightOf (scaled));
#endif
    }

    std::vector<StereoPair> storage;   // per stage `capacity` slots of `Pairs` pairs
    int capacity = 0;
    int numStages = 1;
    bool reciprocal = false;
    Stage stage[maxStages];
};

extern template class StereoBoxcarBank<1>;
extern template class StereoBoxcarBank<2>;

// One stereo signal through a StereoBoxcarBank.
class StereoBoxcarCascade
{
public:
    static constexpr int maxStages = BoxcarCascade::maxStages;

    explicit StereoBoxcarCascade (int maxTotalLength = 1, BoxcarScaling scaling = BoxcarScaling::divide) : bank (maxTotalLength, scaling) {}

    void allocate (int maxTotalLength, BoxcarScaling scaling = BoxcarScaling::divide) { bank.allocate (maxTotalLength, scaling); }
    void configure (int stages, int totalLength) noexcept { bank.configure (stages, totalLength); }
    void fill (double v) noexcept { bank.fill (makePair (v, v)); }
    // Each lane filled with its own value.
    void fill (StereoPair v) noexcept { bank.fill (v); }

    StereoPair process (StereoPair x) noexcept
    {
        StereoPair frame[1] = { x };
        bank.process (frame);
        return frame[0];
    }

    int stageCount() const noexcept { return bank.stageCount(); }
    int stageLength (int k) const noexcept { return bank.stageLength (k); }

private:
    StereoBoxcarBank<1> bank;
};

} // namespace brimvault::engine
