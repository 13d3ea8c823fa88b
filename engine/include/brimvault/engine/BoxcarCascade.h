#pragma once

// Up to four moving averages in series: the engine's lookahead smoothing of gains
// and its band splits. Sizing happens in allocate(); configure(), fill() and
// process() never allocate.

#include <brimvault/engine/StereoFirHistory.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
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

namespace boxcar
{
    // How a configured cascade forms its means. A length whose reciprocal
    // times itself rounds to exactly 1 (all but about one length in nine)
    // needs no test for a sum of exactly the length: the product is 1 already.
    enum class Mean
    {
        divide,
        multiply,        // every stage's length x its reciprocal is exactly 1
        multiplyUnity    // some stage needs the test for exact unity
    };

    Mean meanFor (BoxcarScaling scaling, const int* lengths, int count) noexcept;

    // A constant input settles a cascade: once the input has stayed the same
    // for twice the sum of the stage lengths, every stage's ring holds one
    // value and its running sum is the sum of one whole lap of it, which the
    // next lap adds up to again. From then on every output is the last one,
    // and a repeat only moves the ring positions; what the lap sums would
    // have added up is added when the input moves (at most a lap's length of
    // additions, in the order the laps would have made them).
    inline std::uint64_t bitsOf (double x) noexcept
    {
        std::uint64_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    // Whether a value with these bits can settle a run: finite, and far
    // enough from the largest double (|x| <= 2^996) that no lap of it
    // overflows. A test on the bits, as the run is kept in bits.
    inline bool canSettle (std::uint64_t bits) noexcept
    {
        return (bits & 0x7fffffffffffffffull) <= 0x7e30000000000000ull;
    }
}

#if defined(__GNUC__)
#define BRIMVAULT_BOXCAR_INLINE inline __attribute__ ((always_inline))
#else
#define BRIMVAULT_BOXCAR_INLINE inline
#endif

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
        const std::uint64_t bits = boxcar::bitsOf (x);
        if (bits == restBits)
        {
            if (restRun >= settleRun)
            {
                ++restSkipped;
                return restOut;
            }
            // Whether the value can settle at all is asked once, when its
            // run is long enough.
            if (restRun > 0 && ++restRun == settleRun && ! boxcar::canSettle (bits))
                restRun = 0;
        }
        else
        {
            restBits = bits;
            restRun = 1;
            if (restSkipped > 0)
                leaveRest();
        }

        switch (mean)
        {
            case boxcar::Mean::multiply:      restOut = stages<boxcar::Mean::multiply> (x); break;
            case boxcar::Mean::multiplyUnity: restOut = stages<boxcar::Mean::multiplyUnity> (x); break;
            default:                          restOut = stages<boxcar::Mean::divide> (x); break;
        }
        return restOut;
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

