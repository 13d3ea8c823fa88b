#!/usr/bin/env python3
"""Designs the engine's linear-phase low-pass FIR filters and writes them as
engine/src/SoftClipperCoefficients.cpp and engine/src/BandLimitCoefficients.cpp
(with their headers in engine/include/brimvault/engine/).

Run from anywhere, Python 3 standard library only:

    python3 scripts/coefficients/lowpass.py

Three filters, each a Kaiser-windowed sinc of odd length (symmetric, so linear
phase with a whole-sample delay of (taps - 1) / 2):

  softClipperLowPass      115 taps, -6 dB at 0.42675 x rate: smooths the soft
                          clipper's correction at the base rate (any rate).
  bandLimitLowPass44100   131 taps, -6 dB at 21025 Hz, for 44100 Hz.
  bandLimitLowPass48000    75 taps, -6 dB at 22000 Hz, for 48000 Hz.

All three use Kaiser beta 9.4: it balances the pass-band ripple against the
attenuation at the stop-band edge for these lengths, and puts the transition
points where the band limit needs them. The taps are scaled to add up to 1
(unity at DC) and the centre tap takes the last rounding, so the stored doubles
add up to 1 as closely as a double allows.

Before writing, every response bound in BOUNDS is checked and a design that
misses one is not written; tests/engine/LowPassResponseTest.cpp checks the same
bounds on the committed tables.
"""

import math
import sys
from fractions import Fraction

import firdesign

# name: (taps, -6 dB point as a fraction of the rate, Kaiser beta)
DESIGNS = {
    "softClipperLowPass": (115, 0.42675, 9.4),
    "bandLimitLowPass44100": (131, 21025.0 / 44100.0, 9.4),
    "bandLimitLowPass48000": (75, 22000.0 / 48000.0, 9.4),
}

# Frequencies as fractions of the rate:
#   ("flat", f_hi, tol)          |A(f) - 1| <= tol for 0 <= f <= f_hi
#   ("stop", f_lo, dB)           |A(f)| at least dB down for f_lo <= f <= 0.5
#   ("value", f, target, tol)    |A(f) - target| <= tol
#   ("half", f_lo, f_hi)         A falls through 0.5 within [f_lo, f_hi]
BOUNDS = {
    "softClipperLowPass": [
        ("flat", 0.40, 2e-5),
        ("half", 0.42, 0.43),
        ("stop", 0.45, 60.0),
    ],
    "bandLimitLowPass44100": [
        ("flat", 20000 / 44100, 3e-5),
        ("value", 21000 / 44100, 0.53, 0.005),
        ("value", 21500 / 44100, 0.073, 0.0005),
        ("stop", 22000 / 44100, 77.0),
    ],
    "bandLimitLowPass48000": [
        ("flat", 20000 / 48000, 3e-5),
        ("value", 21000 / 48000, 0.947, 0.0005),
        ("value", 22000 / 48000, 0.5, 0.0005),
        ("value", 23000 / 48000, 0.053, 0.0005),
        ("stop", 24000 / 48000, 90.0),
    ],
}


def lowpass(num_taps, cutoff, beta):
    taps = firdesign.windowed_sinc_lowpass(num_taps, cutoff, firdesign.kaiser_window(num_taps, beta))
    centre = (num_taps - 1) // 2
    for n in range(centre):
        taps[num_taps - 1 - n] = taps[n]
    others = sum((Fraction(v) for n, v in enumerate(taps) if n != centre), Fraction(0))
    taps[centre] = float(Fraction(1) - others)
    return taps


def check(name, taps):
    """Prints each bound's result; returns the descriptions of those missed."""
    missed = []
    for bound in BOUNDS[name]:
        kind = bound[0]
        if kind == "flat":
            worst = firdesign.max_deviation(taps, 0.0, bound[1], 1.0, points=8000)
            ok = worst <= bound[2]
            text = "flat within %.3g to %.5f (bound %g)" % (worst, bound[1], bound[2])
        elif kind == "stop":
            worst = firdesign.max_deviation(taps, bound[1], 0.5, 0.0, points=2000)
            db = -20.0 * math.log10(worst) if worst > 0 else math.inf
            ok = db >= bound[2]
            text = "%.2f dB down from %.5f (bound %g)" % (db, bound[1], bound[2])
        elif kind == "value":
            a = firdesign.amplitude(taps, bound[1])
            ok = abs(a - bound[2]) <= bound[3]
            text = "%.5f at %.5f (bound %g +- %g)" % (a, bound[1], bound[2], bound[3])
        else:
            below = [f for f in firdesign.grid(0.0, 0.5, 50001) if firdesign.amplitude(taps, f) < 0.5]
            first = below[0] if below else 0.5
            ok = bound[1] <= first <= bound[2]
            text = "half amplitude at %.5f (bound %g..%g)" % (first, bound[1], bound[2])
        print("%s: %s %s" % (name, text, "ok" if ok else "MISSED"))
        if not ok:
            missed.append(name + ": " + text)
    return missed


def main():
    taps = {}
    missed = []
    for name, (num_taps, cutoff, beta) in DESIGNS.items():
        taps[name] = lowpass(num_taps, cutoff, beta)
        missed += check(name, taps[name])
    if missed:
        sys.exit("lowpass.py: a design misses its bounds; nothing written")

    clipper = taps["softClipperLowPass"]
    written = firdesign.write_tables(
        "SoftClipper",
        ["The soft clipper's base-rate low-pass: %d symmetric taps, delay %d samples," % (len(clipper), (len(clipper) - 1) // 2),
         "unity at 0 Hz, flat within 2e-5 to 0.40 x rate, half amplitude near 0.4267 x rate,",
         "at least 60 dB down from 0.45 x rate."],
        "lowpass.py",
        [("int", "softClipperLowPassTaps", len(clipper), None)],
        [("softClipperLowPass", clipper, None)])

    a, b = taps["bandLimitLowPass44100"], taps["bandLimitLowPass48000"]
    written += firdesign.write_tables(
        "BandLimit",
        ["The band-limit low-passes, one per rate that has one; both symmetric (linear",
         "phase, whole-sample delay) with taps adding up to 1.",
         "  44100 Hz: %d taps, delay %d; flat within 3e-5 to 20 kHz, 0.53 at 21 kHz," % (len(a), (len(a) - 1) // 2),
         "            0.073 at 21.5 kHz, at least 77 dB down from 22 kHz.",
         "  48000 Hz: %d taps, delay %d; flat within 3e-5 to 20 kHz, 0.947 at 21 kHz," % (len(b), (len(b) - 1) // 2),
         "            0.5 at 22 kHz, 0.053 at 23 kHz, at least 90 dB down at 24 kHz."],
        "lowpass.py",
        [("int", "bandLimitLowPass44100Taps", len(a), None), ("int", "bandLimitLowPass48000Taps", len(b), None)],
        [("bandLimitLowPass44100", a, None), ("bandLimitLowPass48000", b, None)])

    for path in written:
        print("wrote", path)


if __name__ == "__main__":
    main()
