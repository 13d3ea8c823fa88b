// The held maximum true peak and when it restarts.

#include <brimvault/processor/MaxTruePeakHold.h>

#include <cmath>

namespace brimvault::processor
{

// Clears the held peak when the ceiling, the codec margin or a loaded state makes it outdated. The
// restart stays pending, clearing again on each call, until the ceiling has stopped moving between
// two calls.
void MaxTruePeakHold::followCeiling (double ceilingDb, bool codecMargin, bool stateLoaded) noexcept
{
    const bool settled = std::abs (ceilingDb - previousCeiling) <= 1.0e-5;
    previousCeiling = ceilingDb;

    if (codecMargin != rememberedCodecMargin)
    {
        rememberedCodecMargin = codecMargin;
        restartPending = true;
    }
    if (stateLoaded)
        restartPending = true;
    // Measured from the ceiling of the last completed restart, so small steps add up: -1.00 to
    // -1.06 restarts.
    if (std::abs (ceilingDb - referenceCeiling) > 0.05)
        restartPending = true;

    if (restartPending)
    {
        held = 0.0;

        if (settled)
        {
            referenceCeiling = ceilingDb;
            restartPending = false;
        }
    }
}

float MaxTruePeakHold::getDb() const noexcept
{
    // Zero has no logarithm; an empty hold reads as a huge negative level.
    return held > 0.0 ? (float) (20.0 * std::log10 (held)) : -1.0e9f;
}

} // namespace brimvault::processor
