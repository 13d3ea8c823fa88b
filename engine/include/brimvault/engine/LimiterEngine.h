#pragma once

// The stereo lookahead true-peak limiter. It takes the two channels of a block in
// place as 32-bit floats, works in 64-bit arithmetic and writes back samples that
// never exceed the ceiling that was in force when they entered. Buffers are sized
// only in create() and prepare(); setSettings(), process(), reset() and the
// readouts allocate nothing, lock nothing and make no system call.

#include <brimvault/engine/BassPeriodDetector.h>
#include <brimvault/engine/ClipStage.h>
#include <brimvault/engine/CodecMargin.h>
#include <brimvault/engine/BandLimit.h>
#include <brimvault/engine/DelayLine.h>
#include <brimvault/engine/StereoDelayLine.h>
#include <brimvault/engine/EngineSettings.h>
#include <brimvault/engine/FinalTruePeakStage.h>
#include <brimvault/engine/GainStageSet.h>
#include <brimvault/engine/StereoTruePeakOversampler.h>
#include <brimvault/engine/TruePeakOversampler.h>

#include <cstdint>
#include <vector>

namespace brimvault::engine
{

// What one call of LimiterEngine::process reports.
struct EngineBlockStats
{
    double peakReductionDb = 0.0;        // largest reduction the gain stages applied, dB >= 0
    double peakReleaseReductionDb = 0.0; // largest depth of the slow release path, dB >= 0
    std::int32_t clampedSamples = 0;     // output values (both channels) the final clamp changed
};

class LimiterEngine
{
public:
    // Holds one linear ceiling per input sample; the latency stays below its size.
    static constexpr int ceilingRingSize = FinalTruePeakStage::ceilingRingSize;

    // Which vector instructions the filters may use: the widest the processor
    // offers, or the x86-64 baseline. Both give the same bits.
    using Instructions = SoftClipper::Instructions;

    static LimiterEngine* create (Instructions instructions = Instructions::widest);
    ~LimiterEngine();

    LimiterEngine (const LimiterEngine&) = delete;
    LimiterEngine& operator= (const LimiterEngine&) = delete;

    // Sizes every buffer for the rate and settings (quality, band splits and
    // lookahead are taken from here), then resets.
    void prepare (double sampleRate, const EngineSettings& settings);

    // The settings for the next sample; the quality, band splits and the final
    // stage keep their prepared values.
    void setSettings (const EngineSettings& settings) noexcept;

    // Clears all signal state without changing sizes.
    void reset() noexcept;

    // Limits numSamples stereo samples in place; stats may be null.
    void process (float* left, float* right, int numSamples, EngineBlockStats* stats) noexcept;

    int getLatencySamples() const noexcept { return latency; }

    // The smoothed ceiling in force (ceiling minus codec margin minus the Live
    // offset), in dBTP.
    double getEffectiveCeilingDb() const noexcept { return ceilingDb; }

    // The codec margin in force: 0 whenever the margin is switched off.
    double getCodecMarginDb() const noexcept;

    static const char* versionString() noexcept;

private:
    explicit LimiterEngine (Instructions instructions);

    struct Frame
    {
        double left, right;
    };

    // dbToGain of the last value asked for, computed again only when the value
    // changes: a settled control costs no exponential.
    struct CachedGain
    {
        double db = 0.0, gain = 1.0;
        double operator() (double d) noexcept;
    };

    // Steps of one run of samples (up to finalRun) that do not depend on the
    // limiter's recursion: the controls' glides, the ceiling ring, the drive,
    // the codec margin's loudness and the bass period detector, into runIn and
    // run.
    void prepareRun (const float* left, const float* right, int count) noexcept;
    // The rest of the run's k-th sample (engine sample n): the clip stage,
    // detection, the gain stage sets and their crossfade. detectedAt >= 0 is
    // where in detectOut the detectors' results for this sample lie when
    // they were run ahead as a block; -1 runs them here.
    Frame processSample (int k, std::int64_t n, int detectedAt) noexcept;
    // The last clamp of the run in finalIn (engine samples first ..
    // first + count - 1), each sample against the ceiling it entered with,
    // into the caller's floats.
    void writeOutput (int count, std::int64_t first, float* left, float* right, EngineBlockStats& s) const noexcept;
    void deriveFromSettings() noexcept;
    void snapControls() noexcept;
    // One sample's step of every control's glide and ramp; false when none
    // of them moved (to the bit).
    bool glideControls (double ceilingTarget) noexcept;
    double ceilingTargetDb() const noexcept;
    double ceilingAt (std::int64_t n) const noexcept
    {
        return ceilingRing[static_cast<std::size_t> ((n < 0 ? 0 : n) & (ceilingRingSize - 1))];
    }

