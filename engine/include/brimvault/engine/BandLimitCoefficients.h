#pragma once

// Written by scripts/coefficients/lowpass.py: edit the design there, not here.

namespace brimvault::engine
{

// The band-limit low-passes, one per supported rate; both symmetric (linear
// phase, whole-sample delay) with taps summing to 1.
//   44100 Hz: 131 taps, delay 65; flat within 3e-5 to 20 kHz, 0.53 at 21 kHz,
//             0.073 at 21.5 kHz, at least 77 dB down from 22 kHz.
//   48000 Hz: 75 taps, delay 37; flat within 3e-5 to 20 kHz, 0.947 at 21 kHz,
//             0.5 at 22 kHz, 0.053 at 23 kHz, at least 90 dB down at 24 kHz.
constexpr int bandLimitLowPass44100Taps = 131;
constexpr int bandLimitLowPass48000Taps = 75;
extern const double bandLimitLowPass44100[bandLimitLowPass44100Taps];
extern const double bandLimitLowPass48000[bandLimitLowPass48000Taps];

} // namespace brimvault::engine
