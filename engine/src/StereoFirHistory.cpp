/*
 * Allocates and clears a ring of stereo pairs, twice the history's length.
 */
#include <brimvault/engine/StereoFirHistory.h>

#include <algorithm>

namespace brimvault::engine
{

void StereoFirHistory::prepare (int length)
{
    // A length below one still gives one entry, stored as two pairs.
    size = std::max (length, 1);
    ring.assign (static_cast<std::size_t> (2 * size), makePair (0.0, 0.0));
    pos = 0;
    zeroRun = size;
}

void StereoFirHistory::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), makePair (0.0, 0.0));
    pos = 0;
    zeroRun = size;
}

} // namespace brimvault::engine
