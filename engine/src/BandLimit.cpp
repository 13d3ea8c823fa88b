#include <brimvault/engine/BandLimit.h>

#include <brimvault/engine/BandLimitCoefficients.h>

#include <algorithm>

namespace brimvault::engine
{

BandLimit::BandLimit()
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

} // namespace brimvault::engine
