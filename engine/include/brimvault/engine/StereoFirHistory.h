#pragma once

// The history of a FIR filter that runs the same taps over both channels of a
// stereo signal: each entry holds the left and the right value side by side
// (one SSE2 register on x86-64), kept twice over as a mirrored ring so the
// newest `length` entries are always contiguous. A convolution then costs one
// vector multiply-add per tap for both channels, with no horizontal sums, and
// each channel's arithmetic is the same as its own scalar convolution in four
// interleaved partial sums. A history that holds only zeros is skipped: its
// convolution is exactly 0 without the arithmetic. Only prepare() allocates.

#include <cstddef>
#include <vector>

namespace brimvault::engine
{

#if defined(__GNUC__)
typedef double StereoPair __attribute__ ((vector_size (16)));

inline StereoPair makePair (double left, double right) noexcept { return StereoPair { left, right }; }
inline double leftOf (StereoPair p) noexcept { return p[0]; }
inline double rightOf (StereoPair p) noexcept { return p[1]; }

// Both lanes 0 (either sign), tested in one vector comparison (and on x86 one
// move of its sign bits).
inline bool isZero (StereoPair p) noexcept
{
    typedef long long Mask __attribute__ ((vector_size (16)));
    const Mask zero = p == StereoPair { 0.0, 0.0 };
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_ia32_movmskpd ((StereoPair) zero) == 3;
#else
    return (zero[0] & zero[1]) != 0;
#endif
}
#else
struct StereoPair
{
    double v[2];

    friend StereoPair operator+ (StereoPair a, StereoPair b) noexcept { return { { a.v[0] + b.v[0], a.v[1] + b.v[1] } }; }
    friend StereoPair operator- (StereoPair a, StereoPair b) noexcept { return { { a.v[0] - b.v[0], a.v[1] - b.v[1] } }; }
    friend StereoPair operator/ (StereoPair a, StereoPair b) noexcept { return { { a.v[0] / b.v[0], a.v[1] / b.v[1] } }; }
    friend StereoPair operator* (StereoPair a, double k) noexcept { return { { a.v[0] * k, a.v[1] * k } }; }
    friend StereoPair operator* (StereoPair a, StereoPair b) noexcept { return { { a.v[0] * b.v[0], a.v[1] * b.v[1] } }; }
    StereoPair& operator+= (StereoPair b) noexcept { return *this = *this + b; }
};

inline StereoPair makePair (double left, double right) noexcept { return { { left, right } }; }
inline double leftOf (StereoPair p) noexcept { return p.v[0]; }
inline double rightOf (StereoPair p) noexcept { return p.v[1]; }
inline bool isZero (StereoPair p) noexcept { return p.v[0] == 0.0 && p.v[1] == 0.0; }
#endif

// Copies n taps into both lanes of `out`, times `gain`.
inline void spreadTaps (const double* taps, int n, double gain, StereoPair* out) noexcept
{
    for (int k = 0; k < n; ++k)
        out[k] = makePair (gain * taps[k], gain * taps[k]);
}

class StereoFirHistory
{
public:
    explicit StereoFirHistory (int length = 1) { prepare (length); }

    // A history of `length` entries (at least 1), all 0.
    void prepare (int length);

    void reset() noexcept;

    void push (StereoPair x) noexcept
    {
        zeroRun = isZero (x) ? zeroRun + (zeroRun < size) : 0;
        pos = (pos == 0 ? size : pos) - 1;
        ring[static_cast<std::size_t> (pos)] = x;
        ring[static_cast<std::size_t> (pos + size)] = x;
    }

    // The last length() entries pushed, contiguous: [0] the newest.
    const StereoPair* newest() const noexcept { return ring.data() + pos; }

    // True while every entry of the history is 0.
    bool silent() const noexcept { return zeroRun >= size; }

    // The entry pushed `age` pushes before the newest (0 <= age < length()).
    StereoPair at (int age) const noexcept { return ring[static_cast<std::size_t> (pos + age)]; }

    // The newest length() entries convolved with `taps` (taps[0] meets the
    // newest), each tap given twice, once per lane: see spreadTaps(). Exactly
    // 0 while the whole history is 0.
    StereoPair convolve (const StereoPair* taps) const noexcept
    {
        if (zeroRun >= size)
            return makePair (0.0, 0.0);

        return dotProduct (ring.data() + pos, taps, size);
    }

    // Sum over k < n of w[k] * taps[k], per lane in the same four interleaved
    // partial sums as dotProduct() in FirHistory.h, so each lane gives exactly
    // what the scalar convolution of its channel gives.
    static StereoPair dotProduct (const StereoPair* w, const StereoPair* taps, int n) noexcept
    {
        StereoPair s0 = makePair (0.0, 0.0), s1 = s0, s2 = s0, s3 = s0;
        int k = 0;

#if defined(__GNUC__)
#pragma GCC unroll 32
#endif
        for (; k + 4 <= n; k += 4)
        {
            s0 += w[k] * taps[k];
            s1 += w[k + 1] * taps[k + 1];
            s2 += w[k + 2] * taps[k + 2];
            s3 += w[k + 3] * taps[k + 3];
        }

        for (; k < n; ++k)
            s0 += w[k] * taps[k];

        return (s0 + s1) + (s2 + s3);
    }

    // dotProduct() for taps that are symmetric (taps[k] == taps[n - 1 - k]):
    // the two entries that meet the same tap are added first, so half the
    // multiplies are done, in the same four interleaved partial sums over the
    // first n / 2 taps; the middle entry of an odd n goes last into the first
    // sum. Reads only taps[0 .. (n + 1) / 2).
    static StereoPair foldedDotProduct (const StereoPair* w, const StereoPair* taps, int n) noexcept
    {
        const int half = n / 2;
        StereoPair s0 = makePair (0.0, 0.0), s1 = s0, s2 = s0, s3 = s0;
        int k = 0;

#if defined(__GNUC__)
#pragma GCC unroll 16
#endif
        for (; k + 4 <= half; k += 4)
        {
            s0 += (w[k] + w[n - 1 - k]) * taps[k];
            s1 += (w[k + 1] + w[n - 2 - k]) * taps[k + 1];
            s2 += (w[k + 2] + w[n - 3 - k]) * taps[k + 2];
            s3 += (w[k + 3] + w[n - 4 - k]) * taps[k + 3];
        }

        for (; k < half; ++k)
            s0 += (w[k] + w[n - 1 - k]) * taps[k];

        if (n % 2 != 0)
            s0 += w[half] * taps[half];

        return (s0 + s1) + (s2 + s3);
    }

    int length() const noexcept { return size; }

private:
    std::vector<StereoPair> ring;
    int size = 1;
    int pos = 0;
    int zeroRun = 1;   // how many of the newest entries are 0 (counted up to size)
};

} // namespace brimvault::engine
