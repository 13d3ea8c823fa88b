#include <brimvault/engine/GainStageSet.h>

#include <brimvault/engine/EngineMath.h>

#include <algorithm>

namespace brimvault::engine
{

GainStageSet::GainStageSet (int batch) noexcept
    : batchSize (std::clamp (batch, 1, maxBatch))
{
}

void GainStageSet::prepare (int w, int holdCap)
{
    window = std::max (1, w);

    // Exact unity at rest is all the gain path needs of its smoothing.
    cascade.allocate (window, BoxcarScaling::reciprocal);

    for (auto& c : ch)
    {
        c.required.prepare (window + holdCap);
        // The alignment delay is re-set within this size on every configure, so
        // it is sized once for the longest delay it can have.
        c.align.prepare (window - 1, 1.0);
    }
    lined.assign (static_cast<std::size_t> (window) * 4, 0.0);

    reset (1, 1);
}

void GainStageSet::configure (int attackLength, int stages) noexcept
{
    // What is pending belongs to the former configuration.
    smoothPending();

    attack = std::clamp (attackLength, 1, window);
    batchLimit = std::min (batchSize, window - attack);
    numStages = stages;

    cascade.configure (stages, attack);
    cascade.fill (makePair (ch[0].gain, ch[1].gain));

    // Shrinking within the size of prepare() does not allocate.
    for (auto& c : ch)
        c.align.prepare (window - attack, c.gain);
}

void GainStageSet::reset (int attackLength, int stages) noexcept
{
    for (auto& c : ch)
    {
        c.required.reset();
        c.fast = 0.0;
        c.slow = 0.0;
        c.gain = 1.0;
        c.lastMinimum = 1.0;
        c.lastMinimumDb = 0.0;
        c.lastLevel = 0.0;
        c.lastLevelGain = 1.0;
    }
    for (std::size_t i = 0; i < lined.size(); i += 4)
    {
        lined[i] = lined[i + 1] = 1.0;
        lined[i + 2] = lined[i + 3] = 0.0;
    }
    linedPos = 0;

    pendingCount = 0;
    configure (attackLength, stages);
}

void GainStageSet::copyStateFrom (const GainStageSet& other) noexcept
{
    const int ownBatch = batchSize;
    *this = other;
    // The batch size is how this set runs, not state: the results are the
    // same. More pending than this set's batch are smoothed on the next call.
    batchSize = ownBatch;
    batchLimit = std::min (batchSize, window - attack);
}

double GainStageSet::reductionDb (double gain) noexcept
{
    return std::max (0.0, -gainToDb (gain));
}

double GainStageSet::slowStateMin() const noexcept
{
    return std::min (ch[0].slow, ch[1].slow);
}

#if defined(__GNUC__)
__attribute__ ((always_inline))
#endif
inline double GainStageSet::pathLevel (Channel& c, double minimum, const Params& p, double& depth) noexcept
{
    if (minimum != c.lastMinimum)
    {
        c.lastMinimum = minimum;
        c.lastMinimumDb = minimum >= 1.0 ? 0.0 : gainToDb (minimum);
    }
    const double v = c.lastMinimumDb;

    if (v < c.fast)
        c.fast = v;
    else
        c.fast += (v - c.fast) * p.fastRelease;

    c.slow += (v - c.slow) * (c.slow > v ? p.slowAttack : p.slowRelease);

    // Past foldStartDb the slow path gives its depth back, so long deep
    // stretches are left to the fast path.
    double folded = c.slow;
    if (p.foldStartDb > 0.0 && c.slow < -p.foldStartDb)
        folded = std::min (0.0, (c.slow + p.foldStartDb) * p.foldSlope - p.foldStartDb);

    const double slowLevel = p.slowPathScale * folded;
    depth = std::max (depth, -slowLevel);
    return std::min (slowLevel, c.fast);
}

GainStageSet::Output GainStageSet::process (double gL, double gR, double xL, double xR, int hold,
                                            const Params& p) noexcept
{
    // Both queues first: the two channels' chains are independent and
    // overlap.
    const int span = attack + hold;
    const double minimumL = ch[0].required.push (gL, span);
    const double minimumR = ch[1].required.push (gR, span);

    double depth = 0.0;
    double level[2];
    level[0] = pathLevel (ch[0], minimumL, p, depth);
    level[1] = pathLevel (ch[1], minimumR, p, depth);

    if (p.stageLink > 0.0)
    {
        const double m = std::min (level[0], level[1]);
        for (double& l : level)
            l += (m - l) * p.stageLink;
    }

    // This sample's smoothed gain is the one that left the cascade window -
    // attack samples ago: while no more are pending than that delay, it is
    // in the alignment delay already; otherwise (a full batch, or a copy from
    // a set that ran longer batches) everything pending is smoothed now and
    // the last push returns it. Without a delay after the cascade (window =
    // attack) each sample is smoothed at once, as a batch of one would be.
    double q[2];
    if (batchLimit == 0 && pendingCount == 0)
    {
        const StereoPair aligned = smoothLevels (level);
        q[0] = leftOf (aligned);
        q[1] = rightOf (aligned);
    }
    else
    {
        pendingLevel[pendingCount][0] = level[0];
        pendingLevel[pendingCount][1] = level[1];
        ++pendingCount;

        if (pendingCount <= batchLimit)
        {
            q[0] = ch[0].align.upcoming (pendingCount - 1);
            q[1] = ch[1].align.upcoming (pendingCount - 1);
            if (pendingCount == batchLimit)
                smoothPending();
        }
        else
        {
            const StereoPair aligned = smoothPending();
            q[0] = leftOf (aligned);
            q[1] = rightOf (aligned);
        }
    }

    // The required gains and the signal, W - 1 samples back.
    double* slot = lined.data() + 4 * linedPos;
    slot[0] = gL;
    slot[1] = gR;
    slot[2] = xL;
    slot[3] = xR;
    if (++linedPos == window)
        linedPos = 0;
    const double* back = lined.data() + 4 * linedPos;

    Output out;
    double y[2];
    double minGain = 1.0;

    for (int j = 0; j < 2; ++j)
    {
        const double finalGain = std::min (std::max (q[j], 0.0), back[j]);
        y[j] = back[2 + j] * finalGain;
        minGain = std::min (minGain, finalGain);
    }

    out.left = y[0];
    out.right = y[1];
    out.minGain = minGain;
    out.releaseDepthDb = depth;
    return out;
}

#if defined(__GNUC__)
__attribute__ ((always_inline))
#endif
inline StereoPair GainStageSet::smoothLevels (const double (&level)[2]) noexcept
{
    // The two channels' chains are independent; each step is done for both
    // before the next, so their latencies overlap.
    for (int j = 0; j < 2; ++j)
    {
        Channel& c = ch[j];
        if (level[j] != c.lastLevel)
        {
            c.lastLevel = level[j];
            // Linked levels are mostly equal: the left's gain then serves both.
            c.lastLevelGain = (j == 1 && level[1] == level[0]) ? ch[0].lastLevelGain
                            : level[j] >= 0.0                  ? 1.0
                                                               : dbToGain (level[j]);
        }
        c.gain = c.lastLevelGain;
    }

    const StereoPair smoothed = cascade.process (makePair (ch[0].gain, ch[1].gain));
    // Without a delay after the cascade (window = attack) the alignment is
    // never read: the smoothed gain is this sample's.
    if (window == attack)
        return smoothed;
    return makePair (ch[0].align.push (leftOf (smoothed)), ch[1].align.push (rightOf (smoothed)));
}

// Kept out of line: process() runs it once per batch, and inlined its loop
// crowds the registers of the per-sample path.
#if defined(__GNUC__)
__attribute__ ((noinline))
#endif
StereoPair GainStageSet::smoothPending() noexcept
{
    StereoPair aligned = makePair (1.0, 1.0);

    for (int i = 0; i < pendingCount; ++i)
        aligned = smoothLevels (pendingLevel[i]);

    pendingCount = 0;
    return aligned;
}

} // namespace brimvault::engine
