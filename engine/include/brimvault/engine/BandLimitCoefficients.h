#pragma once

// Written by scripts/coefficients/lowpass.py; edit that script, not this file.
//
// The band-limit low-passes, one per rate that has one; both symmetric (linear
// phase, whole-sample delay) with taps adding up to 1.
//   44100 Hz: 131 taps, delay 65; flat within 3e-5 to 20 kHz, 0.53 at 21 kHz,
//             0.073 at 21.5 kHz, at least 77 dB down from 22 kHz.
//   48000 Hz: 75 taps, delay 37; flat within 3e-5 to 20 kHz, 0.947 at 21 kHz,
//             0.5 at 22 kHz, 0.053 at 23 kHz, at least 90 dB down at 24 kHz.

namespace brimvault::engine
{

constexpr int bandLimitLowPass44100Taps = 131;
constexpr int bandLimitLowPass48000Taps = 75;

extern const double bandLimitLowPass44100[131];
extern const double bandLimitLowPass48000[75];

} // namespace brimvault::engine
