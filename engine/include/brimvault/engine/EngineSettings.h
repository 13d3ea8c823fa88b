#pragma once

// The one block of parameters the limiter engine takes, in engine units. A
// plain value record: cheap to copy, owns nothing. Millisecond values become
// floor(ms * rate / 1000 + 0.5) samples in the engine. The defaults are those
// of a default-constructed block; makeEngineSettings() writes the tuning that
// the controls select.

#include <brimvault/engine/ControlSnapshot.h>

#include <cstdint>

namespace brimvault::engine
{

struct EngineSettings
{
    double driveDb = 0.0;              // input gain, smoothed
    double ceilingDb = -1.0;           // dBTP, before codec margin and the Live offset
    double attackMs = 2.0;             // attack smoothing of the limiter's gain
    double minLookaheadMs = 10.0;      // lookahead = max(this, attackMs), at prepare
    double baseHoldMs = 5.0;           // hold added to the gain window
    bool bassHoldEnabled = true;       // bass-period detector may extend the hold
    double bassHoldMs = 30.0;          // upper bound of the bass hold
    std::int32_t bassHoldPeriods = 0;  // matching bass periods before the detector holds
    double bassDetectorMs = 0.0;       // bass detector envelope times
    double fastReleaseMs = 40.0;       // release of the fast gain path
    double slowAttackMs = 60.0;        // attack of the slow gain path
    double releaseMs = 600.0;          // release of the slow gain path
    double slowPathScale = 0.0;        // scale of the slow path's level in dB
    bool clipEnabled = false;          // clip stage correction in or out (20 ms ramp)
    double punchDb = 3.0;              // clip threshold above the ceiling
    double kneeWidth = 0.35;           // half-width of the clipper's soft knee
    bool followTransients = false;     // clip threshold follows the recent level
    double clipLink = 0.0;             // stereo link of the clipper's reduction ratio
    double lowSplitHz = 120.0;         // low band for the bass-hold decision; 0 = off; at prepare
    bool bassClipEnabled = false;      // second clipper below bassSplitHz
    double bassClipOffsetDb = 0.0;     // second clipper's threshold above the first
    double highBandGate = 0.0;         // clipper acts only while the high band reaches this share
    double bassSplitHz = 0.0;          // corner of the second clipper's band; at prepare
    double transientWindowMs = 0.0;    // window of the clip threshold's level follower
    double transientDelayMs = 5.0;     // delay of the level follower's input
    double deepGateDb = 0.0;           // no bass hold while the slow path is deeper than this
    double foldStartDb = 0.0;          // depth where the slow path starts to fold back
    double foldSlope = -1.0;           // slope of the fold-back
    double bassClipBoostDb = 0.0;      // how far the second clipper's threshold rises with depth
    double boostRangeDb = 3.0;         // depth range of the depth ramp
    double deepThresholdPull = 0.0;    // how far the depth ramp pulls the raised threshold down
    bool liveQuality = false;          // Live quality; at prepare
    bool codecMargin = false;          // automatic codec margin
    double codecMarginDepthDb = 1.0;   // codec margin at full amount
    double bassDominance = 0.0;        // share of the full-band peak the low band needs for a bass hold
    double holdCapMs = 30.0;           // with bassHoldMs, the cap of the detector's hold
    bool containEnabled = false;       // band limit on
    double stereoLink = 0.75;          // stereo link of the required gains, 0..1
    double stageLink = 1.0;            // stereo link of the smoothed gain in dB
    std::int32_t attackStages = 3;     // boxcar stages of the attack smoothing
    bool truePeakStage = true;         // final true-peak stage on; at prepare
};

// The engine settings for a snapshot of the controls: the controls rounded to
// their steps (halves away from zero) and converted, plus the fixed tuning of
// the chosen style and quality. Pure: no state, no allocation.
EngineSettings makeEngineSettings (const ControlSnapshot& controls) noexcept;

} // namespace brimvault::engine
