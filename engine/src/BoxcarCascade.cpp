/*
 * Sets up cascades of moving averages, in a single form and in a bank that carries one or two
 * stereo pairs. allocate() reserves equal ring space for each stage, configure() splits a wanted
 * impulse length into stage lengths, and fill() puts the rings into the state a constant input
 * would leave. Both forms share layStages(), meanFor() and settlingFor(), so equal settings give
 * them equal lengths. allocate() has to come before configure(), which limits the lengths to the
 * reserved capacity and clears the signal history.
 */
#include <brimvault/engine/BoxcarCascade.h>

#include <algorithm>
#include <cmath>

namespace brimvault::engine
{

namespace
{
    // Shares of the summed stage lengths, longest stage first. layStages() reads all but the last
    // share it needs and gives the last stage whatever remains.
    constexpr double twoStage[] = { 0.5819455378898503, 0.41805446211014974 };
    constexpr double threeStage[] = { 0.4032198675295709, 0.33548382996174514, 0.261296302508684 };
    constexpr double fourStage[] = { 0.3078667295311574, 0.2736834435755898, 0.22854475425930895, 0.18990507263394374 };
}

namespace boxcar
{
    // Chooses how a sum becomes a mean. One length whose rounded reciprocal does not multiply back
    // to exactly 1 decides for the whole cascade: 4 passes, while 49 x (1.0 / 49) comes out just
    // below 1.
    Mean meanFor (BoxcarScaling scaling, const int* lengths, int count) noexcept
    {
        if (scaling == BoxcarScaling::divide)
            return Mean::divide;

        for (int k = 0; k < count; ++k)
        {
            const double length = lengths[k];
            if (length * (1.0 / length) != 1.0)
                return Mean::multiplyUnity;
        }
        return Mean::multiply;
    }

    namespace
    {
        // The quiet-NaN pattern no run starts from: an input with these bits
        // is a NaN, which never settles.
        constexpr std::uint64_t noRun = 0x7ff8dead00000000ull;

