#include <brimvault/engine/BandLimit.h>

#include <brimvault/engine/BandLimitCoefficients.h>

#include "VectorPaths.h"

#include <algorithm>

namespace brimvault::engine
{

BandLimit::BandLimit (SoftClipper::Instructions instructions)
    : wide (instructions != SoftClipper::Instructions::baseline && vectorpaths::widestAvailable())
{
    prepare (48000.0);
}

void BandLimit::prepare (double sampleRate)
{
    for (int channel = 0; channel < numChannels; ++channel)
        loadBandLimit (channel, sampleRate);

    rampStep = 1.0 / std::max (0.02 * sampleRate, 1.0);
    reset();
}

void BandLimit::loadBandLimit (int channel, double sampleRate)
{
    Channel& ch = channels[channel];
    int taps = 0;

    if (sampleRate == 44100.0)
    {
        ch.taps = bandLimitLowPass44100;
        taps = bandLimitLowPass44100Taps;
    }
    else if (sampleRate == 48000.0)
    {
        ch.taps = bandLimitLowPass48000;
        taps = bandLimitLowPass48000Taps;
    }
    else
    {
        ch.taps = nullptr;
    }

    tapCount = taps;
    ch.delay = taps > 0 ? (taps - 1) / 2 : 0;
    ch.history.prepare (std::max (taps, 1));
    ch.dry.prepare (ch.delay);
}

void BandLimit::reset() noexcept
{
    for (auto& ch : channels)
    {
        ch.history.reset();
        ch.dry.fill (0.0);
    }

    ramp = containEnabled ? 1.0 : 0.0;
}

void BandLimit::moveRamp() noexcept
{
    if (containEnabled)
        ramp = std::min (1.0, ramp + rampStep);
    else
        ramp = std::max (0.0, ramp - rampStep);
}

void BandLimit::process (double& left, double& right) noexcept
{
    if (wide && channels[0].taps != nullptr && channels[1].taps != nullptr)
    {
        processWide (left, right);
        return;
    }

    left = bandLimit (left, 0);
    right = bandLimit (right, 1);
}

#if defined(BRIMVAULT_WIDE_TARGET)
namespace
{
    typedef double Quad __attribute__ ((vector_size (32)));

    BRIMVAULT_WIDE_TARGET BRIMVAULT_ALWAYS_INLINE Quad load4 (const double* p) noexcept
    {
        Quad v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    // p[3], p[2], p[1], p[0].
    BRIMVAULT_WIDE_TARGET BRIMVAULT_ALWAYS_INLINE Quad loadReversed (const double* p) noexcept
    {
        const Quad v = load4 (p);
        return __builtin_shufflevector (v, v, 3, 2, 1, 0);
    }
}

// foldedDotProduct() of FirHistory.h for both channels: its four partial sums
// are the four lanes of one register per channel, each adding the same
// products in the same order; the far values come from one load, reversed.
BRIMVAULT_WIDE_TARGET void BandLimit::processWide (double& left, double& right) noexcept
{
    Channel& l = channels[0];
    Channel& r = channels[1];
    const double dryL = l.dry.push (left);
    const double dryR = r.dry.push (right);
    l.history.push (left);
    r.history.push (right);

    const double* xl = l.history.newest();
    const double* xr = r.history.newest();
    const double* tl = l.taps;
    const double* tr = r.taps;
    const int n = tapCount;

    // The first four values with the newest from the register: a wide load
    // over the value stored a moment ago would wait for that store.
    const Quad zero = { 0.0, 0.0, 0.0, 0.0 };
    const int half = n / 2;
    Quad sl = zero + load4 (tl) * (Quad { left, xl[1], xl[2], xl[3] } + loadReversed (xl + n - 4));
    Quad sr = zero + load4 (tr) * (Quad { right, xr[1], xr[2], xr[3] } + loadReversed (xr + n - 4));
    int i = 4;
    for (; i + 4 <= half; i += 4)
    {
        sl += load4 (tl + i) * (load4 (xl + i) + loadReversed (xl + n - 4 - i));
        sr += load4 (tr + i) * (load4 (xr + i) + loadReversed (xr + n - 4 - i));
    }

    double l0 = sl[0], r0 = sr[0];
    for (; i < half; ++i)
    {
        l0 += tl[i] * (xl[i] + xl[n - 1 - i]);
        r0 += tr[i] * (xr[i] + xr[n - 1 - i]);
    }
    if (n % 2 != 0)
    {
        l0 += tl[half] * xl[half];
        r0 += tr[half] * xr[half];
    }

    const double wetL = (l0 + sl[1]) + (sl[2] + sl[3]);
    const double wetR = (r0 + sr[1]) + (sr[2] + sr[3]);
    left = dryL + (wetL - dryL) * ramp;
    right = dryR + (wetR - dryR) * ramp;
}
#else
void BandLimit::processWide (double& left, double& right) noexcept
{
    left = bandLimit (left, 0);
    right = bandLimit (right, 1);
}
#endif

} // namespace brimvault::engine
