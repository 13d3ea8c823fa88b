#include <brimvault/engine/BoxcarCascade.h>

#include <algorithm>
#include <cmath>

namespace brimvault::engine
{

namespace
{
    constexpr double twoStage[] = { 0.5819455378898503, 0.41805446211014974 };
    constexpr double threeStage[] = { 0.4032198675295709, 0.33548382996174514, 0.261296302508684 };
    constexpr double fourStage[] = { 0.3078667295311574, 0.2736834435755898, 0.22854475425930895, 0.18990507263394374 };
}

const double* BoxcarCascade::proportionsFor (int stages) noexcept
{
    if (stages < 3)
        return twoStage;

    return stages == 3 ? threeStage : fourStage;
}

void BoxcarCascade::allocate (int maxTotalLength, BoxcarScaling scaling)
{
    reciprocal = scaling == BoxcarScaling::reciprocal;
    capacity = std::max (5, maxTotalLength + 4);
    storage.assign (static_cast<size_t> (capacity) * maxStages, 0.0);
    configure (1, 1, nullptr);
}

void BoxcarCascade::configure (int stages, int totalLength) noexcept
{
    configure (stages, totalLength, proportionsFor (stages));
}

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

    fill (0.0);
}

void BoxcarCascade::fill (double v) noexcept
{
    for (int k = 0; k < numStages; ++k)
    {
        Stage& s = stage[k];
        std::fill_n (storage.data() + k * capacity, s.length, v);
        s.sum = s.length * v;
        s.lap = 0.0;
        s.pos = 0;
    }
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
    return (impulseLength() - 1) / 2;
}

template <int Pairs>
void StereoBoxcarBank<Pairs>::allocate (int maxTotalLength, BoxcarScaling scaling)
{
    reciprocal = scaling == BoxcarScaling::reciprocal;
    capacity = std::max (5, maxTotalLength + 4);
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
        stage[k].divisor = makePair (lengths[k], lengths[k]);
        stage[k].scale = makePair (1.0 / lengths[k], 1.0 / lengths[k]);
    }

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
}

template class StereoBoxcarBank<1>;
template class StereoBoxcarBank<2>;

} // namespace brimvault::engine
