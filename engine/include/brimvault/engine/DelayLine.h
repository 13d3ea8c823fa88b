#pragma once

// A ring that returns the value pushed a fixed number of calls earlier. Only
// prepare() allocates.

#include <cstddef>
#include <vector>

namespace brimvault::engine
{

class DelayLine
{
public:
    explicit DelayLine (int length = 0, double fillValue = 0.0) { prepare (length, fillValue); }

    // A delay of `length` pushes (negative lengths count as 0): a ring of
    // length + 1 slots, every slot holding fillValue.
    void prepare (int length, double fillValue = 0.0);

    // Every slot holds the fill value again (the one of the last prepare or fill).
    void reset() noexcept { fill (fillValue); }

    // Every slot holds v, and v becomes the fill value that reset() restores.
    void fill (double v) noexcept;

    // Writes v and returns the value written length() pushes earlier (the fill
    // value until then). A delay of 0 returns v itself.
    double push (double v) noexcept
    {
        ring[pos] = v;
        if (++pos == size)
            pos = 0;
        return ring[pos];
    }

    // The value the (k + 1)-th push from now will return, for 0 <= k < length():
    // already in the ring, so known before those pushes.
    double upcoming (int k) const noexcept
    {
        int i = pos + 1 + k;
        if (i >= size)
            i -= size;
        return ring[static_cast<std::size_t> (i)];
    }

    int length() const noexcept { return size - 1; }

private:
    std::vector<double> ring;
    double fillValue = 0.0;
    int size = 1;
    int pos = 0;
};

} // namespace brimvault::engine
