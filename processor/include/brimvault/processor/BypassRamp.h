#pragma once

#include <brimvault/processor/DryRing.h>

namespace brimvault::processor
{

// The bypass crossfade: a linear ramp over 10 ms between the processed
// signal and the aligned dry input, moved sample by sample so that it runs
// on across blocks. Audio thread after prepare; allocates nothing.
class BypassRamp
{
public:
    void prepare (double sampleRate) noexcept;

    // Jumps to the end the bypass state names, without a ramp.
    void reset (bool bypassed) noexcept;

    void setTarget (bool bypassed) noexcept   { target = bypassed ? 1.0f : 0.0f; }

    // Crossfades a chunk towards the dry input written to the ring at start.
    void process (float* left, float* right, int n, const DryRing& dry, int start) noexcept;

private:
    float position = 0.0f;     // 0 processed, 1 dry
    float step = 1.0f;         // per sample
    float target = 0.0f;
};

} // namespace brimvault::processor
