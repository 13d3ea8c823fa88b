#pragma once

namespace brimvault::processor
{

// The highest true peak of the output (linear) since the hold last restarted.
// It is read against the ceiling in force, so a change of ceiling (more than
// 0.05 dB), of the codec margin switch or a loaded state restarts it, and it
// keeps restarting until the smoothed ceiling settles. Audio thread only.
class MaxTruePeakHold
{
public:
    void add (double truePeak) noexcept      { if (held < truePeak) held = truePeak; }
    void clear() noexcept                    { held = 0.0; }

    // Once per block, after it: the effective ceiling (dB) the engine ended
    // the block with, the codec margin switch, and whether a state was loaded.
    void followCeiling (double ceilingDb, bool codecMargin, bool stateLoaded) noexcept;

    // dBTP; -1e9 while nothing is held.
    float getDb() const noexcept;

private:
    double held = 0.0;
    double referenceCeiling = 1.0e9;   // the ceiling the hold started under
    double previousCeiling = 1.0e9;    // the ceiling after the block before
    bool restartPending = true;
    bool rememberedCodecMargin = false;
};

} // namespace brimvault::processor
