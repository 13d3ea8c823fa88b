#include <brimvault/engine/BassPeriodDetector.h>

#include <brimvault/engine/EngineMath.h>

#include <algorithm>
#include <cmath>

namespace brimvault::engine
{

namespace
{
    // Samples the output stays at a level before it may step down by one.
    constexpr int hysteresisLength = 8;
}

void BassPeriodDetector::reset (const Config& config) noexcept
{
    const double rate = config.sampleRate;

    // Two one-poles at 120 Hz pick out the bass.
    lowPassCoeff = onePoleCoefficient (rate / 753.9822368615503);
    envelopeCoeff = onePoleCoefficient (0.05 * rate);

    setEnvelopeTimes (config.detectorMs, rate);

    // Periods between 20 Hz and 150 Hz count as bass.
    minPeriod = static_cast<int> (rate / 150.0);
    maxPeriod = static_cast<int> (rate / 20.0);
    matchesNeeded = std::max (0, config.requiredMatches);
    holdCap = config.maxHold;

    lp1 = lp2 = 0.0;
    envFull = envBass = 0.0;
    armed = false;
    sinceCrossing = 0;
    lastPeriod = 0;
    matches = 0;
    candidate = 0;
    out = 0;
    hysteresis = 0;
}

void BassPeriodDetector::setEnvelopeTimes (double v, double rate) noexcept
{
    bassAttack = onePoleCoefficient (msToSamples (std::max (v, 50.0), rate));
    bassRelease = onePoleCoefficient (msToSamples (v > 50.0 ? 20.0 : 50.0, rate));
}

int BassPeriodDetector::process (double x) noexcept
{
    lp1 += (x - lp1) * lowPassCoeff;
    lp2 += (lp1 - lp2) * lowPassCoeff;
    const double b = lp2;

    envFull += (std::abs (x) - envFull) * envelopeCoeff;
    const double mag = std::abs (b);
    envBass += (mag - envBass) * (mag > envBass ? bassAttack : bassRelease);
    const double dead = 0.05 * envBass;

    if (sinceCrossing <= maxPeriod)
        ++sinceCrossing;

    if (b < -dead)
        armed = true;

    if (armed && b > dead)
    {
        // A rising crossing ends one period.
        armed = false;
        const int n = sinceCrossing;

        if (n < minPeriod || n > maxPeriod)
        {
            matches = 0;
            lastPeriod = 0;
        }
        else
        {
            const bool same = lastPeriod > 0 && std::abs (n - lastPeriod) * 100 <= 12 * lastPeriod;
            matches = same ? matches + 1 : 0;
            lastPeriod = n;
            candidate = (matchesNeeded > 0 && matches < matchesNeeded) ? 0 : static_cast<int> (n * 0.575);
        }

        sinceCrossing = 0;
    }

    int proposed;
    if (sinceCrossing > maxPeriod)
    {
        // No crossing for longer than the longest bass period.
        candidate = 0;
        matches = 0;
        lastPeriod = 0;
        proposed = 0;
    }
    else
    {
        proposed = candidate;
    }

    int target;
    if (envBass < 0.25 * envFull)
    {
        target = 0;
        candidate = 0;
    }
    else
    {
        target = std::min (holdCap, proposed);
    }

    if (target < out)
    {
        // The hold shrinks by one sample per eight, never in a jump.
        if (++hysteresis >= hysteresisLength)
        {
            out -= 1;
            hysteresis = 0;
        }
    }
    else
    {
        out = target;
        hysteresis = 0;
    }

    return out;
}

} // namespace brimvault::engine
