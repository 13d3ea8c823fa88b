/*
 * Soft-clips a stereo signal by adding a correction to a delayed copy of the input. For each
 * sample process() splits off the low band, forms a threshold, clips the aligned signal, gates the
 * correction and, below the bass split, swaps in the correction of a second clipper. The delay
 * lines bring all these paths to the same total delay. prepare() sizes everything for a sample
 * rate, then applies the settings and resets. upsampleAhead() can do the clippers' up-sampling for
 * coming samples in advance, and process() uses up that queue first.
 */
#include <brimvault/engine/ClipStage.h>

#include <brimvault/engine/EngineMath.h>
#include <brimvault/engine/SampleGuard.h>

#include <algorithm>
#include <cmath>

namespace brimvault::engine
{

namespace
{
    constexpr int splitStages = 3;
}

ClipStage::ClipStage (SoftClipper::Instructions instructions)
    : mainClipper (instructions), bassClipper (instructions)
{
    prepare (48000.0, 0.0, 0.0);
}

int ClipStage::splitLength (double rate, double frequency) noexcept
{
    // The length is made odd so that its delay, (length - 1) / 2, is a whole number of samples. At
    // 48000 Hz and 150 Hz, 343.68 rounds to 344 and becomes 345, a delay of 172. The frequency
    // must be above zero, which prepare() checks.
    int length = std::max (3, static_cast<int> (std::floor (1.074 * rate / frequency + 0.5)));
    if (length % 2 == 0)
        ++length;
    return length;
}

void ClipStage::prepare (double rate, double lowSplitHz, double bassSplitHz)
{
    sampleRate = rate;
    lowLength = lowSplitHz > 0.0 ? splitLength (rate, lowSplitHz) : 0;
    bassLength = bassSplitHz > 0.0 ? splitLength (rate, bassSplitHz) : 0;

    const int lowDelay = lowLength > 0 ? (lowLength - 1) / 2 : 0;
    const int bassDelay = bassLength > 0 ? (bassLength - 1) / 2 : 0;
    totalDelay = lowDelay + SoftClipper::latency() + bassDelay;

    lowCascade.allocate (std::max (lowLength, 1), BoxcarScaling::reciprocal);
    lowCascade.configure (splitStages, std::max (lowLength, 1));
    bassLow.allocate (std::max (bassLength, 1), BoxcarScaling::reciprocal);
    bassLow.configure (splitStages, std::max (bassLength, 1));

    lowAlign.prepare (lowDelay);
    bassAlign.prepare (bassDelay);
    // The low band has already spent lowDelay in its cascade, so this remainder brings it to
    // totalDelay.
    lowOutDelay.prepare (SoftClipper::latency() + bassDelay);
    output.prepare (totalDelay);

    followerLimit = std::max (1, static_cast<int> (rate / 4.0));
    // One slot more than the longest delay, so a delay of followerLimit reads the oldest value and
    // not the one just written.
    followerRing.assign (static_cast<size_t> (followerLimit) + 1, 0.0);
    followerMax.prepare (followerLimit);
    headroom = std::max (1.0, dbToGain (0.5));

    gateCoefficient = onePoleCoefficient (0.002 * rate);
    gateDelay.prepare (SoftClipper::latency(), 1.0);

    // The follower's times are kept in ms and have to be turned into samples again at the new
    // rate, so the current settings go through setSettings() once more.
    EngineSettings current;
    current.followTransients = followTransients;
    current.transientWindowMs = transientWindowMs;
    current.transientDelayMs = transientDelayMs;
    current.highBandGate = highBandGate;
    current.bassClipEnabled = bassClipEnabled;
    setSettings (current);

    reset();
}

void ClipStage::setSettings (const EngineSettings& s) noexcept
{
    transientWindowMs = s.transientWindowMs;
    transientDelayMs = s.transientDelayMs;
    followerDelay = std::clamp (msToSamples (s.transientDelayMs, sampleRate), 1, followerLimit);
    followerWindow = std::clamp (msToSamples (s.transientWindowMs, sampleRate), 0, followerLimit);

    // The follower is not fed while it is off, so its ring would hold old peaks. The test has to
    // come before the flag is overwritten.
    if (s.followTransients && ! followTransients)
        clearFollower();
    followTransients = s.followTransients;

    // The bass clipper does not run while it is off: it starts clean.
    if (s.bassClipEnabled && ! bassClipEnabled)
        bassClipper.reset();
    bassClipEnabled = s.bassClipEnabled;

    highBandGate = s.highBandGate;
}

void ClipStage::clearFollower() noexcept
{
    std::fill (followerRing.begin(), followerRing.end(), 0.0);
    followerPos = 0;
    followerMax.reset();
}

void ClipStage::reset (double threshold) noexcept
{
    lowCascade.fill (0.0);
    bassLow.fill (makePair (0.0, 0.0));

    lowAlign.reset();
    bassAlign.reset();
    lowOutDelay.reset();
    output.reset();

    clearFollower();
    gateLevel = 1.0;
    gateDelay.fill (1.0);
    mainClipper.reset (threshold);
    bassClipper.reset (threshold);
    aheadCount = aheadUsed = 0;
    lowOut[0] = lowOut[1] = 0.0;
}

double ClipStage::followerLevel (double p) noexcept
{
    const int size = followerLimit + 1;
    followerRing[static_cast<size_t> (followerPos)] = p;
    // With a ring of 12001 slots, position 3 and delay 10, the read index is -7 and wraps to
    // 11994.
    int read = followerPos - followerDelay;
    if (read < 0)
        read += size;
    const double delayed = followerRing[static_cast<size_t> (read)];
    followerPos = followerPos + 1 == size ? 0 : followerPos + 1;
    // The two sign changes turn a running maximum into a minimum: delayed peaks of 0.9, 0.2 and
    // 0.9 give 0.2. A short spike therefore does not raise the level; it has to last for the whole
    // window.
    return -followerMax.push (-delayed, followerWindow);
}

// Queues sub-samples for up to n coming process() calls, leftovers included. left and right must
// hold the inputs those calls will get, in the same order, or the queue will not match the signal.
void ClipStage::upsampleAhead (const double* left, const double* right, int n) noexcept
{
    // Whatever was up-sampled before and not used yet stays in front.
    const int done = upsampledAhead();
    for (int k = 0; k < done; ++k)
        ahead[k] = ahead[aheadUsed + k];
    aheadUsed = 0;
    aheadCount = done;

    n = std::min (n, maxAhead);
    if (n <= done)
        return;

    // The clipper's input k calls from now: from the low split's alignment
    // while it still holds it, else the k-th input (minus what the alignment
    // delays) as process() reads it.
    const int aligned = lowLength > 0 ? lowAlign.length() : 0;
    double in[numChannels][maxAhead];
    int m = std::max (std::min (n, aligned) - done, 0);
    if (m > 0)
        lowAlign.upcomingRun (done, m, in[0], in[1]);
    // With an alignment of 10, 4 left over and n = 16, calls 4 to 9 come from the alignment and
    // calls 10 to 15 from inputs 0 to 5.
    const int from = std::max (done, aligned);
    const double* const inputs[numChannels] = { left + (from - aligned), right + (from - aligned) };
    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < n - from; ++j)
            in[c][m + j] = readSample (inputs[c][j]);
    m += std::max (n - from, 0);
    mainClipper.upsampleRun (in[0], in[1], m, ahead + aheadCount);
    aheadCount += m;
}

