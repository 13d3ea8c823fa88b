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

} // namespace brimvault::engine
