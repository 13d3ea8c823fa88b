#pragma once

// The clip stage: the limiter's first shaping step. It takes the tips off
// transients with the four-times-rate soft clipper before the lookahead limiter
// sees the signal, and returns the signal delayed by latency() plus the
// clipping correction.
//
// - The threshold follows the recent level (optional): only what stands clearly
//   above the last few milliseconds is clipped.
// - The correction is split at the bass split (300 Hz as tuned): above it the
//   main clipper's correction, below it that of a second clipper with a higher
//   threshold, so the bass is clipped less.
// - With a low split (120 Hz as tuned, Master quality only) the stage also
//   delivers the low band, aligned with its output, for the limiter's bass-hold
//   decision, and can gate the main clipper to moments when the band above the
//   split carries enough of the signal.
//
// prepare() allocates; setSettings(), process() and reset() do not.

#include <brimvault/engine/BoxcarCascade.h>
#include <brimvault/engine/DelayLine.h>
#include <brimvault/engine/EngineSettings.h>
#include <brimvault/engine/MinQueue.h>
#include <brimvault/engine/SoftClipper.h>
#include <brimvault/engine/StereoDelayLine.h>

#include <vector>

namespace brimvault::engine
{

class ClipStage
{
public:
    static constexpr int numChannels = 2;

    // What the gain computation hands the stage for every sample.
    struct Controls
    {
        double threshold = 1.0;   // t0: base clip threshold, linear (held at >= 1e-9)
        double bassFactor = 1.0;  // kB: the bass clipper's threshold is t0 x kB (>= 1)
        double depthPull = 0.0;   // P: how far the raised threshold is pulled back to t0 (0..1)
        double knee = 0.35;       // knee half-width, held within 0.005..0.5
        double link = 0.0;        // b: stereo link of the clippers' reduction ratio (0..1)
        double ramp = 1.0;        // R: how much of the correction is applied (0..1)
    };

    explicit ClipStage (SoftClipper::Instructions instructions = SoftClipper::Instructions::widest);

    // Sizes the splits, the level follower, the gate and the delays for the rate;
    // a split exists only when its frequency is above 0. Then reset().
    void prepare (double sampleRate, double lowSplitHz, double bassSplitHz);

    // Takes the level follower's switch and lengths, the high-band gate's share
    // and the bass clipper's switch. Turning the follower on starts it from
    // silence. No allocation: lengths are held within what prepare() sized.
    void setSettings (const EngineSettings& settings) noexcept;

    // Clears every ring, cascade, queue and clipper state; the gate is open and
    // the follower's level 0. `threshold` seeds the clippers' previous threshold.
    void reset (double threshold = 1.0) noexcept;

    // One stereo sample in place. Non-finite input is read as 0.
    void process (double& left, double& right, const Controls& controls) noexcept;

    // The clipper's input for the next calls of process() is known once their
    // inputs are: with a low split the first alignment-length of them are
    // already in the split's alignment, the rest (or, without a low split, all)
    // are those inputs. upsampleAhead (left, right, n) takes the inputs of the
    // next n calls (0 <= n <= maxAhead, the values those calls will be given)
    // and up-samples their sub-samples now, in one batch; those calls then
    // take them from here (the same bits as up-sampling each in its call).
    // Sub-samples up-sampled before and not used yet cover the first of them.
    static constexpr int maxAhead = 128;
    void upsampleAhead (const double* left, const double* right, int n) noexcept;
    int upsampledAhead() const noexcept { return aheadCount - aheadUsed; }

    // The low band of the last call, aligned with the stage's output (0 without
    // a low split).
    double lowBand (int channel) const noexcept { return lowOut[channel]; }

    // D_clip: (low split length - 1) / 2 + 154 + (bass split length - 1) / 2.
    int latency() const noexcept { return totalDelay; }

    bool hasLowSplit() const noexcept { return lowLength > 0; }

    // The low split's magnitude response for a sine of `periodSamples` samples
    // (1 without a low split): the product over its boxcars of length L of
    // |sin (pi L / period) / (L sin (pi / period))|. Costs a sine per boxcar.
    double lowBandGainAt (int periodSamples) const noexcept;
    bool hasBassSplit() const noexcept { return bassLength > 0; }

    // The gate's current value (1 = the main clipper acts fully).
    double gate() const noexcept { return gateLevel; }

    // A split's boxcar length for a corner frequency: floor(1.074 x rate / f + 0.5),
    // at least 3, made odd.
    static int splitLength (double sampleRate, double frequency) noexcept;

private:
    // The split cascades run both channels side by side.
    StereoBoxcarCascade lowCascade;   // the band below the low split
    // The low parts of the two clippers' corrections, main in pair 0 and the
    // bass clipper's in pair 1: one configuration, run in step.
    StereoBoxcarBank<2> bassLow;

    // Both channels' delays, one stereo line each.
    StereoDelayLine lowAlign;       // full band, (lowLength - 1) / 2
    StereoDelayLine bassAlign;      // main correction, (bassLength - 1) / 2
    StereoDelayLine lowOutDelay;    // low band, 154 + (bassLength - 1) / 2
    StereoDelayLine output;         // the input, D_clip

    double followerLevel (double peak) noexcept;
    void clearFollower() noexcept;

    double sampleRate = 48000.0;
    int lowLength = 0;      // 0 without a low split
    int bassLength = 0;     // 0 without a bass split
    int totalDelay = SoftClipper::latency();

    // Level follower: a delay of followerDelay samples (a ring sized for the
    // longest allowed) into a sliding maximum over followerWindow samples.
    bool followTransients = false;
    double transientWindowMs = 0.0;
    double transientDelayMs = 5.0;
    int followerDelay = 1;
    int followerWindow = 0;
    int followerLimit = 1;  // rate / 4
    std::vector<double> followerRing;
    int followerPos = 0;
    MinQueue followerMax;
    double headroom = 1.0;  // 0.5 dB above the followed level

    // High-band gate.
    double highBandGate = 0.0;
    double gateLevel = 1.0;
    double gateCoefficient = 1.0;
    DelayLine gateDelay;

    bool bassClipEnabled = false;

    SoftClipper mainClipper;
    SoftClipper bassClipper;
    SoftClipper::SubSamples ahead[maxAhead];
    int aheadCount = 0;
    int aheadUsed = 0;
    double lowOut[numChannels] = { 0.0, 0.0 };
};

} // namespace brimvault::engine