    template <boxcar::Mean M>
    double stages (double x) noexcept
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
            if constexpr (M == boxcar::Mean::divide)
                out = sum / s.divisor;
            else if constexpr (M == boxcar::Mean::multiply)
                out = sum * s.scale;
            else
                out = sum == s.divisor ? 1.0 : sum * s.scale;
        }

        return out;
    }

    // Moves every stage on by the repeats taken at rest and adds up its lap.
    void leaveRest() noexcept;
    void restartRest() noexcept;

    std::vector<double> storage;
    int capacity = 0;
    int numStages = 1;
    bool reciprocal = false;
    boxcar::Mean mean = boxcar::Mean::divide;
    Stage stage[maxStages];

    // The run of equal inputs (restRun of them, 0 for a run that cannot
    // settle) and the repeats since it settled.
    std::uint64_t restBits = 0;
    int restRun = 0;
    int settleRun = 2;
    int restSkipped = 0;
    double restOut = 0.0;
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
    BRIMVAULT_BOXCAR_INLINE void process (Frame& x) noexcept
    {
        if (sameAsRun (x))
        {
            if (restRun >= settleRun)
            {
                ++restSkipped;
                for (int p = 0; p < Pairs; ++p)
                    x[p] = restOut[p];
                return;
            }
            if (restRun > 0 && ++restRun == settleRun && ! canSettle (x))
                restRun = 0;
        }
        else
        {
            std::memcpy (restBits, x, sizeof restBits);
            restRun = 1;
            if (restSkipped > 0)
                leaveRest();
        }

        switch (mean)
        {
            case boxcar::Mean::multiply:      stages<boxcar::Mean::multiply> (x); break;
            case boxcar::Mean::multiplyUnity: stages<boxcar::Mean::multiplyUnity> (x); break;
            default:                          stages<boxcar::Mean::divide> (x); break;
        }
        for (int p = 0; p < Pairs; ++p)
            restOut[p] = x[p];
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

    template <boxcar::Mean M>
    BRIMVAULT_BOXCAR_INLINE void stages (Frame& x) noexcept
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
                x[p] = meanOf<M> (sum[p], s);
            }
        }
    }

    // Whether the frame has the bits of the run's, and whether a run of it
    // can settle (boxcar::canSettle for every lane).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    BRIMVAULT_BOXCAR_INLINE bool sameAsRun (const Frame& x) const noexcept
    {
        typedef int Words __attribute__ ((vector_size (16)));
        typedef char Bytes __attribute__ ((vector_size (16)));
        Words run[Pairs];
        std::memcpy (run, restBits, sizeof run);
        Words diff = (Words) x[0] ^ run[0];
        for (int p = 1; p < Pairs; ++p)
            diff |= (Words) x[p] ^ run[p];
        return __builtin_ia32_pmovmskb128 ((Bytes) (diff == Words {})) == 0xffff;
    }

    BRIMVAULT_BOXCAR_INLINE static bool canSettle (const Frame& x) noexcept
    {
        typedef long long Mask __attribute__ ((vector_size (16)));
        // |x| <= 2^996 as doubles: false for infinities and NaN.
        const StereoPair limit = makePair (6.696928794914171e+299, 6.696928794914171e+299);
        const Mask magnitude = Mask {} + 0x7fffffffffffffffll;
        Mask settles = (StereoPair) ((Mask) x[0] & magnitude) <= limit;
        for (int p = 1; p < Pairs; ++p)
            settles &= (StereoPair) ((Mask) x[p] & magnitude) <= limit;
        return __builtin_ia32_movmskpd ((StereoPair) settles) == 3;
    }
#else
    bool sameAsRun (const Frame& x) const noexcept
    {
        std::uint64_t bits[2 * Pairs];
        std::memcpy (bits, x, sizeof bits);
        std::uint64_t changed = 0;
        for (int i = 0; i < 2 * Pairs; ++i)
            changed |= bits[i] ^ restBits[i];
        return changed == 0;
    }

    static bool canSettle (const Frame& x) noexcept
    {
        std::uint64_t bits[2 * Pairs];
        std::memcpy (bits, x, sizeof bits);
        bool settles = true;
        for (int i = 0; i < 2 * Pairs; ++i)
            settles = settles && boxcar::canSettle (bits[i]);
        return settles;
    }
#endif

    template <boxcar::Mean M>
    static StereoPair meanOf (StereoPair sum, const Stage& s) noexcept
    {
        if constexpr (M == boxcar::Mean::divide)
            return sum / s.divisor;

        const StereoPair scaled = sum * s.scale;
        if constexpr (M == boxcar::Mean::multiply)
            return scaled;
#if defined(__GNUC__)
        typedef long long Mask __attribute__ ((vector_size (16)));
        const Mask unity = sum == s.divisor;
        return (StereoPair) ((unity & (Mask) makePair (1.0, 1.0)) | (~unity & (Mask) scaled));
#else
        return makePair (leftOf (sum) == leftOf (s.divisor) ? 1.0 : leftOf (scaled),
                         rightOf (sum) == rightOf (s.divisor) ? 1.0 : rightOf (scaled));
#endif
    }

    // As BoxcarCascade's: moves every stage on by the repeats taken at rest
    // and adds up its laps.
    void leaveRest() noexcept;
    void restartRest() noexcept;

    std::vector<StereoPair> storage;   // per stage `capacity` slots of `Pairs` pairs
    int capacity = 0;
    int numStages = 1;
    bool reciprocal = false;
    boxcar::Mean mean = boxcar::Mean::divide;
    Stage stage[maxStages];

    // The run of equal frames, as BoxcarCascade keeps it.
    std::uint64_t restBits[2 * Pairs] = {};
    int restRun = 0;
    int settleRun = 2;
    int restSkipped = 0;
    StereoPair restOut[Pairs] = {};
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

    BRIMVAULT_BOXCAR_INLINE StereoPair process (StereoPair x) noexcept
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
