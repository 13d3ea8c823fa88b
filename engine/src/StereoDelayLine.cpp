/*
 * Keeps a ring of interleaved left and right samples, cleared on every prepare, and copies
 * consecutive frames out of it into two separate buffers.
 */
#include <brimvault/engine/StereoDelayLine.h>

#include <algorithm>

namespace brimvault::engine
{

void StereoDelayLine::prepare (int length)
{
    size = std::max (length, 0) + 1;
    ring.resize (2 * static_cast<std::size_t> (size));
    reset();
}

void StereoDelayLine::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0);
    pos = 0;
}

void StereoDelayLine::upcomingRun (int from, int n, double* left, double* right) const noexcept
{
    // At most two stretches of the ring: up to its end, then from its start.
    int i = pos + 1 + from;
    // A single subtraction wraps the start, so pos + 1 + from must stay below 2 * size: with size
    // 5, pos 3 and from 2, i goes from 6 to 1.
    if (i >= size)
        i -= size;
    int j = 0;
    while (j < n)
    {
        const int stretch = std::min (n - j, size - i);
        const double* slot = ring.data() + 2 * static_cast<std::size_t> (i);
        for (int k = 0; k < stretch; ++k)
        {
            left[j + k] = slot[2 * k];
            right[j + k] = slot[2 * k + 1];
        }
        j += stretch;
        i = 0;
    }
}

} // namespace brimvault::engine
