#pragma once

// The history of a FIR filter kept twice over (a mirrored ring), so that the
// newest `length` values always sit in one contiguous block, newest first, and
// a convolution is one plain dot product. Only prepare() allocates.

#include <cstddef>
#include <vector>

namespace brimvault::engine
{

// Sum of a[i] * b[i] for i < n, in four interleaved partial sums so the compiler
// can keep them in vector lanes without reordering the arithmetic (no fast-math
// needed). The order of the additions is fixed: results are reproducible.
inline double dotProduct (const double* a, const double* b, int n) noexcept
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }

    for (; i < n; ++i)
        s0 += a[i] * b[i];

    return (s0 + s1) + (s2 + s3);
}

// dotProduct() for symmetric taps (taps[i] == taps[n - 1 - i]) against the
// values x: the two values that meet the same tap are added first, so half the
// multiplies are done, in the same four interleaved partial sums over the
// first n / 2 taps; the middle value of an odd n goes last into the first sum.
// Reads only taps[0 .. (n + 1) / 2).
inline double foldedDotProduct (const double* taps, const double* x, int n) noexcept
{
    const int half = n / 2;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;

    for (; i + 4 <= half; i += 4)
    {
        s0 += taps[i] * (x[i] + x[n - 1 - i]);
        s1 += taps[i + 1] * (x[i + 1] + x[n - 2 - i]);
        s2 += taps[i + 2] * (x[i + 2] + x[n - 3 - i]);
        s3 += taps[i + 3] * (x[i + 3] + x[n - 4 - i]);
    }

    for (; i < half; ++i)
        s0 += taps[i] * (x[i] + x[n - 1 - i]);

    if (n % 2 != 0)
        s0 += taps[half] * x[half];

    return (s0 + s1) + (s2 + s3);
}

class FirHistory
{
public:
    explicit FirHistory (int length = 1) { prepare (length); }

    // A history of `length` values (at least 1), all 0.
    void prepare (int length);

    void reset() noexcept;

    void push (double x) noexcept
    {
        pos = (pos == 0 ? size : pos) - 1;
        ring[static_cast<std::size_t> (pos)] = x;
        ring[static_cast<std::size_t> (pos + size)] = x;
    }

    // The last length() values pushed: [0] the newest, [length() - 1] the oldest.
    const double* newest() const noexcept { return ring.data() + pos; }

    // The value pushed `age` pushes before the newest (0 <= age < length()).
    double at (int age) const noexcept { return ring[static_cast<std::size_t> (pos + age)]; }

    // The newest length() values convolved with `taps` (taps[0] meets the newest).
    double convolve (const double* taps) const noexcept { return dotProduct (taps, newest(), size); }

    // convolve() for symmetric taps, folded: see foldedDotProduct().
    double convolveSymmetric (const double* taps) const noexcept { return foldedDotProduct (taps, newest(), size); }

    int length() const noexcept { return size; }

private:
    std::vector<double> ring;
    int size = 1;
    int pos = 0;
};

} // namespace brimvault::engine
