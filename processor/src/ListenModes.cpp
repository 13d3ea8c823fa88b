// The listen modes after the limiter: unity gain and delta.

#include <brimvault/processor/ListenModes.h>

#include <algorithm>
#include <cmath>

namespace brimvault::processor
{

// Reworks the limited signal in place for listening. UnityGain glides a gain towards the loudness
// difference between input and output, carrying it from call to call; playDelta needs no such
// memory and leaves the delayed input minus the output with the drive gain divided out.
double UnityGain::process (float* left, float* right, int n, double inputShortTermLufs, double outputShortTermLufs) noexcept
{
    const double x = inputShortTermLufs;
    const double y = outputShortTermLufs;
    // Input at -20 and output at -12 ask for -8 dB. If either is at -70 or below, the present gain
    // holds.
    const double u = (x > -70.0 && y > -70.0) ? std::clamp (x - y, -24.0, 24.0) : gainDb;

    if (! started)
    {
        gainDb = u;
        started = true;
    }

    // Makes the 1.5 s time constant independent of the chunk length.
    const double a = std::exp (-(double) n / (1.5 * rate));
    const double next = gainDb + (1.0 - a) * (u - gainDb);
    const double g0 = std::pow (10.0, gainDb / 20.0);
    const double g1 = std::pow (10.0, next / 20.0);
    const double slope = (g1 - g0) / n;

    for (int k = 0; k < n; ++k)
    {
        // k + 1 lands the last sample on g1, where the next chunk starts, so the gain does not
        // jump.
        const float g = (float) (g0 + (k + 1) * slope);
        left[k] *= g;
        right[k] *= g;
    }

    gainDb = next;
    return next;
}

void playDelta (float* left, float* right, int n, const DryRing& dry, int start, float driveGain) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        left[k] = dry.delayedLeft (start, k) - left[k] / driveGain;
        right[k] = dry.delayedRight (start, k) - right[k] / driveGain;
    }
}

} // namespace brimvault::processor
