#pragma once

// An exact true-peak reference for the engine's tests, independent of the
// engine's own oversamplers: the whole signal is reconstructed at 32 times its
// rate by zero-padding its spectrum (band-limited interpolation), and the
// largest magnitude is taken over every reconstructed value. The signal is
// padded with at least 4096 zeros, so the wrap-around of the transform adds
// nothing measurable; the tests feed it signals that start and end in
// silence.
//
// The 32 phases are done as 32 inverse transforms of the signal's length, each
// with the spectrum turned by a fractional delay, so the memory stays that of
// the signal, not 32 times it. Both channels go through one complex transform
// (left as the real part, right as the imaginary part): the delay keeps each
// part's spectrum Hermitian, so they never mix.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace exacttp
{

using Complex = std::complex<double>;

// In-place iterative radix-2 transform of a power-of-two length.
class Fft
{
public:
    explicit Fft (std::size_t n) : size (n), twiddles (n / 2), reversed (n)
    {
        const double pi = 3.14159265358979323846;
        for (std::size_t k = 0; k < n / 2; ++k)
            twiddles[k] = std::polar (1.0, -2.0 * pi * static_cast<double> (k) / static_cast<double> (n));

        int bits = 0;
        while ((std::size_t { 1 } << bits) < n)
            ++bits;
        for (std::size_t i = 0; i < n; ++i)
        {
            std::size_t r = 0;
            for (int b = 0; b < bits; ++b)
                r |= ((i >> b) & 1u) << (bits - 1 - b);
            reversed[i] = r;
        }
    }

    // Forward transform, or the inverse without the 1/n factor.
    void transform (std::vector<Complex>& a, bool inverse) const
    {
        for (std::size_t i = 0; i < size; ++i)
            if (i < reversed[i])
                std::swap (a[i], a[reversed[i]]);

        for (std::size_t half = 1; half < size; half *= 2)
        {
            const std::size_t step = size / (2 * half);
            for (std::size_t start = 0; start < size; start += 2 * half)
                for (std::size_t k = 0; k < half; ++k)
                {
                    const Complex w = inverse ? std::conj (twiddles[k * step]) : twiddles[k * step];
                    const Complex u = a[start + k];
                    const Complex v = a[start + k + half] * w;
                    a[start + k] = u + v;
                    a[start + k + half] = u - v;
                }
        }
    }

private:
    std::size_t size;
    std::vector<Complex> twiddles;
    std::vector<std::size_t> reversed;
};

constexpr int oversampling = 32;

// The true peak (linear, the larger of both channels) of the reconstructed
// waveform between each sample n and n + 1, for every n of the signal.
template <typename Sample>
std::vector<double> truePeaksPerSample (const std::vector<Sample>& left, const std::vector<Sample>& right)
{
    const std::size_t length = left.size();
    std::size_t n = 1;
    while (n < length + 4096)
        n *= 2;

    const Fft fft (n);
    std::vector<Complex> spectrum (n, Complex {});
    for (std::size_t i = 0; i < length; ++i)
        spectrum[i] = Complex (static_cast<double> (left[i]), static_cast<double> (right[i]));
    fft.transform (spectrum, false);

    std::vector<double> peaks (length, 0.0);
    std::vector<Complex> shifted (n);
    const double pi = 3.14159265358979323846;
    const double scale = 1.0 / static_cast<double> (n);

    for (int phase = 0; phase < oversampling; ++phase)
    {
        // A delay of t samples turns bin f by exp(2 pi i f t / n), f taken in
        // -n/2 .. n/2; the Nyquist bin, shared by both signs, takes cos(pi t).
        const double t = static_cast<double> (phase) / oversampling;
        for (std::size_t f = 0; f < n; ++f)
        {
            if (f == n / 2)
            {
                shifted[f] = spectrum[f] * (scale * std::cos (pi * t));
                continue;
            }
            const double signedBin = f < n / 2 ? static_cast<double> (f) : static_cast<double> (f) - static_cast<double> (n);
            shifted[f] = spectrum[f] * std::polar (scale, 2.0 * pi * signedBin * t / static_cast<double> (n));
        }
        fft.transform (shifted, true);

        for (std::size_t i = 0; i < length; ++i)
            peaks[i] = std::max ({ peaks[i], std::abs (shifted[i].real()), std::abs (shifted[i].imag()) });
    }
    return peaks;
}

// The largest true peak over samples [from, to).
inline double largestIn (const std::vector<double>& peaks, std::size_t from, std::size_t to)
{
    double p = 0.0;
    for (std::size_t i = from; i < std::min (to, peaks.size()); ++i)
        p = std::max (p, peaks[i]);
    return p;
}

} // namespace exacttp
