/*
 * Sizes a delay's ring and fills it with one constant value.
 */
#include <brimvault/engine/DelayLine.h>

#include <algorithm>

namespace brimvault::engine
{

void DelayLine::prepare (int length, double value)
{
    // A negative length counts as 0, leaving one slot.
    size = std::max (length, 0) + 1;
    ring.resize (static_cast<size_t> (size));
    fill (value);
}

void DelayLine::fill (double v) noexcept
{
    fillValue = v;
    std::fill (ring.begin(), ring.end(), v);
    pos = 0;
}

} // namespace brimvault::engine
