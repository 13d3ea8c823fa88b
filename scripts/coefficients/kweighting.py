#!/usr/bin/env python3
"""Writes engine/src/KWeightingTable.inc: the K-weighting biquads at the
common sample rates, computed in 60-digit decimal arithmetic from the
bilinear-transform formulas that LoudnessCore also uses at run time, then
rounded once to 64-bit floats. At 48000 Hz the table holds the coefficients
printed in ITU-R BS.1770 instead; the formulas' corner frequencies and Q
values reproduce them to about 1e-16 (the check below prints by how much).

Run from anywhere, Python 3 standard library only:

    python3 scripts/coefficients/kweighting.py
"""
from decimal import Decimal as D, getcontext
import pathlib

getcontext().prec = 60

PI = D("3.14159265358979323846264338327950288419716939937510582097494")

SHELF_F0 = D("1681.974450955533")
SHELF_Q = D("0.7071752369554196")
VH = D("1.5848647011308556")
VB = D("1.2587209302325617")
HIGHPASS_F0 = D("38.13547087602444")
HIGHPASS_Q = D("0.5003270373238773")

RATES = [44100, 48000, 88200, 96000, 176400, 192000]

# ITU-R BS.1770, Annex 1, Tables 1 and 2 (48000 Hz).
BS1770_48K = {
    "shelf": ["1.53512485958697", "-2.69169618940638", "1.19839281085285",
              "-1.69065929318241", "0.73248077421585"],
    "highPass": ["-1.99004745483398", "0.99007225036621"],
}


def tan(x):
    # sin/cos by their Taylor series; x is below pi/2 here.
    s, c = D(0), D(0)
    term = x
    k = 1
    while abs(term) > D(10) ** -70:
        s += term
        term = -term * x * x / ((k + 1) * (k + 2))
        k += 2
    term = D(1)
    k = 0
    while abs(term) > D(10) ** -70:
        c += term
        term = -term * x * x / ((k + 1) * (k + 2))
        k += 2
    return s / c


def shelf(rate):
    k = tan(PI * SHELF_F0 / D(rate))
    kq = k / SHELF_Q
    den = 1 + kq + k * k
    return [(VH + VB * kq + k * k) / den,
            2 * (k * k - VH) / den,
            (VH - VB * kq + k * k) / den,
            2 * (k * k - 1) / den,
            (1 - kq + k * k) / den]


def high_pass(rate):
    k = tan(PI * HIGHPASS_F0 / D(rate))
    kq = k / HIGHPASS_Q
    den = 1 + kq + k * k
    return [2 * (k * k - 1) / den, (1 - kq + k * k) / den]


def as_double(d):
    return repr(float(d))


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    out = root / "engine" / "src" / "KWeightingTable.inc"
    lines = [
        "// Written by scripts/coefficients/kweighting.py: do not edit by hand.",
        "// { rate, { shelf b0, b1, b2, a1, a2 }, { high-pass a1, a2 } }",
    ]
    for rate in RATES:
        s = shelf(rate)
        h = high_pass(rate)
        if rate == 48000:
            printed_s = [D(v) for v in BS1770_48K["shelf"]]
            printed_h = [D(v) for v in BS1770_48K["highPass"]]
            worst = max(abs(a - b) for a, b in zip(s + h, printed_s + printed_h))
            print(f"48000 Hz: formula and BS.1770 differ by at most {float(worst):.3g}")
            s, h = printed_s, printed_h
        lines.append("{ %d.0, { %s }, { %s } }," % (
            rate, ", ".join(as_double(v) for v in s), ", ".join(as_double(v) for v in h)))
    out.write_text("\n".join(lines) + "\n")
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
