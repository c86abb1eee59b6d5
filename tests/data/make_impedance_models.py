#!/usr/bin/python3
"""Writes impedance_models.txt: reference impedances of loudspeaker models.

A model is the voice-coil resistance Re and inductance Le in series with the motional
branch, a parallel R-L-C of
    Cmes = Qes / (2 pi Fs Re),  Lces = 1 / ((2 pi Fs)^2 Cmes),  Res = Re Qms / Qes
(no motional branch when Fs is 0, which leaves a resistor Re plus Le). Z(s) is built as a
ratio of polynomials and evaluated with scipy.signal.freqs; the frequency of the largest
|Z| near Fs comes from scipy.optimize.minimize_scalar.
Run (Debian python3-scipy): /usr/bin/python3 make_impedance_models.py > impedance_models.txt
"""
import numpy as np
from scipy import optimize, signal

MODELS = [
    # name, Re, Le (H), Fs (Hz), Qms, Qes
    ("resistor", 10.0, 0.0, 0.0, 0.0, 0.0),
    ("woofer", 3.2, 0.5e-3, 45.0, 5.0, 0.5),
    ("tweeter", 3.4, 0.05e-3, 900.0, 2.5, 1.2),
    ("subwoofer", 3.5, 2.0e-3, 24.0, 4.0, 0.45),
]


def polynomials(re, le, fs, qms, qes):
    zs = np.array([le, re])
    if fs <= 0.0:
        return zs, np.array([1.0])
    w = 2 * np.pi * fs
    cm = qes / (w * re)
    lm = 1.0 / (w * w * cm)
    rm = re * qms / qes
    dm = np.array([rm * lm * cm, lm, rm])
    nm = np.array([lm * rm, 0.0])
    return np.polyadd(np.polymul(zs, dm), nm), dm


def impedance(model, hz):
    b, a = polynomials(*model[1:])
    _, h = signal.freqs(b, a, worN=2 * np.pi * np.atleast_1d(hz))
    return h


freqs = 20.0 * 2.0 ** (np.arange(0, 120) / 12.0)
freqs = np.append(freqs[freqs < 20000.0], 20000.0)

print("# model NAME Re Le Fs Qms Qes")
print("# peak NAME HZ        (largest |Z| near Fs; models with Fs > 0)")
print("# point NAME HZ OHMS PHASE_DEG")
for m in MODELS:
    name, re, le, fs, qms, qes = m
    print(f"model {name} {re:g} {le:g} {fs:g} {qms:g} {qes:g}")
    if fs > 0:
        r = optimize.minimize_scalar(lambda lf: -abs(impedance(m, 10.0 ** lf)[0]),
                                     bounds=(np.log10(fs / 3), np.log10(fs * 3)), method="bounded",
                                     options={"xatol": 1e-10})
        print(f"peak {name} {10.0 ** r.x:.6f}")
    z = impedance(m, freqs)
    for f, v in zip(freqs, z):
        print(f"point {name} {f:.6f} {abs(v):.9g} {np.degrees(np.angle(v)):.9g}")
