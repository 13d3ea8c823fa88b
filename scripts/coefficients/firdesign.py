"""Shared pieces of the engine's FIR coefficient generators.

Each design is a script of its own beside this module (halfband.py, ...); it
designs its filters with the helpers here, checks them and writes them with
write_tables() as engine/src/<Stem>Coefficients.cpp plus the header
engine/include/brimvault/engine/<Stem>Coefficients.h. Python 3 standard library
only. Frequencies are fractions of the filter's own sample rate (0.5 = Nyquist).
"""

import math
import os

REPO_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def bessel_i0(x):
    """Modified Bessel function of the first kind, order 0 (power series)."""
    term = 1.0
    total = 1.0
    half = x / 2.0
    k = 1
    while term > 1e-21 * total:
        term *= (half / k) ** 2
        total += term
        k += 1
    return total


def kaiser_window(num_taps, beta):
    """Kaiser window of num_taps points."""
    m = num_taps - 1
    denom = bessel_i0(beta)
    out = []
    for n in range(num_taps):
        r = (2.0 * n / m - 1.0) if m > 0 else 0.0
        out.append(bessel_i0(beta * math.sqrt(max(0.0, 1.0 - r * r))) / denom)
    return out


def sinc(x):
    if x == 0.0:
        return 1.0
    return math.sin(math.pi * x) / (math.pi * x)


def windowed_sinc_lowpass(num_taps, cutoff, window):
    """Linear-phase low-pass with its -6 dB point at `cutoff`, unity gain at DC."""
    centre = (num_taps - 1) / 2.0
    taps = [2.0 * cutoff * sinc(2.0 * cutoff * (n - centre)) * window[n] for n in range(num_taps)]
    dc = math.fsum(taps)
    return [t / dc for t in taps]


def amplitude(taps, f):
    """Zero-phase amplitude of a symmetric FIR with an odd number of taps at f."""
    centre = (len(taps) - 1) // 2
    total = taps[centre]
    w = 2.0 * math.pi * f
    for n in range(centre):
        total += 2.0 * taps[n] * math.cos(w * (centre - n))
    return total


def grid(start, stop, points):
    return [start + (stop - start) * i / (points - 1) for i in range(points)]


def max_deviation(taps, start, stop, target, points=4000):
    """Largest |A(f) - target| over [start, stop]."""
    return max(abs(amplitude(taps, f) - target) for f in grid(start, stop, points))


def golden_search(cost, lo, hi, iterations=40):
    """Minimum of a unimodal cost over [lo, hi]."""
    ratio = (math.sqrt(5.0) - 1.0) / 2.0
    a, b = lo, hi
    c = b - ratio * (b - a)
    d = a + ratio * (b - a)
    fc, fd = cost(c), cost(d)
    for _ in range(iterations):
        if fc < fd:
            b, d, fd = d, c, fc
            c = b - ratio * (b - a)
            fc = cost(c)
        else:
            a, c, fc = c, d, fd
            d = a + ratio * (b - a)
            fd = cost(d)
    return (a + b) / 2.0


def cpp_double(v):
    """A C++ literal that reads back as exactly this double."""
    text = repr(float(v))
    if "e" not in text and "." not in text and "inf" not in text and "nan" not in text:
        text += ".0"
    return text


def write_tables(stem, summary, generator, constants, tables):
    """Writes engine/include/brimvault/engine/<stem>Coefficients.h and
    engine/src/<stem>Coefficients.cpp.

    summary: comment lines describing the tables (list of str)
    generator: the script's file name, for the "written by" line
    constants: list of (C++ type, name, value, comment) for constexpr values
    tables: list of (name, list of float, comment)
    """
    name = stem + "Coefficients"
    header_path = os.path.join(REPO_ROOT, "engine", "include", "brimvault", "engine", name + ".h")
    source_path = os.path.join(REPO_ROOT, "engine", "src", name + ".cpp")
    written_by = "// Written by scripts/coefficients/%s; edit that script, not this file." % generator

    def constant_text(ctype, value):
        if ctype == "double":
            return cpp_double(value)
        return str(int(value))

    h = ["#pragma once", "", written_by, "//"]
    h += ["// " + line if line else "//" for line in summary]
    h += ["", "namespace brimvault::engine", "{", ""]
    for ctype, cname, value, comment in constants:
        if comment:
            h.append("// " + comment)
        h.append("constexpr %s %s = %s;" % (ctype, cname, constant_text(ctype, value)))
    h.append("")
    for tname, values, comment in tables:
        if comment:
            h.append("// " + comment)
        h.append("extern const double %s[%d];" % (tname, len(values)))
    h += ["", "} // namespace brimvault::engine", ""]

    s = [written_by, "", "#include <brimvault/engine/%s.h>" % name, "", "namespace brimvault::engine", "{", ""]
    for tname, values, _ in tables:
        s.append("const double %s[%d] = {" % (tname, len(values)))
        for i in range(0, len(values), 4):
            s.append("    " + ", ".join(cpp_double(v) for v in values[i:i + 4]) + ",")
        s.append("};")
        s.append("")
    s += ["} // namespace brimvault::engine", ""]

    with open(header_path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(h))
    with open(source_path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(s))
    return header_path, source_path
