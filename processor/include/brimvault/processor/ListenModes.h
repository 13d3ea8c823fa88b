#pragma once

#include <brimvault/processor/DryRing.h>

namespace brimvault::processor
{

// Unity listening: plays the limited output at the input's loudness, with a
// gain that follows the difference of the two short-term loudnesses (held
// while either is below -70 LUFS, at most 24 dB either way) through a 1.5 s
// smoother, ramped linearly over each chunk. Audio thread after prepare.
class UnityGain
{
public:
    void prepare (double sampleRate) noexcept    { rate = sampleRate; }

    // Forgets the gain: the next chunk starts at the loudness difference itself.
    void reset() noexcept                        { gainDb = 0.0; started = false; }

    // While another mode plays, the gain starts afresh when unity returns.
    void stop() noexcept                         { started = false; }

    // Applies the gain to a chunk; returns the gain reached at its end, dB.
    double process (float* left, float* right, int n, double inputShortTermLufs, double outputShortTermLufs) noexcept;

private:
    double rate = 48000.0;
    double gainDb = 0.0;
    bool started = false;
};

// Delta listening: what the limiter took away, as the aligned dry input
// minus the limited output taken back through the drive gain.
void playDelta (float* left, float* right, int n, const DryRing& dry, int start, float driveGain) noexcept;

} // namespace brimvault::processor
