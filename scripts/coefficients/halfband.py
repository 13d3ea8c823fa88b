#!/usr/bin/env python3
"""Designs the two half-band interpolation filters of the true-peak oversampler
(and of the clip stage's up- and down-samplers) and writes them as
engine/src/HalfBandCoefficients.cpp and
engine/include/brimvault/engine/HalfBandCoefficients.h.

Run from anywhere, Python 3 standard library only:

    python3 scripts/coefficients/halfband.py

Each filter is a Kaiser-windowed sinc with its cut-off at a quarter of its rate,
so every second tap away from the centre is exactly zero and the centre tap is
0.5. The Kaiser beta is searched for the deepest stop band; a half-band filter's
pass-band error at f equals its stop-band amplitude at 0.5 - f, so the same
search makes the pass band flat. The outer (non-zero, off-centre) taps are
scaled to add up to exactly 0.5, so each polyphase branch of the doubled filter
has unity gain at DC. The script refuses to write tables that miss their bounds.
"""

import math
import sys

import firdesign

# (name stem, taps, flat up to, flat within, stop band from, attenuation in dB)
DESIGNS = [
    ("halfBand175", 175, 0.22, 1e-6, 0.28, 120.0),
    ("halfBand35", 35, 0.10, 1e-6, 0.40, 120.0),
]


def half_band(num_taps, beta):
    taps = firdesign.windowed_sinc_lowpass(num_taps, 0.25, firdesign.kaiser_window(num_taps, beta))
    centre = (num_taps - 1) // 2
    outer_positions = [n for n in range(num_taps) if (n - centre) % 2 != 0]
    for n in range(num_taps):
        if n != centre and (n - centre) % 2 == 0:
            taps[n] = 0.0
    taps[centre] = 0.5
    # Symmetric pairs, scaled together so the outer taps add up to 0.5.
    scale = 0.5 / math.fsum(taps[n] for n in outer_positions)
    for n in range(centre):
        if (n - centre) % 2 != 0:
            taps[n] *= scale
            taps[num_taps - 1 - n] = taps[n]
    return taps, [taps[n] for n in outer_positions]


def stop_band_amplitude(taps, stop_from):
    return firdesign.max_deviation(taps, stop_from, 0.5, 0.0, points=3000)


def design(num_taps, stop_from):
    beta = firdesign.golden_search(
        lambda b: math.log(stop_band_amplitude(half_band(num_taps, b)[0], stop_from)), 4.0, 30.0, iterations=30)
    return beta, half_band(num_taps, beta)


def main():
    constants = []
    tables = []
    summary = [
        "Half-band low-pass filters of the true-peak oversampler and the clip stage.",
        "Each table holds a filter's non-zero outer taps (even positions 0, 2, ..., taps - 1);",
        "the centre tap, at position (taps - 1) / 2, is 0.5 and every other tap is 0. The",
        "outer taps add up to 0.5: doubled, each interpolated phase has unity gain at DC.",
        "Frequencies below are fractions of the filter's own (doubled) rate.",
    ]
    for stem, num_taps, flat_to, flat_within, stop_from, attenuation in DESIGNS:
        beta, (taps, outer) = design(num_taps, stop_from)
        pass_error = firdesign.max_deviation(taps, 0.0, flat_to, 1.0, points=6000)
        stop = firdesign.max_deviation(taps, stop_from, 0.5, 0.0, points=6000)
        stop_db = -20.0 * math.log10(stop)
        half = firdesign.amplitude(taps, 0.25)
        print("%s: %d taps, Kaiser beta %.4f, flat within %.3g to %.2f, %.1f dB down from %.2f, A(0.25) = %.17g"
              % (stem, num_taps, beta, pass_error, flat_to, stop_db, stop_from, half))
        if pass_error > flat_within or stop_db < attenuation:
            sys.exit("%s misses its bounds; nothing written" % stem)
        summary.append("%s: %d taps, flat within %g up to %g, -6 dB at 0.25, at least %g dB down from %g"
                       " (designed: %.2g and %.1f dB)." % (stem, num_taps, flat_within, flat_to, attenuation,
                                                            stop_from, pass_error, stop_db))
        constants.append(("int", stem + "Taps", num_taps, None))
        constants.append(("int", stem + "OuterCount", len(outer), None))
        constants.append(("double", stem + "CentreTap", 0.5, None))
        tables.append((stem + "Outer", outer, None))

    for path in firdesign.write_tables("HalfBand", summary, "halfband.py", constants, tables):
        print("wrote", path)


if __name__ == "__main__":
    main()