void ClipStage::process (double& left, double& right, const Controls& k) noexcept
{
    const double x[numChannels] = { readSample (left), readSample (right) };
    double a[numChannels];
    double low[numChannels];

    // Low split: the band below it, and the full band delayed to match.
    if (lowLength > 0)
    {
        const StereoPair band = lowCascade.process (makePair (x[0], x[1]));
        low[0] = leftOf (band);
        low[1] = rightOf (band);
        a[0] = x[0];
        a[1] = x[1];
        // push() swaps the values for the delayed ones, so from here on a lines up with the low
        // band while x stays undelayed.
        lowAlign.push (a[0], a[1]);
    }
    else
    {
        low[0] = low[1] = 0.0;
        a[0] = x[0];
        a[1] = x[1];
    }

    // The upper limit on the knee keeps 1.0 - c at 0.5 or more for the division below.
    const double c = std::clamp (k.knee, 0.005, 0.5);
    const double t0 = std::max (k.threshold, 1e-9);
    const double peak = std::max (std::fabs (a[0]), std::fabs (a[1]));

    // Threshold: at least t0, raised to just above the recent level when the
    // follower is on, then pulled back toward t0 by the depth pull.
    double t = t0;
    if (followTransients)
        t = std::max (t, followerLevel (peak) * headroom / (1.0 - c));
    if (k.depthPull > 0.0)
        t = t0 + (t - t0) * (1.0 - std::min (k.depthPull, 1.0));

    // High-band gate: open while the band above the low split carries at least
    // the gate's share of the signal's magnitude.
    if (highBandGate > 0.0 && lowLength > 0)
    {
        const double w = std::max (std::fabs (a[0] - low[0]), std::fabs (a[1] - low[1]));
        // Silence opens the gate, since 0 >= 0 holds. The 2 ms smoothing keeps the switching from
        // clicking.
        gateLevel += ((w >= highBandGate * peak ? 1.0 : 0.0) - gateLevel) * gateCoefficient;
    }
    else
    {
        gateLevel = 1.0;
    }
    // Delayed by the clipper's latency, so each gate value meets the correction of its own sample.
    const double gate = gateDelay.push (gateLevel);

    const double b = std::clamp (k.link, 0.0, 1.0);
    // The sub-samples up-sampled ahead are read where they lie.
    SoftClipper::SubSamples upsampled;
    const SoftClipper::SubSamples* sub = &upsampled;
    // A queued entry stands in for the upsample() call of the same sample, so each sample takes
    // exactly one of the two branches.
    if (aheadUsed < aheadCount)
        sub = &ahead[aheadUsed++];
    else
        mainClipper.upsample (a[0], a[1], upsampled);

    // The bass clipper sees the same sub-samples against t0 x kB.
    double e1[numChannels];
    double e2[numChannels];
    const bool bassSplit = bassLength > 0;
    const bool bassClip = bassSplit && bassClipEnabled;
    if (bassClip)
        SoftClipper::clipBoth (mainClipper, bassClipper, *sub, t, t0 * std::max (k.bassFactor, 1.0), c, b, e1, e2);
    else
        mainClipper.clip (*sub, t, c, b, e1[0], e1[1]);

    e1[0] *= gate;
    e1[1] *= gate;
    if (! bassClip)
    {
        // Feeding the main correction into the second band keeps its filter history current, so
        // the bass clipper can be switched on without a jump from stale values.
        e2[0] = e1[0];
        e2[1] = e1[1];
    }

    const double ramp = k.ramp;
    StereoPair bassBands[2] = { makePair (e1[0], e1[1]), makePair (e2[0], e2[1]) };
    if (bassSplit)
        bassLow.process (bassBands);
    const StereoPair mainLow = bassBands[0];
    const StereoPair secondLow = bassBands[1];

    double correction[numChannels] = { e1[0], e1[1] };
    if (bassSplit)
    {
        // Above the split the main clipper's correction, below it the bass
        // clipper's (the main one's again while the bass clipper is off).
        double aligned[numChannels] = { e1[0], e1[1] };
        bassAlign.push (aligned[0], aligned[1]);
        if (bassClipEnabled)
        {
            correction[0] = aligned[0] - leftOf (mainLow) + leftOf (secondLow);
            correction[1] = aligned[1] - rightOf (mainLow) + rightOf (secondLow);
        }
        else
        {
            // The two low bands would cancel here, so the aligned correction is used directly,
            // without their rounding.
            correction[0] = aligned[0];
            correction[1] = aligned[1];
        }
    }

    if (lowLength > 0)
    {
        lowOut[0] = low[0];
        lowOut[1] = low[1];
        lowOutDelay.push (lowOut[0], lowOut[1]);
    }
    else
    {
        lowOut[0] = lowOut[1] = 0.0;
    }

    double delayed[numChannels] = { x[0], x[1] };
    output.push (delayed[0], delayed[1]);
    // A ramp of 0 leaves the delayed input alone, with the same latency as full clipping.
    left = delayed[0] + ramp * correction[0];
    right = delayed[1] + ramp * correction[1];
}

// Gain of the low split for a sine of the given period, as the product of the stages' boxcar
// responses. A stage of 4 at a period of 8 gives 1 / (4 x sin (pi / 8)), about 0.65. Periods below
// 2 are turned away, which keeps sin (w) above zero.
double ClipStage::lowBandGainAt (int periodSamples) const noexcept
{
    if (lowLength == 0 || periodSamples < 2)
        return 1.0;

    constexpr double pi = 3.14159265358979323846;
    const double w = pi / periodSamples;
    double gain = 1.0;
    for (int k = 0; k < lowCascade.stageCount(); ++k)
    {
        const int length = lowCascade.stageLength (k);
        gain *= std::abs (std::sin (w * length) / (length * std::sin (w)));
    }
    return gain;
}

} // namespace brimvault::engine
