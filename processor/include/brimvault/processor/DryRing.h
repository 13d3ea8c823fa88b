#pragma once

#include <cstddef>
#include <vector>

namespace brimvault::processor
{

// The unprocessed input of both channels, kept in one power-of-two ring so
// that it lines up with the limited output, which is late by the engine's
// latency: delta listening and the bypass crossfade read it. prepare
// allocates; write and the reads run on the audio thread and allocate nothing.
class DryRing
{
public:
    // The smallest power of two strictly greater than latency + largest chunk.
    static int sizeFor (int latencySamples, int largestChunk) noexcept;

    void prepare (int latencySamples, int largestChunk);
    void reset() noexcept;

    // Stores a chunk of at most the largest chunk; returns the ring position
    // of its first sample, which the delayed reads of that chunk take.
    int write (const float* left, const float* right, int n) noexcept;

    // The input that lines up with output sample k of the chunk written at start.
    float delayedLeft (int start, int k) const noexcept   { return leftRing[index (start, k)]; }
    float delayedRight (int start, int k) const noexcept  { return rightRing[index (start, k)]; }

    bool isPrepared() const noexcept    { return ! leftRing.empty(); }
    int size() const noexcept           { return (int) leftRing.size(); }
    int delay() const noexcept          { return delaySamples; }

private:
    std::size_t index (int start, int k) const noexcept { return (std::size_t) ((start + k - delaySamples) & mask); }

    std::vector<float> leftRing, rightRing;
    int mask = 0;
    int delaySamples = 0;
    int writePosition = 0;
};

} // namespace brimvault::processor
