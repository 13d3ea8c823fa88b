/*
 * Sizes the queue's storage to a power of two of at least maxWindow + 2 entries, so 3 gives 8 and
 * mask 7.
 */
#include <brimvault/engine/MinQueue.h>

#include <algorithm>

namespace brimvault::engine
{

void MinQueue::prepare (int maxWindow)
{
    const std::uint64_t needed = static_cast<std::uint64_t> (std::max (maxWindow, 0)) + 2;
    std::uint64_t size = 1;
    while (size < needed)
        size <<= 1;

    entries.assign (size, Entry { 0, 0.0 });
    mask = size - 1;
    reset();
}

} // namespace brimvault::engine
