#!/usr/bin/python3
"""Writes decay_band_t20.txt: octave-band decay times of reverberant tails.

"car": the virtual car's response to a unit impulse, rebuilt as tests/virtualcar/CarModel.cpp builds
it (output out_1 unchanged, the direct sound 1 at sample 0, a velvet-noise tail from
splitmix64 with seed 1, density 2000 per second, predelay 0, reverb_db -10, cut at -70 dB;
two pulses at one sample add).
"white": a tail of white noise decaying 60 dB in T after a direct sound, as the test builds
it: sample i >= 1 is sqrt(3) (2 u - 1) sqrt(0.05 / tau) exp(-i / (2 tau)), rounded to float, u
the next splitmix64 uniform of the seed, tau = T fs / (6 ln 10); sample 0 is 1.
Each response is preceded by 200 ms of silence. Each octave band is filtered backwards in
time (as ISO 3382-1 allows) by scipy's sixth-order Butterworth band-pass from fc / sqrt 2 to
fc * sqrt 2 (an IEC 61260 octave), over the whole response, silence included, so that the
direct sound's energy in the band stays in it. The band's own start is its first sample no
more than 20 dB under its loudest (ISO 3382-1, Annex A); its backward-integrated decay is
taken relative to all of its energy from there, and T20 is the least-squares line
(scipy.stats.linregress) through that decay from -5 to -25 dB, extrapolated to 60 dB, the
decay taken from the direct sound on, as the whole band's is: the filter's smear of the
direct sound before it counts in the band's energy but is not fitted (a direct sound 13 dB
over the tail puts the band's -5 dB inside that smear).
Run (Debian python3-scipy): /usr/bin/python3 make_decay_band_t20.py > decay_band_t20.txt
"""
import numpy as np
from scipy import signal, stats

from decay_reference import FS, SplitMix, velvet_pulses

CENTRES = (63, 125, 250, 500, 1000, 2000, 4000, 8000)
LEAD = int(0.2 * FS)


def car_response(rt60, reverb_db=-10.0, density=2000.0, seed=1):
    length = min(rt60 * 70.0 / 60.0, 4.0) * FS
    offsets, weights = [], []
    for t, sign in velvet_pulses(length, density, seed):
        offsets.append(max(1, int(np.floor(t + 0.5))))
        weights.append(sign * 10.0 ** (-3.0 * t / (rt60 * FS)))
    weights = np.array(weights)
    weights *= np.sqrt(10.0 ** (reverb_db / 10.0) / np.sum(weights ** 2))
    h = np.zeros(max(offsets) + int(0.1 * FS))
    h[0] = 1.0
    np.add.at(h, offsets, weights)
    return h


def t20_ms(y):
    e = y * y
    start = min(int(np.argmax(e >= 0.01 * np.max(e))), LEAD)
    total = np.sum(e[start:])
    rest = np.cumsum(e[LEAD:][::-1])[::-1]
    curve = 10.0 * np.log10(rest / total + 1e-300)
    first = int(np.argmax(curve <= -5.0))
    last = first + int(np.argmax(curve[first:] <= -25.0))
    fit = stats.linregress(np.arange(first, last + 1) * 1000.0 / FS, curve[first:last + 1])
    return -60.0 / fit.slope


def white_tail(t60, seed):
    rng = SplitMix(seed)
    tau = t60 * FS / (6.0 * np.log(10.0))
    n = int(FS * (t60 * 70.0 / 60.0 + 0.2))
    x = np.zeros(n)
    x[0] = 1.0
    for i in range(1, n):
        x[i] = np.sqrt(3.0) * (2.0 * rng.uniform() - 1.0) * np.sqrt(0.05 / tau) * np.exp(-0.5 * i / tau)
    return x.astype(np.float32).astype(np.float64)


def bands(kind, t60, seed, h):
    h = np.concatenate((np.zeros(LEAD), h))
    for fc in CENTRES:
        sos = signal.butter(3, [fc / np.sqrt(2.0), fc * np.sqrt(2.0)], 'bandpass', fs=FS, output='sos')
        band = signal.sosfilt(sos, h[::-1])[::-1]
        print(f"{kind} {t60} {seed} {fc} {t20_ms(band):.2f}")


print("# kind t60S seed centreHz t20Ms")
for rt60 in (0.15, 0.3, 0.6):
    bands("car", rt60, 1, car_response(rt60))
for t60 in (0.3, 0.6):
    for seed in (1, 2, 3, 4):
        bands("white", t60, seed, white_tail(t60, seed))
