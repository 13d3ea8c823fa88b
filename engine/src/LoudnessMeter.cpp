#include <brimvault/engine/LoudnessMeter.h>

#include <brimvault/engine/EngineMath.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brimvault::engine
{

namespace
{
// Zero, denormal, infinite and not-a-number samples read as 0 for the
// true-peak path, like the loudness path does.
inline double peakInput (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    const auto exponent = (bits >> 23) & 0xffu;
    return (exponent == 0 || exponent == 0xffu) ? 0.0 : (double) x;
}

// peakInput() over n samples, four at a time where vectors are at hand.
void peakInputs (const float* x, double* out, int n) noexcept
{
    int i = 0;
#if defined(__GNUC__)
    typedef float Floats4 __attribute__ ((vector_size (16)));
    typedef std::uint32_t Bits4 __attribute__ ((vector_size (16)));
    typedef double Doubles2 __attribute__ ((vector_size (16)));

    for (; i + 4 <= n; i += 4)
    {
        Bits4 bits;
        std::memcpy (&bits, x + i, sizeof bits);
        const Bits4 exponent = (bits >> 23) & 0xffu;
        const Bits4 zeroed = (Bits4) (exponent == 0u) | (Bits4) (exponent == 0xffu);
        const auto f = (Floats4) (bits & ~zeroed);   // +0 where peakInput() gives 0
        const Doubles2 lo = __builtin_convertvector (__builtin_shufflevector (f, f, 0, 1), Doubles2);
        const Doubles2 hi = __builtin_convertvector (__builtin_shufflevector (f, f, 2, 3), Doubles2);
        std::memcpy (out + i, &lo, sizeof lo);
        std::memcpy (out + i + 2, &hi, sizeof hi);
    }
#endif
    for (; i < n; ++i)
        out[i] = peakInput (x[i]);
}
} // namespace

LoudnessMeter::LoudnessMeter (TruePeak truePeak)
    : detectTruePeak (truePeak == TruePeak::detect)
{
    // Sizes the exact lists here, so that prepare never allocates.
    loudness.configure (48000.0, 2, nullptr, listCapacity);
}

bool LoudnessMeter::prepare (double sampleRate)
{
    const bool ok = loudness.configure (sampleRate, 2, nullptr, listCapacity);
    reset();
    return ok;
}

void LoudnessMeter::reset()
{
    loudness.reset();

    for (auto& o : oversampler)
        o.reset();

    maxTruePeak = 0.0;
    pendingTruePeak = 0.0;
    samplesSinceReset = 0;
}

// The largest of `peak` and the ready results' peaks of both channels. The
// detectors report for the first latency() samples after a reset only, so
// past those every result is ready; the peaks are finite and >= 0, so their
// maximum is the same in any order, here in two running maxima.
double LoudnessMeter::largestReadyPeak (const TruePeakOversampler::Result* r0, const TruePeakOversampler::Result* r1,
                                        int m, double peak) noexcept
{
    int i = 0;

    for (; i < m && samplesSinceReset < TruePeakOversampler::latency(); ++i, ++samplesSinceReset)
        peak = std::max (peak, std::max (r0[i].ready ? r0[i].peak : 0.0, r1[i].ready ? r1[i].peak : 0.0));

    double other = peak;

    for (; i < m; ++i)
    {
        peak = std::max (peak, r0[i].peak);
        other = std::max (other, r1[i].peak);
    }

    return std::max (peak, other);
}

void LoudnessMeter::push (const float* left, const float* right, int n)
{
    if (n <= 0 || ! loudness.isConfigured())
        return;

    const float* channels[2] = { left, right };
    loudness.push (channels, n);

    if (! detectTruePeak)
        return;

    // The detectors run a chunk at a time, so that their filters run over
    // whole blocks; the maxima are taken in the same order as sample by sample.
    constexpr int chunk = 256;
    double in[2][chunk];
    TruePeakOversampler::Result out[2][chunk];
    double peak = pendingTruePeak;

    for (int done = 0; done < n; done += chunk)
    {
        const int m = std::min (chunk, n - done);

        for (int c = 0; c < 2; ++c)
        {
            if (const float* x = channels[c])
                peakInputs (x + done, in[c], m);
            else
                std::fill (in[c], in[c] + m, 0.0);
            oversampler[c].process (in[c], out[c], m);
        }

        peak = largestReadyPeak (out[0], out[1], m, peak);
    }

    pendingTruePeak = peak;

    if (peak > maxTruePeak)
        maxTruePeak = peak;
}

double LoudnessMeter::getMomentary() const
{
    const double l = powerToLufs (loudness.momentaryMeanSquare());
    return std::isfinite (l) ? l : undefined;
}

double LoudnessMeter::getShortTerm() const
{
    const double l = powerToLufs (loudness.shortTermMeanSquare());
    return std::isfinite (l) ? l : undefined;
}

double LoudnessMeter::getIntegrated() const
{
    const double l = loudness.integrated();
    return std::isfinite (l) ? l : undefined;
}

double LoudnessMeter::getLoudnessRange() const
{
    const double r = loudness.range();
    return std::isfinite (r) ? r : 0.0;
}

double LoudnessMeter::takeTruePeak()
{
    const double peak = pendingTruePeak;
    pendingTruePeak = 0.0;
    return peak;
}

double LoudnessMeter::getMaxTruePeakDb() const
{
    return maxTruePeak > 0.0 ? gainToDb (maxTruePeak) : undefined;
}

} // namespace brimvault::engine
