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
                for (int i = 0; i < m; ++i)
                    in[c][i] = peakInput (x[done + i]);
            else
                std::fill (in[c], in[c] + m, 0.0);
            oversampler[c].process (in[c], out[c], m);
        }

        for (int i = 0; i < m; ++i)
        {
            const auto& r0 = out[0][i];
            const auto& r1 = out[1][i];
            const double p = std::max (r0.ready ? r0.peak : 0.0, r1.ready ? r1.peak : 0.0);
            peak = std::max (peak, p);
        }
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
