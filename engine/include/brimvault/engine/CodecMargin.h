#pragma once

// The automatic codec margin: while the music is loud it lowers the limiter's
// ceiling by up to the margin depth, so the peaks a lossy codec rebuilds land
// around the ceiling instead of above it. Loudness is the BS.1770 short-term
// loudness (3 s) of the drive-scaled input: at -14 LUFS and above the full
// margin, at -16 LUFS and below none, in between a straight line. The amount
// moves with a one-second time constant; switching the margin on starts at the
// full margin for the first three seconds.
//
// prepare() allocates; reset() and codecMarginStep() do not.

#include <brimvault/engine/LoudnessCore.h>

#include <cstdint>

namespace brimvault::engine
{

class CodecMargin
{
public:
    CodecMargin();

    // Configures the loudness core for the rate (two channels, weight 1, no
    // exact lists) and the one-second coefficient; then reset().
    void prepare (double sampleRate);

    // Full amount, nothing measured, disarmed.
    void reset() noexcept;

    // The user's switch. Off, codecMarginStep() only disarms; the next step with
    // it on starts over at the full margin.
    void setEnabled (bool enabled) noexcept { on = enabled; }
    bool isEnabled() const noexcept { return on; }

    // One sample of the drive-scaled input; called for every sample.
    void codecMarginStep (double left, double right) noexcept;

    // 0..1: how much of the depth is in force (1 after reset).
    double amount() const noexcept { return level; }

    // The margin in dB for a depth: amount x depth while on, 0 while off.
    double marginDb (double depthDb) const noexcept { return on ? level * depthDb : 0.0; }

    // Loudness target of the amount for a short-term loudness S (LUFS).
    static double targetFor (double shortTermLufs) noexcept;

private:
    LoudnessCore core;
    double coefficient = 0.0;
    std::int64_t warmUp = 144000;   // samples of full margin after arming: trunc(3 x rate)
    std::int64_t count = 0;
    double level = 1.0;
    bool armed = false;
    bool on = false;
};

} // namespace brimvault::engine
