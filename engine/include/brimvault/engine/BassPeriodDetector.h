#pragma once

// Measures the period of the bass and proposes a hold for the limiter's gain
// window that spans about half a period, so that the gain does not ripple along
// with each cycle of a loud low note. Plain state, no allocation.

#include <cstdint>

namespace brimvault::engine
{

class BassPeriodDetector
{
public:
    struct Config
    {
        double sampleRate = 48000.0;
        double detectorMs = 0.0;  // envelope times: attack max(v, 50) ms, release 20 ms above 50, else 50 ms
        int requiredMatches = 0;  // consecutive matching periods before a hold is proposed
        int maxHold = 0;          // cap of the proposed hold, samples
    };

    // Sets the constants and clears the state.
    void reset (const Config& config) noexcept;

    // Envelope times of the bass follower from the settings; the state is kept.
    void setEnvelopeTimes (double detectorMs, double sampleRate) noexcept;

    // One mono sample of the drive-scaled input; returns the proposed hold in samples.
    int process (double x) noexcept;

    // process() on n samples (n >= 0): each sample's hold into holds[k] and
    // the period measured after it into periods[k]; the same values and state
    // as n calls.
    void processRun (const double* x, int n, int* holds, int* periods) noexcept;

    int hold() const noexcept { return state.out; }

    // The last period measured between rising crossings, samples; 0 while none.
    int period() const noexcept { return state.lastPeriod; }

private:
    // Constants
    double lowPassCoeff = 1.0;
    double envelopeCoeff = 1.0;
    double bassAttack = 1.0;
    double bassRelease = 1.0;
    int minPeriod = 0;
    int maxPeriod = 0;
    int matchesNeeded = 0;
    int holdCap = 0;

    struct State
    {
        double lp1 = 0.0, lp2 = 0.0;
        double envFull = 0.0, envBass = 0.0;
        bool armed = false;
        int sinceCrossing = 0;
        int lastPeriod = 0;
        int matches = 0;
        int candidate = 0;
        int out = 0;
        int hysteresis = 0;
    };
    State state;

    // One sample's step, on a state the caller may hold in registers.
    int step (State& s, double x) const noexcept;
};

} // namespace brimvault::engine
