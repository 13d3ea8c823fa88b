#pragma once

// Written by scripts/coefficients/halfband.py; edit that script, not this file.
//
// Half-band low-pass filters of the true-peak oversampler and the clip stage.
// Each table holds a filter's non-zero outer taps (even positions 0, 2, ..., taps - 1);
// the centre tap, at position (taps - 1) / 2, is 0.5 and every other tap is 0. The
// outer taps add up to 0.5: doubled, each interpolated phase has unity gain at DC.
// Frequencies below are fractions of the filter's own (doubled) rate.
// halfBand175: 175 taps, flat within 1e-06 up to 0.22, -6 dB at 0.25, at least 120 dB down from 0.28 (designed: 1.6e-08 and 155.8 dB).
// halfBand35: 35 taps, flat within 1e-06 up to 0.1, -6 dB at 0.25, at least 120 dB down from 0.4 (designed: 4e-08 and 147.9 dB).

namespace brimvault::engine
{

constexpr int halfBand175Taps = 175;
constexpr int halfBand175OuterCount = 88;
constexpr double halfBand175CentreTap = 0.5;
constexpr int halfBand35Taps = 35;
constexpr int halfBand35OuterCount = 18;
constexpr double halfBand35CentreTap = 0.5;

extern const double halfBand175Outer[88];
extern const double halfBand35Outer[18];

} // namespace brimvault::engine
