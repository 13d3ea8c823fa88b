/*
 * Sizes and clears the doubled ring behind a filter's history.
 */
#include <brimvault/engine/FirHistory.h>

#include <algorithm>

namespace brimvault::engine
{

void FirHistory::prepare (int length)
{
    // Length 0 or below becomes 1, giving two slots.
    size = std::max (length, 1);
    ring.assign (static_cast<std::size_t> (2 * size), 0.0);
    pos = 0;
}

void FirHistory::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0);
    pos = 0;
}

} // namespace brimvault::engine
