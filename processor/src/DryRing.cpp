// The dry ring: the processor's delayed copy of its input.

#include <brimvault/processor/DryRing.h>

#include <algorithm>

namespace brimvault::processor
{

int DryRing::sizeFor (int latencySamples, int largestChunk) noexcept
{
    int size = 1;
    while (size <= latencySamples + largestChunk)
        size <<= 1;
    return size;
}

void DryRing::prepare (int latencySamples, int largestChunk)
{
    const int ringSize = sizeFor (latencySamples, largestChunk);
    leftRing.assign ((size_t) ringSize, 0.0f);
    rightRing.assign ((size_t) ringSize, 0.0f);
    mask = ringSize - 1;
    delaySamples = latencySamples;
    writePosition = 0;
}

void DryRing::reset() noexcept
{
    std::fill (leftRing.begin(), leftRing.end(), 0.0f);
    std::fill (rightRing.begin(), rightRing.end(), 0.0f);
    writePosition = 0;
}

int DryRing::write (const float* left, const float* right, int n) noexcept
{
    const int start = writePosition;

    for (int k = 0; k < n; ++k)
    {
        const auto w = (size_t) ((start + k) & mask);
        leftRing[w] = left[k];
        rightRing[w] = right[k];
    }

    writePosition = (start + n) & mask;
    return start;
}

} // namespace brimvault::processor
