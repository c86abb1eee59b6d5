#!/usr/bin/python3
"""Writes analog_filter_levels.txt: reference magnitudes (dB) of the analog prototypes
that the crossover and parametric-EQ charts draw.

Butterworth comes from scipy's own analog Butterworth design. A Linkwitz-Riley cascade
is analog second-order Butterworth sections (Q 1/sqrt(2)) at the corner, plus one
first-order Butterworth section for odd orders. Bessel cascades are analog sections of
the listed Q, every one at the corner, plus a first-order section for odd orders; the
listed Qs themselves are checked against the pole pairs of scipy's analog Bessel filters
(rows "besselq"). A peaking band is the analog section
(s^2 + s A/q + 1) / (s^2 + s / (A q) + 1), A = 10^(gain/40), s normalised to the centre.
Every magnitude is evaluated with scipy.signal.freqs.
Run (Debian python3-scipy): /usr/bin/python3 make_analog_filter_levels.py > analog_filter_levels.txt
"""
import numpy as np
from scipy import signal

BESSEL_Q = {1: [0.5774], 2: [0.5774], 3: [0.691], 4: [0.5219, 0.8055], 5: [0.5635, 0.9165],
            6: [0.5103, 0.6112, 1.0233], 7: [0.5324, 0.6608, 1.1262],
            8: [0.506, 0.5596, 0.7109, 1.2258]}


def sections(family, order, wc, highpass):
    btype = 'highpass' if highpass else 'lowpass'
    if family == 1:
        return [signal.butter(order, wc, btype, analog=True)]
    out = []
    for i in range(order // 2):
        if family == 0:
            out.append(signal.butter(2, wc, btype, analog=True))
        else:
            q = BESSEL_Q[order][min(i, len(BESSEL_Q[order]) - 1)]
            num = [1, 0, 0] if highpass else [0, 0, wc * wc]
            out.append((num, [1, wc / q, wc * wc]))
    if order % 2:
        out.append(signal.butter(1, wc, btype, analog=True))
    return out


def level_db(family, slope, fc, highpass, f):
    order = max(slope // 6, 1)
    h = 1.0 + 0j
    for b, a in sections(family, order, 2 * np.pi * fc, highpass):
        h *= signal.freqs(b, a, worN=[2 * np.pi * f])[1][0]
    return 20 * np.log10(abs(h))


def peaking_db(freq, gain, q, f):
    a = 10 ** (gain / 40)
    w = 2 * np.pi * freq
    b = [1, w * a / q, w * w]
    den = [1, w / (a * q), w * w]
    return 20 * np.log10(abs(signal.freqs(b, den, worN=[2 * np.pi * f])[1][0]))


print("# filter family slope highpass cornerHz freqHz levelDb")
print("# peaking centreHz gainDb q freqHz levelDb")
print("# besselq order section q (section 1 = lowest Q)")
for family in (0, 1, 2):
    for slope in range(6, 49, 6):
        for hp in (1, 0):
            for f in (62.5, 125.0, 250.0, 500.0, 707.1, 1000.0, 1414.2, 2000.0, 4000.0, 8000.0, 16000.0):
                print(f"filter {family} {slope} {hp} 1000 {f:g} {level_db(family, slope, 1000.0, hp, f):.9f}")
for family in (0, 1, 2):
    for hp in (1, 0):
        for f in (20.0, 80.0, 300.0):
            print(f"filter {family} 30 {hp} 80 {f:g} {level_db(family, 30, 80.0, hp, f):.9f}")
for gain in (-12.0, -6.0, 0.5, 6.0, 12.0):
    for q in (0.3, 1.0, 4.0, 10.0):
        for f in (25.0, 50.0, 70.7, 90.0, 100.0, 111.0, 141.4, 200.0, 400.0, 10000.0):
            print(f"peaking 100 {gain:g} {q:g} {f:g} {peaking_db(100.0, gain, q, f):.9f}")
for order in range(2, 9):
    _, poles, _ = signal.bessel(order, 1.0, analog=True, output='zpk', norm='mag')
    qs = sorted(abs(p) / (-2 * p.real) for p in poles if p.imag > 1e-9)
    for k, q in enumerate(qs):
        print(f"besselq {order} {k + 1} {q:.6f}")
