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

    // In at most two pieces: up to the end of the ring, then from its start.
    const int first = std::min (n, mask + 1 - start);
    std::copy (left, left + first, leftRing.begin() + start);
    std::copy (right, right + first, rightRing.begin() + start);
    std::copy (left + first, left + n, leftRing.begin());
    std::copy (right + first, right + n, rightRing.begin());

    writePosition = (start + n) & mask;
    return start;
}

} // namespace brimvault::processor
