// The bypass ramp: the crossfade between the limited and the dry signal.

#include <brimvault/processor/BypassRamp.h>

#include <algorithm>

namespace brimvault::processor
{

// Moves a position between 0 (limited) and 1 (dry) by one fixed step per sample and mixes the two
// signals by it, in place. process expects the limited signal in left and right, and the start
// position that the dry ring's write returned for the same samples.
void BypassRamp::prepare (double sampleRate) noexcept
{
    // A full fade takes 10 ms: 480 steps at 48 kHz. The floor of 1 keeps the division valid at
    // rate 0.
    step = 1.0f / (float) std::max (0.01 * sampleRate, 1.0);
}

void BypassRamp::reset (bool bypassed) noexcept
{
    position = target = bypassed ? 1.0f : 0.0f;
}

void BypassRamp::process (float* left, float* right, int n, const DryRing& dry, int start) noexcept
{
    if (position <= 0.0f && target <= 0.0f)
        return;

    for (int k = 0; k < n; ++k)
    {
        // min and max stop exactly on the target, so the comparisons with 0 and 1 hold despite
        // rounding.
        if (position < target)
            position = std::min (target, position + step);
        else if (position > target)
            position = std::max (target, position - step);

        if (position <= 0.0f)
            continue;

        const float dl = dry.delayedLeft (start, k);
        const float dr = dry.delayedRight (start, k);

        if (position >= 1.0f)
        {
            left[k] = dl;
            right[k] = dr;
        }
        else
        {
            left[k] = position * dl + (1.0f - position) * left[k];
            right[k] = position * dr + (1.0f - position) * right[k];
        }
    }
}

} // namespace brimvault::processor
