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

void BoxcarCascade::allocate (int maxTotalLength)
{
    capacity = std::max (5, maxTotalLength + 4);
    storage.assign (static_cast<size_t> (capacity) * maxStages, 0.0);
    configure (1, 1, nullptr);
}

void BoxcarCascade::configure (int stages, int totalLength) noexcept
{
    configure (stages, totalLength, proportionsFor (stages));
}

void BoxcarCascade::configure (int stages, int totalLength, const double* proportions) noexcept
{
    const int n = std::clamp (stages, 1, maxStages);
    const int e = std::min (totalLength, capacity);

    if (proportions != nullptr && n < e)
    {
        // n boxcars of lengths adding up to n + e - 1 have an impulse response of
        // exactly e samples.
        const int total = n + e - 1;
        int used = 0;

        for (int k = 0; k < n - 1; ++k)
        {
            const int len = std::max (1, static_cast<int> (std::floor (total * proportions[k] + 0.5)));
            stage[k].length = len;
            used += len;
        }

        stage[n - 1].length = std::max (1, total - used);
        numStages = n;
    }
    else
    {
        stage[0].length = std::max (1, e);
        numStages = 1;
    }

    // A stage never exceeds the slots reserved for it.
    for (int k = 0; k < numStages; ++k)
        stage[k].length = std::min (stage[k].length, std::max (1, capacity));

    fill (0.0);
}

void BoxcarCascade::fill (double v) noexcept
{
    for (int k = 0; k < numStages; ++k)
    {
        Stage& s = stage[k];
        std::fill_n (storage.data() + k * capacity, s.length, v);
        s.sum = s.length * v;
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

} // namespace brimvault::engine
