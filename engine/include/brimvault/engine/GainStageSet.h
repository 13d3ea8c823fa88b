#pragma once

// One set of the limiter's lookahead gain stages for both channels: a sliding
// minimum of the required gain over the attack length plus the hold, a fast and
// a slow release path in dB, an attack smoothing cascade, and the delays that
// line the smoothed gain, the required gain and the signal up with each other.
// The engine keeps two sets so that a change of attack length can crossfade
// from one to the other without a step.
//
// The smoothed gain is used only after the alignment delay (window - attack
// samples), so the levels are converted and smoothed in batches of up to
// `batch` samples, never more than that delay ahead of their use: the same
// arithmetic in the same order per sample, but consecutive samples' chains
// overlap instead of each waiting on the one before. A batch of 1 is the plain
// form, sample by sample.

#include <brimvault/engine/BoxcarCascade.h>
#include <brimvault/engine/DelayLine.h>
#include <brimvault/engine/MinQueue.h>

#include <vector>

namespace brimvault::engine
{

class GainStageSet
{
public:
    // Per-sample constants the engine derives from its settings; shared by both sets.
    struct Params
    {
        double fastRelease = 1.0;  // one-pole coefficients
        double slowAttack = 1.0;
        double slowRelease = 1.0;
        double foldStartDb = 0.0;
        double foldSlope = -1.0;
        double slowPathScale = 0.0; // smoothed
        double stageLink = 1.0;
    };

    struct Output
    {
        double left = 0.0;
        double right = 0.0;
        double minGain = 1.0;        // the smaller applied gain of the two channels
        double releaseDepthDb = 0.0; // largest depth of the slow path after fold-back
    };

    static constexpr int maxBatch = 64;

    explicit GainStageSet (int batch = maxBatch) noexcept;

    // The reduction of an applied gain in dB (>= 0): -gainToDb(gain), the larger
    // of the two channels being that of minGain.
    static double reductionDb (double gain) noexcept;

    // Sizes every buffer for the gain window W and the hold cap (samples).
    void prepare (int window, int holdCap);

    // Attack cascades of `stages` boxcars with an impulse response of attackLength
    // samples, refilled with the current gain so that reconfiguring makes no step.
    void configure (int attackLength, int stages) noexcept;

    // Takes every value of `other`'s state (a set prepared with the same
    // window and hold cap, so nothing is allocated): afterwards this set
    // gives exactly what `other` gives on the same inputs.
    void copyStateFrom (const GainStageSet& other) noexcept;

    // Gain state 1, paths at 0 dB, every delay filled with its rest value; then
    // configured for attackLength and stages.
    void reset (int attackLength, int stages) noexcept;

    // One stereo sample: required gains gL, gR; signal xL, xR; hold in samples.
    Output process (double gL, double gR, double xL, double xR, int hold, const Params& p) noexcept;

    // The smaller slow-path state (dB, <= 0) of the two channels.
    double slowStateMin() const noexcept;

    int attackLength() const noexcept { return attack; }
    int stages() const noexcept { return numStages; }

private:
    struct Channel
    {
        MinQueue required;
        double fast = 0.0;  // dB
        double slow = 0.0;  // dB
        double gain = 1.0;  // linear state fed to the cascade
        DelayLine align;    // smoothed gain by W - attack length (unused at 0)

        // The last conversions, reused while their input stays the same (a held
        // minimum, a settled level): the same input gives the same result.
        double lastMinimum = 1.0, lastMinimumDb = 0.0;
        double lastLevel = 0.0, lastLevelGain = 1.0;
    };

    // One channel's fast and slow paths from its queue's minimum: the level
    // (dB) for the cascade; depth takes the larger slow-path depth.
    static double pathLevel (Channel& c, double minimum, const Params& p, double& depth) noexcept;

    // Converts and smooths the pending levels, oldest first, and pushes them
    // into the alignment delays; returns what the last pushes gave back.
    StereoPair smoothPending() noexcept;
    // One sample of that: the levels' gains through the cascade into the
    // alignment delays; returns what the delays gave back.
    StereoPair smoothLevels (const double (&level)[2]) noexcept;

    // Both channels' required gains and signals by W - 1, in one ring of
    // W slots of four: gain left, gain right, signal left, signal right.
    std::vector<double> lined;
    int linedPos = 0;

    Channel ch[2];
    // Levels (dB) whose smoothing is still to be done, oldest first.
    double pendingLevel[maxBatch][2] = {};
    int pendingCount = 0;
    int batchSize = maxBatch;
    int batchLimit = 1;      // min(batchSize, window - attack); 0 while there is no delay
    // Both channels' attack cascades side by side, each lane exactly its
    // channel's own cascade.
    StereoBoxcarCascade cascade;
    int window = 1;
    int attack = 1;
    int numStages = 1;
};

} // namespace brimvault::engine
