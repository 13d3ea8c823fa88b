#pragma once

// Minimum over a sliding window of samples, in constant amortised time per
// sample: a monotonic queue of (sample index, value) pairs whose values rise
// strictly from front to back. A sliding maximum is the same queue fed with
// negated values. Only prepare() allocates.

#include <cstdint>
#include <vector>

namespace brimvault::engine
{

class MinQueue
{
public:
    explicit MinQueue (int maxWindow = 1) { prepare (maxWindow); }

    // Capacity: the smallest power of two not below maxWindow + 2. Empties the queue.
    void prepare (int maxWindow);

    // Empties the queue and restarts the sample index at 0.
    void reset() noexcept
    {
        head = tail = 0;
        index = 0;
    }

    // Appends v and returns the minimum of the last `window` values pushed
    // (fewer when fewer have been pushed). The window may change from call to
    // call; values that fell out of an earlier, shorter window stay out, so a
    // growing window reaches back by one more sample per call. The window is
    // held within 1 .. capacity() - 1, so the queue never holds more than
    // capacity() pairs.
    double push (double v, int window) noexcept
    {
        if (window < 1)
            window = 1;
        else if (window > static_cast<int> (mask))
            window = static_cast<int> (mask);

        // Worked on in locals: a store into the ring could otherwise alias the
        // members and force them to be re-read after every write.
        Entry* const ring = entries.data();
        const std::uint64_t m = mask;
        std::uint64_t h = head;
        std::uint64_t t = tail;
        const std::int64_t i = index;

        while (t != h && ring[(t - 1) & m].value >= v)
            --t;

        ring[t & m] = Entry { i, v };
        ++t;

        const std::int64_t oldest = i - window + 1;
        while (ring[h & m].index < oldest)
            ++h;

        head = h;
        tail = t;
        index = i + 1;
        return ring[h & m].value;
    }

    int capacity() const noexcept { return static_cast<int> (mask + 1); }

private:
    // A pair side by side: the pops and the expiry each touch one cache line.
    struct Entry
    {
        std::int64_t index;
        double value;
    };

    std::vector<Entry> entries;
    std::uint64_t mask = 0;
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::int64_t index = 0;
};

} // namespace brimvault::engine
