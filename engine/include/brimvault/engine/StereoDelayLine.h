#pragma once

// DelayLine for both channels of a stereo signal at once: one ring of
// left/right slots and one position, so a stereo sample costs one push. Only
// prepare() allocates.

#include <cstddef>
#include <vector>

namespace brimvault::engine
{

class StereoDelayLine
{
public:
    explicit StereoDelayLine (int length = 0) { prepare (length); }

    // A delay of `length` pushes (negative lengths count as 0), every slot 0.
    void prepare (int length);

    // Every slot holds 0 again.
    void reset() noexcept;

    // Writes (left, right) and replaces them by the pair written length()
    // pushes earlier (0 until then). A delay of 0 leaves them as they are.
    void push (double& left, double& right) noexcept
    {
        double* slot = ring.data() + 2 * static_cast<std::size_t> (pos);
        slot[0] = left;
        slot[1] = right;
        if (++pos == size)
            pos = 0;
        slot = ring.data() + 2 * static_cast<std::size_t> (pos);
        left = slot[0];
        right = slot[1];
    }

    // What the (k + 1)-th push from now will give for `channel`, for
    // 0 <= k < length(): already in the ring, so known before those pushes.
    double upcoming (int channel, int k) const noexcept
    {
        int i = pos + 1 + k;
        if (i >= size)
            i -= size;
        return ring[2 * static_cast<std::size_t> (i) + static_cast<std::size_t> (channel)];
    }

    // upcoming (0, from + j) into left[j] and upcoming (1, from + j) into
    // right[j] for 0 <= j < n, from + n <= length().
    void upcomingRun (int from, int n, double* left, double* right) const noexcept;

    int length() const noexcept { return size - 1; }

private:
    std::vector<double> ring;
    int size = 1;
    int pos = 0;
};

} // namespace brimvault::engine
