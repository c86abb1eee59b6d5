#!/usr/bin/python3
"""Writes two_slope_decay.txt: decay times of responses whose decay curve bends.

Each response is defined by its Schroeder decay curve: it falls at the rate of a decay
time `early` (s) down to `turnDb`, then at the rate of `late`. Its samples are
x[i] = sqrt(R(i) - R(i + 1)), R the remaining energy 10^(curve / 10), for `seconds` at
`fs`; the last sample holds R(n - 1) - R(n). A direct sound of `direct` times the
whole curve's energy is added to the first sample's energy. EDT, T20 and T30 are scipy's least-squares
lines (scipy.stats.linregress) through the backward-integrated curve of those samples,
from its first point at or below the start level to the first point from there at or
below the end level (ISO 3382: 0..-10, -5..-25, -5..-35 dB), and C = 100 (T30 / T20 - 1).
Run (Debian python3-scipy): /usr/bin/python3 make_two_slope_decay.py > two_slope_decay.txt
"""
import numpy as np
from scipy import stats

CASES = [
    # fs, early s, turn dB, late s, seconds, direct
    (48000, 0.25, -15.0, 1.0, 1.5, 0.0),
    (48000, 0.10, -10.0, 0.5, 1.0, 0.0),
    (44100, 0.30, -20.0, 0.6, 1.2, 0.0),
    (48000, 0.40, -15.0, 0.4, 1.5, 0.0),  # one slope: no curvature
    (48000, 0.25, -15.0, 1.0, 1.5, 0.1),  # the first, 10 dB over a direct sound
]


def remaining(fs, early, turn, late, n):
    t = np.arange(n + 1) / fs
    t_turn = -turn * early / 60.0
    curve = np.where(t < t_turn, -60.0 * t / early, turn - 60.0 * (t - t_turn) / late)
    return 10.0 ** (curve / 10.0)


def decay_time(curve, fs, start, end):
    first = int(np.argmax(curve <= start))
    last = first + int(np.argmax(curve[first:] <= end))
    fit = stats.linregress(np.arange(first, last + 1) * 1000.0 / fs, curve[first:last + 1])
    return -60.0 / fit.slope


print("# fs earlyS turnDb lateS seconds direct edtMs t20Ms t30Ms curvaturePct")
for fs, early, turn, late, seconds, direct in CASES:
    n = int(fs * seconds)
    r = remaining(fs, early, turn, late, n)
    r[n] = 0.0
    energy = r[:-1] - r[1:]
    energy[0] += direct * r[0]
    x = np.sqrt(energy)
    e = x.astype(np.float32).astype(np.float64) ** 2
    rest = np.cumsum(e[::-1])[::-1]
    curve = 10.0 * np.log10(rest / rest[0] + 1e-30)
    edt = decay_time(curve, fs, 0.0, -10.0)
    t20 = decay_time(curve, fs, -5.0, -25.0)
    t30 = decay_time(curve, fs, -5.0, -35.0)
    print(f"{fs} {early} {turn} {late} {seconds} {direct} {edt:.4f} {t20:.4f} {t30:.4f} {100.0 * (t30 / t20 - 1.0):.4f}")
