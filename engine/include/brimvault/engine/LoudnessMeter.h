#pragma once

#include <brimvault/engine/LoudnessCore.h>
#include <brimvault/engine/TruePeakOversampler.h>

namespace brimvault::engine
{

/** Stereo loudness after BS.1770 and EBU Tech 3342: momentary, short-term,
    integrated, loudness range and true peak. Construction allocates
    everything; prepare, push, reset and the getters run on the audio thread
    and allocate nothing. Undefined loudness readings are -1e300 (the range 0). */
class LoudnessMeter
{
public:
    static constexpr int listCapacity = 131072;   // gated values kept exactly (3.6 h)
    static constexpr double undefined = -1e300;

    /** Whether the meter detects true peaks: a meter whose true peak nothing
        reads is made without (takeTruePeak() then gives 0 and getMaxTruePeakDb()
        -1e300); its loudness readings are the same either way. */
    enum class TruePeak
    {
        detect,
        skip
    };

    explicit LoudnessMeter (TruePeak truePeak = TruePeak::detect);

    /** Configures for a rate (8000..768000 Hz) and resets; false when the rate
        is out of range, after which pushes measure nothing. */
    bool prepare (double sampleRate);

    void push (const float* left, const float* right, int n);
    void reset();

    double getMomentary() const;
    double getShortTerm() const;
    double getIntegrated() const;
    double getLoudnessRange() const;

    /** Largest true peak (linear) since the previous call; clears it. */
    double takeTruePeak();
    /** Largest true peak since reset in dBTP, -1e300 when there was none. */
    double getMaxTruePeakDb() const;

    const LoudnessCore& core() const noexcept { return loudness; }

private:
    double largestReadyPeak (const TruePeakOversampler::Result* r0, const TruePeakOversampler::Result* r1, int m,
                             double peak) noexcept;

    LoudnessCore loudness;
    TruePeakOversampler oversampler[2];
    bool detectTruePeak = true;
    double maxTruePeak = 0.0;
    double pendingTruePeak = 0.0;
    int samplesSinceReset = 0;   // counted up to the detectors' latency
};

} // namespace brimvault::engine
