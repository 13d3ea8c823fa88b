#include <brimvault/engine/LimiterEngine.h>

#include <brimvault/engine/EngineMath.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace brimvault::engine
{

namespace
{
    constexpr double smallestNormal = 1.1754943508222875e-38;
    constexpr double largestFloat = 3.4028234663852886e38;

    // The rates the engine can be prepared for; its loudness core measures up
    // to 768 kHz, and the latency must stay within the ceiling ring.
    constexpr double minSampleRate = 1000.0;
    constexpr double maxSampleRate = 768000.0;

    // Lowers the ceiling a little in Live, whose short lookahead leaves more
    // for the final stage to catch.
    constexpr double liveCeilingOffsetDb = 0.05;

    // Non-finite, subnormal and out-of-range samples read as 0.
    double sanitise (double x) noexcept
    {
        const double a = std::abs (x);
        return (a >= smallestNormal && a <= largestFloat) ? x : 0.0;
    }

    // Settings come from outside the engine: a value that is not a finite
    // number takes the default, and levels in dB stay within +-400 dB, where
    // every gain and product the engine forms is still a finite double.
    EngineSettings sanitisedSettings (const EngineSettings& in) noexcept
    {
        const EngineSettings d {};
        EngineSettings s = in;

        auto fix = [] (double& v, double fallback, double lo, double hi) {
            v = std::isfinite (v) ? std::clamp (v, lo, hi) : fallback;
        };
        constexpr double big = 1.0e6;
        constexpr double dbRange = 400.0;

        fix (s.driveDb, d.driveDb, -dbRange, dbRange);
        fix (s.ceilingDb, d.ceilingDb, -dbRange, dbRange);
        fix (s.attackMs, d.attackMs, -big, big);
        fix (s.minLookaheadMs, d.minLookaheadMs, -big, big);
        fix (s.baseHoldMs, d.baseHoldMs, -big, big);
        fix (s.bassHoldMs, d.bassHoldMs, -big, big);
        fix (s.bassDetectorMs, d.bassDetectorMs, -big, big);
        fix (s.fastReleaseMs, d.fastReleaseMs, -big, big);
        fix (s.slowAttackMs, d.slowAttackMs, -big, big);
        fix (s.releaseMs, d.releaseMs, -big, big);
        fix (s.slowPathScale, d.slowPathScale, -big, big);
        fix (s.punchDb, d.punchDb, -dbRange, dbRange);
        fix (s.kneeWidth, d.kneeWidth, -big, big);
        fix (s.clipLink, d.clipLink, -big, big);
        fix (s.lowSplitHz, d.lowSplitHz, -big, big);
        fix (s.bassClipOffsetDb, d.bassClipOffsetDb, -dbRange, dbRange);
        fix (s.highBandGate, d.highBandGate, -big, big);
        fix (s.bassSplitHz, d.bassSplitHz, -big, big);
        fix (s.transientWindowMs, d.transientWindowMs, -big, big);
        fix (s.transientDelayMs, d.transientDelayMs, -big, big);
        fix (s.deepGateDb, d.deepGateDb, -dbRange, dbRange);
        fix (s.foldStartDb, d.foldStartDb, -dbRange, dbRange);
        fix (s.foldSlope, d.foldSlope, -big, big);
        fix (s.bassClipBoostDb, d.bassClipBoostDb, -dbRange, dbRange);
        fix (s.boostRangeDb, d.boostRangeDb, -dbRange, dbRange);
        fix (s.deepThresholdPull, d.deepThresholdPull, -big, big);
        fix (s.codecMarginDepthDb, d.codecMarginDepthDb, -dbRange, dbRange);
        fix (s.bassDominance, d.bassDominance, -big, big);
        fix (s.holdCapMs, d.holdCapMs, -big, big);
        fix (s.stereoLink, d.stereoLink, -big, big);
        fix (s.stageLink, d.stageLink, -big, big);
        s.attackStages = std::clamp (s.attackStages, 1, 4);
        return s;
    }

    double rampToward (double value, bool on, double step) noexcept
    {
        return on ? std::min (1.0, value + step) : std::max (0.0, value - step);
    }

    // The largest float at or below a positive limit.
    float floatNotAbove (double limit) noexcept
    {
        float f = static_cast<float> (limit);
        if (static_cast<double> (f) > limit)
            f = std::nextafter (f, 0.0f);
        return f;
    }

    // One output value held within +-fl (adding 1 to `changed` where it
    // changed it: beyond +-fl, or not a number, which cannot arise from
    // sanitised input and is kept as the last guard), with subnormal results
    // written as 0. Free of branches, so a run of them goes through vectors.
    float clampOutput (double y, float fl, int& changed) noexcept
    {
        const float v = static_cast<float> (y);
        const bool over = v > fl;
        const bool under = v < -fl;
        const bool nan = ! (v == v);
        const float held = over ? fl : (under ? -fl : (nan ? 0.0f : v));
        changed += (over || under || nan) ? 1 : 0;
        return std::abs (held) < 1.1754944e-38f ? 0.0f : held;
    }

    bool sameBits (double a, double b) noexcept
    {
        std::uint64_t x, y;
        std::memcpy (&x, &a, sizeof x);
        std::memcpy (&y, &b, sizeof y);
        return x == y;
    }
}

double LimiterEngine::CachedGain::operator() (double d) noexcept
{
    if (d != db)
    {
        db = d;
        gain = dbToGain (d);
    }
    return gain;
}

LimiterEngine* LimiterEngine::create (Instructions instructions)
{
    return new LimiterEngine (instructions);
}

namespace
{
    TruePeakOversampler::Instructions detectorInstructions (SoftClipper::Instructions i) noexcept
    {
        switch (i)
        {
            case SoftClipper::Instructions::baseline: return TruePeakOversampler::Instructions::baseline;
            case SoftClipper::Instructions::avx2: return TruePeakOversampler::Instructions::avx2;
            case SoftClipper::Instructions::widest: break;
        }
        return TruePeakOversampler::Instructions::widest;
    }

    StereoTruePeakOversampler::Instructions stereoDetectorInstructions (SoftClipper::Instructions i) noexcept
    {
        switch (i)
        {
            case SoftClipper::Instructions::baseline: return StereoTruePeakOversampler::Instructions::baseline;
            case SoftClipper::Instructions::avx2: return StereoTruePeakOversampler::Instructions::avx2;
            case SoftClipper::Instructions::widest: break;
        }
        return StereoTruePeakOversampler::Instructions::widest;
    }
}

LimiterEngine::LimiterEngine (Instructions instructions)
    : clip (instructions),
      detector { TruePeakOversampler (detectorInstructions (instructions)), TruePeakOversampler (detectorInstructions (instructions)) },
      stereoDetector (stereoDetectorInstructions (instructions)),
      bandLimit (instructions),
      finalStage (detectorInstructions (instructions))
{
    // Usable before the first prepare: default settings at 48 kHz, the clip
    // stage without band splits.
    ceilingRing.assign (ceilingRingSize, 1.0);
    EngineSettings initial;
    initial.lowSplitHz = 0.0;
    initial.bassSplitHz = 0.0;
    prepare (sampleRate, initial);
}

LimiterEngine::~LimiterEngine() = default;

const char* LimiterEngine::versionString() noexcept
{
    return "0.0.15";
}

double LimiterEngine::getCodecMarginDb() const noexcept
{
    return settings.codecMargin ? codecMargin.amount() * settings.codecMarginDepthDb : 0.0;
}

void LimiterEngine::prepare (double rate, const EngineSettings& newSettings)
{
    // Rates outside what any stage can be sized for are held to its bounds.
    sampleRate = std::isfinite (rate) ? std::clamp (rate, minSampleRate, maxSampleRate) : 48000.0;
    settings = sanitisedSettings (newSettings);
    truePeakStageOn = settings.truePeakStage;
    live = settings.liveQuality;

    // A split's boxcars are about 1.074 x rate / f long, and half of that is
    // latency: corners so low that the latency could outgrow the ceiling ring
    // are raised to where a split is 4096 samples long (far below any corner
    // the settings use at the usual rates).
    const double lowestSplitHz = 1.074 * sampleRate / 4096.0;
    auto split = [&] (double hz) { return hz > 0.0 ? std::max (hz, lowestSplitHz) : 0.0; };
    lowSplitHz = settings.lowSplitHz = split (settings.lowSplitHz);
    bassSplitHz = settings.bassSplitHz = split (settings.bassSplitHz);

    window = std::max (1, msToSamples (std::max (settings.attackMs, settings.minLookaheadMs), sampleRate));
    holdCap = std::max (1, msToSamples (100.0, sampleRate));

    clip.prepare (sampleRate, lowSplitHz, bassSplitHz);
    latencyClip = clip.latency();

    codecMargin.prepare (sampleRate);

    alignLength = std::max (1, msToSamples (3.0, sampleRate));
    latencyAlign = (live || alignLength < 2) ? 0 : alignLength - 1;

    latencyTp = truePeakStageOn ? TruePeakOversampler::latency() : 0;

    bandLimit.prepare (sampleRate);
    latencyFir = live ? 0 : bandLimit.latency();

    // The ceiling ring must hold every sample in flight; an absurd lookahead is
    // cut to what it can hold.
    finalStage.prepare (sampleRate, 0);
    const int others = latencyTp + latencyFir + latencyAlign + latencyClip
                     + (truePeakStageOn ? finalStage.latency() : 0);
    // (The final stage runs on runs of samples, so the ring also holds one run.)
    window = std::clamp (window, 1, std::max (1, ceilingRingSize - 2 - others - finalRun));
    latencySet = window < 2 ? 0 : window - 1;

    for (auto& set : sets)
        set.prepare (window, holdCap);

    upstreamLatency = latencyTp + latencyFir + latencySet + latencyAlign + latencyClip;

    if (truePeakStageOn)
    {
        finalStage.prepare (sampleRate, upstreamLatency);
        latencyFinal = finalStage.latency();
    }
    else
    {
        latencyFinal = 0;
    }

    signalDelay.prepare (latencyAlign + latencyTp);
    lowDelay.prepare (latencyTp + latencyAlign);

    smoothCoeff = onePoleCoefficient (0.02 * sampleRate);
    rampStep = 1.0 / std::max (0.02 * sampleRate, 1.0);

    latency = latencyFinal + latencyTp + latencyFir + latencySet + latencyAlign + latencyClip;
    detectorLatency = latencyAlign + latencyClip + latencyTp;
    lowSplit = clip.hasLowSplit();

    std::fill (ceilingRing.begin(), ceilingRing.end(), 1.0);
    deriveFromSettings();
    reset();
}

void LimiterEngine::setSettings (const EngineSettings& newSettings) noexcept
{
    const EngineSettings s = sanitisedSettings (newSettings);
    const bool attackChanged = s.attackMs != settings.attackMs || s.attackStages != settings.attackStages;

    settings = s;
    settings.truePeakStage = truePeakStageOn;
    settings.lowSplitHz = lowSplitHz;
    settings.bassSplitHz = bassSplitHz;
    settings.liveQuality = live;

    deriveFromSettings();
    controlsSettled = false;

    if (attackChanged)
    {
        if (pending)
        {
            // Applied when the running crossfade ends.
            deferred = true;
        }
        else
        {
            if (standbyIsTwin)
            {
                sets[1 - current].copyStateFrom (sets[current]);
                standbyIsTwin = false;
            }
            sets[1 - current].configure (attackLength, settings.attackStages);
            pending = true;
            crossfade = 0.0;
        }
    }
}

void LimiterEngine::deriveFromSettings() noexcept
{
    const double rate = sampleRate;
    attackLength = std::max (1, std::min (msToSamples (settings.attackMs, rate), window));

    stageParams.fastRelease = onePoleCoefficient (msToSamples (settings.fastReleaseMs, rate));
    stageParams.slowAttack = onePoleCoefficient (msToSamples (settings.slowAttackMs, rate));
    stageParams.slowRelease = onePoleCoefficient (msToSamples (settings.releaseMs, rate));
    stageParams.foldStartDb = settings.foldStartDb;
    stageParams.foldSlope = settings.foldSlope;
    stageParams.stageLink = settings.stageLink;

    holdBase = std::min (msToSamples (settings.baseHoldMs, rate), holdCap);
    holdBass = settings.bassHoldEnabled ? std::min (std::max (holdBase, msToSamples (settings.bassHoldMs, rate)), holdCap)
                                        : holdBase;
    holdCapDetector = std::min (msToSamples (settings.holdCapMs, rate), holdCap);
    bassDetector.setEnvelopeTimes (settings.bassDetectorMs, rate);

    depthRampOn = settings.foldStartDb > 0.0 && (settings.bassClipBoostDb > 0.0 || settings.deepThresholdPull > 0.0);
    bassClipOffsetGain = dbToGain (settings.bassClipOffsetDb);
    bassClipFactor = std::max (1.0, bassClipOffsetGain);

    bandLimit.setContainEnabled (settings.containEnabled);
    codecMargin.setEnabled (settings.codecMargin);
    clip.setSettings (settings);
}

double LimiterEngine::ceilingTargetDb() const noexcept
{
    double target = settings.ceilingDb;
    if (settings.codecMargin)
        target -= codecMargin.amount() * settings.codecMarginDepthDb;
    if (live)
        target -= liveCeilingOffsetDb;
    return target;
}

void LimiterEngine::snapControls() noexcept
{
    driveDb = settings.driveDb;
    ceilingDb = ceilingTargetDb();
    punchDb = settings.punchDb;
    slowScale = settings.slowPathScale;
    knee = settings.kneeWidth;
    clipLink = settings.clipLink;
    thresholdPull = settings.deepThresholdPull;
    clipRamp = settings.clipEnabled ? 1.0 : 0.0;
    controlsSettled = false;
}

bool LimiterEngine::glideControls (double ceilingTarget) noexcept
{
    const double before[] = { driveDb, ceilingDb, punchDb, slowScale, knee, clipLink, thresholdPull, clipRamp };

    const double c = smoothCoeff;
    driveDb += (settings.driveDb - driveDb) * c;
    ceilingDb += (ceilingTarget - ceilingDb) * c;
    punchDb += (settings.punchDb - punchDb) * c;
    slowScale += (settings.slowPathScale - slowScale) * c;
    knee += (settings.kneeWidth - knee) * c;
    clipLink += (settings.clipLink - clipLink) * c;
    // The depth pull glides in like the other controls but lets go at once: a
    // threshold pulled down all at once cuts the peaks under a gain still set
    // for the unclipped signal, and the output dips by as much as the cut
    // until the gain recovers; a threshold let go at once raises peaks that the
    // lookahead meets in time.
    thresholdPull = settings.deepThresholdPull < thresholdPull
                        ? settings.deepThresholdPull
                        : thresholdPull + (settings.deepThresholdPull - thresholdPull) * c;
    clipRamp = rampToward (clipRamp, settings.clipEnabled, rampStep);

    const double after[] = { driveDb, ceilingDb, punchDb, slowScale, knee, clipLink, thresholdPull, clipRamp };
    bool moved = false;
    for (size_t i = 0; i < std::size (before); ++i)
        moved = moved || ! sameBits (before[i], after[i]);
    return moved;
}

void LimiterEngine::reset() noexcept
{
    stereoDetector.reset();
    signalDelay.reset();
    lowDelay.reset();
    for (auto& d : detector)
        d.reset();

    heldLow = heldPeak = 0.0;
    splitPeriod = 0;
    splitPassBand = 1.0;
    heldCoeff = onePoleCoefficient (0.04 * sampleRate);

    // The contain ramp sits at its target after the reset.
    bandLimit.setContainEnabled (settings.containEnabled);
    bandLimit.reset();
    if (truePeakStageOn)
        finalStage.reset();
    codecMargin.reset();

    BassPeriodDetector::Config det;
    det.sampleRate = sampleRate;
    det.detectorMs = settings.bassDetectorMs;
    det.requiredMatches = settings.bassHoldPeriods;
    det.maxHold = std::max (holdBass, holdCapDetector);
    bassDetector.reset (det);

    // No glide after a reset: every control sits at its target.
    snapControls();
    clip.reset (std::max (1e-9, dbToGain (ceilingDb) * dbToGain (punchDb)));
    bassClipFactor = std::max (1.0, bassClipOffsetGain);
    depthPull = 0.0;

    for (auto& set : sets)
        set.reset (attackLength, settings.attackStages);
    current = 0;
    standbyIsTwin = true;
    pending = false;
    deferred = false;
    crossfade = 0.0;
    releaseDepthDb = 0.0;

    std::fill (ceilingRing.begin(), ceilingRing.end(), dbToGain (ceilingDb));
    counter = 0;
}

void LimiterEngine::prepareRun (const float* left, const float* right, int count) noexcept
{
    // Nothing here depends on the limiter's recursion, so the run's controls,
    // ceilings and drive-scaled input are worked out before any of its
    // samples is limited, each in the order processSample() would take it.
    // The ring holds the latency plus a run, so nothing the run still reads
    // is overwritten.
    const auto ringAt = [this] (std::int64_t n) -> double& {
        return ceilingRing[static_cast<std::size_t> (n & (ceilingRingSize - 1))];
    };

    // With the codec margin off the ceiling's target holds; once the controls
    // have settled on it nothing glides any more: from there on every sample
    // of the run has the same controls, drive and ceiling.
    const auto steady = [this] {
        return ! settings.codecMargin && controlsSettled && sameBits (ceilingTargetDb(), settledCeilingTarget);
    };

    int k = 0;
    for (; k < count && ! steady(); ++k)
    {
        // 1. Controls and ramps.
        const double ceilingTarget = ceilingTargetDb();
        if (! controlsSettled || ! sameBits (ceilingTarget, settledCeilingTarget))
        {
            controlsSettled = ! glideControls (ceilingTarget);
            settledCeilingTarget = ceilingTarget;
        }

        // 2. The ceiling of this sample goes into the ring.
        const double ceilingLin = ceilingGain (ceilingDb);
        ringAt (counter) = ceilingLin;
        ++counter;

        // 3. Drive.
        const double drive = driveGain (driveDb);
        const double l = sanitise (left[k]) * drive;
        const double r = sanitise (right[k]) * drive;
        runIn[0][k] = l;
        runIn[1][k] = r;

        // 4. Codec margin loudness, on the drive-scaled input (the next
        // sample's ceiling target reads it).
        codecMargin.codecMarginStep (l, r);

        run[k] = controlsFor (ceilingLin);
    }

    runSteadyFrom = k;
    if (k < count)
    {
        const double ceilingLin = ceilingGain (ceilingDb);
        const double drive = driveGain (driveDb);
        run[k] = controlsFor (ceilingLin);
        codecMargin.codecMarginStep (0.0, 0.0);   // off: only disarms
        for (int j = k; j < count; ++j)
            ringAt (counter + (j - k)) = ceilingLin;
        counter += count - k;
        for (; k < count; ++k)
        {
            runIn[0][k] = sanitise (left[k]) * drive;
            runIn[1][k] = sanitise (right[k]) * drive;
        }
    }

    // 5. Bass period, on the drive-scaled input.
    double mono[finalRun];
    for (int j = 0; j < count; ++j)
        mono[j] = (runIn[0][j] + runIn[1][j]) * 0.5;
    bassDetector.processRun (mono, count, runHold, runPeriod);
}

LimiterEngine::RunControls LimiterEngine::controlsFor (double ceilingLin) noexcept
{
    // 6. Clip threshold, and the controls the rest of the sample reads.
    RunControls c;
    c.threshold = std::max (1e-9, ceilingLin * punchGain (punchDb));
    c.knee = knee;
    c.link = std::clamp (clipLink, 0.0, 1.0);
    c.ramp = clipRamp;
    c.pull = thresholdPull;
    c.slowScale = slowScale;
    return c;
}

LimiterEngine::Frame LimiterEngine::processSample (int k, std::int64_t n, int detectedAt) noexcept
{
    const RunControls& c = run[std::min (k, runSteadyFrom)];
    double l = runIn[0][k];
    double r = runIn[1][k];

    if (pending)
        crossfade = std::min (1.0, crossfade + rampStep);

    // 7. Depth ramp from the slow path of the current set.
    const double slowMin = sets[current].slowStateMin();
    if (depthRampOn)
    {
        const double t = -slowMin - settings.foldStartDb;
        const double v = t <= 0.0 ? 0.0 : std::min (1.0, t / settings.boostRangeDb);

        if (settings.bassClipBoostDb > 0.0)
            bassClipFactor = std::max (1.0, bassClipOffsetGain
                                                * (v > 0.0 ? dbToGain (settings.bassClipBoostDb * v) : 1.0));

        depthPull = std::clamp (v * c.pull, 0.0, 1.0);
    }

    // 8. Clip stage.
    ClipStage::Controls controls;
    controls.threshold = c.threshold;
    controls.bassFactor = bassClipFactor;
    controls.depthPull = depthPull;
    controls.knee = c.knee;
    controls.link = c.link;
    controls.ramp = c.ramp;
    clip.process (l, r, controls);

    // 9. The low band, in step with the detectors' results (always 0
    // without a low split).
    double lowL = 0.0, lowR = 0.0;
    if (lowSplit)
    {
        lowL = clip.lowBand (0);
        lowR = clip.lowBand (1);
        lowDelay.push (lowL, lowR);
    }

    // 10. Detection. In Master the detectors read the alignment's output,
    // run ahead on what signalDelay holds; where nothing is aligned (Live)
    // they read this sample as it is.
    double pL = 0.0, pR = 0.0;
    if (truePeakStageOn)
    {
        TruePeakOversampler::Result dl, dr;
        if (detectedAt >= 0)
        {
            dl = detectOut[0][detectedAt];
            dr = detectOut[1][detectedAt];
        }
        else
        {
            stereoDetector.process (l, r, dl, dr);
        }
        const bool ready = dl.ready && dr.ready;
        pL = ready ? dl.peak : 0.0;
        pR = ready ? dr.peak : 0.0;
    }

    // 11. The signal, through the alignment (Master only) and the detectors'
    // latency in one delay.
    signalDelay.push (l, r);
    if (! truePeakStageOn)
    {
        pL = std::abs (l);
        pR = std::abs (r);
    }

    // 12. Required gains against the ceiling these samples entered with.
    const double lim = ceilingAt (n - detectorLatency);
    double gL = pL > lim ? lim / pL : 1.0;
    double gR = pR > lim ? lim / pR : 1.0;

    // 13. Stereo link of the required gains.
    const double link = settings.stereoLink;
    if (link >= 1.0)
    {
        gL = gR = std::min (gL, gR);
    }
    else if (link > 0.0 && (gL < 1.0 || gR < 1.0))
    {
        // (With both gains at 1 the link changes nothing: dB(1) is exactly 0.)
        const double m = std::min (gL, gR);
        const double mDb = gainToDb (m);
        double& g = gL > gR ? gL : gR;
        const double gDb = gainToDb (g);
        g = std::min (g, dbToGain (gDb + link * (mDb - gDb)));
    }

    // 14. Bass-hold decision.
    // (Without a low split heldLow stays at the 0 of the reset.)
    if (lowSplit)
    {
        const double lowPeak = std::max (std::abs (lowL), std::abs (lowR));
        heldLow = lowPeak > heldLow ? lowPeak : heldLow + (lowPeak - heldLow) * heldCoeff;
    }
    const double fullPeak = std::max (pL, pR);
    heldPeak = fullPeak > heldPeak ? fullPeak : heldPeak + (fullPeak - heldPeak) * heldCoeff;

    // The low split passes a sine of the bass period at less than full level
    // (the 120 Hz split: 0.93 at 40 Hz, 0.89 at 50 Hz, 0.85 at 60 Hz), so the
    // low band's share is judged against what it passes of a bass note alone.
    const int period = runPeriod[k];
    if (period != splitPeriod)
    {
        splitPeriod = period;
        splitPassBand = period > 0 ? clip.lowBandGainAt (period) : 1.0;
    }
    bool bass = heldLow >= settings.bassDominance * splitPassBand * heldPeak;
    if (settings.deepGateDb > 0.0)
        bass = bass && slowMin >= -settings.deepGateDb;
    const int hold = bass ? std::max (holdBase, std::min (holdBass, runHold[k])) : holdBase;

    // 15. Both stage sets, on the same inputs.
    stageParams.slowPathScale = c.slowScale;
    const auto a = sets[current].process (gL, gR, l, r, hold, stageParams);

    // 16. Crossfade from the current set to the standby one.
    const double rho = crossfade;
    double yL = a.left;
    double yR = a.right;
    if (standbyIsTwin && rho == 0.0)
    {
        callMinGain = std::min (callMinGain, a.minGain);
    }
    else
    {
        const auto b = standbyIsTwin ? a : sets[1 - current].process (gL, gR, l, r, hold, stageParams);
        if (rho == 0.0)
        {
            callMinGain = std::min (callMinGain, a.minGain);
        }
        else
        {
            yL += (b.left - a.left) * rho;
            yR += (b.right - a.right) * rho;
            const double ra = GainStageSet::reductionDb (a.minGain);
            const double rb = GainStageSet::reductionDb (b.minGain);
            callMaxReductionDb = std::max (callMaxReductionDb, ra + (rb - ra) * rho);
        }
    }
    releaseDepthDb = a.releaseDepthDb;

    // 17. A finished crossfade hands over; a change that came meanwhile starts the next one.
    if (pending && crossfade >= 1.0)
    {
        crossfade = 0.0;
        const int former = current;
        current = 1 - current;
        pending = false;

        if (deferred)
        {
            // The former set, with the latest attack, is the next crossfade's target.
            sets[former].configure (attackLength, settings.attackStages);
            deferred = false;
            pending = true;
        }
        else
        {
            // The former set becomes the matching standby: a twin of the
            // current one, copied when the next crossfade starts.
            standbyIsTwin = true;
        }
    }

    // 18. The band limit (Master only) and the final true-peak stage run on
    // whole runs in process().
    return { yL, yR };
}

void LimiterEngine::process (float* left, float* right, int numSamples, EngineBlockStats* stats) noexcept
{
    EngineBlockStats s;
    callMinGain = 1.0;
    callMaxReductionDb = 0.0;

    // Detector results run ahead for samples [runStart, runEnd).
    const bool runAhead = truePeakStageOn && ! live && latencyAlign > 0;
    int runStart = 0, runEnd = 0;

    for (int start = 0; start < numSamples; start += finalRun)
    {
        const int count = std::min (finalRun, numSamples - start);
        const std::int64_t firstCounter = counter;

        // First what does not depend on the limiter's recursion, for the
        // whole run; the clipper's input is then known, and up-sampled in one
        // batch.
        prepareRun (left + start, right + start, count);
        clip.upsampleAhead (runIn[0], runIn[1], count);

        for (int k = 0; k < count; ++k)
        {
            const int i = start + k;
            if (runAhead && i == runEnd)
            {
                runStart = i;
                runEnd = i + std::min ({ numSamples - i, latencyAlign, detectRun });
                const int m = runEnd - runStart;
                signalDelay.upcomingRun (latencyTp, m, detectIn[0], detectIn[1]);
                for (int ch = 0; ch < 2; ++ch)
                    detector[ch].process (detectIn[ch], detectOut[ch], m);
            }

            const Frame f = processSample (k, firstCounter + k, runAhead ? i - runStart : -1);
            finalIn[0][k] = f.left;
            finalIn[1][k] = f.right;
            s.peakReleaseReductionDb = std::max (s.peakReleaseReductionDb, releaseDepthDb);
        }

        if (! live)
            bandLimit.processBlock (finalIn[0], finalIn[1], count);

        // The final stage is fed silence until the pipeline is full. The run's
        // ceilings are all still in the ring: it holds the latency plus one run.
        if (truePeakStageOn)
        {
            for (int k = 0; k < count && firstCounter + k < upstreamLatency; ++k)
                finalIn[0][k] = finalIn[1][k] = 0.0;
            finalStage.process (finalIn[0], finalIn[1], count, ceilingRing.data());
        }

        writeOutput (count, firstCounter, left + start, right + start, s);
    }

    s.peakReductionDb = std::max (callMaxReductionDb, GainStageSet::reductionDb (callMinGain));

    if (stats != nullptr)
        *stats = s;
}

void LimiterEngine::writeOutput (int count, std::int64_t first, float* left, float* right, EngineBlockStats& s) const noexcept
{
    // The ceiling in force when each output sample entered, as a float that
    // never exceeds it: worked out again only where the ceiling moved.
    float limits[finalRun];
    double limit = ceilingAt (first - latency);
    float fl = floatNotAbove (limit);
    for (int k = 0; k < count; ++k)
    {
        const double limitNow = ceilingAt (first + k - latency);
        if (limitNow != limit)
        {
            limit = limitNow;
            fl = floatNotAbove (limit);
        }
        limits[k] = fl;
    }

    int changed = 0;
    int k = 0;
#if defined(__GNUC__)
    // Four values at a time, lane for lane what clampOutput() does.
    typedef float Floats __attribute__ ((vector_size (16)));
    typedef double Doubles __attribute__ ((vector_size (32)));
    typedef std::int32_t Mask __attribute__ ((vector_size (16)));
    const Floats zero = { 0.0f, 0.0f, 0.0f, 0.0f };
    const Mask magnitude = { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff };
    const Floats smallest = { 1.1754944e-38f, 1.1754944e-38f, 1.1754944e-38f, 1.1754944e-38f };
    Mask changes = { 0, 0, 0, 0 };
    const auto clampFour = [&] (const double* y, const float* fl, float* out) {
        Doubles d;
        Floats lim;
        std::memcpy (&d, y, sizeof d);
        std::memcpy (&lim, fl, sizeof lim);
        const Floats v = __builtin_convertvector (d, Floats);
        const Mask over = v > lim;
        const Mask under = v < -lim;
        const Mask nan = v != v;
        const Floats held = over ? lim : (under ? -lim : (nan ? zero : v));
        changes -= over | under | nan;
        const Floats size = (Floats) ((Mask) held & magnitude);
        const Floats written = size < smallest ? zero : held;
        std::memcpy (out, &written, sizeof written);
    };
    for (; k + 4 <= count; k += 4)
    {
        clampFour (finalIn[0] + k, limits + k, left + k);
        clampFour (finalIn[1] + k, limits + k, right + k);
    }
    changed = changes[0] + changes[1] + changes[2] + changes[3];
#endif
    for (; k < count; ++k)
    {
        left[k] = clampOutput (finalIn[0][k], limits[k], changed);
        right[k] = clampOutput (finalIn[1][k], limits[k], changed);
    }
    s.clampedSamples += changed;
}

} // namespace brimvault::engine
