#!/usr/bin/env python3
"""Designs the engine's linear-phase low-pass FIR tables and writes them as C++.

Three filters, each a Kaiser-windowed sinc (odd length, symmetric, so linear
phase with a whole-sample delay of (taps - 1) / 2):

  softClipperLowPass      115 taps, corner 0.42675 x rate: the soft clipper's
                          base-rate smoothing of its correction (any rate).
  bandLimitLowPass44100   131 taps, corner 21025 Hz at 44100 Hz.
  bandLimitLowPass48000    75 taps, corner 22000 Hz at 48000 Hz.

Each table is scaled so that its taps sum to 1 (unity gain at 0 Hz), with the
centre tap absorbing the last rounding so the exact sum of the stored doubles
is as close to 1 as a double allows.

Before writing anything the script checks every response bound the engine
relies on (see BOUNDS below) and refuses to write a table that misses one;
tests/engine/LowPassResponseTest.cpp checks the same bounds on the committed
tables.

Usage: scripts/coefficients/lowpass.py [--check]   (from anywhere)
  --check   design and verify only, compare with the committed files, write nothing
Python 3 standard library only.
"""

import math
import os
import sys
from fractions import Fraction

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# name, taps, corner (fraction of the rate), Kaiser beta
DESIGNS = {
    "softClipperLowPass": (115, 0.42675, 9.4),
    "bandLimitLowPass44100": (131, 21025.0 / 44100.0, 9.4),
    "bandLimitLowPass48000": (75, 22000.0 / 48000.0, 9.4),
}

# Response bounds per table, frequencies as fractions of the rate.
#   ("flat", f_hi, tol)          |H(f) - 1| <= tol for 0 <= f <= f_hi
#   ("stop", f_lo, dB)           |H(f)| <= -dB for f_lo <= f <= 0.5
#   ("value", f, target, tol)    |H(f) - target| <= tol
#   ("half", f_lo, f_hi)         |H| falls through 0.5 within [f_lo, f_hi]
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


def bessel_i0(x):
    """Modified Bessel function of the first kind, order 0 (power series)."""
    total = 1.0
    term = 1.0
    k = 1
    while True:
        term *= (x / (2.0 * k)) ** 2
        total += term
        if term < 1e-21 * total:
            return total
        k += 1


def kaiser_lowpass(taps, corner, beta):
    half = (taps - 1) // 2
    h = []
    for i in range(taps):
        t = i - half
        ideal = 2.0 * corner if t == 0 else math.sin(2.0 * math.pi * corner * t) / (math.pi * t)
        window = bessel_i0(beta * math.sqrt(max(0.0, 1.0 - (t / half) ** 2))) / bessel_i0(beta)
        h.append(ideal * window)

    total = math.fsum(h)
    h = [v / total for v in h]

    # Keep the table exactly symmetric, then let the centre take the remainder.
    for i in range(half):
        h[taps - 1 - i] = h[i]
    others = sum((Fraction(v) for i, v in enumerate(h) if i != half), Fraction(0))
    h[half] = float(Fraction(1) - others)
    return h


def response(h, f):
    """Real (zero-phase) amplitude of a symmetric odd-length FIR at f x rate."""
    half = (len(h) - 1) // 2
    w = 2.0 * math.pi * f
    return h[half] + 2.0 * math.fsum(h[half + k] * math.cos(w * k) for k in range(1, half + 1))


def grid(lo, hi, step=1e-4):
    n = max(1, int(math.ceil((hi - lo) / step)))
    return [lo + (hi - lo) * j / n for j in range(n + 1)]


def check(name, h):
    problems = []
    for bound in BOUNDS[name]:
        kind = bound[0]
        if kind == "flat":
            worst = max(abs(response(h, f) - 1.0) for f in grid(0.0, bound[1]))
            ok = worst <= bound[2]
            text = f"flat to {bound[1]:.5f}: worst {worst:.3g} (limit {bound[2]:g})"
        elif kind == "stop":
            worst = max(abs(response(h, f)) for f in grid(bound[1], 0.5))
            db = -20.0 * math.log10(worst) if worst > 0 else math.inf
            ok = db >= bound[2]
            text = f"stop from {bound[1]:.5f}: {db:.2f} dB down (limit {bound[2]:g})"
        elif kind == "value":
            v = response(h, bound[1])
            ok = abs(v - bound[2]) <= bound[3]
            text = f"at {bound[1]:.5f}: {v:.5f} (want {bound[2]:g} +- {bound[3]:g})"
        else:
            crossings = [f for f in grid(0.0, 0.5, 1e-5) if response(h, f) < 0.5]
            first = crossings[0] if crossings else 0.5
            ok = bound[1] <= first <= bound[2]
            text = f"half amplitude at {first:.5f} (want {bound[1]:g}..{bound[2]:g})"
        print(f"  {name}: {text} {'ok' if ok else 'FAILED'}")
        if not ok:
            problems.append(text)
    return problems


