/*
 * Follows the period of the bass in a signal and turns it into a hold length in samples. step()
 * low-passes the input, times the rising zero crossings and sets the hold from the accepted
 * periods, rising at once and falling slowly. process() and processRun() advance the same state,
 * so calls to them can be mixed; reset() has to come first, since it sets the coefficients and
 * limits.
 */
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

    state = State {};
}

// The attack is at least 50 ms, and a longer one gets a faster release: v = 100 gives 100 and 20
// ms, v = 30 gives 50 and 50 ms.
void BassPeriodDetector::setEnvelopeTimes (double v, double rate) noexcept
{
    bassAttack = onePoleCoefficient (msToSamples (std::max (v, 50.0), rate));
    bassRelease = onePoleCoefficient (msToSamples (v > 50.0 ? 20.0 : 50.0, rate));
}

inline int BassPeriodDetector::step (State& s, double x) const noexcept
{
    s.lp1 += (x - s.lp1) * lowPassCoeff;
    s.lp2 += (s.lp1 - s.lp2) * lowPassCoeff;
    const double b = s.lp2;

    s.envFull += (std::abs (x) - s.envFull) * envelopeCoeff;
    const double mag = std::abs (b);
    s.envBass += (mag - s.envBass) * (mag > s.envBass ? bassAttack : bassRelease);
    const double dead = 0.05 * s.envBass;

    // Counting stops at maxPeriod + 1, enough to mark a timeout without overflowing in long
    // silence.
    if (s.sinceCrossing <= maxPeriod)
        ++s.sinceCrossing;

    // A crossing counts after a swing below -dead and then above +dead, so ripple within 5% of the
    // bass envelope cannot trigger one.
    if (b < -dead)
        s.armed = true;

    if (s.armed && b > dead)
    {
        // A rising crossing ends one period.
        s.armed = false;
        const int n = s.sinceCrossing;

        if (n < minPeriod || n > maxPeriod)
        {
            s.matches = 0;
            s.lastPeriod = 0;
        }
        else
        {
            // Periods match within 12% of the last one: after 500 samples, 440 to 560 pass.
            const bool same = s.lastPeriod > 0 && std::abs (n - s.lastPeriod) * 100 <= 12 * s.lastPeriod;
            s.matches = same ? s.matches + 1 : 0;
            s.lastPeriod = n;
            // A period of 500 proposes a hold of 287. Until enough periods match, the proposal is
            // 0.
            s.candidate = (matchesNeeded > 0 && s.matches < matchesNeeded) ? 0 : static_cast<int> (n * 0.575);
        }

        s.sinceCrossing = 0;
    }

    int proposed;
    if (s.sinceCrossing > maxPeriod)
    {
        // No crossing for longer than the longest bass period.
        s.candidate = 0;
        s.matches = 0;
        s.lastPeriod = 0;
        proposed = 0;
    }
    else
    {
        proposed = s.candidate;
    }

    int target;
    if (s.envBass < 0.25 * s.envFull)
    {
        target = 0;
        // Forgetting the candidate means a new accepted crossing is needed before the hold
        // returns.
        s.candidate = 0;
    }
    else
    {
        target = std::min (holdCap, proposed);
    }

    if (target < s.out)
    {
        // The hold shrinks by one sample per eight, never in a jump.
        if (++s.hysteresis >= hysteresisLength)
        {
            s.out -= 1;
            s.hysteresis = 0;
        }
    }
    else
    {
        s.out = target;
        s.hysteresis = 0;
    }

    return s.out;
}

int BassPeriodDetector::process (double x) noexcept
{
    return step (state, x);
}

void BassPeriodDetector::processRun (const double* x, int n, int* holds, int* periods) noexcept
{
    // Works on a local copy and stores it back once at the end.
    State s = state;
    for (int k = 0; k < n; ++k)
    {
        holds[k] = step (s, x[k]);
        periods[k] = s.lastPeriod;
    }
    state = s;
}

} // namespace brimvault::engine
