#pragma once

// The limiter's last safety step: a short, fully linked lookahead limiter that
// catches whatever true peak is still above the ceiling after the gain stages
// and the band limit.
//
// Peaks are detected twice: by a half-band true-peak oversampler per channel,
// and below 192 kHz also by the 48-tap four-phase interpolator of ITU-R BS.1770-4
// Annex 2 (all four phases below 96 kHz, phases 0 and 2 below 192 kHz). One gain
// for both channels holds the larger of the two estimates under the ceiling that
// was in force when the sample entered the engine; it is applied with a 0.5 ms
// lookahead, held for 1 ms and released by 0.2 % of the remaining distance per
// sample. Latency: 50 + L - 1 samples, L = 0.5 ms.
//
// prepare() allocates; reset() and process() do not.

#include <brimvault/engine/BoxcarCascade.h>
#include <brimvault/engine/DelayLine.h>
#include <brimvault/engine/StereoFirHistory.h>
#include <brimvault/engine/MinQueue.h>
#include <brimvault/engine/TruePeakOversampler.h>

#include <cstdint>

namespace brimvault::engine
{

class FinalTruePeakStage
{
public:
    static constexpr int numChannels = 2;
    static constexpr int ceilingRingSize = 8192;  // entries of the engine's ceiling ring
    static constexpr int ceilingRingMask = ceilingRingSize - 1;

    explicit FinalTruePeakStage (TruePeakOversampler::Instructions instructions = TruePeakOversampler::Instructions::widest);

    // Sizes everything for the rate. upstreamLatency is the delay between a
    // sample's entry into the engine and its arrival here, which places each
    // sample's ceiling in the ring. Then reset().
    void prepare (double sampleRate, int upstreamLatency);

    void reset() noexcept;

    // One stereo sample in place. ceilingRing holds ceilingRingSize linear
    // ceilings, one per engine input sample (index = the engine's sample count
    // & ceilingRingMask). Non-finite input is read as 0.
    void process (double& left, double& right, const double* ceilingRing) noexcept;

    // n stereo samples in place, 0 <= n <= maxRun: what n calls of process()
    // give, bit for bit, with the half-band detectors and the interpolator
    // run over the whole run at once. The ceilings of the run's samples must
    // all still be in the ring when it is called.
    static constexpr int maxRun = 128;
    void process (double* left, double* right, int n, const double* ceilingRing) noexcept;

    // 50 + L - 1: 71 at 44100 Hz, 73 at 48000 Hz, 97 at 96000 Hz.
    int latency() const noexcept { return TruePeakOversampler::latency() + lookahead - 1; }

    // L: the lookahead in samples (0.5 ms, at least 1).
    int lookaheadSamples() const noexcept { return lookahead; }

    // H1: the hold in samples (1 ms).
    int holdSamples() const noexcept { return hold; }

    // 1 below 96 kHz (all four interpolator phases), 2 below 192 kHz (phases 0
    // and 2), 0 from 192 kHz on (the half-band detectors only).
    int rateClass() const noexcept { return interpolatorClass; }

    // The gain applied to the last sample that came out (both channels).
    double lastGain() const noexcept { return appliedGain; }

private:
    static constexpr int interpolatorTaps = 12;
    static constexpr int holdRingSize = 128;

    double interpolatedPeak() const noexcept;
    // The same on 256-bit vectors, all phases in one pass over the history.
    double interpolatedPeakWide() const noexcept;

    // interpolatedPeak() for every sample of a run at once, with the samples
    // in the lanes: x[j] holds channel j's interpolatorTaps - 1 samples before
    // the run, then the run padded with zeros to whole vectors of eight (the
    // octet form's; n is that padded length).
    static constexpr int runHistory = interpolatorTaps - 1;
    static constexpr int runBuffer = runHistory + maxRun;
    void interpolatedPeaks (const double (&x)[numChannels][runBuffer], int n, double* e) const noexcept;
    void interpolatedPeaksWide (const double (&x)[numChannels][runBuffer], int n, double* e) const noexcept;
    void interpolatedPeaksOctets (const double (&x)[numChannels][runBuffer], int n, double* e) const noexcept;

    // Everything after the detectors, for one sample whose detector results
    // are p (zeros until both are ready) and whose interpolator value is e.
    void finishSample (double& left, double& right, const double (&x)[numChannels], const double (&p)[numChannels], double e,
                       const double* ceilingRing) noexcept;

    int interpolatorClass = 1;
    int lookahead = 24;
    int hold = 48;
    int upstream = 0;

    TruePeakOversampler detectors[numChannels];
    // Each sample waits for its detector result (50 samples) and the lookahead
    // (L - 1 samples) in one delay.
    DelayLine signalDelay[numChannels];
    // Both channels side by side, and each phase's taps in both lanes.
    StereoFirHistory interpolatorHistory { interpolatorTaps };
    StereoPair interpolatorPhaseTaps[4][interpolatorTaps];
    // For the runs: each phase's taps four times side by side.
    alignas (32) double phaseLanes[4][interpolatorTaps][4];
    // For the wide pass: two phases' taps per vector, each in both lanes of
    // its half (phases 0 and 1, 2 and 3; and 0 and 2 for rate class 2).
    alignas (32) double phaseQuads[2][interpolatorTaps][4];
    alignas (32) double evenPhaseQuads[interpolatorTaps][4];
    bool wide = false;
    bool octets = false;   // the runs' interpolator on eight-double vectors
    double holdRing[holdRingSize] = {};
    std::int64_t counter = 0;

    // The gain path is the same for both channels (they share one gain), so it
    // runs once: sliding minimum, release state, smoothing, and the gain delay.
    MinQueue minimum;
    double release = 1.0;
    BoxcarCascade smoothing;
    DelayLine gainDelay;
    double appliedGain = 1.0;
};

} // namespace brimvault::engine
