#!/usr/bin/python3
"""Writes crossover_levels.txt: reference magnitudes (dB) of the crossover cascades.

Butterworth and Linkwitz-Riley come from scipy's own Butterworth designs (a
Linkwitz-Riley cascade is second-order Butterworth sections of Q 1/sqrt(2), plus a
first-order section for odd orders); Bessel cascades are analog sections of the listed
Q at the same corner, mapped with the bilinear transform prewarped to the corner.
Corners are designed at most at 0.98 x Nyquist and at least at 1 Hz.
Run (Debian python3-scipy): /usr/bin/python3 make_crossover_levels.py > crossover_levels.txt
"""
import numpy as np
from scipy import signal

BESSEL_Q = {1: [0.5774], 2: [0.5774], 3: [0.691], 4: [0.5219, 0.8055], 5: [0.5635, 0.9165],
            6: [0.5103, 0.6112, 1.0233], 7: [0.5324, 0.6608, 1.1262],
            8: [0.506, 0.5596, 0.7109, 1.2258]}


def sections(family, order, fc, fs, highpass):
    btype = 'highpass' if highpass else 'lowpass'
    out = []
    if family == 1:
        sos = signal.butter(order, fc, btype, fs=fs, output='sos')
        return [(s[:3], s[3:]) for s in sos]
    if family == 0:
        b, a = signal.butter(2, fc, btype, fs=fs)
        out = [(b, a)] * (order // 2)
    else:
        w = 2 * fs * np.tan(np.pi * fc / fs)
        qs = BESSEL_Q[order]
        for i in range(order // 2):
            q = qs[min(i, len(qs) - 1)]
            num = [1, 0, 0] if highpass else [0, 0, w * w]
            out.append(signal.bilinear(num, [1, w / q, w * w], fs))
    if order % 2:
        out.append(signal.butter(1, fc, btype, fs=fs))
    return out


def level_db(family, slope, fc, fs, highpass, f):
    order = min(max(slope // 6, 1), 8)
    fc = min(max(fc, 1.0), max(1.0, 0.98 * fs / 2))
    h = 1.0 + 0j
    for b, a in sections(family, order, fc, fs, highpass):
        h *= signal.freqz(b, a, worN=[f], fs=fs)[1][0]
    return 20 * np.log10(abs(h))


cases = []
for family in (0, 1, 2):
    for slope in range(6, 49, 6):
        for hp in (1, 0):
            for f in (250.0, 500.0, 1000.0, 2000.0, 4000.0):
                cases.append((family, slope, hp, 1000.0, 48000.0, f))
# corners at or beyond Nyquist and below 1 Hz
for fc in (24000.0, 30000.0):
    for hp in (1, 0):
        for f in (1000.0, 20000.0, 23520.0):
            cases.append((0, 24, hp, fc, 48000.0, f))
for hp in (1, 0):
    cases.append((1, 12, hp, 0.5, 48000.0, 1.0))
# another rate
for family in (0, 1, 2):
    cases.append((family, 36, 0, 80.0, 44100.0, 80.0))
    cases.append((family, 18, 1, 2500.0, 96000.0, 2500.0))

print("# family slope highpass cornerHz sampleRate freqHz levelDb")
for family, slope, hp, fc, fs, f in cases:
    print(f"{family} {slope} {hp} {fc:g} {fs:g} {f:g} {level_db(family, slope, fc, fs, hp, f):.9f}")