        // Twice the sum of the lengths: by then every stage has settled.
        int settlingFor (const int* lengths, int count) noexcept
        {
            int total = 0;
            for (int k = 0; k < count; ++k)
                total += lengths[k];
            return 2 * std::max (1, total);
        }
    }
}

const double* BoxcarCascade::proportionsFor (int stages) noexcept
{
    // One stage also gets this row, but layStages() then reads none of it.
    if (stages < 3)
        return twoStage;

    return stages == 3 ? threeStage : fourStage;
}

void BoxcarCascade::allocate (int maxTotalLength, BoxcarScaling scaling)
{
    reciprocal = scaling == BoxcarScaling::reciprocal;
    capacity = std::max (5, maxTotalLength + 4);
    storage.assign (static_cast<size_t> (capacity) * maxStages, 0.0);
    // Starts as a single boxcar of length 1, so the object is valid before the first real
    // configure().
    configure (1, 1, nullptr);
}

void BoxcarCascade::configure (int stages, int totalLength) noexcept
{
    configure (stages, totalLength, proportionsFor (stages));
}

// For 3 stages and a length of 20 the total is 22: the first stages round to 9 and 7, the last
// takes the remaining 6, and 9 + 7 + 6 - 2 = 20. If the length does not exceed the stage count, or
// there are no proportions, one boxcar takes it all.
int BoxcarCascade::layStages (int stages, int totalLength, const double* proportions, int capacity, int (&lengths)[maxStages]) noexcept
{
    const int n = std::clamp (stages, 1, maxStages);
    const int e = std::min (totalLength, capacity);
    int count = 1;

    if (proportions != nullptr && n < e)
    {
        // n boxcars of lengths adding up to n + e - 1 have an impulse response of
        // exactly e samples.
        const int total = n + e - 1;
        int used = 0;

        for (int k = 0; k < n - 1; ++k)
        {
            const int len = std::max (1, static_cast<int> (std::floor (total * proportions[k] + 0.5)));
            lengths[k] = len;
            used += len;
        }

        // The earlier stages are rounded on their own, so the last one absorbs the error and the
        // total stays exact unless the lower bound of 1 steps in.
        lengths[n - 1] = std::max (1, total - used);
        count = n;
    }
    else
    {
        lengths[0] = std::max (1, e);
    }

    // A stage never exceeds the slots reserved for it.
    for (int k = 0; k < count; ++k)
        lengths[k] = std::min (lengths[k], std::max (1, capacity));

    return count;
}

void BoxcarCascade::configure (int stages, int totalLength, const double* proportions) noexcept
{
    int lengths[maxStages] = {};
    numStages = layStages (stages, totalLength, proportions, capacity, lengths);
    for (int k = 0; k < numStages; ++k)
    {
        stage[k].length = lengths[k];
        stage[k].divisor = lengths[k];
        stage[k].scale = 1.0 / lengths[k];
    }
    mean = boxcar::meanFor (reciprocal ? BoxcarScaling::reciprocal : BoxcarScaling::divide, lengths, numStages);
    settleRun = boxcar::settlingFor (lengths, numStages);

    fill (0.0);
}

void BoxcarCascade::fill (double v) noexcept
{
    for (int k = 0; k < numStages; ++k)
    {
        Stage& s = stage[k];
        // Each stage's ring starts at a multiple of capacity, not of its length, so a new
        // configuration needs no new memory.
        std::fill_n (storage.data() + k * capacity, s.length, v);
        s.sum = s.length * v;
        s.lap = 0.0;
        s.pos = 0;
    }
    restartRest();
}

void BoxcarCascade::restartRest() noexcept
{
    restBits = boxcar::noRun;
    restRun = 0;
    restSkipped = 0;
}

// Catches up on the samples skipped at rest: the positions move on by restSkipped and the laps are
// rebuilt to match. The sums need no change, since each skipped sample would have replaced a value
// with its equal.
void BoxcarCascade::leaveRest() noexcept
{
    for (int k = 0; k < numStages; ++k)
    {
        Stage& s = stage[k];
        // At rest the ring holds one value throughout.
        const double v = storage[static_cast<size_t> (k) * static_cast<size_t> (capacity)];
        // Widened before adding so a long rest cannot overflow. With length 9, position 4 and 20
        // skipped samples, 24 % 9 gives 6.
        s.pos = static_cast<int> ((static_cast<long long> (s.pos) + restSkipped) % s.length);
        double lap = 0.0;
        // Added one by one, as a running sum would be; 6 x v could round differently.
        for (int i = 0; i < s.pos; ++i)
            lap += v;
        s.lap = lap;
    }
    restSkipped = 0;
}

int BoxcarCascade::impulseLength() const noexcept
{
    int sum = 0;
    for (int k = 0; k < numStages; ++k)
        sum += stage[k].length;
    return sum - numStages + 1;
}

int BoxcarCascade::groupDelay() const noexcept
{
    // For an even impulse length the true delay falls between two samples and is rounded down: 20
    // gives 9.
    return (impulseLength() - 1) / 2;
}

template <int Pairs>
void StereoBoxcarBank<Pairs>::allocate (int maxTotalLength, BoxcarScaling scaling)
{
    reciprocal = scaling == BoxcarScaling::reciprocal;
    capacity = std::max (5, maxTotalLength + 4);
    // The pairs of one slot lie side by side, so each stage takes capacity x Pairs elements.
    storage.assign (static_cast<size_t> (capacity) * maxStages * Pairs, makePair (0.0, 0.0));
    configure (1, 1);
}

template <int Pairs>
void StereoBoxcarBank<Pairs>::configure (int stages, int totalLength) noexcept
{
    int lengths[maxStages] = {};
    numStages = BoxcarCascade::layStages (stages, totalLength, BoxcarCascade::proportionsFor (stages), capacity, lengths);
    for (int k = 0; k < numStages; ++k)
    {
        stage[k].length = lengths[k];
        // Both lanes hold the same number, so one pair operation scales left and right together.
        stage[k].divisor = makePair (lengths[k], lengths[k]);
        stage[k].scale = makePair (1.0 / lengths[k], 1.0 / lengths[k]);
    }
    mean = boxcar::meanFor (reciprocal ? BoxcarScaling::reciprocal : BoxcarScaling::divide, lengths, numStages);
    settleRun = boxcar::settlingFor (lengths, numStages);

    fill (makePair (0.0, 0.0));
}

template <int Pairs>
void StereoBoxcarBank<Pairs>::fill (StereoPair v) noexcept
{
    for (int k = 0; k < numStages; ++k)
    {
        Stage& s = stage[k];
        std::fill_n (storage.data() + static_cast<size_t> (k) * static_cast<size_t> (capacity) * Pairs,
                     s.length * Pairs, v);
        for (int p = 0; p < Pairs; ++p)
        {
            // Each lane as BoxcarCascade::fill() forms it: length x value.
            s.sum[p] = makePair (s.length * leftOf (v), s.length * rightOf (v));
            s.lap[p] = makePair (0.0, 0.0);
        }
        s.pos = 0;
    }
    restartRest();
}

template <int Pairs>
void StereoBoxcarBank<Pairs>::restartRest() noexcept
{
    for (auto& b : restBits)
        b = boxcar::noRun;
    restRun = 0;
    restSkipped = 0;
}

template <int Pairs>
void StereoBoxcarBank<Pairs>::leaveRest() noexcept
{
    for (int k = 0; k < numStages; ++k)
    {
        Stage& s = stage[k];
        const StereoPair* ring = storage.data() + static_cast<size_t> (k) * static_cast<size_t> (capacity) * Pairs;
        s.pos = static_cast<int> ((static_cast<long long> (s.pos) + restSkipped) % s.length);
        for (int p = 0; p < Pairs; ++p)
        {
            // Lane by lane the additions BoxcarCascade's lap makes.
            StereoPair lap = makePair (0.0, 0.0);
            // ring[p] is pair p of slot 0, and at rest it stands for that pair in all the other
            // slots too.
            for (int i = 0; i < s.pos; ++i)
                lap = lap + ring[p];
            s.lap[p] = lap;
        }
    }
    restSkipped = 0;
}

// The member templates are defined here and not in the header, so other source files can link
// against these two sizes only.
template class StereoBoxcarBank<1>;
template class StereoBoxcarBank<2>;

} // namespace brimvault::engine