def c_array(name, h):
    lines = [f"alignas (64) const double {name}[{len(h)}] = {{"]
    for i in range(0, len(h), 3):
        lines.append("    " + " ".join(f"{v!r}," for v in h[i:i + 3]))
    lines.append("};")
    return "\n".join(lines)


HEADER_NOTE = "// Written by scripts/coefficients/lowpass.py: edit the design there, not here."


def soft_clipper_files(tables):
    h = tables["softClipperLowPass"]
    header = f"""#pragma once

{HEADER_NOTE}

namespace brimvault::engine
{{

// The soft clipper's base-rate low-pass: {len(h)} symmetric taps, delay {(len(h) - 1) // 2}
// samples, unity at 0 Hz, flat within 2e-5 to 0.40 x rate, half amplitude near
// 0.4267 x rate, at least 60 dB down from 0.45 x rate.
constexpr int softClipperLowPassTaps = {len(h)};
extern const double softClipperLowPass[softClipperLowPassTaps];

}} // namespace brimvault::engine
"""
    source = f"""{HEADER_NOTE}

#include <brimvault/engine/SoftClipperCoefficients.h>

namespace brimvault::engine
{{

{c_array("softClipperLowPass", h)}

}} // namespace brimvault::engine
"""
    return header, source


def band_limit_files(tables):
    a = tables["bandLimitLowPass44100"]
    b = tables["bandLimitLowPass48000"]
    header = f"""#pragma once

{HEADER_NOTE}

namespace brimvault::engine
{{

// The band-limit low-passes, one per supported rate; both symmetric (linear
// phase, whole-sample delay) with taps summing to 1.
//   44100 Hz: {len(a)} taps, delay {(len(a) - 1) // 2}; flat within 3e-5 to 20 kHz, 0.53 at 21 kHz,
//             0.073 at 21.5 kHz, at least 77 dB down from 22 kHz.
//   48000 Hz: {len(b)} taps, delay {(len(b) - 1) // 2}; flat within 3e-5 to 20 kHz, 0.947 at 21 kHz,
//             0.5 at 22 kHz, 0.053 at 23 kHz, at least 90 dB down at 24 kHz.
constexpr int bandLimitLowPass44100Taps = {len(a)};
constexpr int bandLimitLowPass48000Taps = {len(b)};
extern const double bandLimitLowPass44100[bandLimitLowPass44100Taps];
extern const double bandLimitLowPass48000[bandLimitLowPass48000Taps];

}} // namespace brimvault::engine
"""
    source = f"""{HEADER_NOTE}

#include <brimvault/engine/BandLimitCoefficients.h>

namespace brimvault::engine
{{

{c_array("bandLimitLowPass44100", a)}

{c_array("bandLimitLowPass48000", b)}

}} // namespace brimvault::engine
"""
    return header, source


def main(argv):
    only_check = "--check" in argv
    tables = {}
    problems = []
    for name, (taps, corner, beta) in DESIGNS.items():
        tables[name] = kaiser_lowpass(taps, corner, beta)
        problems += check(name, tables[name])
    if problems:
        print("lowpass.py: a design misses its bounds; nothing written", file=sys.stderr)
        return 1

    include = os.path.join(ROOT, "engine", "include", "brimvault", "engine")
    src = os.path.join(ROOT, "engine", "src")
    files = {}
    files[os.path.join(include, "SoftClipperCoefficients.h")], files[os.path.join(src, "SoftClipperCoefficients.cpp")] = soft_clipper_files(tables)
    files[os.path.join(include, "BandLimitCoefficients.h")], files[os.path.join(src, "BandLimitCoefficients.cpp")] = band_limit_files(tables)

    stale = []
    for path, text in files.items():
        if only_check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        stale.append(path)
            except FileNotFoundError:
                stale.append(path)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            print(f"wrote {os.path.relpath(path, ROOT)}")
    for path in stale:
        print(f"lowpass.py: {os.path.relpath(path, ROOT)} differs from the design", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
