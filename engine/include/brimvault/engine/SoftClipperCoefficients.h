#pragma once

// Written by scripts/coefficients/lowpass.py; edit that script, not this file.
//
// The soft clipper's base-rate low-pass: 115 symmetric taps, delay 57 samples,
// unity at 0 Hz, flat within 2e-5 to 0.40 x rate, half amplitude near 0.4267 x rate,
// at least 60 dB down from 0.45 x rate.

namespace brimvault::engine
{

constexpr int softClipperLowPassTaps = 115;

extern const double softClipperLowPass[115];

} // namespace brimvault::engine
