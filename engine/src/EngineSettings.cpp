#include <brimvault/engine/EngineSettings.h>

#include <brimvault/engine/EngineMath.h>

#include <algorithm>
#include <cmath>

namespace brimvault::engine
{

namespace
{
    // Rounds to a step of 1 / scale; std::round takes halves away from zero.
    // The float control is widened before it is scaled.
    double roundTo (float value, double scale) noexcept
    {
        return std::round (static_cast<double> (value) * scale) / scale;
    }

    constexpr double log2Of10 = 3.321928094887362;
}

EngineSettings makeEngineSettings (const ControlSnapshot& c) noexcept
{
    EngineSettings s;

    s.driveDb = roundTo (c.drive, 100.0);
    s.ceilingDb = roundTo (c.ceiling, 100.0);
    s.attackMs = roundTo (c.attack, 100.0);

    // 1000 ms at 50 %, a decade across the whole range (about 316 to 3162 ms).
    const double release = roundTo (c.release, 10.0);
    s.releaseMs = 1000.0 * engineExp2 ((release - 50.0) / 100.0 * log2Of10);

    // The fixed tuning, the same for every style and quality unless changed below.
    s.minLookaheadMs = 10.0;
    s.baseHoldMs = 0.0;
    s.bassHoldEnabled = true;
    s.bassHoldMs = 30.0;
    s.bassHoldPeriods = 2;
    s.bassDetectorMs = 0.0;
    s.fastReleaseMs = 1.0;
    s.slowAttackMs = 20.0;
    s.slowPathScale = 1.0;
    s.clipEnabled = true;
    s.followTransients = true;
    s.clipLink = 1.0;
    s.lowSplitHz = 120.0;
    s.bassClipEnabled = true;
    s.bassClipOffsetDb = 1.0;
    s.highBandGate = 0.0;
    s.bassSplitHz = 300.0;
    s.transientWindowMs = 25.0;
    s.transientDelayMs = 25.0;
    s.deepGateDb = 5.0;
    s.foldStartDb = 5.0;
    s.foldSlope = -1.0;
    s.bassClipBoostDb = 12.0;
    s.boostRangeDb = 3.0;
    s.deepThresholdPull = 0.0;
    s.liveQuality = false;
    s.codecMarginDepthDb = 1.0;
    s.bassDominance = 0.9;
    s.holdCapMs = 30.0;
    s.stageLink = 1.0;
    s.truePeakStage = true;

    s.kneeWidth = c.curve ? 0.03 : 0.1;

    // Punch 0 % gives +2, 50 % gives 0 and 100 % gives -2 around the style's base.
    const double punch = roundTo (c.punch, 10.0);
    const double q = (50.0 - punch) * 2.0 / 50.0;

    s.stereoLink = roundTo (c.link, 10.0) / 100.0;
    s.containEnabled = c.contain;
    s.codecMargin = c.codecMargin;

    if (c.live)
    {
        s.liveQuality = true;
        s.lowSplitHz = 0.0;
        s.minLookaheadMs = 1.0;
        s.attackMs = std::min (1.0, s.attackMs);
    }

    switch (std::clamp (c.style, 0, 2))
    {
        case 0: // Clear
            s.attackStages = 4;
            s.punchDb = q + 3.0;
            break;

        case 2: // Dense: Punch, folding back harder
            s.foldSlope = -2.0;
            s.boostRangeDb = 2.0;
            s.highBandGate = 0.5;
            s.foldStartDb = 3.0;
            s.deepGateDb = 3.0;
            s.deepThresholdPull = 1.0;
            [[fallthrough]];

        default: // Punch
            s.attackStages = 3;
            s.punchDb = q + 0.75;
            break;
    }

    return s;
}

} // namespace brimvault::engine