    // Settings and the values only prepare may change
    EngineSettings settings;
    double sampleRate = 48000.0;
    bool truePeakStageOn = true;
    double lowSplitHz = 120.0;
    double bassSplitHz = 0.0;
    bool live = false;

    // Derived sample counts
    int window = 1;       // W, gain window
    int holdCap = 1;      // H100
    int alignLength = 1;  // A3
    int latencyTp = 0, latencyFir = 0, latencySet = 0, latencyAlign = 0, latencyClip = 0, latencyFinal = 0;
    int latency = 0;
    int upstreamLatency = 0; // everything before the final stage
    int detectorLatency = 0; // from the input to the detectors' results
    bool lowSplit = false;   // the clip stage delivers a low band
    bool depthRampOn = false; // the slow path's depth moves the clip thresholds
    int attackLength = 1;

    ClipStage clip;

    GainStageSet sets[2];
    int current = 0;
    // While no crossfade runs, the standby set would be an exact twin of the
    // current one (the same configuration, fed the same inputs), so it is not
    // run: a crossfade starts from a copy of the current set's state.
    bool standbyIsTwin = true;
    bool pending = false;
    bool deferred = false;
    double crossfade = 0.0;
    GainStageSet::Params stageParams;
    double releaseDepthDb = 0.0; // of the current set, last sample

    // Gain reduction of the current call: outside crossfades the largest
    // reduction is that of the smallest applied gain, so only the gain is kept
    // per sample and converted once per call.
    double callMinGain = 1.0;
    double callMaxReductionDb = 0.0;

    TruePeakOversampler detector[2];
    // Where the detectors' input is known only sample by sample (Live), both
    // channels go through one stereo detector instead.
    StereoTruePeakOversampler stereoDetector;
    // In Master the detectors' input is the alignment's output, already in
    // signalDelay for the next latencyAlign samples: runs of up to
    // detectRun samples go through the detectors as one block each.
    static constexpr int detectRun = 128;
    double detectIn[2][detectRun] {};
    TruePeakOversampler::Result detectOut[2][detectRun] {};
    // The clip stage's output waits here for the alignment (Master) and the
    // detectors' latency, latencyAlign + latencyTp samples: the alignment's
    // output is what it holds latencyTp pushes ahead.
    StereoDelayLine signalDelay;
    StereoDelayLine lowDelay;

    BandLimit bandLimit;

    BassPeriodDetector bassDetector;
    int holdBase = 0, holdBass = 0, holdCapDetector = 0;
    double heldLow = 0.0, heldPeak = 0.0, heldCoeff = 1.0;
    int splitPeriod = 0;             // the bass period splitPassBand was worked out for
    double splitPassBand = 1.0;      // the low split's gain at that period

    FinalTruePeakStage finalStage;
    // Samples wait here for the band limit and the final stage, which run on
    // up to finalRun at once.
    static constexpr int finalRun = FinalTruePeakStage::maxRun;
    double finalIn[2][finalRun] {};

    // What prepareRun() worked out for each sample of the run: the
    // drive-scaled input, the bass detector's hold and period, and the
    // controls the sample reads (samples from runSteadyFrom on, where the
    // controls no longer move, all read run[runSteadyFrom]).
    struct RunControls
    {
        double threshold, knee, link, ramp, pull, slowScale;
    };
    RunControls controlsFor (double ceilingLin) noexcept;
    double runIn[2][finalRun] {};
    int runHold[finalRun] {};
    int runPeriod[finalRun] {};
    RunControls run[finalRun] {};
    int runSteadyFrom = 0;

    CodecMargin codecMargin;

    // Smoothed controls and ramps
    double smoothCoeff = 1.0; // c20
    double rampStep = 1.0;    // r20
    double driveDb = 0.0, ceilingDb = -1.0, punchDb = 3.0, slowScale = 0.0, knee = 0.35, clipLink = 0.0;
    double clipRamp = 0.0;
    // A step of the glides that moved none of them leaves them on a fixed
    // point: until a target or the ceiling's target changes, further steps
    // would give the same bits, so none are taken.
    bool controlsSettled = false;
    double settledCeilingTarget = 0.0;
    CachedGain driveGain, ceilingGain, punchGain;
    double bassClipOffsetGain = 1.0; // dbToGain (bassClipOffsetDb), per setSettings
    double bassClipFactor = 1.0;     // kB
    double depthPull = 0.0;      // P
    double thresholdPull = 0.0;  // deepThresholdPull, gliding up, falling at once

    std::vector<double> ceilingRing;
    std::int64_t counter = 0;
};

} // namespace brimvault::engine
