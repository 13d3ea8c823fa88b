#pragma once

// Written by scripts/coefficients/lowpass.py: edit the design there, not here.

namespace brimvault::engine
{

// The soft clipper's base-rate low-pass: 115 symmetric taps, delay 57
// samples, unity at 0 Hz, flat within 2e-5 to 0.40 x rate, half amplitude near
// 0.4267 x rate, at least 60 dB down from 0.45 x rate.
constexpr int softClipperLowPassTaps = 115;
extern const double softClipperLowPass[softClipperLowPassTaps];

} // namespace brimvault::engine
